// The model and field natives as scripts call them: face groups, face data and colours, the sphere-tree hit
// query, scaling and baking, the sky object; with null, motionless and foreign operands.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "render/scene.h"
#include "world/hex_streaming.h"
#include "world/hex_take_in.h"
#include "world_fixture.h"
#include "support/loader_wait.h"

namespace {

// Crate: a box of three groups, numbered 3, 5 and 3, each of four faces; face i has texture 100 + i. CrateI2
// shares its params. Ground is a sphere-tree object whose tree also holds a leaf without a face and an empty
// list; Bare a sphere-tree object whose tree has no nodes; Man a node model; Small a model of one triangle;
// Late a box whose first group starts at its fifth face.
const char* kProgram = R"(
class 186 Controller
  on 3 idle
  on 346 placed
  on 500 groupsHide
  on 501 groupsShow
  on 502 groupsRenumber
  on 510 faces
  on 520 hits
  on 521 hitOutsideIds
  on 522 hitOthers
  on 530 reshape
  on 540 sky
  on 541 noSky
  on 550 nullObject
  on 551 withoutParams
  on 600 hit
method idle
  coreStubTrue()
method placed
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method groupsHide
  debugPrintFloat("hide ", setGroupVisible(findObject("Crate"), 3, 0))
  debugPrintFloat("no group ", setGroupVisible(findObject("Crate"), 9, 0))
  debugPrintFloat("mark ", markGroupFaces(findObject("Crate"), 5))
  debugPrintFloat("no mark ", markGroupFaces(findObject("Crate"), 9))
method groupsShow
  debugPrintFloat("show ", setGroupVisible(findObject("CrateI2"), 3, 2))
method groupsRenumber
  debugPrintFloat("value ", setGroupValue(findObject("Crate"), 3, 7))
  debugPrintFloat("again ", setGroupValue(findObject("Crate"), 3, 7))
  debugPrintFloat("seven ", setGroupVisible(findObject("Crate"), 7, 0))
method faces
  debugPrintFloat("bit ", setFaceFlagBit(faceRef(findObject("Crate"), 1), 33))
  setFaceFlagBit(faceRef(findObject("Crate"), 1), 20)
  setFaceFlagBit(faceRef(findObject("Crate"), 2), -20)
  debugPrintFloat("texture ", readU16(faceRef(findObject("Crate"), 1)))
  debugPrintIntCell("face 11 ", faceRef(findObject("Crate"), 11))
  debugPrintFloat("face 12 ", isReferenceSet(faceRef(findObject("Crate"), 12)))
  debugPrintFloat("face -1 ", isReferenceSet(faceRef(findObject("Crate"), -1)))
  debugPrintFloat("face huge ", isReferenceSet(faceRef(findObject("Crate"), 1e10)))
  debugPrintIntCell("late 7 ", faceRef(findObject("Late"), 7))
  debugPrintFloat("late 8 ", isReferenceSet(faceRef(findObject("Late"), 8)))
  debugPrintFloat("colour ", sameReference(setObjectColour(findObject("Crate"), 266, 20.7, -1), findObject("Crate")))
  debugPrintFloat("triangle ", setTriangleColour(findObject("Crate"), faceRef(findObject("Crate"), 2), 1, 2, 3))
  debugPrintFloat("cx ", refX(triangleCentre(findObject("Crate"), faceRef(findObject("Crate"), 0))))
  debugPrintFloat("cy ", refY(triangleCentre(findObject("Crate"), faceRef(findObject("Crate"), 0))))
  debugPrintFloat("cz ", refZ(triangleCentre(findObject("Crate"), faceRef(findObject("Crate"), 0))))
  debugPrintFloat("xz ", distXZ(makeVector(0, 5, 0), makeVector(3, 9, -4)))
  debugPrintFloat("xyz ", distXYZ(makeVector(0, 5, 0), makeVector(3, 9, -4)))
  debugPrintFloat("nop ", nativeNop82())
method hits
  hitHierarchy(findObject("Ground"), makeVector(4000, -10, -1000), 0, 0.9, 600.7) ? next : end
  debugPrintString("exact")
  hitHierarchy(findObject("Ground"), makeVector(4001, -10, -1000), 0, 0, 600) ? next : end
  debugPrintString("off by one")
  hitHierarchy(findObject("Ground"), makeVector(6000, 5, 1000), 5, 0, 600) ? next : end
  debugPrintString("reach")
method hitOutsideIds
  hitHierarchy(findObject("Ground"), makeVector(4000, -10, -1000), 0, 65536, 600) ? next : end
  debugPrintString("instance")
  hitHierarchy(findObject("Ground"), makeVector(4000, -10, -1000), 0, 0, 66136) ? next : end
  debugPrintString("message")
  hitHierarchy(findObject("Ground"), makeVector(4000, -10, -1000), 0, -65536, 600) ? next : end
  debugPrintString("negative")
method hitOthers
  hitHierarchy(findObject("Crate"), makeVector(-90, -230, -70), 0, 0, 600) ? next : end
  debugPrintString("model")
  hitHierarchy(findObject("Bare"), makeVector(-100, -250, -100), 0, 0, 600) ? next : end
  debugPrintString("no nodes")
  hitHierarchy(findObject("Man"), makeVector(-100, -250, -100), 1e6, 0, 600) ? next : end
  debugPrintString("node model")
  hitHierarchy(findObject("Ground"), findObject("nobody"), 1e6, 0, 600) ? next : end
  debugPrintString("no point")
  hitHierarchy(findObject("nobody"), makeVector(0, 0, 0), 1e6, debugPrintFloat("evaluated ", 0), 600) ? end : next
  debugPrintString("null")
  hitHierarchy(findObject("Crate"), makeVector(0, 0, 0), 1e6, debugPrintFloat("evaluated ", 0), 600) ? next : end
  debugPrintString("evaluates")
method reshape
  debugPrintFloat("scale ", scaleObject(findObject("CrateI2"), 2))
  debugPrintFloat("bake ", bakeObjectPos(findObject("Crate")))
  debugPrintFloat("unlit ", setModelField(findObject("Crate"), 3.9))
method sky
  debugPrintFloat("set ", sameReference(setSky(findObject("Crate")), findObject("Crate")))
  debugPrintFloat("set null ", isReferenceSet(setSky(findObject("nobody"))))
method noSky
  debugPrintFloat("clear ", isReferenceSet(clearSky()))
method nullObject
  debugPrintFloat("309 ", setGroupVisible(findObject("nobody"), 3, 0))
  debugPrintFloat("310 ", markGroupFaces(findObject("nobody"), 3))
  debugPrintFloat("332 ", isReferenceSet(setObjectColour(findObject("nobody"), 1, 2, 3)))
  debugPrintFloat("336 ", setGroupValue(findObject("nobody"), 3, 7))
  debugPrintFloat("338 ", setFaceFlagBit(findObject("nobody"), 3))
  debugPrintFloat("341 ", readU16(findObject("nobody")))
  debugPrintFloat("342 ", setTriangleColour(findObject("nobody"), faceRef(findObject("Crate"), 0), 1, 2, 3))
  debugPrintFloat("342 face ", setTriangleColour(findObject("Crate"), findObject("nobody"), 1, 2, 3))
  debugPrintFloat("342 foreign ", setTriangleColour(findObject("Small"), faceRef(findObject("Crate"), 3), 1, 2, 3))
  debugPrintVector(triangleCentre(findObject("nobody"), faceRef(findObject("Crate"), 0)))
  debugPrintVector(triangleCentre(findObject("Crate"), findObject("nobody")))
  debugPrintVector(triangleCentre(findObject("Small"), faceRef(findObject("Crate"), 3)))
  debugPrintFloat("344 ", isReferenceSet(faceRef(findObject("nobody"), 0)))
  hitHierarchy(findObject("nobody"), makeVector(0, 0, 0), 1e6, 0, 600) ? end : next
  debugPrintString("346 false")
  debugPrintFloat("351 ", isReferenceSet(floorFaceRef(findObject("nobody"))))
  debugPrintFloat("351 motionless ", isReferenceSet(floorFaceRef(findObject("Crate"))))
  debugPrintFloat("358 ", distXZ(findObject("nobody"), makeVector(1, 2, 3)))
  debugPrintFloat("359 ", distXYZ(makeVector(1, 2, 3), findObject("nobody")))
  debugPrintFloat("379 ", scaleObject(findObject("nobody"), 2))
  debugPrintFloat("380 ", bakeObjectPos(findObject("nobody")))
  debugPrintFloat("387 ", setModelField(findObject("nobody"), 3))
method withoutParams
  debugPrintFloat("309 ", setGroupVisible(getParamRef(1), 0, 0))
  debugPrintFloat("310 ", markGroupFaces(getParamRef(1), 0))
  debugPrintFloat("332 ", sameReference(setObjectColour(getParamRef(1), 1, 2, 3), getParamRef(1)))
  debugPrintFloat("336 ", setGroupValue(getParamRef(1), 0, 7))
  debugPrintVector(triangleCentre(getParamRef(1), faceRef(findObject("Crate"), 0)))
  debugPrintFloat("344 ", isReferenceSet(faceRef(getParamRef(1), 0)))
  hitHierarchy(getParamRef(1), makeVector(0, 0, 0), 1e6, 0, 600) ? next : end
  debugPrintString("346 true")
  debugPrintFloat("351 ", sameReference(floorFaceRef(getParamRef(1)), faceRef(findObject("Crate"), 5)))
  debugPrintFloat("387 ", setModelField(getParamRef(1), 3))
  debugPrintFloat("379 ", scaleObject(getParamRef(1), 2))
  debugPrintVector(triangleCentre(getParamRef(1), findObject("nobody")))
  debugPrintFloat("380 ", bakeObjectPos(getParamRef(1)))
  debugPrintVector(triangleCentre(getParamRef(1), findObject("nobody")))
method hit
  debugPrintString(objectNameRef(getParamRef(1)))
  debugPrintIntCell("face ", getParamRef(2))
)";

krs::Group groupOf(const krs::Group& sphere, int32_t first, int32_t end, int32_t value) {
  krs::Group g = sphere;
  g.firstFace = first;
  g.endFace = end;
  g.value = value;
  return g;
}

krs::Model crateModel() {
  krs::Model m = krs::boxModel({-100, -250, -100}, {100, 250, 100});
  for (size_t i = 0; i < m.faces.size(); ++i) m.faces[i].texture = static_cast<uint16_t>(100 + i);
  const krs::Group whole = m.groups[0];  // its sphere is tight: every corner lies on it
  m.groups = {groupOf(whole, 0, 4, 3), groupOf(whole, 4, 8, 5), groupOf(whole, 8, 12, 3)};
  return m;
}

krs::Model triangleModel() {
  krs::Model m;
  m.vertices = {{0, 0, 0}, {100, 0, 0}, {0, 0, 100}};
  krs::Face f;
  f.vertex = {0, 1, 2};
  m.faces = {f};
  m.planes = {{0, 1, 0, 0}};
  krs::Group g;
  g.endFace = 1;
  g.radius = 100;
  m.groups = {g};
  return m;
}

krs::ParamDesc modelBlock(const std::string& name, const krs::Model& model) {
  return {0, name, krs::objectParamsPayload(1, 500.0f, 300.0f, model)};
}

krs::Bytes groundTree() {
  krs::SphereTreeDesc tree;
  krs::SphereNodeDesc root;
  root.radius = 1e5f;
  root.childKind = {4, 4, 0};
  root.child = {0, 1, -1};
  tree.nodes = {root};
  std::vector<int32_t> all;
  for (int32_t f = 0; f < 12; ++f) {
    tree.leafFaces.push_back(f);
    all.push_back(f);
  }
  tree.leafFaces.push_back(-1);
  all.push_back(12);
  tree.lists = {{all, {0, 0, 0}, 1e5f}, {{}, {0, 0, 0}, 1e5f}};
  return krs::sphereTreeBytes(tree);
}

krs::LevelDesc modelLevel() {
  krs::LevelDesc level;
  krs::Model late = krs::boxModel({-100, -100, -100}, {100, 100, 100});
  late.groups = {groupOf(late.groups[0], 4, 12, 1), groupOf(late.groups[0], 0, 4, 2)};
  krs::SphereTreeDesc noNodes;
  noNodes.leafFaces = {0};
  krs::TreeNodeDesc body;
  body.endGroup = 1;
  body.offset = {0, 1, 0};  // read as a sphere tree, its y would be taken for the first node's address
  body.name = "body";
  level.global.params = {modelBlock("Crate_gp", crateModel()),
                         modelBlock("Ground_gp", krs::boxModel({-1000, -10, -1000}, {1000, 0, 1000})),
                         modelBlock("Bare_gp", crateModel()),
                         modelBlock("Man_gp", crateModel()),
                         modelBlock("Small_gp", triangleModel()),
                         modelBlock("Late_gp", late)};
  level.global.objects = {objectDesc(0, "Crate", {10, 20, 30}),
                          objectDesc(0, "CrateI2", {1000, 0, 0}),
                          objectDesc(3, "Ground", {5000, 0, 0}, 0, 0, groundTree()),
                          objectDesc(3, "Bare", {0, 0, 0}, 0, 0, krs::sphereTreeBytes(noNodes)),
                          objectDesc(5, "Man", {0, 0, 0}, 0, 0, krs::nodeTreeBytes(body)),
                          objectDesc(0, "Small", {7, 8, 9}),
                          objectDesc(0, "Late", {0, 0, 0})};
  return level;
}

ModelRecord* modelOf(const ObjectRecord* obj) { return obj->params->model.get(); }
ModelFace* facesOf(const ObjectRecord* obj) { return modelOf(obj)->groups->firstFace.get(); }

std::string formatted(const char* label, float v) {
  char line[64];
  std::snprintf(line, sizeof line, "%s%f\n", label, static_cast<double>(v));
  return line;
}

std::string faceLine(const ModelFace* face) { return "face " + std::to_string(static_cast<int32_t>(addrOf(face))); }

class ModelNatives : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    loadScript(kProgram);
    const std::string out = load(writeLevel(modelLevel(), "models.krs"));
    ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
    crate_ = worldFindObject("Crate");
    twin_ = worldFindObject("CrateI2");
    ground_ = worldFindObject("Ground");
    ASSERT_TRUE(crate_ && twin_ && ground_ && worldFindObject("Bare") && worldFindObject("Man"));
    ASSERT_EQ(twin_->params, crate_->params);
    ASSERT_EQ(ground_->child, addrOf(ground_) + kObjectTreeOffset);
  }
  void TearDown() override {
    setSkyObject(nullptr);
    WorldTest::TearDown();
  }

  static std::string send(uint16_t message, ObjectRecord* arg1 = nullptr) {
    StderrCapture capture;
    setCallArg(addrOf(arg1), 1);
    scriptSendMessage(0, message);
    return capture.text();
  }

  // Reads one hex and takes it in as the frame does.
  static void loadHex(int32_t h) {
    StderrCapture quiet;
    loadHexAsync(h);
    ASSERT_TRUE(waitForLoadedBlock()) << h;
    takeInHexBlock();
  }

  static std::vector<uint16_t> flags(const ObjectRecord* obj, uint16_t mask) {
    std::vector<uint16_t> out;
    for (int i = 0; i < modelOf(obj)->faceCount; ++i) out.push_back(facesOf(obj)[i].flags & mask);
    return out;
  }

  ObjectRecord* crate_ = nullptr;
  ObjectRecord* twin_ = nullptr;
  ObjectRecord* ground_ = nullptr;
};

using Flags = std::vector<uint16_t>;
constexpr uint16_t H = kFaceHidden;
constexpr uint16_t F = kFaceFlat;

}  // namespace

// Groups are named by their number: every group of it changes (on every object that shares the params), and
// a number that no group has changes nothing.
TEST_F(ModelNatives, GroupsShowHideMarkAndRenumber) {
  EXPECT_EQ(send(500), "hide 1.000000\nno group 0.000000\nmark 1.000000\nno mark 0.000000\n");
  EXPECT_EQ(flags(crate_, H), (Flags{H, H, H, H, 0, 0, 0, 0, H, H, H, H}));
  EXPECT_EQ(flags(crate_, F), (Flags{0, 0, 0, 0, F, F, F, F, 0, 0, 0, 0}));
  EXPECT_EQ(send(501), "show 1.000000\n");
  EXPECT_EQ(flags(crate_, H), Flags(12, 0));

  EXPECT_EQ(send(502), "value 1.000000\nagain 0.000000\nseven 1.000000\n");
  const FaceGroup* groups = modelOf(crate_)->groups.get();
  EXPECT_EQ(groups[0].value, 7);
  EXPECT_EQ(groups[1].value, 5);
  EXPECT_EQ(groups[2].value, 7);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(facesOf(crate_)[i].texture, i >= 4 && i < 8 ? 100 + i : 7) << i;
  EXPECT_EQ(flags(crate_, H), (Flags{H, H, H, H, 0, 0, 0, 0, H, H, H, H}));
}

// Face data by reference: flag bits, the 16-bit reader, references only inside the face array, colours of the
// whole model and of one face, a face's centre, the two sums of distances.
TEST_F(ModelNatives, FacesAndColoursByReference) {
  ModelVertex* vertices = modelOf(crate_)->vertices.get();
  for (int i = 0; i < 8; ++i) vertices[i].unused = 0x5A;
  const ModelFace* faces = facesOf(crate_);
  const ModelFace* lateFaces = facesOf(worldFindObject("Late"));
  // Face 0 of Crate: vertices 0, 2 and 6.
  const float sum[3] = {-100.0f + -100.0f + -100.0f, -250.0f + 250.0f + 250.0f, -100.0f + -100.0f + 100.0f};
  const std::string expected =
      "bit 1.000000\ntexture 101.000000\n"
      "face 11 " + std::to_string(static_cast<int32_t>(addrOf(faces + 11))) + "\n"
      "face 12 0.000000\nface -1 0.000000\nface huge 0.000000\n"
      "late 7 " + std::to_string(static_cast<int32_t>(addrOf(lateFaces + 7))) + "\n"
      "late 8 0.000000\ncolour 1.000000\ntriangle 1.000000\n" +
      formatted("cx ", sum[0] * 0.33333334f + 10.0f) + formatted("cy ", sum[1] * 0.33333334f + 20.0f) +
      formatted("cz ", sum[2] * 0.33333334f + 30.0f) + "xz 0.007000\nxyz 0.011000\nnop 1.000000\n";
  EXPECT_EQ(send(510), expected);
  EXPECT_EQ(faces[1].flags, 0x2);  // 33 wraps to bit 1; bit 20 lies past the word
  EXPECT_EQ(faces[2].flags, 0x1000);  // -20 wraps to bit 12
  for (int i = 0; i < 8; ++i) {
    // Face 2 is vertices 1, 5 and 7; every other vertex keeps the model's colour: low bytes of 266, 20, -1.
    const bool onFace = i == 1 || i == 5 || i == 7;
    EXPECT_EQ(vertices[i].red, onFace ? 1 : 10) << i;
    EXPECT_EQ(vertices[i].green, onFace ? 2 : 20) << i;
    EXPECT_EQ(vertices[i].blue, onFace ? 3 : 255) << i;
    EXPECT_EQ(vertices[i].unused, 0x5A) << i;
  }
}

// Every face with a vertex within the radius of the point (taken relative to the object) is reported to the
// instance with the object and the face; the tree's leaf without a face and its empty list report nothing.
TEST_F(ModelNatives, HitsReportFacesNearThePoint) {
  const ModelFace* faces = facesOf(ground_);
  auto reports = [&](std::initializer_list<int> list) {
    std::string out;
    for (int f : list) out += "Ground\n" + faceLine(faces + f) + "\n";
    return out;
  };
  // Vertex 0 (-1000, -10, -1000) is on faces 0, 1, 4, 5, 8 and 9; ids are truncated.
  // The sends reuse the statement's first operand slots, so each hit is a statement of its own: its TRUE or
  // FALSE shows by the line after it.
  EXPECT_EQ(send(520), reports({0, 1, 4, 5, 8, 9}) + "exact\noff by one\n" + reports({2, 3, 6, 7, 10, 11}) + "reach\n");
  // Ids that would wrap onto instance 0 or onto message 600 name none.
  EXPECT_EQ(send(521), "instance\nmessage\nnegative\n");
  // Objects without a sphere tree to walk send nothing; a null object leaves the other operands unevaluated.
  EXPECT_EQ(send(522), "model\nno nodes\nnode model\nno point\nnull\nevaluated 0.000000\nevaluates\n");
}

// Scaling and baking change the shared model, planes and group spheres with the vertices, so that every face
// still lies in its plane and every group sphere still holds its faces.
TEST_F(ModelNatives, ScaleAndBakeKeepPlanesAndSpheres) {
  ModelRecord* model = modelOf(crate_);
  std::vector<ModelVertex> before(model->vertices.get(), model->vertices.get() + model->vertexCount);
  EXPECT_EQ(send(530), "scale 1.000000\nbake 1.000000\nunlit 1.000000\n");
  const ModelVertex* v = model->vertices.get();
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, before[i].x * 2 + 10) << i;
    EXPECT_FLOAT_EQ(v[i].y, before[i].y * 2 + 20) << i;
    EXPECT_FLOAT_EQ(v[i].z, before[i].z * 2 + 30) << i;
  }
  // The scaled object's position is multiplied by the fixed factor, the baked one's goes into the model.
  EXPECT_FLOAT_EQ(twin_->x, 3.28084f);
  EXPECT_EQ(twin_->y, 0.0f);
  EXPECT_EQ(crate_->x, 0.0f);
  EXPECT_EQ(crate_->y, 0.0f);
  EXPECT_EQ(crate_->z, 0.0f);
  EXPECT_EQ(model->unlit, 3);

  const FacePlane* planes = model->planes.get();
  const FaceGroup* groups = model->groups.get();
  for (int g = 0; g < model->groupCount; ++g) {
    for (const ModelFace* f = groups[g].firstFace.get(); f < groups[g].endFace.get(); ++f) {
      const FacePlane& p = planes[f->plane];
      for (uint16_t k : f->vertex) {
        const ModelVertex& w = v[k];
        EXPECT_NEAR(p.nx * w.x + p.ny * w.y + p.nz * w.z, p.d, 1e-3f) << "plane " << f->plane;
        const float dx = w.x - groups[g].centre[0], dy = w.y - groups[g].centre[1], dz = w.z - groups[g].centre[2];
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), groups[g].radius * 1.0001f) << "group " << g;
      }
    }
  }
}

// The sky is any object; a null one leaves it as it was. It goes when its hex or the level goes (a program
// reload unloads the level too).
TEST_F(ModelNatives, SkyObjectGoesWithWhatHoldsIt) {
  EXPECT_EQ(send(540), "set 1.000000\nset null 0.000000\n");
  EXPECT_EQ(skyObject, crate_);
  EXPECT_EQ(send(541), "clear 0.000000\n");
  EXPECT_EQ(skyObject, nullptr);
  setSkyObject(crate_);
  loadScript(kProgram);
  EXPECT_EQ(skyObject, nullptr);

  krs::LevelDesc level = modelLevel();
  for (int h : {12, 13}) {
    const Point c = centre(h);
    level.hexes[h].params = {gpBlock("rock" + std::to_string(h) + "_gp", 1)};
    level.hexes[h].objects = {objectDesc(0, "rock" + std::to_string(h), {c.x, 0, c.z})};
  }
  const std::string out = load(writeLevel(level, "hexes.krs"));
  ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
  loadHex(12);
  loadHex(13);
  ObjectRecord* rock13 = worldFindObject("rock13");
  ASSERT_TRUE(worldFindObject("rock12") && rock13);
  setSkyObject(rock13);
  unloadHex(12);
  EXPECT_EQ(skyObject, rock13);  // another hex's object stays
  unloadHex(13);
  EXPECT_EQ(skyObject, nullptr);
  setSkyObject(worldFindObject("Crate"));
  unloadLevel();
  EXPECT_EQ(skyObject, nullptr);
}

// Null operands change nothing and give FALSE, 0, null or the origin (TRUE where the result is always TRUE);
// a motionless object has no floor face; a face of another model does not index this one's vertices.
TEST_F(ModelNatives, NullMotionlessAndForeignOperandsChangeNothing) {
  ObjectRecord* small = worldFindObject("Small");
  ASSERT_TRUE(small);
  const ModelRecord* smallModel = modelOf(small);
  const size_t smallBytes = sizeof(ModelRecord) + 24 * 3 + 12 + 16 + 28;
  std::vector<uint8_t> smallBefore(reinterpret_cast<const uint8_t*>(smallModel),
                                   reinterpret_cast<const uint8_t*>(smallModel) + smallBytes);
  ModelRecord* model = modelOf(crate_);
  const size_t crateBytes = sizeof(ModelRecord) + 24 * 8 + 12 * 12 + 16 * 6 + 28 * 3;
  std::vector<uint8_t> crateBefore(reinterpret_cast<const uint8_t*>(model),
                                   reinterpret_cast<const uint8_t*>(model) + crateBytes);
  setSkyObject(crate_);

  EXPECT_EQ(send(550),
            "309 0.000000\n310 0.000000\n332 0.000000\n336 0.000000\n338 1.000000\n341 0.000000\n"
            "342 1.000000\n342 face 1.000000\n342 foreign 1.000000\n"
            "x: 0\ny: 0\nz: 0\nx: 10\ny: 20\nz: 30\nx: 7\ny: 8\nz: 9\n"
            "344 0.000000\n346 false\n351 0.000000\n351 motionless 0.000000\n358 0.000000\n359 0.000000\n"
            "379 1.000000\n380 1.000000\n387 1.000000\n");
  EXPECT_EQ(std::memcmp(smallBefore.data(), smallModel, smallBytes), 0);
  EXPECT_EQ(std::memcmp(crateBefore.data(), model, crateBytes), 0);
  EXPECT_EQ(skyObject, crate_);

  // An object without params, with a motion block standing on a face.
  ObjectRecord* bare = objectPoolAlloc();
  ASSERT_TRUE(bare && objectDynamic(bare));
  bare->x = 1000;
  bare->y = 2000;
  bare->z = -3000;
  objectDynamic(bare)->floorFace = addrOf(facesOf(crate_) + 5);
  EXPECT_EQ(send(551, bare),
            "309 0.000000\n310 0.000000\n332 1.000000\n336 0.000000\nx: 1000\ny: 2000\nz: -3000\n"
            "344 0.000000\n346 true\n351 1.000000\n387 1.000000\n379 1.000000\nx: 3\ny: 6\nz: -9\n"
            "380 1.000000\nx: 0\ny: 0\nz: 0\n");
  EXPECT_EQ(std::memcmp(crateBefore.data(), model, crateBytes), 0);
}
