#include "characters/combat_sequencer.h"

#include <string>
#include <vector>

#include "character_fixture.h"
#include "characters/animation.h"
#include "tests/world/world_fixture.h"
#include "world/node_tree.h"

using namespace chartest;

namespace {

// Sequence and state ids whose messages the controller prints.
const int kReported[] = {157, 158, 163, 170, 171};

constexpr const char* kOverflowBox = "Game Error: @QV_CMBT: Animation stack overflow.\n";
constexpr const char* kNoOverlapBox = "Game Error: @QV_CMBT: No overlap in animation sequences.\n";
constexpr const char* kUndefinedBox = "Game Error: @QV_CMBT: At least one animation state undefined.\n";

// A pose word says which animation and frame it came from.
uint32_t pose(int anim, int frame) { return 0x100u * static_cast<uint32_t>(anim) + static_cast<uint32_t>(frame); }

// A one-node animation of the given frames; y of the root track in units of 8 mm when given.
krs::ParamDesc animation(const std::string& name, int anim, int frames, bool track = false) {
  krs::AnimNodeDesc root;
  for (int f = 0; f < frames; ++f) {
    root.frames.push_back(pose(anim, f));
    if (track) root.rootTrack.push_back(static_cast<uint32_t>(f + 1) << 14);
  }
  return {3, name, krs::animTreePayload(root)};
}

std::string text(Addr a) { return a ? toPtr<const char>(a) : "(null)"; }

// The stack's names in playing order (top first).
std::string playOrder(const AnimStack* s) {
  std::string out;
  for (int i = truncToInt(s->top); i >= 0; --i) out += (out.empty() ? "" : " ") + text(s->entries[i].animation.addr);
  return out;
}

int slotsInUse() {
  int n = 0;
  for (int i = 0; i < kAnimSlotCount; ++i) n += getAnimSlot(i)->inUse ? 1 : 0;
  return n;
}

}  // namespace

class Sequencer : public Characters {
 protected:
  void SetUp() override {
    Characters::SetUp();
    frameState.frameMs = 32;
  }
  void TearDown() override {
    frameState.frameMs = 1;
    Characters::TearDown();
  }

  // The controller (instance 0): method i handles message 500 + i, level objects get their params, the
  // reported ids print "message N", and 247 prints its two arguments.
  void program(const std::vector<std::string>& bodies, const std::string& globals = "") {
    std::string ons, methods;
    for (size_t i = 0; i < bodies.size(); ++i) {
      ons += "  on " + std::to_string(500 + i) + " m" + std::to_string(i) + "\n";
      methods += "method m" + std::to_string(i) + "\n" + bodies[i];
    }
    for (int id : kReported) {
      ons += "  on " + std::to_string(id) + " r" + std::to_string(id) + "\n";
      methods += "method r" + std::to_string(id) + "\n  debugPrintInt(\"message \", " + std::to_string(id) + ")\n";
    }
    const std::string source = globals + "\nclass 1 Soldier\n  on 3 idle\n" +
                               "class 186 Controller\n  on 3 idle\n  on 346 created\n  on 247 turn\n" + ons +
                               "method idle\n  coreStubTrue()\n" +
                               "method created\n  attachGenericParams(getParamRef(1))\n"
                               "method turn\n  debugPrintInt(\"turn \", getParam(1))\n"
                               "  debugPrintInt(\"value \", getParam(2))\n" +
                               methods;
    const KsbAssembly assembled = assemble(source);
    ASSERT_TRUE(assembled.ok()) << assembled.error;
    const std::string ksb = (folder_ / "seq.ksb").string();
    ASSERT_TRUE(krs::writeFile(ksb, krs::Bytes(assembled.bytes.begin(), assembled.bytes.end())));
    StderrCapture quiet;
    if (loaded_) unloadScriptProgram();
    ASSERT_EQ(loadScriptProgram(ksb.c_str(), 186, 0), 1);
    loaded_ = true;
    fresh();
    resetAnimations();
  }

  // A level of one-node animations a (1), b (2) and d (4) of 3 frames, c (3) of 5 with a root track, e (5) of 40,
  // and the node models "robot" and "robot2", which become bodies as spawned characters do.
  ObjectRecord* level() {
    krs::LevelDesc desc;
    desc.global.params = {gpBlock("robot_gp", 1), gpBlock("robot2_gp", 1), animation("a", 1, 3), animation("b", 2, 3),
                          animation("c", 3, 5, true), animation("d", 4, 3), animation("e", 5, 40)};
    krs::TreeNodeDesc root;
    root.name = "root";
    desc.global.objects = {objectDesc(5, "robot", {1000, 0, 1000}, 0, 0, krs::nodeTreeBytes(root)),
                           objectDesc(5, "robot2", {2000, 0, 1000}, 0, 0, krs::nodeTreeBytes(root))};
    krs::KrsLayout layout;
    const std::string file = (folder_ / "seq.krs").string();
    EXPECT_TRUE(krs::writeFile(file, krs::buildKrs(desc, &layout)));
    {
      StderrCapture quiet;
      loadLevelResource(file.c_str());
    }
    uint8_t* block = reinterpret_cast<uint8_t*>(levelBlockEntries()) - 12;
    for (int i = 0; i < 2; ++i) {
      robots_[i] = reinterpret_cast<ObjectRecord*>(block + layout.global.objects[i].offset + krs::kObjectImageOffset);
      worldMakeDynamic(robots_[i]);
      EXPECT_NE(objectDynamic(robots_[i]), nullptr);
    }
    return robots_[0];
  }

  // Binds a CharacterData and an empty stack to the object; the character's instance is the controller.
  AnimStack* character(ObjectRecord* obj) {
    CharacterData* c = toPtr<CharacterData>(claimNativeRecord(kNativeTypeCharacterData));
    objectDynamic(obj)->data = addrOf(c);
    c->object = obj;
    c->instance = 0.0f;
    AnimStack* s = toPtr<AnimStack>(claimNativeRecord(kNativeTypeAnimStack));
    c->animStack = s;
    s->top = -1.0f;
    s->slot = -1;
    return s;
  }

  // Runs f with standard error captured; what it wrote.
  template <class F>
  std::string quietly(F f) {
    StderrCapture capture;
    f();
    setQuitFlag(0);
    return capture.text();
  }

  const CmbtEntry* state(int32_t id) const {
    for (int e = 0; e <= *cmbtStateLast; ++e)
      if (cmbtStates[e].id == id) return &cmbtStates[e];
    return nullptr;
  }
  static uint32_t rootPose(const ObjectRecord* obj) { return toPtr<TreeNode>(obj->child)->pose; }

  ObjectRecord* robots_[2] = {};
};

// The splice over loaded tables: the shared animation searched from the sequence's end, the state part before
// it, the sequence part after it, an overflow that gives way to an earlier point, and the failures, which
// leave the stack as it was.
TEST_F(Sequencer, SpliceCases) {
  std::string s16;
  for (int i = 0; i < 16; ++i) s16 += ", \"s" + std::to_string(i) + "\"";
  program({"  cmbtLoadState(10, 4, \"s0\", \"s1\", \"s2\", \"s3\")\n"
           "  cmbtLoadState(11, 3, \"s0\", \"s1\", \"s2\")\n"
           "  cmbtLoadState(12, 2, \"s0\", \"s1\")\n"
           "  cmbtLoadState(13, 16" + s16 + ")\n"
           "  cmbtLoadSequence(20, 4, \"q0\", \"s2\", \"q2\", \"q3\")\n"
           "  cmbtLoadSequence(21, 2, \"q0\", \"s2\")\n"
           "  cmbtLoadSequence(22, 3, \"q0\", \"s0\", \"q2\")\n"
           "  cmbtLoadSequence(23, 2, \"q0\", \"s0\")\n"
           "  cmbtLoadSequence(24, 5, \"q0\", \"s1\", \"s15\", \"q3\", \"q4\")\n"
           "  cmbtLoadSequence(25, 2, \"q0\", \"q1\")\n"});
  EXPECT_EQ(send(0), "");
  const struct {
    int32_t stateId, sequenceId;
    int32_t result;
    const char* stack;  // in playing order; for a failure the stack as it was
    std::string boxes;
  } cases[] = {
      {10, 20, 1, "s1 s2 q2 q3", ""},
      {11, 21, 1, "s1 s2", ""},               // the sequence ends in the state: the state part alone
      {12, 22, 1, "q2", ""},                  // shared is the state's looping animation: none of the state
      {12, 23, 1, "", ""},                    // ... and also the sequence's last: empty, still TRUE
      {13, 24, 1, "s1 s15 q3 q4", kOverflowBox},  // s15 would need 17 entries; s1 fits
      {10, 25, 0, "old", kNoOverlapBox},
      {0, 20, 0, "old", kNoOverlapBox},        // entry 0 (id 0, nothing in it) takes part in the search
      {10, 99, 0, "old", kUndefinedBox},
      {99, 20, 0, "old", kUndefinedBox},
  };
  AnimStack* s = toPtr<AnimStack>(claimNativeRecord(kNativeTypeAnimStack));
  std::strcpy(reinterpret_cast<char*>(scriptStore), "old");
  for (const auto& c : cases) {
    *s = AnimStack{};
    s->entries[0] = AnimStackEntry{Ptr32<const char>(addrOf(scriptStore)), 1};
    s->top = 0.0f;
    s->slot = 7;
    s->lastRootFrame = 5.0f;
    s->sequenceId = 1.0f;
    const AnimStack before = *s;
    int32_t result = -1;
    EXPECT_EQ(quietly([&] { result = spliceAnimStack(s, c.stateId, c.sequenceId); }), c.boxes) << c.stateId;
    EXPECT_EQ(result, c.result) << c.stateId;
    EXPECT_EQ(playOrder(s), c.stack) << c.stateId << " " << c.sequenceId;
    if (c.result) {
      EXPECT_EQ(s->slot, -1);
      EXPECT_EQ(s->lastRootFrame, 0.0f);
      EXPECT_EQ(s->sequenceId, static_cast<float>(c.sequenceId));
      for (int i = 0; i <= truncToInt(s->top); ++i) EXPECT_EQ(s->entries[i].looping, 0) << c.stateId;
    } else {
      EXPECT_EQ(std::memcmp(s, &before, sizeof before), 0) << c.stateId;
    }
  }
}

// Loading: ids and names in order from entry 1 and pool slot 1, names registered, n = 0 takes no pool slot,
// a negative n loads none (it took the fill index back over loaded names), the 124th load fits and the 125th
// is refused, a load the pool cannot hold is refused, and a refused load still reads every operand.
TEST_F(Sequencer, Loading) {
  program({"  cmbtLoadState(157, 2, \"a\", \"b\")\n"
           "  cmbtLoadState(158, 0)\n"
           "  cmbtLoadState(159, -3, \"x\")\n"
           "  cmbtLoadSequence(158, 3, \"b\", \"c\", \"a\")\n",
           // Fills the sequence table: 123 more loads.
           "  assignValue(counter, 0)\n"
           "more: cmbtLoadSequence(counter, 1, \"d\")\n"
           "  assignValue(counter, add(counter, 1))\n"
           "  lessInt(counter, 122) ? more : next\n"
           "  debugPrintFloat(\"last \", cmbtLoadSequence(300, 1, \"e\"))\n"
           "  debugPrintFloat(\"sum \", add(cmbtLoadSequence(301, 2, \"a\", \"b\"), 5))\n",
           // The script resets the sequence index: the next load fills entry 1 again.
           "  assignValue(cmbtSequenceCount(), 0)\n"
           "  debugPrintFloat(\"again \", cmbtLoadSequence(400, 1, \"e\"))\n",
           "  debugPrintFloat(\"load \", cmbtLoadSequence(401, 1, \"e\"))\n"},
          "global counter = 0\n");
  EXPECT_EQ(send(0), "");
  ASSERT_EQ(*cmbtStateLast, 3);
  ASSERT_EQ(*cmbtSequenceLast, 1);
  const CmbtEntry& walk = cmbtStates[1];
  EXPECT_EQ(walk.id, 157);
  EXPECT_EQ(walk.id2, 157);
  EXPECT_EQ(walk.count, 2);
  EXPECT_EQ(walk.names, addrOf(&cmbtNamePool[1]));
  EXPECT_EQ(text(cmbtNamePool[1]) + text(cmbtNamePool[2]), "ab");
  EXPECT_EQ(cmbtStates[2].count, 0);
  EXPECT_EQ(cmbtStates[3].count, 0);
  const CmbtEntry& seq = cmbtSequences[1];
  EXPECT_EQ(seq.names, addrOf(&cmbtNamePool[3]));  // neither n = 0 nor n = -3 took a slot
  EXPECT_EQ(text(cmbtNamePool[3]) + text(cmbtNamePool[4]) + text(cmbtNamePool[5]), "bca");
  EXPECT_EQ(cmbtNameFill(), 5);
  // The same text is the same reference in both tables, and each name has its registry record.
  EXPECT_EQ(cmbtNamePool[1], cmbtNamePool[5]);
  for (int i = 1; i <= 5; ++i) EXPECT_NE(findAnimationRecord(cmbtNamePool[i]), nullptr) << i;

  EXPECT_EQ(send(1),
            "last 1.000000\nGame Error: @QV_CMBT: Tried to load too many animation sequences.\nsum 5.000000\n");
  setQuitFlag(0);
  EXPECT_EQ(*cmbtSequenceLast, kCmbtLastEntry);
  EXPECT_EQ(cmbtSequences[124].id, 300);
  EXPECT_EQ(cmbtNameFill(), 5 + 122 + 1);
  EXPECT_EQ(send(2), "again 1.000000\n");
  EXPECT_EQ(cmbtSequences[1].id, 400);
  EXPECT_EQ(*cmbtSequenceLast, 1);
  // An index the script set outside the table: loads are refused, searches read the table only.
  for (const int32_t index : {-7, 1084227584}) {
    *cmbtSequenceLast = index;
    EXPECT_EQ(send(3), "Game Error: @QV_CMBT: Tried to load too many animation sequences.\nload 0.000000\n");
    setQuitFlag(0);
    EXPECT_EQ(*cmbtSequenceLast, index);
  }
  AnimStack* s = toPtr<AnimStack>(claimNativeRecord(kNativeTypeAnimStack));
  *cmbtSequenceLast = 1084227584;
  // Found at entry 124 (it shares nothing with the state); entry 1 lies outside an index below 0.
  EXPECT_EQ(quietly([&] { EXPECT_EQ(spliceAnimStack(s, 157, 300), 0); }), kNoOverlapBox);
  *cmbtSequenceLast = -7;
  EXPECT_EQ(quietly([&] { EXPECT_EQ(spliceAnimStack(s, 157, 400), 0); }), kUndefinedBox);

  // The pool: 749 names fit in all, the 750th is refused (sequences and states each say so in their words).
  // A new program starts from pool slot 1: the reload emptied the tables. A statement has room for some 250
  // operands: 749 names take four loads.
  std::string fits;
  for (const int n : {200, 200, 200, 149}) {
    fits += "  debugPrintFloat(\"fits \", cmbtLoadState(1, " + std::to_string(n);
    for (int i = 0; i < n; ++i) fits += ", \"a\"";
    fits += "))\n";
  }
  program({fits,
           "  debugPrintFloat(\"state \", cmbtLoadState(2, 1, \"a\"))\n"
           "  debugPrintFloat(\"sequence \", cmbtLoadSequence(3, 1, \"a\"))\n"
           "  debugPrintFloat(\"empty \", cmbtLoadSequence(4, 0))\n"});
  ASSERT_EQ(cmbtNameFill(), 0);
  EXPECT_EQ(send(0), "fits 1.000000\nfits 1.000000\nfits 1.000000\nfits 1.000000\n");
  EXPECT_EQ(cmbtNameFill(), 749);
  EXPECT_EQ(send(1),
            "Game Error: @QV_CMBT: Tried to load too many animation names.\nstate 0.000000\n"
            "Game Error: @QV_CMBT: Tried to load too many animation frames.\nsequence 0.000000\nempty 1.000000\n");
  setQuitFlag(0);
  EXPECT_EQ(*cmbtStateLast, 4);
  EXPECT_EQ(cmbtNameFill(), 749);
}

// Unloading the program empties both tables, the pool and the indexes: the names are its texts.
TEST_F(Sequencer, UnloadingTheProgramEmptiesTheTables) {
  program({"  cmbtLoadState(157, 2, \"a\", \"b\")\n  cmbtLoadSequence(158, 1, \"a\")\n"});
  send(0);
  ASSERT_EQ(*cmbtStateLast, 1);
  {
    StderrCapture quiet;
    unloadScriptProgram();
    loaded_ = false;
  }
  EXPECT_EQ(*cmbtStateLast, 0);
  EXPECT_EQ(*cmbtSequenceLast, 0);
  EXPECT_EQ(cmbtNameFill(), 0);
  for (int e = 0; e < kCmbtTableEntries; ++e) {
    EXPECT_EQ(cmbtStates[e].names, 0u) << e;
    EXPECT_EQ(cmbtSequences[e].count, 0) << e;
  }
  for (int i = 0; i < kCmbtNamePoolSlots; ++i) EXPECT_EQ(cmbtNamePool[i], 0u) << i;
}

// The driver on a level animation: an empty stack splices the move and starts it in the same frame; the
// stack plays with root motion; the frame in which it runs empty sends the sequence's id, and only the next
// frame splices the next move.
TEST_F(Sequencer, DriverPlaysAMoveAndReportsItsEnd) {
  program({"  cmbtLoadState(157, 2, \"a\", \"b\")\n"
           "  cmbtLoadState(158, 2, \"d\", \"a\")\n"
           "  cmbtLoadSequence(158, 2, \"b\", \"c\")\n"
           "  cmbtLoadSequence(157, 2, \"d\", \"a\")\n",
           "  advanceAnimation(getParamRef(1), 3, 99, getSelf())\n"});
  send(0);
  ObjectRecord* robot = level();
  AnimStack* s = character(robot);
  s->currentState = 157.0f;
  s->queuedState = 158.0f;
  s->requestedState = 157.0f;
  s->queuedArg = 4.0f;
  s->rootMotionOn = 1.0f;
  DynamicRecord* dyn = objectDynamic(robot);

  // Frame 1: splice 157 -> 158 (b, c) and start b at once.
  EXPECT_EQ(send(1, {addrOf(robot)}), "");
  EXPECT_EQ(playOrder(s), "b c");
  EXPECT_EQ(s->currentState, 158.0f);
  EXPECT_EQ(s->currentArg, 4.0f);
  EXPECT_EQ(s->queuedState, 157.0f);
  EXPECT_EQ(s->queuedArg, 1.0f);
  EXPECT_EQ(s->sequenceId, 158.0f);
  EXPECT_EQ(s->turnPerTick, 3.0f);
  EXPECT_EQ(rootPose(robot), pose(2, 1));
  // Frame 2: b ends and c starts at its frame 0; the root frame follows the frame shown (b's last). Frame 3:
  // c's frame 1, no root change since. Frame 4: frame 2, root motion: the height is the root's y there.
  EXPECT_EQ(send(1, {addrOf(robot)}), "");
  EXPECT_EQ(playOrder(s), "c");
  EXPECT_EQ(s->lastRootFrame, 1.0f);
  EXPECT_EQ(send(1, {addrOf(robot)}), "");
  EXPECT_EQ(rootPose(robot), pose(3, 1));
  EXPECT_EQ(dyn->heightOffset, 0.0f);
  EXPECT_EQ(send(1, {addrOf(robot)}), "");
  EXPECT_EQ(rootPose(robot), pose(3, 2));
  EXPECT_EQ(s->lastRootFrame, 2.0f);
  EXPECT_EQ(dyn->heightOffset, 24.0f);
  EXPECT_EQ(send(1, {addrOf(robot)}), "");
  EXPECT_EQ(dyn->heightOffset, 32.0f);
  // Frame 6: c ends with its last pose and height; the stack is empty: message 158, nothing spliced yet.
  EXPECT_EQ(send(1, {addrOf(robot)}), "message 158\n");
  EXPECT_EQ(s->top, -1.0f);
  EXPECT_EQ(rootPose(robot), pose(3, 4));
  EXPECT_EQ(dyn->heightOffset, 40.0f);
  EXPECT_EQ(s->currentState, 158.0f);
  // Frame 7: splice 158 -> 157 (a) and start it.
  EXPECT_EQ(send(1, {addrOf(robot)}), "");
  EXPECT_EQ(playOrder(s), "a");
  EXPECT_EQ(s->currentState, 157.0f);
  EXPECT_EQ(s->sequenceId, 157.0f);
  EXPECT_EQ(rootPose(robot), pose(1, 1));
}

// An empty stack whose queued and current ids are equal: only queuedArg (and the turn input) change.
TEST_F(Sequencer, DriverWithNothingQueued) {
  program({"  cmbtLoadState(157, 2, \"a\", \"b\")\n  cmbtLoadSequence(157, 1, \"b\")\n"});
  send(0);
  ObjectRecord* robot = level();
  AnimStack* s = character(robot);
  s->currentState = s->queuedState = 157.0f;
  s->requestedState = 158.0f;
  s->queuedArg = 0.0f;
  s->currentArg = 9.0f;
  AnimStack before = *s;
  EXPECT_EQ(quietly([&] { EXPECT_TRUE(advanceAnimation(robot, 2.0f, 0, 0.0f)); }), "");
  before.queuedArg = 1.0f;
  before.turnPerTick = 2.0f;
  EXPECT_EQ(std::memcmp(s, &before, sizeof before), 0);
  EXPECT_EQ(slotsInUse(), 0);
}

// The looping push: the queued state's animation 0 goes on top, looping, starts at once with its frame
// applied and its registry record; the state chain moves on. A playing stack's slot is let go first (no slot
// per call leaks); a full stack reports overflow and the search goes on to a later entry of the same id; an
// animation that cannot start takes no slot, applies no frame and leaves the record.
TEST_F(Sequencer, PlayLooped) {
  program({"  cmbtLoadState(170, 2, \"e\", \"a\")\n  cmbtLoadState(171, 1, \"nowhere\")\n"
           "  cmbtLoadState(172, 0)\n"});
  send(0);
  ObjectRecord* robot = level();
  AnimStack* s = character(robot);
  s->queuedState = 170.0f;
  s->requestedState = 171.0f;
  s->queuedArg = 6.0f;
  s->currentFrame = 2.0f;
  EXPECT_EQ(quietly([&] { EXPECT_TRUE(cmbtPlayLooped(s, robot)); }), "");
  EXPECT_EQ(playOrder(s), "e");
  EXPECT_EQ(s->entries[0].looping, 1);
  EXPECT_EQ(s->currentState, 170.0f);
  EXPECT_EQ(s->currentArg, 6.0f);
  EXPECT_EQ(s->queuedState, 171.0f);
  EXPECT_EQ(s->queuedArg, 0.0f);
  ASSERT_NE(getAnimSlot(s->slot), nullptr);
  EXPECT_EQ(getAnimSlot(s->slot)->model.get(), robot);
  EXPECT_EQ(rootPose(robot), pose(5, 2));
  EXPECT_EQ(s->eventRecord.get(), findAnimationRecord(cellU32(state(170)->names)));
  EXPECT_NE(s->eventRecord.get(), nullptr);
  // Again while it plays: the old slot goes, one slot stays in use.
  s->queuedState = 170.0f;
  EXPECT_TRUE(cmbtPlayLooped(s, robot));
  EXPECT_EQ(playOrder(s), "e e");
  EXPECT_EQ(slotsInUse(), 1);

  // An animation that is not in the level: no slot, the frame and the record stay.
  const AnimRegistryRecord* record = s->eventRecord.get();
  toPtr<TreeNode>(robot->child)->pose = 77;
  s->queuedState = 171.0f;
  EXPECT_EQ(quietly([&] { EXPECT_TRUE(cmbtPlayLooped(s, robot)); }),
            "Game Error: ANIMATE: Tried to load invalid animation.\n"
            "Game Error: ANIMATE: Received ANIMATEstartSequence message with invalid stack.\n");
  EXPECT_EQ(s->slot, -1);
  EXPECT_EQ(s->eventRecord.get(), record);
  EXPECT_EQ(rootPose(robot), 77u);
  EXPECT_EQ(slotsInUse(), 0);

  // A full stack: every entry of the id reports the overflow, then the search fails.
  s->top = 15.0f;
  s->queuedState = 170.0f;
  EXPECT_EQ(quietly([&] { EXPECT_FALSE(cmbtPlayLooped(s, robot)); }),
            std::string(kOverflowBox) + "Game Error: @QV_CMBT: Couldn't find looped ani.\n");
  EXPECT_EQ(s->top, 15.0f);
  // A state without animations has no looping one; an empty stack below -1 pushes to entry 0.
  s->queuedState = 172.0f;
  EXPECT_EQ(quietly([&] { EXPECT_FALSE(cmbtPlayLooped(s, robot)); }),
            "Game Error: @QV_CMBT: Couldn't find looped ani.\n");
  s->top = -4.0f;
  s->queuedState = 170.0f;
  EXPECT_TRUE(cmbtPlayLooped(s, robot));
  EXPECT_EQ(s->top, 0.0f);
  EXPECT_EQ(playOrder(s), "e");
}

// Replacing after an interrupt: the whole sequence, names[0] on top; a sequence of 16 is refused (a splice
// still takes it) and the search goes on to the next entry of that id.
TEST_F(Sequencer, ReplaceAfterInterrupt) {
  std::string n16;
  for (int i = 0; i < 16; ++i) n16 += ", \"r" + std::to_string(i) + "\"";
  program({"  cmbtLoadSequence(30, 16" + n16 + ")\n  cmbtLoadSequence(30, 3, \"a\", \"b\", \"c\")\n"
           "  cmbtLoadSequence(31, 16" + n16 + ")\n  cmbtLoadState(32, 2, \"z\", \"r14\")\n"});
  send(0);
  ObjectRecord* robot = level();
  AnimStack* s = character(robot);
  s->entries[0] = AnimStackEntry{Ptr32<const char>(cmbtNamePool[17]), 1};  // "a"
  s->top = 0.0f;
  s->requestedState = 157.0f;
  quietly([&] { tickAnimation(robot, s); });
  setQuitFlag(0);
  EXPECT_EQ(quietly([&] { EXPECT_TRUE(cmbtReplaceAfterInterrupt(0, s, 30, 8.0f)); }), kOverflowBox);
  EXPECT_EQ(playOrder(s), "a b c");
  EXPECT_EQ(s->slot, -1);
  EXPECT_EQ(s->currentState, 30.0f);
  EXPECT_EQ(s->sequenceId, 30.0f);
  EXPECT_EQ(s->currentArg, 8.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s->entries[i].looping, 0);
  EXPECT_EQ(slotsInUse(), 0);

  const AnimStack before = *s;
  EXPECT_EQ(quietly([&] { EXPECT_FALSE(cmbtReplaceAfterInterrupt(0, s, 31, 8.0f)); }),
            std::string(kOverflowBox) + "Game Error: @QV_CMBT: Couldn't load replacement ani after interrupt.\n");
  EXPECT_EQ(std::memcmp(s, &before, sizeof before), 0);
  // The splice takes the 16: from r14 on, the state part "r14" and the sequence's r15.
  EXPECT_EQ(spliceAnimStack(s, 32, 31), 1);
  EXPECT_EQ(playOrder(s), "r14 r15");
}

// Leaving an interrupted move. At the requested state nothing happens. With more than one entry the stack
// falls back to the state's looping animation, started at once; a search that fails leaves no freed slot to
// tick. With one entry or none the move is spliced from the current state.
TEST_F(Sequencer, ExitInterrupt) {
  program({"  cmbtLoadState(40, 2, \"a\", \"b\")\n  cmbtLoadState(41, 15, \"b\", \"b\", \"b\", \"b\", \"b\", "
           "\"b\", \"b\", \"b\", \"b\", \"b\", \"b\", \"b\", \"b\", \"b\", \"b\")\n"
           "  cmbtLoadState(42, 2, \"d\", \"c\")\n  cmbtLoadSequence(43, 2, \"c\", \"e\")\n"});
  send(0);
  ObjectRecord* robot = level();
  AnimStack* s = character(robot);
  const auto playing = [&](std::initializer_list<const char*> names) {
    int i = 0;
    for (const char* n : names) {
      s->entries[i].animation = Ptr32<const char>(addrOf(scriptStore + 64 * i));
      std::strcpy(reinterpret_cast<char*>(scriptStore + 64 * i), n);
      s->entries[i++].looping = 1;
    }
    s->top = static_cast<float>(i - 1);
    s->slot = -1;
    quietly([&] { tickAnimation(robot, s); });
    ASSERT_EQ(slotsInUse(), 1);
  };

  s->currentState = s->requestedState = 5.0f;
  const AnimStack same = *s;
  EXPECT_TRUE(cmbtExitInterrupt(robot, s, 40, 1.0f));
  EXPECT_EQ(std::memcmp(s, &same, sizeof same), 0);

  s->requestedState = 157.0f;
  playing({"d", "b"});
  EXPECT_EQ(quietly([&] { EXPECT_TRUE(cmbtExitInterrupt(robot, s, 40, 2.0f)); }), "");
  EXPECT_EQ(playOrder(s), "a");
  EXPECT_EQ(s->entries[0].looping, 1);  // left as it was
  EXPECT_EQ(slotsInUse(), 1);
  EXPECT_EQ(getAnimSlot(s->slot)->model.get(), robot);
  EXPECT_EQ(s->eventRecord.get(), findAnimationRecord(cellU32(state(40)->names)));
  EXPECT_EQ(s->currentState, 40.0f);
  EXPECT_EQ(s->sequenceId, 40.0f);
  EXPECT_EQ(s->currentArg, 2.0f);

  // 15 animations on a stack of top 1: overflow, then the search fails; the slot is gone and named no more.
  freeAnimSlot(s->slot);
  playing({"d", "b"});
  EXPECT_EQ(quietly([&] { EXPECT_FALSE(cmbtExitInterrupt(robot, s, 41, 2.0f)); }),
            std::string(kOverflowBox) + "Game Error: @QV_CMBT: Failed to exit interrupted move.\n");
  EXPECT_EQ(slotsInUse(), 0);
  EXPECT_EQ(s->slot, -1);
  EXPECT_EQ(s->top, 1.0f);

  // One entry: its slot goes, and the move from the current state is spliced in its place.
  playing({"a"});
  s->currentState = 42.0f;
  EXPECT_EQ(quietly([&] { EXPECT_TRUE(cmbtExitInterrupt(robot, s, 43, 2.0f)); }), "");
  EXPECT_EQ(playOrder(s), "c e");
  EXPECT_EQ(s->slot, -1);
  EXPECT_EQ(slotsInUse(), 0);
  // An empty stack: entry 0 becomes plain, the top 0, and a failed splice leaves it at that.
  s->top = -1.0f;
  s->entries[0].looping = 1;
  EXPECT_EQ(quietly([&] { EXPECT_TRUE(cmbtExitInterrupt(robot, s, 99, 2.0f)); }), kUndefinedBox);
  EXPECT_EQ(s->top, 0.0f);
  EXPECT_EQ(s->entries[0].looping, 0);
}

// 280, 281 and 282 let go of a slot only when it is one of the 64, in use and (280, 282) plays that model;
// the stack names no slot afterwards. A stale index, a zeroed stack's 0 or -1 freed another's slot or wrote
// outside the table.
TEST_F(Sequencer, SlotsAreFreedOnlyWhenTheStackPlaysThem) {
  program({"  cmbtLoadState(50, 2, \"a\", \"b\")\n  cmbtLoadState(51, 1, \"b\")\n"
           "  cmbtLoadSequence(52, 1, \"b\")\n  cmbtLoadSequence(51, 1, \"b\")\n"});
  send(0);
  level();
  AnimStack* other = character(robots_[1]);
  other->entries[0] = AnimStackEntry{Ptr32<const char>(cmbtNamePool[1]), 1};
  other->top = 0.0f;
  quietly([&] { tickAnimation(robots_[1], other); });
  ASSERT_EQ(other->slot, 0);
  AnimStack* s = character(robots_[0]);
  enum Native { Looped, Replace, Exit };
  for (const Native native : {Looped, Replace, Exit}) {
    for (const int32_t slot : {-1, 0, 1, 64, 1000}) {
      if (native == Replace && slot == 0) continue;  // below: 281 knows no model
      s->top = 1.0f;
      s->slot = slot;
      s->currentState = 51.0f;
      s->requestedState = 157.0f;
      s->queuedState = 50.0f;
      quietly([&] {
        if (native == Looped) cmbtPlayLooped(s, robots_[0]);
        if (native == Replace) cmbtReplaceAfterInterrupt(0, s, 52, 0.0f);
        if (native == Exit) cmbtExitInterrupt(robots_[0], s, 50, 0.0f);
      });
      EXPECT_EQ(getAnimSlot(0)->model.get(), robots_[1]) << native << " " << slot;
      EXPECT_EQ(getAnimSlot(0)->inUse, 1) << native << " " << slot;
      // 280 and 282 start a slot of their own; 281 names none.
      EXPECT_EQ(s->slot, native == Replace ? -1 : 1) << native << " " << slot;
      if (s->slot >= 0) freeAnimSlot(s->slot);
    }
  }
  // 281 knows no model: a slot in use is let go, whoever plays it.
  s->top = 0.0f;
  s->slot = 0;
  EXPECT_TRUE(cmbtReplaceAfterInterrupt(0, s, 52, 0.0f));
  EXPECT_EQ(getAnimSlot(0)->inUse, 0);
  EXPECT_EQ(s->slot, -1);
}

// The posture turn: the turn for the requested posture and side goes to the character's instance as 247
// (turn id, value) unless it already plays; turnDone is set whenever the posture was looked at.
TEST_F(Sequencer, PostureTurn) {
  // A send takes the statement's first operand slots: the native stands alone and its answer picks the jump.
  program({"  playPostureTurn(getParamRef(1), 2, add(3, 4)) ? next : end\n  debugPrintString(\"result TRUE\")\n"});
  const struct {
    float requested, current, currentArg, turnSide;
    const char* out;
    float turnDone;
  } cases[] = {
      {157, 157, 0, 1, "turn 239\nvalue 7\n", 1},
      {163, 163, 0, -1, "turn 238\nvalue 7\n", 1},
      {158, 158, 0, 1, "turn 241\nvalue 7\n", 1},
      {158, 158, 0, 0, "turn 242\nvalue 7\n", 1},
      {162, 162, 0, 1, "turn 240\nvalue 7\n", 1},
      {162, 240, 2, 1, "", 1},      // the turn plays already
      {157, 30, 2, 1, "turn 239\nvalue 7\n", 1},  // not at the requested state, but the side matches
      {157, 30, 0, 1, "", 0},       // neither: nothing
      {170, 170, 0, 1, "", 1},      // no turn for this posture
  };
  for (const auto& c : cases) {
    fresh();
    const Character ch = makeCharacter();
    ch.data->instance = 0.0f;
    ch.data->turnSide = c.turnSide;
    AnimStack* s = toPtr<AnimStack>(ch.stack);
    s->requestedState = c.requested;
    s->currentState = c.current;
    s->currentArg = c.currentArg;
    EXPECT_EQ(send(0, {addrOf(ch.obj)}), std::string(c.out) + "result TRUE\n") << c.requested << " " << c.current;
    EXPECT_EQ(ch.data->turnDone, c.turnDone) << c.requested << " " << c.current;
  }
}

// The small natives from a script, and every native of the sequencer on a character without records: it
// takes no part and answers FALSE.
TEST_F(Sequencer, SmallNativesAndMissingRecords) {
  program({"  debugPrintFloat(\"free \", isFreeAnimation(getParam(2)))\n",
           "  requestAnimState(getParamRef(1), 11)\n  setQueuedAnimState(getParamRef(1), 12)\n"
           "  setQueuedAnimFlag(getParamRef(1), 13)\n  cmbtClearState(getParamRef(2))\n"
           "  sameReference(cmbtSequenceCount(), getParamRef(3)) ? next : end\n"
           "  debugPrintString(\"index\")\n",
           "  debugPrintFloat(\"\", playPostureTurn(getParamRef(1), 0, 0))\n"
           "  debugPrintFloat(\"\", advanceAnimation(getParamRef(1), 0, 0, 0))\n"
           "  debugPrintFloat(\"\", requestAnimState(getParamRef(1), 1))\n"
           "  debugPrintFloat(\"\", setQueuedAnimState(getParamRef(1), 1))\n"
           "  debugPrintFloat(\"\", setQueuedAnimFlag(getParamRef(1), 1))\n"
           "  debugPrintFloat(\"\", cmbtTransition(getParamRef(2), 0, 0))\n"
           "  debugPrintFloat(\"\", cmbtPlayLooped(getParamRef(2), getParamRef(1)))\n"
           "  debugPrintFloat(\"\", cmbtReplaceAfterInterrupt(0, getParamRef(2), 0, 0))\n"
           "  debugPrintFloat(\"\", cmbtExitInterrupt(getParamRef(1), getParamRef(2), 0, 0))\n"
           "  debugPrintFloat(\"\", cmbtClearState(getParamRef(2)))\n"});
  for (const int id : {195, 196, 197, 207, 208, 214, 215, 216})
    EXPECT_EQ(send(0, {0, bitsOf(static_cast<float>(id))}),
              std::string("free ") + (id == 195 || id == 216 ? "1" : "0") + ".000000\n");
  const Character ch = makeCharacter();
  AnimStack* s = toPtr<AnimStack>(ch.stack);
  const Addr record = addrOf(scriptStore);
  EXPECT_EQ(send(1, {addrOf(ch.obj), record, addrOf(cmbtSequenceLast)}), "index\n");
  EXPECT_EQ(s->requestedState, 11.0f);
  EXPECT_EQ(s->queuedState, 12.0f);
  EXPECT_EQ(s->queuedArg, 13.0f);
  for (int w = 0; w < 3; ++w) EXPECT_EQ(cellI32(record + 4 * w), -1);
  EXPECT_EQ(cellI32(record + 12), 0);

  const std::string allFalse = [] {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "0.000000\n";
    return s;
  }();
  const Character noStack = makeCharacter();
  noStack.data->animStack = nullptr;
  ObjectRecord* bare = objectPoolAlloc();  // no CharacterData
  for (const Addr obj : {addrOf(noStack.obj), addrOf(bare), Addr{0}}) EXPECT_EQ(send(2, {obj, 0}), allFalse);
  EXPECT_EQ(slotsInUse(), 0);
}
