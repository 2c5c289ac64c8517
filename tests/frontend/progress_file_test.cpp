// The progress file: captions, globals, fields and phase pairs read from it; a slot write that changes only
// its three bytes and replaces the file in one step; and every refused input reading as an empty slot.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frontend/progress_file.h"
#include "script/engine_globals.h"
#include "script_call_fixture.h"
#include "tools/fixtures/progress_writer.h"

namespace {

constexpr uint32_t kSeed = 7;

void setGlobal(uint32_t id, float v) { storeF32(engineGlobalCell(id), v); }
float global(uint32_t id) { return loadF32(engineGlobalCell(id)); }

std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

float floatAt(const std::vector<uint8_t>& b, size_t at) {
  float v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

struct ProgressFile : ScriptCall {
  std::filesystem::path file;
  std::vector<uint8_t> bytes;

  void SetUp() override {
    ScriptCall::SetUp();
    file = dir_ / "progress.dat";
    // Slot 4 and the others not named are empty.
    bytes = progress::progressFile({{0, 1, 2, 2}, {1, 2, 1, 1}, {2, -3, 4, 7}, {3, 5, 2, 0}}, kSeed);
    ASSERT_TRUE(progress::writeFile(file.string(), bytes));
  }
  std::string head() const { return "text name \"" + file.string() + "\"\n"; }
  std::string runWithName(const std::string& body) { return run(body, 0, head()); }
  void presetGlobals(float v) {
    for (uint32_t id = kGlobalProgressMission; id <= kGlobalProgressFlag; ++id) setGlobal(id, v);
  }
  void expectGlobals(float mission, float phase, float rank, float flag, const std::string& where) {
    EXPECT_EQ(global(kGlobalProgressMission), mission) << where;
    EXPECT_EQ(global(kGlobalProgressPhase), phase) << where;
    EXPECT_EQ(global(kGlobalProgressRank), rank) << where;
    EXPECT_EQ(global(kGlobalProgressFlag), flag) << where;
  }
};

TEST_F(ProgressFile, CaptionsAndTheGlobalsTheyRead) {
  presetGlobals(9.0f);
  EXPECT_EQ(runWithName("  debugPrintString(getProgressSlotCaption(0, name, 4))\n"
                        "  debugPrintString(getProgressSlotCaption(0, name, 1))\n"
                        "  debugPrintString(getProgressSlotCaption(0, name, 2))\n"
                        "  debugPrintString(getProgressSlotCaption(0, name, 3.9))\n"),
            "New Game\nMission 2   Phase 1   Corporal\nMission -3   Phase 4   Sergeant\n"
            "Mission 5   Phase 2   Private\n");
  expectGlobals(5, 2, 0, 0, "slot 3");

  // Global 73 names the slot of loadProgressSlot; loadProgressSlotAlt takes its own. The flag goes to 0 each time.
  setGlobal(kGlobalProgressSlot, 2.7f);
  setGlobal(kGlobalProgressFlag, 9.0f);
  EXPECT_EQ(runWithName("  loadProgressSlot(name, 0) ? next : end\n  debugPrintString(\"loaded\")\n"), "loaded\n");
  expectGlobals(-3, 4, 7, 0, "global 73");
  setGlobal(kGlobalProgressFlag, 9.0f);
  EXPECT_EQ(runWithName("  loadProgressSlotAlt(0, name, 0) ? next : end\n  debugPrintString(\"loaded\")\n"),
            "loaded\n");
  expectGlobals(1, 2, 2, 0, "slot operand");

  // The caption is one buffer that each call overwrites.
  loadProgressSlotGlobals(file.c_str(), 1);
  char* first = progressCaption();
  loadProgressSlotGlobals(file.c_str(), 4);
  EXPECT_EQ(progressCaption(), first);
  EXPECT_STREQ(first, "New Game");
}

TEST_F(ProgressFile, CurrentProgressFieldsAndPhasePairs) {
  // From the globals: mission and phase read 1 in place of 0.
  struct Globals {
    float mission, phase, rank, flag;
    const char* out;
  } current[] = {
      {0, 0, 0, 0, "1.000000 1.000000 1.000000 0.000000 0.000000 0.000000 0.000000\n"},
      {-3, 4, 7, 1, "-3.000000 -3.000000 4.000000 7.000000 1.000000 0.000000 0.000000\n"},
  };
  load("  debugPrintFloat(\"\", getCurrentProgress(0, 0))\n  debugPrintFloat(\" \", getCurrentProgress(0, 1))\n"
       "  debugPrintFloat(\" \", getCurrentProgress(0, 2))\n  debugPrintFloat(\" \", getCurrentProgress(0, 3))\n"
       "  debugPrintFloat(\" \", getCurrentProgress(0, 4))\n  debugPrintFloat(\" \", getCurrentProgress(0, 7))\n"
       "  debugPrintFloat(\" \", getCurrentProgress(0, -1))\n");
  for (const Globals& g : current) {
    setGlobal(kGlobalProgressMission, g.mission);
    setGlobal(kGlobalProgressPhase, g.phase);
    setGlobal(kGlobalProgressRank, g.rank);
    setGlobal(kGlobalProgressFlag, g.flag);
    std::string out = send();
    for (size_t i; (i = out.find("\n ")) != std::string::npos;) out.erase(i, 1);
    EXPECT_EQ(out, g.out) << g.mission;
  }

  // From the file, leaving the globals alone.
  presetGlobals(9.0f);
  EXPECT_EQ(runWithName("  debugPrintFloat(\"\", getProgressSlotField(0, name, 2, 0))\n"
                        "  debugPrintFloat(\"\", getProgressSlotField(0, name, 2, 1))\n"
                        "  debugPrintFloat(\"\", getProgressSlotField(0, name, 2, 2))\n"
                        "  debugPrintFloat(\"\", getProgressSlotField(0, name, 2, 3))\n"
                        "  debugPrintFloat(\"\", getProgressSlotField(0, name, 2, 4))\n"
                        "  debugPrintFloat(\"\", getProgressSlotField(0, name, 2, 5))\n"
                        "  debugPrintFloat(\"\", getProgressSlotField(0, name, 4, 0))\n"),
            "-3.000000\n-3.000000\n4.000000\n7.000000\n0.000000\n0.000000\n0.000000\n");
  expectGlobals(9, 9, 9, 9, "fields");

  // Phase index 6 is the pair in bytes 52 to 59 of the slot; 0 and 15 are the first and last pairs.
  load("  debugPrintFloat(\"\", getPhasePairFirst(0, name, getParam(1), getParam(2)))\n"
       "  debugPrintFloat(\"\", getPhasePairSecond(0, name, getParam(1), getParam(2)))\n",
       0, head());
  for (int slot : {2, 9})
    for (int index : {0, 6, 15}) {
      const float s = static_cast<float>(slot), i = static_cast<float>(index);
      uint32_t sb, ib;
      std::memcpy(&sb, &s, 4);
      std::memcpy(&ib, &i, 4);
      setCallArg(sb, 1);
      setCallArg(ib, 2);
      const size_t at = static_cast<size_t>(slot * 132 + 4 + 8 * index);
      char want[96];
      std::snprintf(want, sizeof want, "%f\n%f\n", static_cast<double>(floatAt(bytes, at)),
                    static_cast<double>(floatAt(bytes, at + 4)));
      EXPECT_EQ(send(), want) << slot << " " << index;
    }
  EXPECT_EQ(floatAt(bytes, 2 * 132 + 52), progress::pairValue(kSeed, 2, 6, 0));
}

TEST(PhaseIndex, GroupsAndPhases) {
  const int32_t want[16][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0},
                               {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}, {4, 2}};
  for (int32_t i = 0; i < 16; ++i) {
    int32_t group = -9, phase = -9;
    phaseIndexToPair(i, &group, &phase);
    EXPECT_EQ(group, want[i][0]) << i;
    EXPECT_EQ(phase, want[i][1]) << i;
  }
  for (int32_t i : {-1, 16, INT32_MIN}) {
    int32_t group = -9, phase = -8;
    phaseIndexToPair(i, &group, &phase);
    EXPECT_EQ(group, -9) << i;
    EXPECT_EQ(phase, -8) << i;
  }
}

// Slot 3 is bytes 396 to 527: only its first three change, to the low bytes of the values. Operands 0 and 6
// are evaluated; the file keeps its permission bits and no new file is left beside it. The new contents come
// as a whole new file: one opened before the write still reads the old contents.
TEST_F(ProgressFile, SlotWriteChangesOnlyItsThreeBytes) {
  ASSERT_EQ(chmod(file.c_str(), 0604), 0);
  std::ifstream openBefore(file, std::ios::binary);
  EXPECT_EQ(runWithName("  writeProgressSlot(debugPrintString(\"zero\"), name, 3, 300, -2, 1.9, "
                        "debugPrintString(\"six\")) ? next : end\n  debugPrintString(\"written\")\n"),
            "zero\nsix\nwritten\n");
  std::vector<uint8_t> want = bytes;
  want[396] = 44;  // 300
  want[397] = 0xFE;
  want[398] = 1;
  EXPECT_EQ(readBytes(file), want);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(openBefore), std::istreambuf_iterator<char>()), bytes);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
}

// A file that is missing, unreadable or not exactly 1320 bytes: every native writes the line and reads an
// empty slot, the write leaves the file as it was, and nothing is created.
TEST_F(ProgressFile, RefusedFilesReadAsAnEmptySlot) {
  const std::string longName = dir_.string() + "/" + std::string(300, 'p');
  struct Case {
    const char* what;
    int size;  // -1 missing, -2 a folder
    bool longName;
  } cases[] = {{"missing", -1, false}, {"0", 0, false},         {"1000", 1000, false},       {"1319", 1319, false},
               {"1321", 1321, false},  {"1400", 1400, false},   {"a folder", -2, false},     {"too long", -1, true}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(file);
    if (c.size == -2) std::filesystem::create_directory(file);
    if (c.size >= 0) {
      std::vector<uint8_t> b = progress::progressFile({{1, 2, 1, 1}}, kSeed);
      b.resize(static_cast<size_t>(c.size), 0x11);
      progress::writeFile(file.string(), b);
    }
    const std::string name = c.longName ? longName : file.string();
    const std::string shown = c.longName ? longName.substr(0, 259) : name;
    const std::string line = c.size >= 0
                                 ? "Progress file " + shown + " is " + std::to_string(c.size) + " bytes, not 1320\n"
                                 : "Progress file " + shown + " cannot be read\n";
    const std::vector<uint8_t> before = c.size >= 0 ? readBytes(file) : std::vector<uint8_t>();
    presetGlobals(9.0f);
    setGlobal(kGlobalProgressSlot, 1.0f);
    const std::string out = run("  debugPrintString(getProgressSlotCaption(0, name, 1))\n"
                                "  debugPrintFloat(\"field \", getProgressSlotField(0, name, 1, 0))\n"
                                "  debugPrintFloat(\"first \", getPhasePairFirst(0, name, 1, 6))\n"
                                "  debugPrintFloat(\"second \", getPhasePairSecond(0, name, 1, 6))\n"
                                "  writeProgressSlot(0, name, 1, 5, 5, 5, 0)\n"
                                "  loadProgressSlot(name, 0)\n",
                                0, "text name \"" + name + "\"\n");
    EXPECT_EQ(out, line + "New Game\n" + line + "field 0.000000\n" + line + "first 0.000000\n" + line +
                       "second 0.000000\n" + line + line)
        << c.what;
    expectGlobals(0, 0, 0, 0, c.what);
    if (c.size >= 0) {
      EXPECT_EQ(readBytes(file), before) << c.what;
    }
    if (c.size == -1) {
      EXPECT_FALSE(std::filesystem::exists(file)) << c.what;
    }
    if (c.size == -2) {
      EXPECT_TRUE(std::filesystem::is_directory(file)) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new")) << c.what;
  }
}

// Slots outside 0..9, also from global 73, and phase indexes outside 0..15, on a good file: each refused with
// its line. The write puts back the bytes slot 1 has, so the file stays as it was in every case.
TEST_F(ProgressFile, IndexesOutsideTheirTablesAreRefused) {
  struct Case {
    float slot, phase, global73;
    const char* out;
    float mission, rank;  // the globals after loadProgressSlot
  } cases[] = {
      {-1, 6, 1,
       "Progress slot -1 is not 0 to 9\nNew Game\nProgress slot -1 is not 0 to 9\nfield 0.000000\n"
       "Progress slot -1 is not 0 to 9\nfirst 0.000000\nProgress slot -1 is not 0 to 9\nsecond 0.000000\n"
       "Progress slot -1 is not 0 to 9\n",
       2, 1},
      {10, 6, 1,
       "Progress slot 10 is not 0 to 9\nNew Game\nProgress slot 10 is not 0 to 9\nfield 0.000000\n"
       "Progress slot 10 is not 0 to 9\nfirst 0.000000\nProgress slot 10 is not 0 to 9\nsecond 0.000000\n"
       "Progress slot 10 is not 0 to 9\n",
       2, 1},
      {1, 6, 12, nullptr, 0, 0},
      {1, 16, 1,
       "Mission 2   Phase 1   Corporal\nfield 2.000000\nPhase index 16 is not 0 to 15\nfirst 0.000000\n"
       "Phase index 16 is not 0 to 15\nsecond 0.000000\n",
       2, 1},
      {1, -1, 1,
       "Mission 2   Phase 1   Corporal\nfield 2.000000\nPhase index -1 is not 0 to 15\nfirst 0.000000\n"
       "Phase index -1 is not 0 to 15\nsecond 0.000000\n",
       2, 1},
  };
  load("  debugPrintString(getProgressSlotCaption(0, name, getParam(1)))\n"
       "  debugPrintFloat(\"field \", getProgressSlotField(0, name, getParam(1), 0))\n"
       "  debugPrintFloat(\"first \", getPhasePairFirst(0, name, getParam(1), getParam(2)))\n"
       "  debugPrintFloat(\"second \", getPhasePairSecond(0, name, getParam(1), getParam(2)))\n"
       "  writeProgressSlot(0, name, getParam(1), 2, 1, 1, 0)\n"
       "  loadProgressSlot(name, 0)\n",
       0, head());
  for (const Case& c : cases) {
    uint32_t s, p;
    std::memcpy(&s, &c.slot, 4);
    std::memcpy(&p, &c.phase, 4);
    setCallArg(s, 1);
    setCallArg(p, 2);
    setGlobal(kGlobalProgressSlot, c.global73);
    presetGlobals(9.0f);
    const std::string want =
        c.out ? c.out
              : "Mission 2   Phase 1   Corporal\nfield 2.000000\nfirst " + std::to_string(floatAt(bytes, 132 + 52)) +
                    "\nsecond " + std::to_string(floatAt(bytes, 132 + 56)) + "\nProgress slot 12 is not 0 to 9\n";
    EXPECT_EQ(send(), want) << c.slot << " " << c.phase << " " << c.global73;
    expectGlobals(c.mission, c.mission == 0 ? 0 : 1, c.rank, 0, std::to_string(c.slot));
    EXPECT_EQ(readBytes(file), bytes);
  }
}

// A folder where the new file would go: the write fails with its line and the file stays whole.
TEST_F(ProgressFile, WriteThatCannotMakeItsNewFileLeavesTheOriginal) {
  std::filesystem::create_directories(file.string() + ".new/kept");
  EXPECT_EQ(runWithName("  writeProgressSlot(0, name, 0, 9, 9, 9, 0) ? next : end\n  debugPrintString(\"true\")\n"),
            "Progress file " + file.string() + " could not be written\ntrue\n");
  EXPECT_EQ(readBytes(file), bytes);
  EXPECT_TRUE(std::filesystem::is_directory(file.string() + ".new/kept"));
}

// A child rewrites slot 0 between two values until it is killed; whenever the kill lands, the file is one of
// the two whole files. A new file left by a kill does not stand in the way of the next write.
TEST_F(ProgressFile, KilledWriterLeavesOneOfTheTwoFiles) {
  std::vector<uint8_t> a = bytes, b = bytes;
  a[0] = 1, a[1] = 1, a[2] = 1;
  b[0] = 2, b[1] = 2, b[2] = 2;
  std::mt19937 random(14);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  int torn = 0;
  bool unwritten = true;
  for (int round = 0; round < 50; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int v = 1;; v = 3 - v) writeProgressSlot(file.c_str(), 0, v, v, v);
    }
    usleep(static_cast<useconds_t>(delayUs(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::vector<uint8_t> now = readBytes(file);
    // Until the first write lands the file is the one it was.
    if (now == a || now == b)
      unwritten = false;
    else if (!(unwritten && now == bytes))
      ++torn;
  }
  EXPECT_EQ(torn, 0);
  EXPECT_FALSE(unwritten);
  EXPECT_EQ(writeProgressSlot(file.c_str(), 0, 1, 1, 1), 1);
  EXPECT_EQ(readBytes(file), a);
}

}  // namespace
