#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// A track word from x, y, z in units of 8 mm (9, 9 and 14 bits).
uint32_t trackWord(int x, int y, int z) {
  return (static_cast<uint32_t>(x) & 0x1FF) << 23 | (static_cast<uint32_t>(y) & 0x1FF) << 14 |
         (static_cast<uint32_t>(z) & 0x3FFF);
}

// The level: a soldier, a node model of two nodes whose params are dynamic with a character mode, and "walk",
// four frames over the same two nodes whose root rises to 5 x 8 mm on the last frame.
krs::Bytes soldierLevel() {
  krs::AnimNodeDesc walk, arm;
  walk.frames = {0x100, 0x101, 0x102, 0x103};
  walk.rootTrack = {trackWord(0, 0, 0), trackWord(0, 1, 2), trackWord(0, 3, 4), trackWord(0, 5, 6)};
  arm.frames = {0x200, 0x201, 0x202, 0x203};
  walk.children = {arm};

  krs::TreeNodeDesc body, limb;
  body.name = "body";
  limb.name = "arm";
  body.children = {limb};

  krs::LevelDesc level;
  level.global.params = {
      {0, "soldier_gp",
       krs::objectParamsPayload(2, 500.0f, 300.0f, krs::boxModel({-100, 0, -100}, {100, 1800, 100}))},
      {1, "soldier_dp", krs::dynamicParamsPayload(80.0f, 0.5f, 2, 0)},
      {3, "walk", krs::animTreePayload(walk)},
  };
  krs::ObjectDesc soldier;
  soldier.sortType = 5;
  soldier.name = "soldier";
  soldier.pos = {1000, 0, 1000};
  soldier.tree = krs::nodeTreeBytes(body);
  level.global.objects = {soldier};
  return krs::buildKrs(level);
}

// The stage loads the level and makes the soldier a moving body with its own params; the soldier's instance
// takes its records from the pools and binds them through members: its class Soldier answers the stack's
// members and the object's own (resolver 64), and what that one does not know is asked of its parent Body,
// which answers the character's (resolver 36).
// It then plays "walk" twice from its stack, looping and then plain, with an event at frame 2, one tick a
// frame, and once the stack has run out takes two hits: one that armour partly holds, then a killing one on
// the head while crouched.
const char* kProgram = R"(
text walkName "walk"
# A stack's looping and slot words are int32s: 1 (looping) and -1 (no slot started) as the bytes that hold them.
text looping "\x01"
text noSlot "\xFF\xFF\xFF\xFF"
global ticks = 0

class 186 Stage
  on 3 start
  on 346 objectCreated
class 2 Body resolver 36
class 1 Soldier parent Body resolver 64
  on 3 bind
  on 100 settle
  on 101 play
  on 700 footstep

method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
  debugPrintName(getParamRef(1))

method start
  animReset()
  loadLevel("level.krs")
  spawnObject(findObject("soldier"))
  attachDynParams(findObject("soldier"))
  debugPrintFloat("soldier instance=", createInstance(1, findObject("soldier")))

method bind
  debugPrintFloat("before records, alive=", isObjectAlive(member[15]))
  debugPrintFloat("before records, no instance=", equalFloat(objectInstance(member[15]), engine[87]))
  assignReference(member[189], newNativeRecord(23))
  assignReference(member[168], newNativeRecord(24))
  assignReference(member[139], member[15])
  assignValue(member[188], 30)
  assignValue(member[181], 10)
  assignValue(member[446], getSelf())
  assignValue(member[447], getSelf())
  assignValue(member[185], 158)
  # Two entries, both walk (names in words 1 and 3): the top one, 1, looping (word 4), then entry 0 plain;
  # no slot yet (word 67).
  setFloatElementAt(member[178], 0, 1)
  assignReference(refY(member[178]), walkName)
  assignReference(refY(refZ(member[178])), walkName)
  setFloatElementAt(member[178], 4, looping)
  setFloatElementAt(member[448], 67, noSlot)
  animAddEvent(walkName, 2, 700)
  debugPrintFloat("bound, life=", getLife(member[15]))
  debugPrintFloat("bound, alive=", isObjectAlive(member[15]))
  debugPrintFloat("object instance=", objectInstance(member[15]))
  setState(getSelf(), 100)

# The frame that loaded the level has a length of its own; the animation plays from the next one.
method settle
  setState(getSelf(), 101)

method footstep
  debugPrintInt("event 700 at tick ", ticks)

method play
  assignValue(ticks, add(ticks, 1))
  # The event runs inside the tick, over this statement's operand slots: the tick stands alone.
  animTick(member[15], member[178]) ? empty : next
  debugPrintInt("still playing after tick ", ticks) ? end : end
empty:
  debugPrintInt("stack ran out at tick ", ticks)
  debugPrintFloat("height kept=", bodyHeightOffset(member[15]))
  debugPrintFloat("first hit=", applyWeaponDamage(member[15], 25, 2))
  debugPrintFloat("life=", getLife(member[15]))
  debugPrintFloat("armour=", member[181])
  debugPrintFloat("alive=", isObjectAlive(member[15]))
  debugPrintFloat("death event=", applyWeaponDamage(member[15], 50, 1))
  debugPrintFloat("life=", getLife(member[15]))
  debugPrintFloat("alive=", isObjectAlive(member[15]))
  debugPrintString("quitting")
  requestQuit()
)";

// The lines the run must print, in this order. One frame is one tick of 32 ms, one animation frame. The
// looping entry reaches its last frame at tick 3, where every event fires once more and the plain entry
// starts; that one shows frame 2 at tick 5 and ends at tick 6 with its last frame's root height. Hit 1:
// armour 10 holds 10 of 25, the 15 that pass are halved on part 2. Hit 2: 50 doubled on the head takes life
// from 22.5 to -77.5; crouched, the event is 228.
const std::vector<std::string> kExpected = {
    "soldier",
    "soldier instance=1.000000",
    "before records, alive=0.000000",
    "before records, no instance=1.000000",
    "bound, life=30.000000",
    "bound, alive=1.000000",
    "object instance=1.000000",
    "still playing after tick 1",
    "event 700 at tick 2",
    "still playing after tick 2",
    "event 700 at tick 3",
    "still playing after tick 3",
    "still playing after tick 4",
    "event 700 at tick 5",
    "still playing after tick 5",
    "stack ran out at tick 6",
    "height kept=40.000000",
    "first hit=0.000000",
    "life=22.500000",
    "armour=0.000000",
    "alive=1.000000",
    "death event=228.000000",
    "life=-77.500000",
    "alive=0.000000",
    "quitting",
};

}  // namespace

// A script binds a CharacterData and an AnimStack to a level's character through members, plays an
// animation with a frame event to the end of its stack, and kills the character: every step prints what the
// engine holds, in order, with no box and nothing the sanitizers report.
TEST(CharacterEndToEnd, BindPlayAndKillThroughScripts) {
  const std::filesystem::path folder = makeTempFolder("character");
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(krs::writeFile((folder / "level.krs").string(), soldierLevel()));
  const KsbAssembly program = assemble(kProgram);
  ASSERT_TRUE(program.ok()) << program.error;
  ASSERT_TRUE(
      krs::writeFile((folder / "startup.ksb").string(), krs::Bytes(program.bytes.begin(), program.bytes.end())));

  const std::vector<std::string> env = {"VANTREL_REGISTRY=" + (folder / "registry").string(),
                                       "VANTREL_FIXED_STEP_MS=32"};
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, env, 0, 0, 60000);
  std::filesystem::remove_all(folder);

  std::vector<std::string> printed;
  std::istringstream text(run.stderrText);
  for (std::string line; std::getline(text, line);) printed.push_back(line);
  size_t at = 0;
  for (size_t i = 0; i < kExpected.size(); ++i) {
    size_t found = at;
    while (found < printed.size() && printed[found] != kExpected[i]) ++found;
    if (found == printed.size()) {
      ADD_FAILURE() << "missing or out of order: \"" << kExpected[i] << "\" (expected line " << i + 1 << ")\n"
                    << run.stderrText;
      break;
    }
    at = found + 1;
  }
  int events = 0;
  for (const std::string& line : printed) events += line.rfind("event 700", 0) == 0;
  EXPECT_EQ(events, 3) << run.stderrText;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << "a negative status is the signal that ended the run\n" << run.stderrText;
  for (const char* fault : {"Game Error", "ERROR: AddressSanitizer", "runtime error:", "KRI", "Spooky ani",
                            "WARNING!!!", "Couldn't find the animation:"})
    EXPECT_EQ(run.stderrText.find(fault), std::string::npos) << "printed: " << fault << "\n" << run.stderrText;
}
