#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/fixtures/wave_writer.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// The hexes the programs stream, and where each one's centre lies on the grid.
const int kHexes[] = {13, 14, 15, 25, 26, 27, 28};

krs::Vec3f hexCentre(int h) {
  const int column = h / 12, row = h % 12;
  return {column * 160020.0f, 0.0f, row * 184775.1875f + (column % 2 ? 92387.59375f : 0.0f)};
}

// The level: a listener and a loudspeaker for the whole level, and per hex its root over a sphere tree with a
// crate on it; each hex block carries its own params.
std::string levelText() {
  std::ostringstream t;
  t.setf(std::ios::fixed);
  t << "block global\n"
       "gp player_gp 2 450 300 box -250 -250 -250 250 250 250\n"
       "dp player_dp 20 0.5 3 27\n"
       "gp speaker_gp 2 450 300 box -250 -250 -250 250 250 250\n"
       "dp speaker_dp 20 0.5 3 27\n"
       "object player 0 320040 1000 369550\n"
       "object speaker 0 325040 1000 369550\n";
  for (int h : kHexes) {
    const krs::Vec3f c = hexCentre(h);
    t << "block hex " << h << "\n"
      << "gp hex" << h << "_gp 1 150000 0 box -100000 -200 -100000 100000 0 100000\n"
      << "gp crate" << h << "_gp 2 450 300 box -250 -250 -250 250 250 250\n"
      << "dp crate" << h << "_dp 20 0.5 3 27\n"
      << "object hex" << h << " 3 " << c.x << " 0 " << c.z << " hexroot " << h << " spheretree hex" << h
      << "_gp 150000\n"
      << "object crate" << h << " 0 " << c.x + 2000.0f << " 1000 " << c.z << "\n";
  }
  return t.str();
}

// One round of the run. Every step prints a line; the walk of the hex window 26, 27, 28 and back to 26 loads
// and unloads hexes over several frames, waiting for each window's reads before the next move. The program
// then hands over to the next round's program with a reload, or, in the last round, quits. The notes text
// makes each program smaller than the one before, so that whatever still points into the previous image after
// a reload reaches pages no longer in use, not the same bytes of the next image.
const char* kRoundTemplate = R"(
text notes "@NOTES@"
text nextProgram "@NEXT@"
global lastRound = @LAST@
global step = 0
global px = 320040
global py = 1000
global pz = 380000

class 186 Round
  on 3 start
  on 100 stream
  on 346 objectCreated
  on 347 textureName
class 236 Sounds
  on 5 idle

method idle
  coreStubTrue()

method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
  debugPrintName(getParamRef(1))

method textureName
  debugPrintString("texture name")
  debugPrintString(getParamRef(1))

method start
  debugPrintString("round @ROUND@: started")
  # Before this program names its own texture folder: the backdrop is looked for in the one left before.
  loadBackdrop("sky")
  debugPrintString("backdrop before textures")
  loadLevel("level.krs")
  debugPrintString("level loaded")
  loadTextureSet("tex", "textures")
  debugPrintString("textures set")
  loadBackdrop("sky")
  debugPrintString("backdrop shown")
  startSoundSystem()
  setSoundDirectory("sounds")
  debugPrintFloat("mixer=", initSoundMixer(0, 2, 0, 4, 0, 2, 32, 0, 0, 2, 100, 16, 22050))
  loadSound("hum.wav", 100)
  loadSound("buzz.wav", 80)
  setSoundListener(findObject("player"))
  debugPrintString("listener set")
  debugPrintFloat("loop at point=", loopSoundAtPoint("hum.wav", px, 100))
  debugPrintFloat("loop on object=", loopSoundOnObject("buzz.wav", findObject("speaker"), 100))
  setState(getSelf(), 100)

# Once a frame: feed the queued hexes to the loader; when all are taken in, check them and move the window.
method stream
  loadNextHex()
  hexLoadPending() ? end : next
  equalInt(step, 0) ? first : next
  equalInt(step, 1) ? second : next
  equalInt(step, 2) ? third : next
  equalInt(step, 3) ? fourth : next
  equalInt(step, 4) ? handOver : end
first:
  debugPrintFloat("window 26 queued=", updateHexWindow(26))
  assignValue(step, 1) ? end : end
second:
  debugPrintFloat("hex26 placed=", isReferenceSet(findObject("hex26")))
  debugPrintFloat("hex25 placed=", isReferenceSet(findObject("hex25")))
  debugPrintFloat("hex13 placed=", isReferenceSet(findObject("hex13")))
  debugPrintFloat("window 27 queued=", updateHexWindow(27))
  debugPrintFloat("crate25 left=", isReferenceSet(findObject("crate25")))
  debugPrintFloat("crate13 left=", isReferenceSet(findObject("crate13")))
  assignValue(step, 2) ? end : end
third:
  debugPrintFloat("hex27 placed=", isReferenceSet(findObject("hex27")))
  debugPrintFloat("hex14 placed=", isReferenceSet(findObject("hex14")))
  debugPrintFloat("window 28 queued=", updateHexWindow(28))
  debugPrintFloat("crate26 left=", isReferenceSet(findObject("crate26")))
  debugPrintFloat("crate14 left=", isReferenceSet(findObject("crate14")))
  assignValue(step, 3) ? end : end
fourth:
  debugPrintFloat("hex28 placed=", isReferenceSet(findObject("hex28")))
  debugPrintFloat("hex15 placed=", isReferenceSet(findObject("hex15")))
  debugPrintFloat("window 26 queued=", updateHexWindow(26))
  debugPrintFloat("crate28 left=", isReferenceSet(findObject("crate28")))
  debugPrintFloat("crate27 left=", isReferenceSet(findObject("crate27")))
  debugPrintFloat("crate15 left=", isReferenceSet(findObject("crate15")))
  assignValue(step, 4) ? end : end
handOver:
  debugPrintFloat("hex26 placed=", isReferenceSet(findObject("hex26")))
  debugPrintFloat("hex25 placed=", isReferenceSet(findObject("hex25")))
  debugPrintFloat("hex13 placed=", isReferenceSet(findObject("hex13")))
  assignValue(step, 5)
  lastRound ? finish : next
  debugPrintString("round @ROUND@: loading @NEXT@")
  loadScript(nextProgram, 186, 0) ? end : end
finish:
  debugPrintString("round @ROUND@: done, quitting")
  requestQuit()
)";

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string roundProgram(int round, const std::string& next) {
  std::string text = replaceAll(kRoundTemplate, "@ROUND@", std::to_string(round));
  text = replaceAll(text, "@NEXT@", next);
  text = replaceAll(text, "@NOTES@", std::string(static_cast<size_t>(3 - round) * 12000, 'n'));
  return replaceAll(text, "@LAST@", next.empty() ? "1" : "0");
}

// The lines one round must print, in this order. No object is controlled, so each window is chosen from the
// grid's origin around the hex given: 26 gives {26, 25, 13}, 27 gives {27, 26, 14} and 28 gives {28, 27, 15}.
std::vector<std::string> roundLines(int round, const std::string& next) {
  auto hexIn = [](int h) { return std::vector<std::string>{"hex" + std::to_string(h), "crate" + std::to_string(h)}; };
  std::vector<std::string> lines = {"round " + std::to_string(round) + ": started",
                                    "backdrop before textures",
                                    "player",
                                    "speaker",
                                    "level loaded",
                                    "texture name",
                                    "stone",
                                    "textures set"};
  auto add = [&lines](const std::vector<std::string>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
  // The first program finds the backdrop only once its folder is set; later ones may keep it shown.
  if (round == 1) lines.push_back("Width           :     4");
  lines.push_back("backdrop shown");
  add({"mixer=1.000000", "Loaded sound hum.wav", "Loaded sound buzz.wav", "listener set", "loop at point=1.000000",
       "loop on object=1.000000", "window 26 queued=3.000000"});
  add(hexIn(26));
  add(hexIn(25));
  add(hexIn(13));
  add({"hex26 placed=1.000000", "hex25 placed=1.000000", "hex13 placed=1.000000", "window 27 queued=2.000000",
       "crate25 left=0.000000", "crate13 left=0.000000"});
  add(hexIn(27));
  add(hexIn(14));
  add({"hex27 placed=1.000000", "hex14 placed=1.000000", "window 28 queued=2.000000", "crate26 left=0.000000",
       "crate14 left=0.000000"});
  add(hexIn(28));
  add(hexIn(15));
  add({"hex28 placed=1.000000", "hex15 placed=1.000000", "window 26 queued=3.000000", "crate28 left=0.000000",
       "crate27 left=0.000000", "crate15 left=0.000000"});
  add(hexIn(26));
  add(hexIn(25));
  add(hexIn(13));
  add({"hex26 placed=1.000000", "hex25 placed=1.000000", "hex13 placed=1.000000"});
  lines.push_back(next.empty() ? "round " + std::to_string(round) + ": done, quitting"
                               : "round " + std::to_string(round) + ": loading " + next);
  return lines;
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

bool writeProgram(const std::filesystem::path& path, const std::string& source, std::string* error) {
  const KsbAssembly program = assemble(source);
  if (!program.ok()) {
    *error = program.error;
    return false;
  }
  return krs::writeFile(path.string(), krs::Bytes(program.bytes.begin(), program.bytes.end()));
}

// A 4 x 4 uncompressed true-colour image.
krs::Bytes smallTga() {
  krs::Bytes b(18, 0);
  b[2] = 2;
  b[12] = 4;
  b[14] = 4;
  b[16] = 24;
  for (int i = 0; i < 4 * 4; ++i) b.insert(b.end(), {40, 90, 160});
  return b;
}

}  // namespace

// Three programs chained by reloads, each loading the level, its textures and sounds, playing two looped
// positional sounds and streaming hexes in and out, must run to the last program's quit with nothing freed
// still in use.
TEST(LifecycleEndToEnd, ThreeRoundsOfLevelHexesSoundAndReload) {
  const std::filesystem::path folder = makeTempFolder("lifecycle");
  ASSERT_FALSE(folder.empty());

  krs::LevelDesc level;
  std::string error;
  ASSERT_TRUE(krs::parseLevelText(levelText(), &level, &error)) << error;
  ASSERT_TRUE(krs::writeFile((folder / "level.krs").string(), krs::buildKrs(level)));

  std::filesystem::create_directories(folder / "sounds");
  std::filesystem::create_directories(folder / "textures");
  // 100 ms and 50 ms in the mixer's format.
  ASSERT_TRUE(wave::writeFile((folder / "sounds" / "hum.wav").string(), wave::pcmWave(wave::Bytes(8820, 0x40))));
  ASSERT_TRUE(wave::writeFile((folder / "sounds" / "buzz.wav").string(), wave::pcmWave(wave::Bytes(4410, 0x20))));
  ASSERT_TRUE(writeText(folder / "tex.ktf", "stone.bmp\nend\n"));
  ASSERT_TRUE(writeText(folder / "textures" / "stone.bmp", "only its presence is checked at load"));
  ASSERT_TRUE(krs::writeFile((folder / "textures" / "sky.tga").string(), smallTga()));

  const std::string names[] = {"startup.ksb", "round2.ksb", "round3.ksb"};
  std::vector<std::string> expected;
  for (int round = 1; round <= 3; ++round) {
    const std::string next = round < 3 ? names[round] : "";
    ASSERT_TRUE(writeProgram(folder / names[round - 1], roundProgram(round, next), &error)) << error;
    const std::vector<std::string> lines = roundLines(round, next);
    expected.insert(expected.end(), lines.begin(), lines.end());
  }

  // The loader looks for work twice a second, so the thirty hex reads take some seconds; the sanitizer build
  // is slower still.
  const std::vector<std::string> env = {"VANTREL_REGISTRY=" + (folder / "registry").string(),
                                       "VANTREL_FIXED_STEP_MS=20"};
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, env, 0, 0, 90000);
  std::filesystem::remove_all(folder);

  std::vector<std::string> printed;
  std::istringstream text(run.stderrText);
  for (std::string line; std::getline(text, line);) printed.push_back(line);
  size_t at = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    size_t found = at;
    while (found < printed.size() && printed[found] != expected[i]) ++found;
    if (found == printed.size()) {
      ADD_FAILURE() << "missing or out of order: \"" << expected[i] << "\" (expected line " << i + 1 << " of "
                    << expected.size() << ", after \"" << (i ? expected[i - 1] : "") << "\")\n"
                    << run.stderrText;
      break;
    }
    at = found + 1;
  }
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << "a negative status is the signal that ended the run";
  for (const char* fault : {"Game Error", "Sanitizer", "runtime error:", "QOB: ", "No free hex buffer",
                            "Ran out of dynamic objects!"})
    EXPECT_EQ(run.stderrText.find(fault), std::string::npos) << "printed: " << fault;
}
