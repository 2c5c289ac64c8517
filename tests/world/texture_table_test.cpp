#include <cstring>
#include <string>
#include <vector>

#include "render/render_backend.h"
#include "render/rw/rw_render.h"
#include "world/level_file.h"
#include "world/texture_table.h"
#include "world_fixture.h"

namespace {

// A model of four faces in two groups (faces 0-1 and 2-3), followed by one plane, as a level lays it out.
struct TestModel {
  ModelRecord record;
  ModelVertex vertices[3];
  ModelFace faces[4];
  FacePlane plane;
  FaceGroup groups[2];
};
static_assert(offsetof(TestModel, faces) == 28 + 3 * 24);

TestModel* const g_model = regionPlace<TestModel>();
ObjectParams* const g_params = regionPlace<ObjectParams>();
ObjectRecord* const g_object = regionPlace<ObjectRecord>();

void makeModel(const std::vector<uint16_t>& textures, int32_t value0, int32_t value1) {
  std::memset(static_cast<void*>(g_model), 0, sizeof *g_model);
  ModelRecord& m = g_model->record;
  m.vertexCount = 3;
  m.faceCount = 4;
  m.planeCount = 1;
  m.groupCount = 2;
  m.vertices = g_model->vertices;
  m.planes = &g_model->plane;
  m.groups = g_model->groups;
  m.groupsEnd = g_model->groups + 2;
  for (int i = 0; i < 4; ++i) g_model->faces[i].texture = textures[i];
  g_model->plane = FacePlane{1.0f, 2.0f, 3.0f, 4.0f};
  g_model->groups[0] = FaceGroup{0, {0, 0, 0}, g_model->faces, g_model->faces + 2, value0};
  g_model->groups[1] = FaceGroup{0, {0, 0, 0}, g_model->faces + 2, g_model->faces + 4, value1};
  std::memset(static_cast<void*>(g_params), 0, sizeof *g_params);
  g_params->model = &m;
  std::memset(static_cast<void*>(g_object), 0, sizeof *g_object);
  g_object->params = g_params;
  g_object->instance = 65535.0f;
}

std::vector<uint16_t> faceTextures() {
  std::vector<uint16_t> out;
  for (const ModelFace& f : g_model->faces) out.push_back(f.texture);
  return out;
}

// The controller prints every texture name it is told of with its number; message 500 runs a test's checks
// on the object (argument 1) and its third face (argument 2); message 501 loads the level's texture set.
std::string controller(const std::string& checkBody, const std::string& loadBody) {
  return "class 186 Controller\n"
         "  on 3 idle\n"
         "  on 347 named\n"
         "  on 500 check\n"
         "  on 501 load\n"
         "method idle\n"
         "  coreStubTrue()\n"
         "method named\n"
         "  debugPrintFloat(getParamRef(1), getParamRef(2))\n"
         "method check\n" +
         checkBody + "method load\n" + loadBody;
}

class TextureTableTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    resetTextureTable();
    clearTextureAttributes();
    setTextureDir(nullptr);
    std::filesystem::create_directories(folder_ / "tex");
  }
  void TearDown() override {
    clearTextureTable();
    WorldTest::TearDown();
  }

  void addTextureFile(const std::string& name) { std::ofstream(folder_ / "tex" / name) << "BM"; }
  void writeTable(const std::string& text) { std::ofstream(folder_ / "level.ktf", std::ios::binary) << text; }

  // Loads the controller with a check method of the given body, and runs loadTextureSet on the level's table
  // with the texture folder written the script way ('/' and a trailing '/'); returns the debug output.
  std::string loadSet(const std::string& checkBody = "  coreStubTrue()\n") {
    loadScript(controller(checkBody, "  loadTextureSet(\"" + path("level") + "\", \"" + path("tex") + "/\")\n"));
    StderrCapture capture;
    scriptSendMessage(0, 501);
    return capture.text();
  }

  std::string check() {
    setCallArg(addrOf(g_object), 1);
    setCallArg(addrOf(&g_model->faces[2]), 2);
    StderrCapture capture;
    scriptSendMessage(0, 500);
    return capture.text();
  }
};

TEST_F(TextureTableTest, TableFileLoadsAnnouncesAndStopsAtEnd) {
  for (const char* f : {"wall.bmp", "Floor_.BMP", "roof.bmp", "stone.bmp"}) addTextureFile(f);
  writeTable("Wall.BMP\r\n\tFloor_  ghost wall.tga\n\nstone END Roof\n");
  const std::string out = loadSet();
  // The duplicate is loaded once and announced again with its number; the missing texture keeps entry 3.
  EXPECT_EQ(out, "wall1.000000\nfloor_2.000000\nCouldn't find texture ghost\nwall1.000000\nstone4.000000\n");
  EXPECT_STREQ(textureName(1), "wall");
  EXPECT_STREQ(textureName(2), "floor_");
  EXPECT_EQ(textureNameTable[1].twoSided, 0);
  EXPECT_EQ(textureNameTable[2].twoSided, 1);
  EXPECT_EQ(textureNameTable[3].inUse, 1);
  EXPECT_EQ(textureNameTable[3].handle, nullptr);
  EXPECT_STREQ(textureName(3), "");
  EXPECT_EQ(textureNameTable[4].handle.get(), &worldTextures[2]);
  EXPECT_EQ(findTexture("roof"), -1);
  EXPECT_EQ(findTexture("stone"), 4);
  EXPECT_EQ(findTexture(""), 0);
  EXPECT_EQ(textureName(0), nullptr);
  EXPECT_EQ(textureName(400), nullptr);
  EXPECT_EQ(std::string(currentTextureTableName), path("level") + ".ktf");
  std::string dir = path("tex");
  for (char& c : dir)
    if (c == '/') c = '\\';
  EXPECT_STREQ(getTextureDir(), dir.c_str());

  // A new set starts the numbers again.
  writeTable("stone");
  EXPECT_EQ(loadSet(), "stone1.000000\n");
  EXPECT_EQ(findTexture("wall"), -1);
  EXPECT_EQ(textureNameTable[2].inUse, 0);
}

TEST_F(TextureTableTest, TableFileFailures) {
  EXPECT_EQ(loadSet(), "ERROR: Failed to open file: " + path("level") + ".ktf\n");
  EXPECT_EQ(findTexture(""), 0);
  StderrCapture capture;
  char* none[] = {nullptr};
  EXPECT_EQ(load_texture_table(0, none), 0);
  EXPECT_EQ(capture.text(), "LOAD_TEXTURE_TABLE usage: load_texture_table <filename>\n");
}

// Names come whole wherever the 127-byte chunks of the reader end, and the file's end ends the last name.
TEST_F(TextureTableTest, TokensSurviveChunkBoundaries) {
  const char* const separators[] = {" ", "\r\n", "\t \t", "\n\n\n"};
  for (int shift = 0; shift < 16; ++shift) {
    std::string text(static_cast<size_t>(shift), ' ');
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
      names.push_back("Tex" + std::string(static_cast<size_t>(i % 11), 'A' + i % 26) + std::to_string(i));
      text += names.back() + separators[i % 4];
    }
    text += "last";
    names.push_back("last");
    const std::string file = path("chunks.ktf");
    std::ofstream(file, std::ios::binary) << text;
    FILE* f = openFile(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char* token = nullptr;
    size_t i = 0;
    for (int more = readNextToken(f, &token, 1); more; more = readNextToken(f, &token, 0), ++i) {
      ASSERT_LT(i, names.size());
      std::string want = names[i];
      for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(token, want) << "shift " << shift;
    }
    EXPECT_EQ(i, names.size()) << "shift " << shift;
    closeFile(f);
  }
  // A name longer than the buffer comes in pieces, and the names after it are whole again.
  std::ofstream(path("long.ktf"), std::ios::binary) << "a " << std::string(200, 'x') << " next";
  FILE* f = openFile(path("long.ktf").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> got;
  char* token = nullptr;
  for (int more = readNextToken(f, &token, 1); more; more = readNextToken(f, &token, 0)) got.push_back(token);
  closeFile(f);
  EXPECT_EQ(got, (std::vector<std::string>{"a", std::string(127, 'x'), std::string(73, 'x'), "next"}));
}

TEST_F(TextureTableTest, RegisterTakesEntriesUntilFull) {
  addTextureFile("wall_.bmp");
  addTextureFile("averylongtexturename.bmp");
  const std::string tex = path("tex") + "\\";
  EXPECT_EQ(registerTexture((tex + "wall_").c_str()), 1);
  EXPECT_EQ(textureNameTable[1].twoSided, 1);  // the path's last character
  EXPECT_EQ(registerTexture((tex + "wall_.bmp").c_str()), 2);  // another name, the same file
  EXPECT_EQ(textureNameTable[2].twoSided, 1);  // the character before the first '.'
  EXPECT_EQ(registerTexture((tex + "wall_").c_str()), 1);
  // A name the entry cannot hold keeps its first 12 characters and its number.
  EXPECT_EQ(registerTexture((tex + "averylongtexturename").c_str()), 3);
  EXPECT_STREQ(textureName(3), "averylongtex");
  EXPECT_EQ(textureNameTable[3].twoSided, 0);
  for (int n = 4; n < kTextureNameCount; ++n)
    ASSERT_EQ(registerTexture((tex + "missing" + std::to_string(n)).c_str()), 0);
  EXPECT_EQ(registerTexture((tex + "wall_").c_str()), 1);  // found before a free entry is looked for
  addTextureFile("late.bmp");
  EXPECT_EQ(registerTexture((tex + "late").c_str()), -1);
  setTextureValue(1, 9);
  resetTextureTable();
  EXPECT_EQ(textureNameTable[1].lockValue, 0);
  EXPECT_EQ(textureNameTable[1].twoSided, 1);  // left by the reset
  EXPECT_EQ(textureNameTable[0].inUse, 1);
  EXPECT_EQ(textureNameTable[399].inUse, 0);
}

TEST_F(TextureTableTest, AttributeAndNameNatives) {
  for (const char* f : {"wall.bmp", "floor_.bmp"}) addTextureFile(f);
  writeTable("wall floor_");
  loadSet(
      "  setTextureSurface(0, 1, \"metal\", 1.9)\n"
      "  setTextureSurface(0, 2, \"Metal\", 2)\n"
      "  setTextureSurface(0, 3, \"l1radio\", 0)\n"
      "  setTextureSurface(0, 400, \"rock\", 1)\n"
      "  setTextureSurface(0, -1, \"rock\", 1)\n"
      "  debugPrintInt(\"surface \", getTextureSurface(1))\n"
      "  debugPrintInt(\"surface \", getTextureSurface(2))\n"
      "  debugPrintInt(\"surface \", getTextureSurface(3))\n"
      "  debugPrintInt(\"surface \", getTextureSurface(400))\n"
      "  debugPrintInt(\"flagged \", isTextureFlagged(1))\n"
      "  debugPrintInt(\"flagged \", isTextureFlagged(2))\n"
      "  debugPrintInt(\"flagged \", isTextureFlagged(-5))\n"
      "  debugPrintInt(\"contains \", textureNameContains(1, \"al\"))\n"
      "  debugPrintInt(\"contains \", textureNameContains(1, \"floor\"))\n"
      "  debugPrintInt(\"contains \", textureNameContains(0, \"\"))\n"
      "  debugPrintInt(\"contains \", textureNameContains(3, \"\"))\n"
      "  debugPrintInt(\"contains \", textureNameContains(900, \"\"))\n"
      "  printShotTexture(2)\n"
      "  debugPrintInt(\"index \", textureIndex(\"floor_\"))\n"
      "  debugPrintInt(\"index \", textureIndex(\"nope\"))\n"
      "  debugPrintInt(\"index \", textureIndex(\"\"))\n"
      "  lockTexture(\"floor_\")\n"
      "  lockTexture(\"nope\")\n");
  EXPECT_EQ(check(),
            "surface 2\nsurface 0\nsurface 15\nsurface 0\nflagged 1\nflagged 0\nflagged 0\n"
            "contains 1\ncontains 0\ncontains 0\ncontains 1\ncontains 0\n"
            "I shot a texture named: floor_\nindex 2\nindex -1\nindex 0\n");
  EXPECT_EQ(textureAttributes[2].flag, 2);
  EXPECT_EQ(textureNameTable[2].lockValue, 1);
  for (int n = 0; n < kTextureNameCount; ++n) {
    if (n != 2) {
      ASSERT_EQ(textureNameTable[n].lockValue, 0) << n;
    }
  }
  clearTextureAttributes();
  EXPECT_EQ(textureAttributes[1].surface, 0);
}

TEST_F(TextureTableTest, ModelNativesRetexture) {
  for (const char* f : {"wall.bmp", "floor_.bmp", "roof.bmp"}) addTextureFile(f);
  writeTable("wall floor_ roof");
  loadSet(
      "  sameReference(setObjectTexture(getParamRef(1), \"nope\"), getParamRef(1)) ? next : end\n"
      "  debugPrintString(\"untextured\")\n");
  makeModel({1, 2, 3, 0xFFFF}, 1, 3);
  EXPECT_EQ(check(), "untextured\n");
  EXPECT_EQ(faceTextures(), (std::vector<uint16_t>{0, 0, 0, 0}));
  EXPECT_EQ(g_model->groups[0].value, 0);
  EXPECT_EQ(g_model->groups[1].value, 0);

  // Flagged textures (1 and 0xFFFF is not one) become floor_ on faces and groups alike.
  loadScript(controller(
             "  setTextureSurface(0, 1, \"dirt\", 1)\n"
             "  setTextureSurface(0, 3, \"dirt\", 0)\n"
             "  retextureFlagged(getParamRef(1), \"floor_\")\n"
             "  setFaceTexture(getParamRef(2), \"roof\")\n",
             "  coreStubTrue()\n"));
  makeModel({1, 2, 3, 0xFFFF}, 1, 3);
  check();
  EXPECT_EQ(faceTextures(), (std::vector<uint16_t>{2, 2, 3, 0xFFFF}));
  EXPECT_EQ(g_model->groups[0].value, 2);
  EXPECT_EQ(g_model->groups[1].value, 3);

  // An unknown name on one face gives texture 0; a first group that starts mid-model changes only the faces
  // that lie inside the face array, never the plane behind it.
  loadScript(controller(
             "  setObjectTexture(getParamRef(1), \"wall\")\n"
             "  setFaceTexture(getParamRef(2), \"nope\")\n",
             "  coreStubTrue()\n"));
  makeModel({3, 3, 3, 3}, 5, 5);
  g_model->groups[0].firstFace = g_model->faces + 1;
  const FacePlane plane = g_model->plane;
  check();
  EXPECT_EQ(faceTextures(), (std::vector<uint16_t>{3, 1, 0, 1}));
  EXPECT_EQ(std::memcmp(&plane, &g_model->plane, sizeof plane), 0);
  EXPECT_EQ(g_model->groups[0].value, 1);
  EXPECT_EQ(g_model->groups[1].value, 1);
}

}  // namespace
