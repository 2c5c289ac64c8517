#include "characters/path_network.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "platform/win/random.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "shell/controllers.h"
#include "shell/main_loop.h"
#include "support/stderr_capture.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

// What the scripts are handed: cursors (one of them 2 bytes past a word boundary, as script values may lie),
// a variable that holds a cursor's address, and an output vector.
uint8_t* const scratch = static_cast<uint8_t*>(regionPlace(128));
ObjectRecord* const player = regionPlace<ObjectRecord>();

const Addr kCursor = addrOf(scratch);
const Addr kOddCursor = addrOf(scratch + 18);
const Addr kRefCell = addrOf(scratch + 32);
const Addr kVectorOut = addrOf(scratch + 48);

constexpr float kUnit = 1024.0f;

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

void putCursor(Addr a, PathCursor c) {
  setCellI32(a, c.path);
  setCellI32(a + 4, c.point);
}
PathCursor cursorAt(Addr a) { return {cellI32(a), cellI32(a + 4)}; }

::testing::AssertionResult sameCursor(PathCursor got, PathCursor want) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.path << ", " << got.point << ") instead of (" << want.path
                                       << ", " << want.point << ")";
}

// The level's paths, in path units. 0 and 1 share the cut name "patrol"; 3 doubles back past its first point;
// 4 has points off the whole-unit grid; 5 has no points.
krs::LevelDesc pathLevel() {
  const std::vector<std::pair<std::string, std::vector<krs::Vec3f>>> paths = {
      {"patrol_1", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}},
      {"patrol_2", {{0, 0, 50}, {10, 0, 50}, {20, 0, 50}}},
      {"gate", {{100, 0, 0}, {100, 0, 10}, {100, 0, 20}, {100, 0, 30}}},
      {"hook", {{0, 0, -200}, {10, 0, -200}, {-12, 0, -200}}},
      {"odd_x", {{1.75f, -2.5f, 0.5f}, {-300, 7, 300}}},
      {"empty", {}},
  };
  krs::LevelDesc level;
  for (size_t i = 0; i < paths.size(); ++i)
    level.global.params.push_back({5, "path" + std::to_string(i), krs::pathPayload(paths[i].first, paths[i].second)});
  return level;
}

class PathNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    registerAllNatives();
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-paths-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setQuitFlag(0);
    clearPaths();
    std::memset(scratch, 0, 128);
    controllerRecords[0].controlledObject = nullptr;
  }
  void TearDown() override {
    if (loaded_) unloadScriptProgram();
    clearPaths();
    controllerRecords[0].controlledObject = nullptr;
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  // Method i of the program handles message 500 + i; instance 0 is the controller that levels talk to.
  void load(const std::vector<std::string>& bodies, const krs::LevelDesc& level = pathLevel()) {
    std::string ons, methods;
    for (size_t i = 0; i < bodies.size(); ++i) {
      ons += "  on " + std::to_string(500 + i) + " m" + std::to_string(i) + "\n";
      methods += "method m" + std::to_string(i) + "\n" + bodies[i];
    }
    const std::string source =
        "class 186 Controller\n  on 3 idle\n" + ons + "method idle\n  coreStubTrue()\n" + methods;
    const KsbAssembly program = assemble(source);
    ASSERT_TRUE(program.ok()) << program.error << "\n" << source;
    const std::string ksb = (folder_ / "test.ksb").string();
    ASSERT_TRUE(krs::writeFile(ksb, krs::Bytes(program.bytes.begin(), program.bytes.end())));
    ASSERT_EQ(loadScriptProgram(ksb.c_str(), 186, 0), 1);
    loaded_ = true;
    const std::string krsFile = (folder_ / "paths.krs").string();
    ASSERT_TRUE(krs::writeFile(krsFile, krs::buildKrs(level)));
    StderrCapture quiet;
    ASSERT_EQ(loadLevelResource(krsFile.c_str()), 1);
  }

  // Sends message 500 + i with the given arguments (1, 2, ...); what went to standard error meanwhile.
  std::string send(int i, const std::vector<uint32_t>& args = {}) {
    for (size_t n = 0; n < args.size(); ++n) setCallArg(args[n], static_cast<int>(n + 1));
    StderrCapture capture;
    scriptSendMessage(0, static_cast<uint16_t>(500 + i));
    return capture.text();
  }

  std::filesystem::path folder_;
  bool loaded_ = false;
};

TEST(PathUnits, WholeMillimetresShiftedArithmetically) {
  const struct {
    float mm;
    int32_t units;
  } cases[] = {{0, 0}, {1023, 0}, {1023.9f, 0}, {1024, 1}, {-1, -1}, {-0.5f, 0}, {-1024, -1}, {-1025, -2}};
  for (const auto& c : cases) EXPECT_EQ(toPathUnits(c.mm), c.units) << c.mm;
}

// The level's type-5 records fill the table in load order; names are found exactly or by their cut name.
TEST_F(PathNetwork, LevelRecordsFillTheTableAndNamesMatch) {
  load({"  assignReference(getParamRef(1), findPathByName(getParamRef(2)))\n",
        "  debugPrintInt(\"\", pathNearest(getParamRef(2), getParamRef(1), makeVector(15360, 0, 0)))\n",
        "  assignReference(getParamRef(1), findPathNearPosition(getParamRef(2), makeVector(30720, 0, 51200)))\n"});
  ASSERT_EQ(pathCount(), 6);
  EXPECT_STREQ(pathTable[2].name, "gate");
  EXPECT_EQ(pathTable[1].pointCount, 3);
  EXPECT_EQ(pathTable[5].pointCount, 0);
  EXPECT_FLOAT_EQ(cellF32(pathTable[1].points + 12 * 2 + 8), 50.0f);  // z of patrol_2's last point

  char* text = reinterpret_cast<char*>(scratch + 64);
  const struct {
    const char* name;
    int32_t exact;    // findPathByName's path
    int32_t cut;      // pathNearest's and findPathNearPosition's path
    int32_t nearX15;  // the cut path's point nearest (15, 0, 0) in x and z
  } cases[] = {
      {"patrol_2", 1, 0, 1},  // patrol_2 cuts to patrol: no path's cut name is patrol_2; 1 and 2 tie, 1 wins
      {"patrol", 0, 0, 1},    // no exact name; the first cut match is patrol_1
      {"gate", 2, 2, 0},      // without an underscore the name is compared whole
      {"gat", 0, 0, 1},
      {"odd", 0, 4, 0},
      {"", 0, 0, 1},
  };
  for (const auto& c : cases) {
    std::strcpy(text, c.name);
    putCursor(kOddCursor, {9, 9});
    send(0, {kRefCell, addrOf(text)});
    EXPECT_TRUE(sameCursor(cursorAt(cellU32(kRefCell)), {c.exact, 0})) << c.name;
    EXPECT_EQ(send(1, {kOddCursor, addrOf(text)}), "1\n");
    EXPECT_TRUE(sameCursor(cursorAt(kOddCursor), {c.cut, c.nearX15})) << c.name;
    send(2, {kRefCell, addrOf(text)});
    EXPECT_EQ(cursorAt(cellU32(kRefCell)).path, c.cut) << c.name;
  }
  // (30, 0, 50): on patrol_1 point 3 is nearest in x and z.
  std::strcpy(text, "patrol");
  send(2, {kRefCell, addrOf(text)});
  EXPECT_TRUE(sameCursor(cursorAt(cellU32(kRefCell)), {0, 3}));

  clearPaths();
  EXPECT_EQ(pathCount(), 0);
  EXPECT_EQ(pathTable[0].points, 0u);
}

// Unloading the level frees the blocks the paths point into, so the table is emptied with them.
TEST_F(PathNetwork, UnloadingTheLevelDropsItsPaths) {
  load({"  getSelf()\n"});
  ASSERT_EQ(pathCount(), 6);
  unloadLevel();
  EXPECT_EQ(pathCount(), 0);
  EXPECT_EQ(pathTable[0].points, 0u);
}

TEST_F(PathNetwork, TableKeepsTheFirstHundredPaths) {
  krs::LevelDesc level;
  for (int i = 0; i < 101; ++i)
    level.global.params.push_back({5, "p" + std::to_string(i), krs::pathPayload("r_" + std::to_string(i), {{1, 2, 3}})});
  load({}, level);
  EXPECT_EQ(pathCount(), kPathCapacity);
  EXPECT_STREQ(pathTable[99].name, "r_99");
  EXPECT_EQ(findPathByName("r_100"), -1);
}

// A step is refused only onto the first or the last point of the path; steps off the path are taken.
TEST_F(PathNetwork, SteppingNeverEntersTheEnds) {
  load({"  debugPrintInt(\"\", pathStep(getParamRef(1), getParam(2)))\n",
        "  debugPrintInt(\"\", pathStepOrEnd(getParamRef(1), getParam(2)))\n",
        "  debugPrintInt(\"\", pathStepRef(getParam(1), getParam(2)))\n",
        "  debugPrintInt(\"\", canStepCursor(getParamRef(1), getParam(2)))\n"});
  enum { kStep, kStepOrEnd, kStepRef, kCanStep };
  const struct {
    int native;
    PathCursor from;
    int32_t n;
    PathCursor to;
    int32_t result;
  } cases[] = {
      {kStep, {0, 1}, -1, {0, 1}, 1},      {kStep, {0, 1}, 1, {0, 2}, 2},
      {kStep, {0, 2}, 2, {0, 2}, 2},       {kStep, {1, 1}, 1, {1, 1}, 1},
      {kStep, {1, 1}, -1, {1, 1}, 1},      {kStep, {0, 2}, -3, {0, -1}, -1},
      {kStepOrEnd, {0, 1}, 0, {0, 0}, 0},  {kStepOrEnd, {0, 1}, 1, {0, 2}, 2},
      {kStepOrEnd, {1, 1}, 1, {0, 0}, 0},  {kStepOrEnd, {2, 2}, -1, {2, 1}, 1},
      {kStepRef, {2, 1}, 1, {2, 2}, 2},    {kStepRef, {2, 1}, -1, {2, 1}, 1},
      {kCanStep, {0, 1}, -1, {0, 1}, 0},   {kCanStep, {0, 1}, -2, {0, 1}, 1},
      {kCanStep, {0, 3}, 1, {0, 3}, 0},    {kCanStep, {0, 3}, 2, {0, 3}, 1},
      {kCanStep, {0, 2}, 0, {0, 2}, 1},    {kCanStep, {5, 0}, -1, {5, 0}, 0},  // no points: last is -1
  };
  for (const auto& c : cases) {
    for (Addr at : {kCursor, kOddCursor}) {
      putCursor(at, c.from);
      const std::string out = send(c.native, {at, bits(static_cast<float>(c.n))});
      EXPECT_EQ(out, std::to_string(c.result) + "\n") << c.native << " (" << c.from.path << ", " << c.from.point
                                                      << ") by " << c.n;
      EXPECT_TRUE(sameCursor(cursorAt(at), c.to)) << c.native << " by " << c.n;
    }
  }
  // An unset reference has no cursor to step.
  EXPECT_EQ(send(kStepRef, {0, bits(1)}), "0\n");
}

// World positions: each coordinate truncated to a whole path unit, times 1024; points clamped to the last
// (a negative point compares as unsigned); paths without points give the origin.
TEST_F(PathNetwork, PointsBecomeWorldPositions) {
  load({"  assignReference(getParamRef(1), pathPoint(getParamRef(2)))\n",
        "  assignReference(getParamRef(1), pathPointRef(getParam(2)))\n",
        "  assignReference(getParamRef(1), teamHeading(getParam(2)))\n",
        "  debugPrintInt(\"\", nextPointAfterNearest(getParam(1), getParamRef(2), getParamRef(3)))\n"});
  const struct {
    PathCursor c;
    float x, y, z;
  } cases[] = {
      {{4, 0}, 1024, -2048, 0},  {{4, 1}, -300 * kUnit, 7 * kUnit, 300 * kUnit},
      {{4, 99}, -300 * kUnit, 7 * kUnit, 300 * kUnit}, {{4, -1}, -300 * kUnit, 7 * kUnit, 300 * kUnit},
      {{2, 3}, 100 * kUnit, 0, 30 * kUnit},            {{5, 0}, 0, 0, 0},
      {{77, 1}, 0, 0, 0},  // no such path
  };
  for (const auto& c : cases) {
    for (int native = 0; native < 3; ++native) {
      putCursor(kOddCursor, c.c);
      const std::string out = send(native, {kRefCell, kOddCursor});
      const Addr v = cellU32(kRefCell);
      ASSERT_NE(v, 0u);
      EXPECT_FLOAT_EQ(cellF32(v), c.x) << native;
      EXPECT_FLOAT_EQ(cellF32(v + 4), c.y) << native;
      EXPECT_FLOAT_EQ(cellF32(v + 8), c.z) << native;
      EXPECT_EQ(out, native == 2 ? "team heading: path[" + std::to_string(c.c.path) + "] [" +
                                       std::to_string(c.c.point) + "]\n"
                                 : "");
    }
  }
  // The three natives share one vector: the next call overwrites what the last returned.
  putCursor(kCursor, {2, 0});
  send(0, {kRefCell, kCursor});
  const Addr first = cellU32(kRefCell);
  putCursor(kCursor, {2, 1});
  send(1, {kRefCell, kCursor});
  EXPECT_EQ(cellU32(kRefCell), first);
  EXPECT_FLOAT_EQ(cellF32(first + 8), 10 * kUnit);

  // The point after the nearest one, or the nearest itself when it is the last.
  float* pos = reinterpret_cast<float*>(scratch + 64);
  const struct {
    float x;
    float outX;
  } after[] = {{21 * kUnit, 30 * kUnit}, {-5 * kUnit, 10 * kUnit}, {39 * kUnit, 40 * kUnit}, {900 * kUnit, 40 * kUnit}};
  for (const auto& a : after) {
    pos[0] = a.x, pos[1] = 0, pos[2] = 3 * kUnit;
    putCursor(kCursor, {0, 2});
    EXPECT_EQ(send(3, {kCursor, kVectorOut, addrOf(pos)}), "1\n");
    EXPECT_FLOAT_EQ(cellF32(kVectorOut), a.outX) << a.x;
    EXPECT_FLOAT_EQ(cellF32(kVectorOut + 8), 0.0f);
  }
}

TEST_F(PathNetwork, NearestPointSearches) {
  load({"  debugPrintInt(\"\", findNearestPathPoint(getParamRef(2), getParamRef(1)))\n",
        "  assignReference(getParamRef(1), findPathPointBeyond(getParamRef(2), 5, 6))\n"});
  float* pos = reinterpret_cast<float*>(scratch + 64);
  const struct {
    int native;
    float x, z;
    PathCursor want;
  } cases[] = {
      {0, 0, 0, {0, 0}},                      // the start, path 0 point 0, is the nearest
      {0, 100 * kUnit, 0, {2, 1}},            // point 0 of any other path is never looked at
      {0, 100 * kUnit, -5 * kUnit, {2, 1}},
      {0, 15 * kUnit, 0, {0, 1}},             // equal distances: the first stays
      {0, 15 * kUnit, 49 * kUnit, {1, 1}},
      {1, 29 * kUnit, 0, {0, 2}},             // 81 exceeds 78000 >> 10; (0, 3) at 1 does not
      {1, 0, 0, {0, 0}},                      // nothing is strictly closer than the start
      {1, 20 * kUnit, 50 * kUnit, {1, 1}},    // (1, 2) at 0 is too close; (1, 1) at 100 qualifies
  };
  for (const auto& c : cases) {
    pos[0] = c.x, pos[1] = 999 * kUnit, pos[2] = c.z;  // y is not looked at
    putCursor(kCursor, {7, 7});
    const std::string out = send(c.native, {c.native == 0 ? kCursor : kRefCell, addrOf(pos)});
    const PathCursor got = c.native == 0 ? cursorAt(kCursor) : cursorAt(cellU32(kRefCell));
    EXPECT_TRUE(sameCursor(got, c.want)) << c.native << " at " << c.x << ", " << c.z;
    if (c.native == 0) {
      EXPECT_EQ(out, "1\n");
    }
  }
}

// Junctions: "patrol" point 2 meets gate point 1; gate point 2 meets "patrol" point 3. Together they make a
// loop that a search may walk around until its depth runs out.
TEST_F(PathNetwork, LookaheadStepsAlongPathsAndThroughJunctions) {
  load({"  addJunction(2, \"patrol\", 2, \"gate\", 1)\n"
        "  addJunction(2, \"gate\", 2, \"patrol\", 3)\n"
        "  debugPrintInt(\"\", addJunction(1, \"nobody\", 4))\n",
        "  debugPrintInt(\"\", stepCursorTowardTarget(getParamRef(1), getParamRef(2), getParam(3)))\n",
        "  debugPrintInt(\"\", findJunctionEntry(getParam(1), getParam(2)))\n",
        "  debugPrintInt(\"\", resetJunctions())\n"});
  EXPECT_EQ(send(0), "1\n");
  EXPECT_EQ(junctionCount(), 3);
  const struct {
    PathCursor at;
    int32_t entry;
  } entries[] = {{{0, 2}, 0}, {{2, 1}, 1}, {{2, 2}, 2}, {{0, 3}, 3}, {{0, 4}, 4}, {{2, 0}, -1}};
  for (const auto& e : entries)
    EXPECT_EQ(send(2, {bits(static_cast<float>(e.at.path)), bits(static_cast<float>(e.at.point))}),
              std::to_string(e.entry) + "\n");

  float* target = reinterpret_cast<float*>(scratch + 64);
  const struct {
    PathCursor from;
    float tx, tz;
    int32_t depth;
    PathCursor to;     // with the junctions
    PathCursor plain;  // without them
  } cases[] = {
      {{0, 1}, 40, 0, 1, {0, 2}, {0, 2}},    // along the path toward the target
      {{0, 2}, 0, 0, 1, {0, 1}, {0, 1}},     // and back
      {{0, 1}, 10, 0, 1, {0, 1}, {0, 1}},    // already at the target: no step is closer
      {{0, 2}, 100, 20, 2, {2, 2}, {0, 3}},  // through the junction at (0, 2) to gate's point after its member
      {{2, 2}, 40, 0, 1, {0, 4}, {2, 1}},    // the second junction's other member, found by the running counts
      {{0, 2}, 100, 20, 0, {0, 2}, {0, 2}},  // depth 0 gives the cursor itself
      {{0, 2}, 100, 20, -1, {0, 2}, {0, 2}}, // a negative depth ends like 0, even around the loop
      {{0, 2}, 100, 20, 12, {2, 2}, {0, 3}},
  };
  auto runCases = [&](bool junctions) {
    for (const auto& c : cases) {
      target[0] = c.tx * kUnit + 1000, target[1] = 0, target[2] = c.tz * kUnit + 1000;
      putCursor(kOddCursor, c.from);
      const std::string out = send(1, {kOddCursor, addrOf(target), bits(static_cast<float>(c.depth))});
      const PathCursor want = junctions ? c.to : c.plain;
      EXPECT_TRUE(sameCursor(cursorAt(kOddCursor), want)) << c.from.path << "," << c.from.point << " depth " << c.depth;
      EXPECT_EQ(out, want == c.from ? "0\n" : "1\n");
    }
  };
  runCases(true);
  EXPECT_EQ(send(3), "1\n");
  EXPECT_EQ(junctionCount(), 0);
  EXPECT_EQ(send(2, {bits(0), bits(2)}), "-1\n");
  runCases(false);
}

TEST_F(PathNetwork, DirectedStepsStopAtTheLimit) {
  load({"  debugPrintInt(\"\", stepCursorDirected(getParamRef(1), makeVector(40960, 0, 0), 1, getParam(2), "
        "getParam(3)))\n"});
  const struct {
    PathCursor from;
    int32_t direction, limit;
    PathCursor to;
  } cases[] = {
      {{0, 0}, -1, 1, {0, 0}},   // m = 1 - 1 = 0: stops at point 0
      {{0, 2}, -1, 1, {0, 1}},
      {{0, 1}, -1, 1, {0, 1}},   // point 0 is never entered
      {{0, -1}, -1, 2, {0, -1}}, // m = 1 - 2
      {{0, 3}, 1, 3, {0, 3}},    // at the limit
      {{0, 2}, 1, 3, {0, 3}},
      {{0, 5}, 1, 10, {0, 5}},   // the limit is cut to the point count
      {{0, 3}, 1, 10, {0, 3}},   // point 4 is the last
      {{0, 1}, 0, 10, {0, 2}},   // direction 0 takes the lookahead's step
      {{0, 4}, 0, 10, {0, 4}},   // which stays at the target
      {{0, 3}, 0, 3, {0, 3}},    // the limit holds before the lookahead's step
  };
  for (const auto& c : cases) {
    putCursor(kCursor, c.from);
    const std::string out =
        send(0, {kCursor, bits(static_cast<float>(c.direction)), bits(static_cast<float>(c.limit))});
    EXPECT_TRUE(sameCursor(cursorAt(kCursor), c.to)) << c.from.point << " dir " << c.direction << " limit " << c.limit;
    EXPECT_EQ(out, c.to == c.from ? "0\n" : "1\n");
  }
}

// The hook path runs from 0 to 10 units along x and back to -12: the segment into point 1 is 10 units long.
TEST_F(PathNetwork, CalcNextHeadingMovesOnOnceThePlayerHasPassed) {
  load({"  assignReference(getParamRef(1), calcNextHeading(getParam(2)))\n"});
  putCursor(kCursor, {3, 1});
  send(0, {kRefCell, kCursor});  // no controlled object: the copy as it is
  EXPECT_TRUE(sameCursor(cursorAt(cellU32(kRefCell)), {3, 1}));

  controllerRecords[0].controlledObject = player;
  const struct {
    PathCursor from;
    float x;
    PathCursor to;
  } cases[] = {
      {{3, 1}, -9 * kUnit, {3, 1}},       // nearest to point 2, but not yet farther from point 0 than 10
      {{3, 1}, -10 * kUnit, {3, 1}},      // exactly the segment's length
      {{3, 1}, -10 * kUnit - 1, {3, 2}},
      {{3, 1}, 11 * kUnit, {3, 1}},       // past, but the nearest point is not beyond point 1
      {{3, 0}, -12 * kUnit, {3, 0}},      // point 0 is copied unchanged
      {{0, 1}, 16 * kUnit, {0, 2}},
      {{0, 1}, 40 * kUnit, {0, 4}},
  };
  for (const auto& c : cases) {
    player->x = c.x, player->y = 5000, player->z = (c.from.path == 3 ? -200 : 0) * kUnit;
    putCursor(kCursor, c.from);
    const std::string out = send(0, {kRefCell, kCursor});
    EXPECT_TRUE(sameCursor(cursorAt(cellU32(kRefCell)), c.to)) << c.x;
    EXPECT_TRUE(sameCursor(cursorAt(kCursor), c.from));  // the script's own cursor stays
    EXPECT_EQ(out, c.to == c.from ? "" : "calcNextHeading: path[" + std::to_string(c.to.path) + "] [" +
                                              std::to_string(c.to.point) + "]\n");
  }
}

TEST_F(PathNetwork, CursorFlagsRandomCursorAndStubs) {
  load({"  debugPrintInt(\"\", isCursorSet(getParamRef(1)))\n",
        "  assignReference(getParamRef(1), randomPathCursor())\n",
        "  debugPrintInt(\"\", logicalAnd(pathStubTrue(), pathIgnoreOperand(debugPrintString(\"seen\"))))\n"
        "  debugPrintInt(\"\", pathStubFalse())\n"});
  const struct {
    PathCursor c;
    const char* out;
  } flags[] = {{{0, 0}, "0\n"}, {{0, 1}, "1\n"}, {{1, 0}, "1\n"}, {{-1, 0}, "1\n"}};
  for (const auto& f : flags) {
    putCursor(kOddCursor, f.c);
    EXPECT_EQ(send(0, {kOddCursor}), f.out);
  }
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    seedRandom(seed);
    const int want = nextRandom() % 6;
    seedRandom(seed);
    send(1, {kRefCell});
    EXPECT_TRUE(sameCursor(cursorAt(cellU32(kRefCell)), {want, 0})) << seed;
  }
  EXPECT_EQ(send(2), "seen\n1\n0\n");
  clearPaths();
  send(1, {kRefCell});
  EXPECT_TRUE(sameCursor(cursorAt(cellU32(kRefCell)), {0, 0}));
}

// Natives called with no paths loaded (a level without paths) read no level data.
TEST_F(PathNetwork, NoPathsLoaded) {
  load({"  debugPrintVector(pathPoint(getParamRef(1)))\n"
        "  debugPrintInt(\"\", findNearestPathPoint(makeVector(5000, 0, 5000), getParamRef(1)))\n"
        "  debugPrintInt(\"\", stepCursorTowardTarget(getParamRef(1), makeVector(5000, 0, 5000), 3))\n"
        "  debugPrintInt(\"\", pathNearest(\"patrol\", getParamRef(1), makeVector(5000, 0, 5000)))\n"
        "  debugPrintInt(\"\", pathStep(getParamRef(1), 1))\n"},
       krs::LevelDesc{});
  EXPECT_EQ(pathCount(), 0);
  putCursor(kCursor, {0, 3});
  EXPECT_EQ(send(0, {kCursor}), "x: 0\ny: 0\nz: 0\n1\n0\n1\n1\n");
  EXPECT_TRUE(sameCursor(cursorAt(kCursor), {0, 1}));
}

TEST(Junctions, TablesKeepTheirLimits) {
  ASSERT_EQ(addressSpaceInit(), 1);
  clearPaths();
  std::vector<const char*> names(120, "x");
  std::vector<int32_t> points(120, 1);
  for (int k = 0; k < 70; ++k) addJunction(names.data(), points.data(), 1);
  EXPECT_EQ(junctionCount(), kJunctionCapacity);
  EXPECT_EQ(junctionEntryCount(), kJunctionCapacity);

  resetJunctions();
  addJunction(names.data(), points.data(), 120);
  addJunction(names.data(), points.data(), 2);  // no entry left: declared without members
  EXPECT_EQ(junctionEntryCount(), kJunctionEntryCapacity);
  EXPECT_EQ(junctionCount(), 2);
  EXPECT_EQ(findJunctionEntry(0, 1), 0);
}

}  // namespace
