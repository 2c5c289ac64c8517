// fuzz-seeds DIR: writes the seed files of every fuzz target into DIR/<target>/, made by the fixture writers:
// small sound files of each reader's format, each kind of record and option once, so that the fuzzers start
// from inputs that reach past the first checks.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fixtures/avi_writer.h"
#include "tools/fixtures/image_writer.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/fixtures/tex3df_writer.h"
#include "tools/fixtures/wave_writer.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Set by main before the first seed is written; every target's folder is made below it.
std::filesystem::path g_root;
// Cleared by a failure and not set again, so one bad seed makes the exit status 1 while the others
// are still written.
bool g_ok = true;

// Makes the target's folder when needed, so the callers can write in any order. A failed write is
// reported and remembered in g_ok rather than ending the run.
void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::filesystem::path folder = g_root / target;
  std::filesystem::create_directories(folder);
  if (!krs::writeFile((folder / name).string(), bytes)) {
    std::fprintf(stderr, "fuzz-seeds: cannot write %s/%s\n", target.c_str(), name.c_str());
    g_ok = false;
  }
}
// The characters go in as they are, line ends included and without a closing zero byte.
void seedText(const std::string& target, const std::string& name, const std::string& text) {
  seed(target, name, Bytes(text.begin(), text.end()));
}

void scriptSeeds() {
  const char* programs[] = {
      // A start-up program: a state, messages, globals and texts.
      R"(
global frames = 0
text greeting "hello\tthere"
class 186 Startup
  on 3 start
  on 100 counting
  on 346 objectCreated
method start
  debugPrintString(greeting)
  setState(getSelf(), 100)
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method counting
  local n
  assignValue(n, add(frames, 1))
  assignValue(frames, n)
  lessInt(frames, 3) ? end
  requestQuit()
)",
      // Parents, resolvers, several handlers a class, a class without handlers between.
      R"(
global a = 1.5
global b = -2
text t "x"
class 0 Base resolver 3
  on 3 made
  on 4 gone
  on 200 other
class 2 Child parent Base
  on 5 made
  on 4 gone
class 3 Grandchild parent 2 resolver 72
  on 65535 other
method made
  local x, y
  assignValue(x, a)
  assignValue(y, add(x, b)) ? next : end
  debugPrintString(t)
method gone
  coreStubTrue()
method other
  label: lessInt(a, b) ? label : end
)",
  };
  // Numbers the files and names the program in an error. It rises only after a program assembles,
  // so the two give program0.ksb and program1.ksb.
  int n = 0;
  for (const char* source : programs) {
    const KsbAssembly program = assemble(source);
    if (!program.ok()) {
      std::fprintf(stderr, "fuzz-seeds: script %d: %s\n", n, program.error.c_str());
      g_ok = false;
      continue;
    }
    seed("ksb", "program" + std::to_string(n++) + ".ksb", program.bytes);
  }
}

// A record of type 0 whose model is a fixed box of 200 by 500 by 200. Only the name, the kind and
// the radius differ between callers.
krs::ParamDesc gp(const std::string& name, int32_t kind, float radius = 500.0f) {
  return {0, name, krs::objectParamsPayload(kind, radius, 300.0f, krs::boxModel({-100, -250, -100}, {100, 250, 100}))};
}
// The tree is taken by value and moved into the object. Left out, it stays empty, as for the
// crates.
krs::ObjectDesc object(int32_t sort, const std::string& name, krs::Vec3f pos, int32_t hexRoot = 0,
                       int32_t hexIndex = 0, krs::Bytes tree = {}) {
  krs::ObjectDesc o;
  o.sortType = sort;
  o.name = name;
  o.pos = pos;
  o.hexRoot = hexRoot;
  o.hexIndex = hexIndex;
  o.tree = std::move(tree);
  return o;
}

void levelSeeds() {
  // The global block with a record of every type and an object of each sort with its tree.
  krs::AnimNodeDesc anim;
  // The root has two frames and a track, the first child one frame, and the second child nothing
  // set, so that full and nearly empty nodes stand in one tree.
  anim.frames = {1, 2};
  anim.rootTrack = {3, 4};
  anim.children.resize(2);
  anim.children[0].frames = {5};
  krs::TreeNodeDesc node;
  // The three nodes set their group fields differently: the root only its end, the arm neither,
  // and the leg both to the same number.
  node.endGroup = 1;
  node.name = "root";
  node.children.resize(2);
  node.children[0].name = "arm";
  node.children[1].name = "leg";
  node.children[1].firstGroup = node.children[1].endGroup = 1;
  krs::LevelDesc level;
  // The first number of each record is its type, and 0 to 8 all appear except 4. The name crate_dp
  // returns in both hex blocks with other values, so one name is met in several blocks.
  level.global.params = {gp("hex0_gp", 1, 150000.0f),
                         gp("crate_gp", 2),
                         {1, "crate_dp", krs::dynamicParamsPayload(20.0f, 0.5f, 3, 27)},
                         gp("robot_gp", 1),
                         {3, "walk", krs::animTreePayload(anim)},
                         {5, "path", krs::pathPayload("patrol_1", {{1, 2, 3}, {4, 5, 6}})},
                         {6, "crate_clones", krs::clonePayload("crate", {{100, 0, 100}, {200, 0, 200}})},
                         {7, "dcn", krs::dcnPayload("dcn0", {"guard"}, {{}})},
                         {2, "data", krs::Bytes(24, 7)},
                         {8, "more", krs::Bytes(8, 1)}};
  // The kind of tree goes with the sort here: a sphere tree for sort 3, none for sort 0, a node
  // tree for sort 5.
  level.global.objects = {object(3, "hex0", {0, 0, 0}, 1, 0, krs::sphereTreeBytes(krs::sphereTreeOver(12, 1e5f))),
                          object(0, "crate", {20000, 1000, 20000}),
                          object(5, "robot", {0, 0, 0}, 0, 0, krs::nodeTreeBytes(node))};
  // Two hexes next to hex 0, each with its root over a sphere tree and a param block of its own.
  for (int h : {1, 12}) {
    // The number gives the name, the hex index and the place. For 12 that is hex12, index 12, with
    // the root at x 12000 and its crate at 12000, 0, 500.
    const std::string name = "hex" + std::to_string(h);
    krs::BlockDesc& block = level.hexes[h];
    block.params = {gp(name + "_gp", 1, 120000.0f), {1, "crate_dp", krs::dynamicParamsPayload(5.0f, 0.1f, 3, 1)},
                    {6, name + "_clones", krs::clonePayload("crate", {{1000.0f * h, 0, 900}})}};
    block.objects = {object(3, name, {1000.0f * h, 0, 0}, 1, h, krs::sphereTreeBytes(krs::sphereTreeOver(12, 1e5f))),
                     object(0, "crate", {1000.0f * h, 0, 500})};
  }
  seed("level", "every_record.krs", krs::buildKrs(level));

  // The sample game's level, from its text description.
  krs::LevelDesc sample;
  std::string error;
  // Seeded only when the text parses. The comma in the else branch keeps the message and the
  // cleared flag together as one statement, so both happen on failure and neither on success.
  if (krs::parseLevelText("gp hex0_gp 1 150000 0 box -100000 -200 -100000 100000 0 100000\n"
                          "gp crate_gp 2 450 300 box -250 -250 -250 250 250 250\n"
                          "dp crate_dp 20 0.5 3 27\n"
                          "object hex0 3 0 0 0 hexroot 0 spheretree hex0_gp 150000\n"
                          "object crate 0 20000 1000 20000\n",
                          &sample, &error))
    seed("level", "sample.krs", krs::buildKrs(sample));
  else
    std::fprintf(stderr, "fuzz-seeds: level text: %s\n", error.c_str()), g_ok = false;
}

void textureTableSeeds() {
  // Spaces, tabs and line breaks all separate names here, some names end in an underscore, and a
  // word follows the end word.
  seedText("texture_table", "names.ktf", "wall floor_\nroof\tstone end after\n");
  // The same shapes with mixed case, extensions, CR LF and an empty line, and with END in
  // capitals.
  seedText("texture_table", "cases.ktf", "Wall.BMP\r\n\tFloor_  ghost wall.tga\n\nstone END Roof\n");
  // Has no end word, so reading runs to the end of the file. The names are long, have two dots, or
  // begin or end with one, and the last climbs to a parent folder.
  seedText("texture_table", "long.ktf", "averylongtexturename.bmp a.b.bmp .hidden wall. ..\\wall\n");
}

void imageSeeds() {
  const std::vector<uint32_t> square = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  const std::vector<uint32_t> row = {0x000000, 0x102030, 0x102030, 0xFFFFFF, 0x808080};
  seed("bmp", "square24.bmp", image::bmpFile(2, 2, square));
  // Five pixels of 3 bytes make 15, so the BMP row needs one byte of padding to reach a multiple
  // of 4.
  seed("bmp", "row24_top_down.bmp", image::bmpFile(5, 1, row, 24, true));
  seed("bmp", "square8.bmp", image::bmpFile(2, 2, square, 8));
  // Rows of 3 one-byte pixels are padded to 4, this time with a palette and the top row first.
  seed("bmp", "odd8_top_down.bmp", image::bmpFile(3, 2, {1, 2, 3, 3, 2, 1}, 8, true));

  // The byte counts must match the sizes given below: 3 x 2 x 1 = 6, 3 x 2 x 3 = 18, 2 x 2 x 4 =
  // 16 and 2 x 2 x 2 = 8. Equal neighbours stand beside single pixels, which gives the run-length
  // types both cases.
  const image::Bytes grey = {7, 8, 9, 9, 9, 9};
  const image::Bytes bgr = {1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 8, 9};
  const image::Bytes bgra = {0, 0, 255, 9, 0, 255, 0, 9, 0, 255, 0, 9, 1, 1, 1, 1};
  const image::Bytes rgb16 = {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0x7F};
  seed("tga", "grey.tga", image::tgaFile(3, 3, 2, 8, grey));
  // The first argument is the TGA image type: 1 is colour-mapped, 2 true colour, 3 grey, and 10
  // and 11 are the run-length forms of 2 and 3. Here the grey pixels go under type 1.
  seed("tga", "mapped_type.tga", image::tgaFile(1, 3, 2, 8, grey));
  seed("tga", "bgr.tga", image::tgaFile(2, 3, 2, 24, bgr));
  seed("tga", "bgra.tga", image::tgaFile(2, 2, 2, 32, bgra));
  seed("tga", "rgb16.tga", image::tgaFile(2, 2, 2, 16, rgb16));
  seed("tga", "grey_rle.tga", image::tgaFile(11, 3, 2, 8, grey));
  seed("tga", "bgr_rle.tga", image::tgaFile(10, 3, 2, 24, bgr));
  seed("tga", "bgra_rle.tga", image::tgaFile(10, 2, 2, 32, bgra));
}

void waveSeeds() {
  const wave::Bytes samples = {0, 0, 0x10, 0x20, 0xF0, 0xE0, 0x7F, 0x7F, 1, 2, 3, 4};
  seed("wave", "pcm16.wav", wave::pcmWave(samples));
  // Five data bytes make an odd chunk, which RIFF follows with a padding byte. Samples of 8 bits
  // are unsigned, with silence at 128.
  seed("wave", "pcm8_mono.wav",
       wave::riffFile({wave::formatChunk(1, 1, 11025, 8), wave::dataChunk({128, 130, 126, 128, 200})}));
  // A reader has to step over the LIST chunk, whose 5 bytes are also an odd length, to reach the
  // sound data.
  seed("wave", "chunk_between.wav",
       wave::riffFile({wave::formatChunk(), {"LIST", {'I', 'N', 'F', 'O', 1}, -1}, wave::dataChunk(samples)}));
  // Format tag 2 is not plain PCM, which is 1, and the format chunk carries two extra bytes.
  seed("wave", "other_format.wav", wave::riffFile({wave::formatChunk(2, 1, 22050, 4, {2, 0}), wave::dataChunk(samples)}));
}

void movieSeeds() {
  // One description is changed step by step and written after each step, so every movie keeps the
  // settings of those before it. The last one still has sound and still lacks the frame rectangle;
  // moving a step changes the later files.
  avi::Movie movie;
  movie.width = 4;
  movie.height = 2;
  for (int i = 0; i < 3; ++i) movie.frames.push_back(avi::solidFrame(4, 2, uint8_t(10 * i), 20, 30));
  seed("avi", "pictures.avi", avi::writeMovie(movie));
  movie.withAudio = true;
  // 120 bytes of sound. The last movie reuses them as mono 8-bit, where they are 120 samples.
  movie.audio.assign(3 * 4 * 10, 1);
  seed("avi", "with_sound.avi", avi::writeMovie(movie));
  movie.index = avi::IndexKind::Absolute;
  movie.frameRectangle = false;
  seed("avi", "absolute_index.avi", avi::writeMovie(movie));
  movie.index = avi::IndexKind::None;
  movie.shortFrame = 1;
  movie.channels = 1;
  movie.bitsPerSample = 8;
  seed("avi", "short_frame_no_index.avi", avi::writeMovie(movie));
}

void registrySeeds() {
  std::string keyboard;
  // 256 entries of eight hex digits, 2048 digits for 1024 bytes. Only the entries for W, which is
  // 87, and for 27 are not zero.
  for (int i = 0; i < 256; ++i) keyboard += i == 'W' ? "05000000" : i == 27 ? "01000000" : "00000000";
  // Values at the edges of the format: a negative number, the largest unsigned 32-bit number, an
  // empty byte list, an empty name and percent escapes. The last key holds no values, and its path
  // ends in a backslash right before the closing quote.
  seedText("registry", "preferences",
           "# settings\n"
           "key local-machine \"SOFTWARE\\Morvik\\Vantrel\\Preferences\"\n"
           "value \"mouseSpeed\" number 25\n"
           "value \"Gamma\" number -3\n"
           "value \"Volume\" number 4294967295\n"
           "value \"keyboard\" untyped " + keyboard + "\n"
           "value \"gamepad\" untyped 01000000020000000300\n"
           "value \"mouseButtons\" bytes \n"
           "value \"\" text \"unnamed\"\n"
           "\n"
           "key local-machine \"SOFTWARE\\Morvik\\Vantrel\\info\"\n"
           "value \"movieDir\" text \"c:\\movies%22%25%0a\"\n"
           "key current-user \"\\Other\\\\Key\\\"\n");
  // A small file with CR LF line ends, unlike the one above.
  seedText("registry", "short", "key local-machine \"SOFTWARE\\Morvik\\Vantrel\\Preferences\"\r\nvalue \"Vidmode\" number 2\r\n");
}

void textureSeeds() {
  // Every format once with all its levels, and the header's other forms.
  std::vector<uint32_t> pixels;
  // Sixteen different pixels for the 8 x 2 image, from 0 up to 0xF2D4B690 at i = 15, which still
  // fits 32 bits. All four bytes vary, so each channel has something to encode.
  for (uint32_t i = 0; i < 8 * 2; ++i) pixels.push_back(i * 0x10305070u);
  for (const std::string& format : tex3df::formatNames())
    seed("tex3df", format + ".3df", tex3df::write(tex3df::fromPixels(format, 8, 2, pixels, true)));
  tex3df::Image tall = tex3df::fromPixels("argb1555", 1, 8, {0, 1, 2, 3, 4, 5, 6, 7}, false);
  tall.crlf = true;
  // Changed after the pixels are encoded, so only the spelling of the format name differs.
  tall.format = "ARGB1555";
  seed("tex3df", "tall_crlf.3df", tex3df::write(tall));
}

}  // namespace

// Returns 2 for a wrong command line, 1 when a seed could not be made or written, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seeds DIR\n");
    return 2;
  }
  g_root = argv[1];
  scriptSeeds();
  levelSeeds();
  textureTableSeeds();
  imageSeeds();
  waveSeeds();
  movieSeeds();
  registrySeeds();
  textureSeeds();
  return g_ok ? 0 : 1;
}
