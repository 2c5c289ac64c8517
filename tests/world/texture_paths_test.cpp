// Texture paths: what a folder in the path means for the texture's name, extension and sides, and how long the
// texture folder that a script names lives.
#include <cstring>
#include <string>
#include <vector>

#include "platform/rwl20_fixture.h"
#include "render/render_backend.h"
#include "render/rw/rw_state.h"
#include "world/texture_table.h"
#include "world_fixture.h"

namespace {

class TexturePaths : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    resetTextureTable();
    setTextureDir(nullptr);
  }
  void TearDown() override {
    clearTextureTable();
    setTextureDir(nullptr);
    shutdownRenderer();
    WorldTest::TearDown();
  }
  void addFile(const std::string& relative, const std::vector<uint8_t>& bytes = {'B', 'M'}) {
    const std::filesystem::path file = folder_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

// Only the file name after the last '\' or '/' gives the extension that ".bmp" replaces and the '_' that makes
// a texture two-sided; a folder holding a '.' or an '_' changes neither.
TEST_F(TexturePaths, FolderDotsAndUnderscoresSayNothingAboutTheTexture) {
  const std::string f = folder_.string();
  struct Case {
    std::string path, file;  // the path given, the file the slot names (relative to the game folder)
    uint16_t twoSided;
  } cases[] = {
      {".\\font\\a", ".\\font\\a.bmp", 0},
      {f + "\\tex.d\\wall", f + "\\tex.d\\wall.bmp", 0},
      {f + "\\walls_.x\\stone", f + "\\walls_.x\\stone.bmp", 0},
      {f + "\\tex.d\\floor_", f + "\\tex.d\\floor_.bmp", 1},
      {f + "\\tex.d\\grate_.tga", f + "\\tex.d\\grate_.bmp", 1},
      {f + "/fwd_.d/rock", f + "/fwd_.d/rock.bmp", 0},
      {f + "\\tex.d\\a.b.c", f + "\\tex.d\\a.b.bmp", 0},
  };
  for (const char* file : {"font/a.bmp", "tex.d/wall.bmp", "walls_.x/stone.bmp", "tex.d/floor_.bmp",
                           "tex.d/grate_.bmp", "fwd_.d/rock.bmp", "tex.d/a.b.bmp"})
    addFile(file);
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(folder_);  // ".\font" is the game folder's
  for (const Case& c : cases) {
    const int n = registerTexture(c.path.c_str());
    ASSERT_GT(n, 0) << c.path;
    const TextureRecord* slot = textureNameTable[n].handle.get();
    ASSERT_NE(slot, nullptr) << c.path;
    EXPECT_STREQ(slot->fileName, c.file.c_str()) << c.path;
    EXPECT_EQ(textureNameTable[n].twoSided, c.twoSided) << c.path;
  }
  // The HUD font's images are named the same way.
  addFile("font/b.bmp", makeBmp24(2, 2, std::vector<uint32_t>(4, 0xFFFFFF)));
  ASSERT_EQ(initRenderer(), 1);
  const TextureRecord* glyph = loadOverlayImage(".\\font\\b");
  std::filesystem::current_path(was);
  ASSERT_NE(glyph, nullptr);
  EXPECT_STREQ(glyph->fileName, ".\\font\\b.bmp");
}

// The texture folder is the engine's own: after a program reload (native 14) frees the program that named it,
// the next program's backdrop is still read from that folder.
TEST_F(TexturePaths, TextureFolderOutlivesTheProgramThatNamedIt) {
  std::vector<uint8_t> tga(18, 0);
  tga[2] = 2;
  tga[12] = 2;
  tga[14] = 1;
  tga[16] = 24;
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) tga.push_back(v);
  addFile("art/back.tga", tga);
  addFile("level.ktf", {'e', 'n', 'd'});
  const KsbAssembly next = assemble(
      "text backdrop \"back\"\n"
      "class 186 Controller\n  on 3 start\n"
      "method start\n  loadBackdrop(backdrop) ? next : end\n  debugPrintString(\"backdrop asked\")\n");
  ASSERT_TRUE(next.ok()) << next.error;
  ASSERT_TRUE(krs::writeFile(path("next.ksb"), krs::Bytes(next.bytes.begin(), next.bytes.end())));
  loadScript("class 186 Controller\n  on 3 start\n"
             "method start\n"
             "  loadTextureSet(\"" + path("level") + "\", \"" + path("art") + "/\")\n"
             "  loadScript(\"" + path("next.ksb") + "\", 186, 0)\n");
  ASSERT_EQ(initRenderer(), 1);
  {
    StderrCapture capture;
    scriptRunFrame();  // the start sets the folder and asks for the reload, done at the frame's end
  }
  std::string out;
  {
    StderrCapture capture;
    scriptRunFrame();  // the new program's start
    out = capture.text();
  }
  EXPECT_NE(out.find("backdrop asked"), std::string::npos) << out;
  std::string folder = path("art");
  for (char& c : folder)
    if (c == '/') c = '\\';
  EXPECT_STREQ(getTextureDir(), folder.c_str());
  EXPECT_EQ(std::string(rwBackend.backdropName), folder + "\\back.tga");
  EXPECT_EQ(rwBackend.backdrop.width, 2);
}

}  // namespace
