#include "characters/animation.h"

#include <map>
#include <string>
#include <vector>

#include "base/frame_state.h"
#include "script/pools.h"
#include "tests/world/world_fixture.h"
#include "world/hex_grid.h"
#include "world/hex_streaming.h"
#include "world/hex_take_in.h"
#include "world/node_tree.h"
#include "platform/win/win.h"
#include "support/loader_wait.h"

namespace {

// Pose words say which animation, node and frame they came from.
uint32_t pose(int anim, int node, int frame) { return 0x10000u * anim + 0x100u * node + frame; }

std::vector<uint32_t> poses(int anim, int node, int frames) {
  std::vector<uint32_t> out;
  for (int f = 0; f < frames; ++f) out.push_back(pose(anim, node, f));
  return out;
}

// The characters' tree: root { a { c }, b }; nodes are numbered in that order (root 0, a 1, c 2, b 3).
krs::AnimNodeDesc shapedLikeTheModel(int anim, int frames, std::vector<uint32_t> track = {}) {
  krs::AnimNodeDesc root, a, c, b;
  root.frames = poses(anim, 0, frames);
  root.rootTrack = std::move(track);
  a.frames = poses(anim, 1, frames);
  c.frames = poses(anim, 2, frames);
  b.frames = poses(anim, 3, frames);
  a.children = {c};
  root.children = {a, b};
  return root;
}

krs::Bytes modelTree() {
  krs::TreeNodeDesc root, a, b, c;
  root.name = "root";
  a.name = "a";
  b.name = "b";
  c.name = "c";
  a.children = {c};
  root.children = {a, b};
  return krs::nodeTreeBytes(root);
}

// A track word from x, y, z in units of 8 mm (9, 9 and 14 bits).
uint32_t trackWord(int x, int y, int z) {
  return (static_cast<uint32_t>(x) & 0x1FF) << 23 | (static_cast<uint32_t>(y) & 0x1FF) << 14 |
         (static_cast<uint32_t>(z) & 0x3FFF);
}

constexpr const char* kSpooky = "Spooky ani is NULL bug!!!!!!\n";
constexpr const char* kInvalidStackBox =
    "Game Error: ANIMATE: Received ANIMATEstartSequence message with invalid stack.\n";
constexpr const char* kInvalidAnimationBox = "Game Error: ANIMATE: Tried to load invalid animation.\n";

const int kEvents[] = {600, 601, 602, 603, 610, 611};

std::string controllerSource() {
  std::string s =
      "class 186 Controller\n  on 3 idle\n  on 346 objectCreated\n  on 700 natives\n  on 701 registry\n";
  for (int e : kEvents) s += "  on " + std::to_string(e) + " e" + std::to_string(e) + "\n";
  s += "method idle\n  coreStubTrue()\n"
       "method objectCreated\n  attachGenericParams(getParamRef(1))\n  loadHexNative(getParamRef(1))\n";
  for (int e : kEvents)
    s += "method e" + std::to_string(e) + "\n  debugPrintInt(\"event \", " + std::to_string(e) + ")\n";
  // Natives from a script: arguments 1 the character, 2 the stack, 3 and 4 vectors, 5 a speed, 6 a turn.
  s += "method registry\n"
       "  animReset()\n"
       "  animNoOp()\n"
       "  animAddEvent(\"track\", 1, 601)\n"
       "method natives\n"
       // An event sent inside a native takes the statement's first operand slots: the tick stands alone.
       "  animTick(getParamRef(1), getParamRef(2)) ? empty1 : next\n"
       "  debugPrintString(\"tick FALSE\") ? move : move\n"
       "empty1: debugPrintString(\"tick TRUE\")\n"
       "move: animApplyRootMotion(getParamRef(1), getParamRef(2), getParamRef(3), getParamRef(4), getParamRef(6))\n"
       "  animTick(getParamRef(1), getParamRef(2)) ? empty2 : next\n"
       "  debugPrintString(\"tick FALSE\") ? clamp : clamp\n"
       "empty2: debugPrintString(\"tick TRUE\")\n"
       "clamp: animClampSpeed(getParamRef(5), 2, 1.5)\n"
       "  debugPrintFloat(\"speed \", getParamRef(5))\n";
  return s;
}

class Animation : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    loadScript(controllerSource());
    resetAnimations();
    clearNativeTypePools();
    frameState.frameMs = 32;
    names_ = static_cast<char*>(Safe_alloc(4096));

    krs::LevelDesc level;
    krs::AnimNodeDesc wave = shapedLikeTheModel(7, 4);  // root { a, b (2 frames), d }: a has no child
    wave.children[0].children.clear();
    wave.children[1].frames = poses(7, 3, 2);
    wave.children.push_back(krs::AnimNodeDesc{poses(7, 9, 4), {}, {}});
    krs::AnimNodeDesc deep = shapedLikeTheModel(8, 4);  // root { a { c { e } } }: no b
    deep.children.pop_back();
    deep.children[0].children[0].children = {krs::AnimNodeDesc{poses(8, 9, 4), {}, {}}};
    level.global.params = {
        gpBlock("robot_gp", 1),
        gpBlock("robot2_gp", 1),
        {3, "walk", krs::animTreePayload(shapedLikeTheModel(1, 6))},
        {3, "spin", krs::animTreePayload(shapedLikeTheModel(2, 2, {trackWord(1, 0, 2), trackWord(3, 5, 6)}))},
        {3, "hop", krs::animTreePayload(shapedLikeTheModel(3, 3, {trackWord(0, 1, 0), trackWord(0, 2, 0),
                                                                  trackWord(0, 3, 0)}))},
        {3, "land", krs::animTreePayload(shapedLikeTheModel(4, 3, {trackWord(0, 4, 0), trackWord(0, 5, 0),
                                                                   trackWord(0, 6, 0)}))},
        {3, "long", krs::animTreePayload(shapedLikeTheModel(5, 40))},
        {3, "short", krs::animTreePayload(shapedLikeTheModel(6, 1))},
        {3, "wave", krs::animTreePayload(wave)},
        {3, "deep", krs::animTreePayload(deep)},
        {3, "track", krs::animTreePayload(shapedLikeTheModel(9, 4,
                                                            {0, trackWord(-256, 255, -8192),
                                                             trackWord(255, -256, 8191), 0xFFFFFFFFu}))},
    };
    level.global.objects = {objectDesc(5, "robot", {1000, 0, 1000}, 0, 0, modelTree()),
                            objectDesc(5, "robot2", {2000, 0, 1000}, 0, 0, modelTree())};
    krs::KrsLayout layout;
    const std::string out = load(writeLevel(level, "anim.krs", &layout));
    ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
    robot_ = objectAt(layout.global.objects[0]);
    robot2_ = objectAt(layout.global.objects[1]);
    ASSERT_EQ(robot_->child, addrOf(robot_) + kObjectTreeOffset);
    // The first character gets a motion block, as a spawned character has.
    worldMakeDynamic(robot_);
    ASSERT_NE(objectDynamic(robot_), nullptr);
    stack_ = newStack();
    stack2_ = newStack();
  }
  void TearDown() override {
    Safe_free(names_);
    frameState.frameMs = 1;
    WorldTest::TearDown();
  }

  // A name reference: one address per text, as a script's text constant is.
  Addr name(const std::string& text) {
    auto it = nameAt_.find(text);
    if (it != nameAt_.end()) return it->second;
    std::memcpy(names_ + namesUsed_, text.c_str(), text.size() + 1);
    const Addr a = addrOf(names_ + namesUsed_);
    namesUsed_ += text.size() + 1;
    nameAt_[text] = a;
    return a;
  }
  // The same text at an address of its own.
  Addr copyOf(const std::string& text) {
    std::memcpy(names_ + namesUsed_, text.c_str(), text.size() + 1);
    const Addr a = addrOf(names_ + namesUsed_);
    namesUsed_ += text.size() + 1;
    return a;
  }

  static AnimStack* newStack() { return toPtr<AnimStack>(claimNativeRecord(kNativeTypeAnimStack)); }

  // Fills a stack as the sequencer does, entry 0 (played last) first: (name, looping).
  void fill(AnimStack* s, const std::vector<std::pair<std::string, int>>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
      s->entries[i].animation = Ptr32<const char>(name(entries[i].first));
      s->entries[i].looping = entries[i].second;
    }
    s->top = static_cast<float>(entries.size()) - 1.0f;
    s->slot = -1;
    s->lastRootFrame = 0.0f;
  }

  // One tick at ms; the result and what it wrote to standard error.
  int32_t tick(int32_t ms, std::string* out = nullptr, ObjectRecord* model = nullptr, AnimStack* s = nullptr) {
    frameState.frameMs = ms;
    StderrCapture capture;
    const int32_t r = tickAnimation(model ? model : robot_, s ? s : stack_);
    const std::string text = capture.text();
    if (out) *out = text;
    setQuitFlag(0);
    return r;
  }

  TreeNode* node(const ObjectRecord* obj, const char* path) const {
    TreeNode* n = toPtr<TreeNode>(obj->child);
    for (const char* p = path; *p; ++p) n = toPtr<TreeNode>(*p == 'c' ? n->firstChild : n->nextSibling);
    return n;
  }
  // Nodes by number: root 0, a 1, c 2, b 3.
  uint32_t poseOf(const ObjectRecord* obj, int n) const {
    const char* paths[] = {"", "c", "cc", "cs"};
    return node(obj, paths[n])->pose;
  }

  ObjectRecord* robot_ = nullptr;
  ObjectRecord* robot2_ = nullptr;
  AnimStack* stack_ = nullptr;
  AnimStack* stack2_ = nullptr;
  char* names_ = nullptr;
  size_t namesUsed_ = 0;
  std::map<std::string, Addr> nameAt_;
};

// 32 ms a frame with the carry below one frame; the carry belongs to the slot and a new animation in the same
// slot starts with what the last one left.
TEST_F(Animation, FramesCountAt32MsWithTheSlotsCarry) {
  fill(stack_, {{"long", 0}});
  struct Step {
    int32_t ms, frame, subMs;
  } steps[] = {{31, 0, 31}, {1, 1, 0}, {31, 1, 31}, {99, 5, 2}, {32, 6, 2}};
  for (const Step& s : steps) {
    ASSERT_EQ(tick(s.ms), 0);
    const AnimSlot* slot = getAnimSlot(0);
    EXPECT_EQ(slot->frame, s.frame) << s.ms;
    EXPECT_EQ(slot->subMs, s.subMs) << s.ms;
    EXPECT_EQ(stack_->currentFrame, static_cast<float>(s.frame));
    EXPECT_EQ(poseOf(robot_, 0), pose(5, 0, s.frame));
  }
  EXPECT_EQ(stack_->slot, 0);

  // A one-frame animation ends on its first step; the one below starts at once in the freed slot, with 8 ms
  // of carry, so 24 ms later it shows frame 1.
  resetAnimations();
  fill(stack_, {{"long", 0}, {"short", 0}});
  EXPECT_EQ(tick(40), 0);
  EXPECT_EQ(stack_->top, 0.0f);
  EXPECT_EQ(stack_->slot, 0);
  EXPECT_EQ(getAnimSlot(0)->frame, 0);
  EXPECT_EQ(getAnimSlot(0)->subMs, 8);
  EXPECT_EQ(tick(24), 0);
  EXPECT_EQ(getAnimSlot(0)->frame, 1);
  EXPECT_EQ(poseOf(robot_, 0), pose(5, 0, 1));
}

// A plain end pops the stack; only the last entry shows its last frame and leaves the height of its root there.
TEST_F(Animation, PlainEndsPopAndOnlyTheLastKeepsItsFinalPose) {
  fill(stack_, {{"land", 0}, {"hop", 0}});
  stack_->turnAccum = 5.0f;
  stack_->lastRootFrame = 2.0f;
  DynamicRecord* dyn = objectDynamic(robot_);
  dyn->heightOffset = 123.0f;

  EXPECT_EQ(tick(32), 0);
  EXPECT_EQ(poseOf(robot_, 3), pose(3, 3, 1));
  EXPECT_EQ(tick(32), 0);  // hop ends: not the last, so its frame 2 is never shown
  EXPECT_EQ(poseOf(robot_, 3), pose(3, 3, 1));
  EXPECT_EQ(dyn->heightOffset, 123.0f);
  EXPECT_EQ(stack_->lastRootFrame, 0.0f);
  EXPECT_EQ(stack_->top, 0.0f);
  EXPECT_EQ(stack_->slot, 0);
  EXPECT_EQ(getAnimSlot(0)->animation.addr, findParamBlock("land"));
  EXPECT_EQ(stack_->rootAtStart[1], 16.0f);  // hop's track at frame 1
  EXPECT_EQ(stack_->rootAtEnd[1], 24.0f);    // and at its last

  EXPECT_EQ(tick(32), 0);
  EXPECT_EQ(tick(32), 1);  // land ends and the stack is empty
  for (int n = 0; n < 4; ++n) EXPECT_EQ(poseOf(robot_, n), pose(4, n, 2)) << n;
  EXPECT_EQ(dyn->heightOffset, 48.0f);
  EXPECT_EQ(stack_->top, -1.0f);
  EXPECT_EQ(stack_->turnAccum, 0.0f);
  EXPECT_EQ(stack_->slot, 0);  // the index of the slot just freed
  EXPECT_EQ(getAnimSlot(0)->animation.addr, 0u);
  EXPECT_EQ(getAnimSlot(0)->inUse, 0);
  EXPECT_EQ(getAnimSlot(0)->frame, 2);  // frame and carry stay with a freed slot

  // Ticked again unfilled: the freed slot has no model; with slot -1 nothing can start.
  std::string out;
  EXPECT_EQ(tick(32, &out), 0);
  EXPECT_EQ(out, kSpooky);
  stack_->slot = -1;
  EXPECT_EQ(tick(32, &out), 1);
  EXPECT_EQ(out, "WARNING!!! Tried to load an animation with an invalid stack!!!\n");
  EXPECT_EQ(getAnimSlot(0)->animation.addr, 0u);
}

// Steps fire the events of old + 1 .. new; frame 0 is reached only at a looping end, where the ranges of the
// whole lengths passed and the unreduced counter make every event fire again.
TEST_F(Animation, EventsFireOverTheFramesEachStepPasses) {
  for (auto [frame, event] : {std::pair{0, 600}, {2, 601}, {5, 602}, {3, 603}})
    addAnimationEvent(name("walk"), frame, event);
  addAnimationEvent(name("spin"), 0, 610);
  addAnimationEvent(name("spin"), 1, 611);

  std::string out;
  fill(stack_, {{"walk", 0}});
  stack_->eventInstance = 65536.0f;  // taken modulo 65536: instance 0
  EXPECT_EQ(tick(64, &out), 0);
  EXPECT_EQ(stack_->eventRecord.get(), findAnimationRecord(name("walk")));
  EXPECT_EQ(out, "event 601\n");
  EXPECT_EQ(tick(64, &out), 0);
  EXPECT_EQ(out, "event 603\n");
  EXPECT_EQ(tick(64, &out), 1);
  EXPECT_EQ(out, "event 602\n");

  fill(stack_, {{"walk", 1}});
  stack_->eventInstance = 0.0f;
  EXPECT_EQ(tick(96, &out), 0);  // frame 3, carry 0
  EXPECT_EQ(out, "event 601\nevent 603\n");
  EXPECT_EQ(tick(99, &out), 1);  // frame 6: 4..5, then 0..6
  EXPECT_EQ(out, "event 602\nevent 600\nevent 601\nevent 602\nevent 603\n");
  EXPECT_EQ(stack_->currentFrame, 0.0f);
  EXPECT_EQ(stack_->wraps, 0);

  // Two frames, three passed: one whole length; the root moves by the rest of the ending length, one whole
  // length and the new one so far, and rootDelta y holds the current frame's height.
  fill(stack_, {{"spin", 1}});
  stack_->turnPerTick = 4.0f;
  stack_->turnAccum = 1.0f;
  EXPECT_EQ(tick(96, &out), 1);
  EXPECT_EQ(stack_->wraps, 1);
  EXPECT_EQ(out, "event 611\nevent 610\nevent 611\nevent 610\nevent 611\n");
  EXPECT_EQ(stack_->currentFrame, 1.0f);
  const float expectDelta[3] = {48.0f, 40.0f, 96.0f}, expectMove[3] = {48.0f, 0.0f, 96.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stack_->rootDelta[i], expectDelta[i]) << i;
    EXPECT_EQ(stack_->rootMove[i], expectMove[i]) << i;
  }
  EXPECT_EQ(stack_->turnAccum, 0.0f);

  // A wrapped range: at or after first, or at or before last; a stack without a record fires nothing.
  stack_->eventRecord = findAnimationRecord(name("walk"));
  {
    StderrCapture capture;
    fireAnimationEvents(4, 1, stack_);
    EXPECT_EQ(capture.text(), "event 600\nevent 602\n");
  }
  stack_->eventRecord = nullptr;
  StderrCapture capture;
  fireAnimationEvents(0, 100, stack_);
  EXPECT_EQ(capture.text(), "");
}

// Track words decode with their signs; root motion moves by the change since the last applied frame.
TEST_F(Animation, RootMotionFollowsTheTrack) {
  fill(stack_, {{"track", 1}});
  ASSERT_EQ(tick(1), 0);
  const int32_t s = stack_->slot;
  struct Decoded {
    int32_t frame;
    float x, y, z;
  } words[] = {{0, 0, 0, 0}, {1, -2048, 2040, -65536}, {2, 2040, -2048, 65528}, {3, -8, -8, -8},
               {5, -2048, 2040, -65536}};
  for (const Decoded& w : words) {
    float out[3];
    getRootTranslation(s, w.frame, out);
    EXPECT_EQ(out[0], w.x) << w.frame;
    EXPECT_EQ(out[1], w.y) << w.frame;
    EXPECT_EQ(out[2], w.z) << w.frame;
  }
  fill(stack2_, {{"walk", 0}});
  ASSERT_EQ(tick(1, nullptr, robot2_, stack2_), 0);
  float none[3] = {1, 1, 1};
  getRootTranslation(stack2_->slot, 3, none);  // no track: no motion
  for (float v : none) EXPECT_EQ(v, 0.0f);

  float* const delta = toPtr<float>(addrOf(names_) + 2048);
  float* const move = delta + 3;
  struct Case {
    const char* what;
    int32_t cur, prev, wraps;
    float delta[3], move[3], turnAccum;
  } cases[] = {
      {"same frame", 2, 2, 0, {7, 7, 7}, {0, 0, 0}, 3},
      {"on", 2, 1, 0, {4088, -2048, 131064}, {4088, 0, 131064}, 0},
      // (end - start) + wraps * (end - track 0) + (now - track 0), with end (-8, -8, -8), start (2040, 0, 0)
      {"wrapped", 1, 3, 0, {-4096, 2040, -65544}, {-4096, 0, -65544}, 0},
      {"on past a whole length", 2, 1, 1, {-16, -2048, 65512}, {-16, 0, 65512}, 0},
      {"two lengths back to the same frame", 1, 1, 2, {7, 7, 7}, {0, 0, 0}, 3},
  };
  AnimSlot* slot = getAnimSlot(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    slot->frame = c.cur;
    stack_->lastRootFrame = static_cast<float>(c.prev) + 4.0f;  // taken modulo the frame count
    stack_->wraps = c.wraps;
    stack_->turnAccum = 1.0f;
    for (int i = 0; i < 3; ++i) {
      stack_->rootAtStart[i] = i == 0 ? 2040.0f : 0.0f;
      stack_->rootAtEnd[i] = -8.0f;
      delta[i] = move[i] = 7.0f;
    }
    applyRootMotion(robot_, stack_, addrOf(delta), addrOf(move), 2.0f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(move[i], c.move[i]) << i;
      EXPECT_EQ(delta[i], c.delta[i]) << i;
    }
    EXPECT_EQ(stack_->turnAccum, c.turnAccum);
  }
}

TEST_F(Animation, SpeedIsClampedToAThirtiethMultiple) {
  struct Case {
    int32_t a;
    float x, speed, expected;
  } cases[] = {
      {2, 1.5f, 100.0f, 90.0f}, {2, 1.5f, 80.0f, 80.0f},   {2, 1.5f, -100.0f, -90.0f},
      {2, 1.5f, -50.0f, -50.0f}, {-1, 1.0f, 0.0f, 30.0f},  // zero counts as the negative side
      {2, 1.5f, 0.0f, 0.0f},
  };
  float* const speed = toPtr<float>(addrOf(names_) + 2048);
  for (const Case& c : cases) {
    *speed = c.speed;
    clampAnimSpeed(c.a, addrOf(speed), c.x);
    EXPECT_EQ(*speed, c.expected) << c.a << " " << c.x << " " << c.speed;
  }
}

// Both trees are walked in step: where one has no child or sibling the walk of that branch stops, and each
// animation node counts its own frames. An object that is no node model has no poses to take.
TEST_F(Animation, TreesOfAnotherShapePoseWhatTheyShare) {
  struct Case {
    const char* anim;
    int32_t sortType;
    uint32_t expected[4];  // root, a, c, b
  } cases[] = {
      {"wave", 5, {pose(7, 0, 2), pose(7, 1, 2), 0xDEAD, pose(7, 3, 0)}},
      {"deep", 5, {pose(8, 0, 2), pose(8, 1, 2), pose(8, 2, 2), 0xDEAD}},
      {"walk", 1, {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anim);
    for (int n = 0; n < 4; ++n) node(robot_, n == 0 ? "" : n == 1 ? "c" : n == 2 ? "cc" : "cs")->pose = 0xDEAD;
    resetAnimations();
    fill(stack_, {{c.anim, 0}});
    robot_->sortType = c.sortType;
    ASSERT_EQ(tick(64), 0);
    robot_->sortType = 5;
    EXPECT_EQ(getAnimSlot(0)->frame, 2);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(poseOf(robot_, n), c.expected[n]) << n;
  }
}

// A zeroed or stale stack names a slot it does not play: it neither steps nor frees that slot, and nothing
// past the 64 slots is read; a top past entry 15 is an invalid stack.
TEST_F(Animation, StaleStacksLeaveOtherSlotsAlone) {
  AnimStack* other = stack2_;
  fill(other, {{"long", 0}});
  ASSERT_EQ(tick(32, nullptr, robot2_, other), 0);
  ASSERT_EQ(other->slot, 0);
  float* const move = toPtr<float>(addrOf(names_) + 2048);

  struct Case {
    const char* what;
    float top;
    int32_t slot;
    const char* out;
  } cases[] = {
      {"zeroed stack", 0.0f, 0, kSpooky},       {"slot 64", 0.0f, 64, kSpooky},
      {"slot -2", 0.0f, -2, kSpooky},           {"top 16 to start", 16.0f, -1, kInvalidStackBox},
      {"top 16 playing", 16.0f, 1, kInvalidStackBox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimStack* s = newStack();
    if (c.slot == 1) {  // a slot that the stack's own character plays
      fill(s, {{"long", 0}});
      ASSERT_EQ(tick(32, nullptr, robot_, s), 0);
      ASSERT_EQ(s->slot, 1);
    }
    s->top = c.top;
    s->slot = c.slot;
    s->lastRootFrame = 7.0f;
    std::string out;
    EXPECT_EQ(tick(32, &out, robot_, s), 0);
    EXPECT_EQ(out, c.out);
    for (int i = 0; i < 3; ++i) move[i] = 7.0f;
    if (c.slot != 1) {
      applyRootMotion(robot_, s, addrOf(move), addrOf(move), 1.0f);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(move[i], 7.0f) << i;
    }
    EXPECT_EQ(s->slot, c.slot);
    EXPECT_EQ(getAnimSlot(0)->model.get(), robot2_);
    EXPECT_EQ(getAnimSlot(0)->frame, 1);
    if (c.slot == 1) {
      EXPECT_EQ(getAnimSlot(1)->frame, 1);  // not stepped
    }
    freeAnimSlot(1);
  }
  EXPECT_EQ(getAnimSlot(64), nullptr);
  EXPECT_EQ(getAnimSlot(-1), nullptr);
  freeAnimSlot(64);
  freeAnimSlot(-1);
  EXPECT_EQ(getAnimSlot(0)->model.get(), robot2_);
}

TEST_F(Animation, StartsThatFindNoAnimationOrSlot) {
  std::string out;
  fill(stack_, {{"nowhere", 0}});
  EXPECT_EQ(tick(32, &out), 0);
  EXPECT_EQ(out, std::string(kInvalidAnimationBox) + kInvalidStackBox);
  EXPECT_EQ(stack_->slot, -1);
  // A param block that is no animation tree is no animation either.
  fill(stack_, {{"robot_gp", 0}});
  EXPECT_EQ(tick(32, &out), 0);
  EXPECT_EQ(out, std::string(kInvalidAnimationBox) + kInvalidStackBox);

  stack_->top = -1.0f;
  {
    StderrCapture capture;
    EXPECT_EQ(ANIMATEstartSequence(robot_, stack_), -1);
    EXPECT_EQ(capture.text(), kInvalidStackBox);
  }
  fill(stack_, {{"long", 0}});
  for (int i = 0; i < kAnimSlotCount; ++i) ASSERT_EQ(ANIMATEstartSequence(robot_, stack_), i);
  EXPECT_EQ(tick(32, &out), 0);
  EXPECT_EQ(out, kInvalidStackBox);
  EXPECT_EQ(stack_->slot, -1);
  // The next tick tries again and gets the slot that was freed meanwhile.
  freeAnimSlot(17);
  EXPECT_EQ(tick(32, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(stack_->slot, 17);
}

// Records are keyed by the name's reference; events attach before or after the name is registered.
TEST_F(Animation, RegistryKeysEventsAndLimits) {
  EXPECT_EQ(animRegistryHighest(), -1);
  {
    StderrCapture capture;
    addAnimationEvent(name("missing"), 3, 600);
    EXPECT_EQ(capture.text(), "Couldn't find the animation:\nmissing\n");
  }
  EXPECT_EQ(registerAnimationName(name("walk")), 1);
  EXPECT_EQ(registerAnimationName(name("missing")), 0);
  EXPECT_EQ(registerAnimationName(name("walk")), 1);
  EXPECT_EQ(registerAnimationName(copyOf("walk")), 2);  // the same characters elsewhere are another key
  const AnimRegistryRecord* missing = findAnimationRecord(name("missing"));
  ASSERT_EQ(missing, &animRegistry[0]);
  EXPECT_EQ(missing->animation.addr, name("missing"));
  EXPECT_EQ(missing->eventCount, 1);
  EXPECT_EQ(missing->events[0].frame, 3);
  EXPECT_EQ(missing->events[0].event, 600);

  for (int i = 0; i < 5; ++i) addAnimationEvent(name("walk"), i, 700 + i);
  {
    StderrCapture capture;
    addAnimationEvent(name("walk"), 9, 799);
    EXPECT_EQ(capture.text(), "Too many animation events\n");
  }
  const AnimRegistryRecord* walk = findAnimationRecord(name("walk"));
  EXPECT_EQ(walk->eventCount, 5);
  EXPECT_EQ(walk->events[4].event, 704);

  for (int i = 3; i < kAnimRegistryCount; ++i) ASSERT_EQ(registerAnimationName(copyOf("n")), i);
  {
    StderrCapture capture;
    EXPECT_EQ(registerAnimationName(copyOf("n")), -1);
    addAnimationEvent(copyOf("walk"), 1, 601);
    EXPECT_EQ(capture.text(), "Out of animation records\nOut of animation records\n");
  }
  EXPECT_EQ(animRegistryHighest(), kAnimRegistryCount - 1);
  EXPECT_EQ(registerAnimationName(name("walk")), 1);

  fill(stack_, {{"long", 0}});
  ASSERT_EQ(tick(32), 0);
  resetAnimations();
  EXPECT_EQ(animRegistryHighest(), -1);
  EXPECT_EQ(findAnimationRecord(name("walk")), nullptr);
  EXPECT_EQ(animRegistry[1].eventCount, 0);
  EXPECT_EQ(getAnimSlot(0)->animation.addr, 0u);
  EXPECT_EQ(getAnimSlot(0)->frame, 0);
}

// Slots point into level data: a hex unload frees those whose animation or model lies in its block, and a
// level unload frees them all. A stale stack meets a free slot or another character's, never the old block.
TEST_F(Animation, UnloadsFreeTheSlotsThatPointIntoTheirBlocks) {
  unloadLevel();
  float x13, z13, x14, z14, x100, z100;
  hexCentre(13, &x13, &z13);
  hexCentre(14, &x14, &z14);
  hexCentre(100, &x100, &z100);
  const auto hexRoot = [](int h, float x, float z) {
    const std::string n = "hex" + std::to_string(h);
    return objectDesc(3, n, {x, 0, z}, 1, h, krs::sphereTreeBytes(krs::sphereTreeOver(12, 1e5f)));
  };
  krs::LevelDesc level;
  level.global.params = {gpBlock("robot_gp", 1), {3, "walk", krs::animTreePayload(shapedLikeTheModel(1, 6))}};
  level.global.objects = {objectDesc(5, "robot", {1000, 0, 1000}, 0, 0, modelTree())};
  level.hexes[13].params = {gpBlock("hex13_gp", 1, 120000.0f), gpBlock("imp_gp", 1),
                            {3, "hexwalk", krs::animTreePayload(shapedLikeTheModel(2, 6))}};
  // The character's record lies in hex 13's block; it stands in another hex's list.
  level.hexes[13].objects = {hexRoot(13, x13, z13), objectDesc(5, "imp", {x100, 0, z100}, 0, 0, modelTree())};
  level.hexes[14].params = {gpBlock("hex14_gp", 1, 120000.0f)};
  level.hexes[14].objects = {hexRoot(14, x14, z14)};
  krs::KrsLayout layout;
  ASSERT_EQ(load(writeLevel(level, "hexes.krs", &layout)).find("Game Error"), std::string::npos);
  ObjectRecord* robot = objectAt(layout.global.objects[0]);
  const auto takeIn = [](int h) {
    StderrCapture quiet;
    loadHexAsync(h);
    ASSERT_TRUE(waitForLoadedBlock());
    takeInHexBlock();
    ASSERT_EQ(hexIsLoaded(h), 1);
  };
  takeIn(13);
  ObjectRecord* imp = worldFindObject("imp");
  int32_t owner = -1;
  Addr end;
  ASSERT_TRUE(imp && levelBlockOf(addrOf(imp), &owner, &end) && owner == 13);
  const Addr buffer13 = hexSlots[13].buffer;

  struct Play {
    ObjectRecord* model;
    const char* anim;
    bool kept;
  } plays[] = {{robot, "walk", true}, {robot, "hexwalk", false}, {imp, "walk", false}, {imp, "hexwalk", false}};
  AnimStack* stacks[4];
  for (int i = 0; i < 4; ++i) {
    stacks[i] = newStack();
    fill(stacks[i], {{plays[i].anim, 0}});
    ASSERT_EQ(tick(32, nullptr, plays[i].model, stacks[i]), 0);
    ASSERT_EQ(stacks[i]->slot, i);
  }
  {
    StderrCapture quiet;
    unloadHex(13);
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(plays[i].anim);
    EXPECT_EQ(getAnimSlot(i)->animation.addr != 0, plays[i].kept);
    EXPECT_EQ(getAnimSlot(i)->model.get(), plays[i].kept ? plays[i].model : nullptr);
    EXPECT_EQ(getAnimSlot(i)->frame, 1);
  }

  // Hex 14 takes the buffer over; the robot starts two animations in the freed slots 1 and 2.
  takeIn(14);
  EXPECT_EQ(hexSlots[14].buffer, buffer13);
  for (int i = 0; i < 2; ++i) {
    AnimStack* s = newStack();
    fill(s, {{"walk", 0}});
    ASSERT_EQ(tick(32, nullptr, robot, s), 0);
    ASSERT_EQ(s->slot, 1 + i);
  }
  for (int i = 2; i < 4; ++i) {
    std::string out;
    EXPECT_EQ(tick(32, &out, imp, stacks[i]), 0);
    EXPECT_EQ(out, kSpooky);
  }
  EXPECT_EQ(getAnimSlot(2)->model.get(), robot);
  EXPECT_EQ(getAnimSlot(2)->frame, 1);

  {
    StderrCapture quiet;
    unloadAllHexes();
    unloadLevel();
  }
  for (int i = 0; i < kAnimSlotCount; ++i) {
    EXPECT_EQ(getAnimSlot(i)->animation.addr, 0u) << i;
    EXPECT_EQ(getAnimSlot(i)->model.addr, 0u) << i;
    EXPECT_EQ(getAnimSlot(i)->inUse, 0) << i;
  }
}

// A node of no frames would divide the step by zero: the level is corrupt.
TEST_F(Animation, AnimationNodesOfNoFramesAreCorrupt) {
  krs::AnimNodeDesc rootless, childless = shapedLikeTheModel(1, 2);
  childless.children[1].frames.clear();
  for (const krs::AnimNodeDesc& tree : {rootless, childless}) {
    unloadLevel();
    krs::LevelDesc level;
    level.global.params = {{3, "still", krs::animTreePayload(tree)}};
    const std::string out = load(writeLevel(level, "still.krs"));
    setQuitFlag(0);
    EXPECT_EQ(countOf(out, "Game Error: ERROR: Corrupted KRS\n"), 1u) << out;
    EXPECT_EQ(findParamBlock("still"), 0u);
  }
}

// The natives, with the name reference of a script's own text constant as the key.
TEST_F(Animation, NativesFromAScript) {
  registerAnimationName(name("walk"));
  const auto send = [&](uint16_t message, const std::vector<Addr>& args) {
    for (size_t i = 0; i < args.size(); ++i) setCallArg(args[i], static_cast<int>(i + 1));
    StderrCapture capture;
    scriptSendMessage(0, message);
    return capture.text();
  };
  EXPECT_EQ(send(701, {}), "");
  ASSERT_EQ(animRegistryHighest(), 0);  // animReset ran first
  const AnimRegistryRecord& rec = animRegistry[0];
  EXPECT_STREQ(rec.animation.get(), "track");
  EXPECT_NE(rec.animation.addr, name("track"));
  EXPECT_EQ(rec.eventCount, 1);
  EXPECT_EQ(rec.events[0].frame, 1);
  EXPECT_EQ(rec.events[0].event, 601);

  stack_->entries[0] = AnimStackEntry{rec.animation, 0};
  stack_->top = 0.0f;
  stack_->slot = -1;
  float* const cells = toPtr<float>(addrOf(names_) + 2048);  // delta 0-2, move 3-5, speed 6, turn 7
  for (int i = 0; i < 6; ++i) cells[i] = 7.0f;
  cells[6] = 100.0f;
  cells[7] = 2.0f;
  stack_->turnAccum = 1.0f;
  frameState.frameMs = 48;
  EXPECT_EQ(send(700, {addrOf(robot_), addrOf(stack_), addrOf(cells), addrOf(cells + 3), addrOf(cells + 6),
                       addrOf(cells + 7)}),
            "event 601\ntick FALSE\ntick TRUE\nspeed 90.000000\n");
  const float expected[6] = {-2048.0f, 2040.0f, -65536.0f, -2048.0f, 0.0f, -65536.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cells[i], expected[i]) << i;
  EXPECT_EQ(stack_->turnAccum, 0.0f);
  EXPECT_EQ(stack_->top, -1.0f);
}

}  // namespace
