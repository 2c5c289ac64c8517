#include <gtest/gtest.h>

#include "base/services.h"
#include "interpreter_fixture.h"

using namespace scripttest;
using namespace ksb;

namespace {

using Instances = ScriptTest;

TEST_F(Instances, HandlerSearchFindsEveryIdAndFallsBackToParents) {
  Builder p;
  const uint16_t root = p.addClass();
  const uint16_t mid = p.addClass(root);
  const uint16_t leaf = p.addClass(mid);
  p.method();
  p.last({P()});
  const uint16_t rootIds[] = {3, 5, 8, 13, 21, 34, 55, 300, 65534};
  for (uint16_t id : rootIds) p.on(root, id, 0);
  p.on(mid, 8, 0);
  p.on(mid, 9, 0);
  p.on(leaf, 4, 0);
  ASSERT_EQ(load(p, leaf), 1);

  struct Case {
    uint16_t start, id, owner, index;
  };
  const Case found[] = {
      {root, 3, root, 0},   {root, 5, root, 1},  {root, 8, root, 2},     {root, 13, root, 3},
      {root, 21, root, 4},  {root, 34, root, 5}, {root, 55, root, 6},    {root, 300, root, 7},
      {root, 65534, root, 8}, {leaf, 4, leaf, 0}, {leaf, 9, mid, 1},     {leaf, 8, mid, 0},
      {leaf, 21, root, 4},  {mid, 3, root, 0},
  };
  for (const Case& c : found) {
    uint16_t word = c.start;
    EXPECT_EQ(findHandler(&word, c.id), c.index) << c.id;
    EXPECT_EQ(word, c.owner) << c.id;
  }
  const uint16_t missing[] = {0, 1, 2, 4, 6, 22, 299, 301, 65535};
  for (uint16_t id : missing) {
    uint16_t word = root;
    scriptSetLastError(0);
    EXPECT_EQ(findHandler(&word, id), kNoHandler) << id;
    if (id > 2) {
      EXPECT_EQ(scriptLastError(), kKriUnknownClassState) << id;
    }
  }
  uint16_t none = kNoClass;
  EXPECT_EQ(findHandler(&none, 3), kNoHandler);
}

TEST_F(Instances, MessagesRestoreTheStateHandlerUnlessTheStateChanged) {
  Builder p;
  const uint16_t parent = p.addClass();
  const uint16_t child = p.addClass(parent);
  const uint16_t one = p.global(1.0f), two = p.global(2.0f), three = p.global(3.0f), four = p.global(4.0f);
  const uint16_t s200 = p.global(200.0f), m42 = p.global(42.0f);
  const uint16_t state100 = p.method();  // the child's state 100 logs 1
  p.last({G(one), N(LOG)});
  const uint16_t parent40 = p.method();  // only the parent handles 40: logs 2
  p.last({G(two), N(LOG)});
  const uint16_t child41 = p.method();  // 41 moves the instance into state 200
  p.last({G(s200), N(kGetSelf), N(kSetState)});
  const uint16_t state200 = p.method();  // logs 3
  p.last({G(three), N(LOG)});
  const uint16_t child42 = p.method();  // 42 runs the parent's 42 through callSuper
  p.last({G(m42), N(kCallSuper)});
  const uint16_t parent42 = p.method();  // logs 4
  p.last({G(four), N(LOG)});
  const uint16_t self = p.global(0.0f);
  const uint16_t child43 = p.method();  // 43 destroys its own instance
  p.stmt({N(kGetSelf), G(self), N(ASSIGN)});
  p.last({G(self), N(kDestroy)});
  p.on(child, 43, child43);
  p.on(child, 100, state100);
  p.on(child, 41, child41);
  p.on(child, 200, state200);
  p.on(child, 42, child42);
  p.on(parent, 40, parent40);
  p.on(parent, 42, parent42);
  ASSERT_EQ(load(p, child), 1);
  scriptRunFrame();
  setStateDirect(0, 100);
  scriptRunFrame();
  EXPECT_EQ(logged(), std::vector<float>{1.0f});

  scriptSendMessage(0, 40);  // the parent's handler, then state 100 again
  scriptSendMessage(0, 42);  // child's 42 -> callSuper -> parent's 42
  scriptRunFrame();
  EXPECT_EQ(logged(), (std::vector<float>{1.0f, 2.0f, 4.0f, 1.0f}));
  EXPECT_EQ(scriptInstances[0].handlerClass, child);

  scriptSendMessage(0, 41);  // changes the state: the new one stays
  scriptRunFrame();
  EXPECT_EQ(getInstanceState(0), 200);
  EXPECT_EQ(logged().back(), 3.0f);

  // Destroying itself in a handler leaves the state method in place for this last frame.
  logged().clear();
  scriptSendMessage(0, 43);
  EXPECT_EQ(getInstanceState(0), kStateDying);
  scriptRunFrame();
  EXPECT_EQ(logged(), std::vector<float>{3.0f});
  EXPECT_EQ(getInstanceClass(0), kNoClass);

  // Ids that name no live instance send nothing and leave the running statement's slots alone.
  logged().clear();
  slotWindow[0] = slotWindow[1] = 0x12345678u;
  scriptSendMessage(2560, 40);
  scriptSendMessage(7, 40);
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(slotWindow[0], 0x12345678u);
  EXPECT_EQ(slotWindow[1], 0x12345678u);
}

TEST_F(Instances, StartsKillsAndTheirOrderWithinAFrame) {
  // Class 0: message 3 logs 3 and creates a class-1 instance; class 1: message 3 logs 13, state 50 logs 50,
  // message 4 logs 14; created in state 50 through createInstanceInState.
  Builder p;
  const uint16_t c0 = p.addClass();
  const uint16_t c1 = p.addClass();
  const uint16_t g3 = p.global(3.0f), g13 = p.global(13.0f), g14 = p.global(14.0f), g50 = p.global(50.0f);
  const uint16_t gc1 = p.global(1.0f), gvar = p.global(0.0f);
  const uint16_t m0 = p.method();
  p.stmt({G(g3), N(LOG)});
  p.last({G(gvar), G(g50), G(gc1), N(kCreateInState), G(gvar), N(ASSIGN)});
  const uint16_t m1 = p.method();
  p.last({G(g13), N(LOG)});
  const uint16_t m1s = p.method();
  p.last({G(g50), N(LOG)});
  const uint16_t m1d = p.method();
  p.last({G(g14), N(LOG)});
  p.on(c0, 3, m0);
  p.on(c1, 3, m1);
  p.on(c1, 50, m1s);
  p.on(c1, 4, m1d);
  ASSERT_EQ(load(p, c0), 1);

  scriptRunFrame();  // both starts in one phase, then instance 1 runs state 50
  EXPECT_EQ(logged(), (std::vector<float>{3.0f, 13.0f, 50.0f}));
  EXPECT_EQ(getInstanceClass(1), c1);
  EXPECT_EQ(getInstanceState(1), 50);
  EXPECT_EQ(highestUsedInstance(), 1);

  // Destroyed twice before the kill phase: still runs its state this frame, dies once.
  logged().clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(scriptDestroyInstance(1), -1);
  EXPECT_EQ(scriptDestroyInstance(1), -1);
  EXPECT_EQ(getInstanceState(1), kStateDying);
  scriptRunFrame();
  EXPECT_EQ(logged(), (std::vector<float>{50.0f, 14.0f}));
  EXPECT_EQ(getInstanceClass(1), kNoClass);
  EXPECT_EQ(highestUsedInstance(), 0);
  EXPECT_EQ(liveInstanceCount(), 1);

  // A free slot or none cannot be destroyed.
  EXPECT_EQ(scriptDestroyInstance(1), 0);
  EXPECT_EQ(scriptDestroyInstance(kNoInstance), 0);
  EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"KRI: Invalid instance ID", "KRI: Invalid instance ID"}));
  EXPECT_EQ(scriptLastError(), kKriInvalidInstance);
}

TEST_F(Instances, AReusedSlotNeverGetsTheOldStart) {
  // Instance 0's state creates B (slot 1) and D (slot 2) and destroys both before their starts. In the kill
  // phase B is freed first; D's message 4 then creates C, which reuses slot 1. C must start exactly once.
  Builder p;
  const uint16_t c0 = p.addClass(), cB = p.addClass(), cC = p.addClass(), cD = p.addClass();
  const uint16_t var = p.global(0.0f), kB = p.global(1.0f), kC = p.global(2.0f), kD = p.global(3.0f);
  const uint16_t s10 = p.global(10.0f), s11 = p.global(11.0f), g3 = p.global(3.0f);
  const uint16_t start0 = p.method();
  p.last({G(s10), N(kGetSelf), N(kSetState)});
  const uint16_t state10 = p.method();
  p.stmt({G(var), G(kB), N(kCreate), G(var), N(ASSIGN)});
  p.stmt({G(var), N(kDestroy)});
  p.stmt({G(var), G(kD), N(kCreate), G(var), N(ASSIGN)});
  p.stmt({G(var), N(kDestroy)});
  p.last({G(s11), N(kGetSelf), N(kSetState)});
  const uint16_t dDies = p.method();
  p.last({G(var), G(kC), N(kCreate), G(var), N(ASSIGN)});
  const uint16_t cStarts = p.method();
  p.last({G(g3), N(LOG)});
  const uint16_t idle = p.method();
  p.last({P()});
  p.on(c0, 3, start0);
  p.on(c0, 10, state10);
  p.on(c0, 11, idle);
  p.on(cB, 5, idle);
  p.on(cD, 4, dDies);
  p.on(cC, 3, cStarts);
  ASSERT_EQ(load(p, c0), 1);
  scriptRunFrame();
  EXPECT_EQ(getInstanceClass(1), cC);
  EXPECT_EQ(getInstanceClass(2), kNoClass);
  scriptRunFrame();
  scriptRunFrame();
  EXPECT_EQ(logged(), std::vector<float>{3.0f});
}

TEST_F(Instances, SoloRunsAloneWhileStartsAndKillsGoOn) {
  Builder p;
  const uint16_t c = p.addClass();
  const uint16_t s10 = p.global(10.0f);
  const uint16_t start = p.method();  // message 3: state 10
  p.last({G(s10), N(kGetSelf), N(kSetState)});
  const uint16_t state = p.method();  // state 10 logs its own id
  p.last({N(kGetSelf), N(LOG)});
  p.on(c, 3, start);
  p.on(c, 10, state);
  ASSERT_EQ(load(p, c), 1);
  ASSERT_EQ(scriptCreateInstance(c, 0, nullptr), 1);
  scriptRunFrame();
  EXPECT_EQ(logged(), (std::vector<float>{0.0f, 1.0f}));

  logged().clear();
  setSoloInstance(1);
  ASSERT_EQ(scriptCreateInstance(c, 0, nullptr), 2);  // started even under solo
  scriptDestroyInstance(0);                          // and killed
  scriptRunFrame();
  EXPECT_EQ(logged(), std::vector<float>{1.0f});
  EXPECT_EQ(getInstanceState(2), 10);
  EXPECT_EQ(getInstanceClass(0), kNoClass);
  setSoloInstance(kNoInstance);
  logged().clear();
  scriptRunFrame();
  EXPECT_EQ(logged(), (std::vector<float>{1.0f, 2.0f}));
}

TEST_F(Instances, EngineArgumentsAndQueries) {
  Builder p;
  const uint16_t c = p.addClass();
  const uint16_t k1 = p.global(1.0f), k2 = p.global(2.0f), k15 = p.global(15.0f), k16 = p.global(16.0f);
  const uint16_t k5 = p.global(5.0f), k9 = p.global(9.0f), k2560 = p.global(2560.0f), kneg = p.global(-1.0f);
  const uint16_t handler = p.method();  // message 70: log param 1, param 2, param 15, param 16 (ignored -> 0)
  p.stmt({G(k1), N(kGetParam), N(LOG)});
  p.stmt({G(k2), N(kGetParam), N(LOG)});
  p.stmt({G(k15), N(kGetParam), N(LOG)});
  p.last({G(k16), N(kGetParam), N(LOG)});
  const uint16_t queries = p.method();  // message 71: getClass of 5, 9 (above highest), 2560, -1; getState
  p.stmt({G(k5), N(kGetClass), N(LOG)});
  p.stmt({G(k9), N(kGetClass), N(LOG)});
  p.stmt({G(k2560), N(kGetClass), N(LOG)});
  p.stmt({G(kneg), N(kGetClass), N(LOG)});
  p.last({N(kGetState), N(LOG)});
  p.on(c, 70, handler);
  p.on(c, 71, queries);
  Addr* const object = regionPlace<Addr>(1);
  ASSERT_EQ(load(p, c, addrOf(object)), 1);
  scriptRunFrame();

  setCallArg(0x3F800000u, 1);  // 1.0f
  setCallArg(0x40400000u, 2);  // 3.0f
  setCallArg(0x40A00000u, 15);
  setCallArg(0x41000000u, 16);  // outside the 16 slots: ignored
  scriptSendMessage(0, 70);
  EXPECT_EQ(logged(), (std::vector<float>{1.0f, 3.0f, 5.0f, 0.0f}));

  logged().clear();
  scriptSendMessage(0, 71);
  EXPECT_EQ(logged(), (std::vector<float>{65535.0f, 65535.0f, 65535.0f, 65535.0f, 0.0f}));
  EXPECT_EQ(getInstanceObject(0), addrOf(object));
  EXPECT_EQ(getInstanceObject(2560), 0u);
  EXPECT_EQ(getInstanceClass(-1), kNoClass);

  // A state address handed back on creation is the slot's live state word.
  Addr stateWord = 0;
  const uint16_t made = scriptCreateInstanceInState(c, 71, addrOf(object), &stateWord);
  ASSERT_NE(made, kNoInstance);
  scriptRunFrame();
  EXPECT_EQ(loadU16(toPtr<uint8_t>(stateWord)), 71);
}

TEST_F(Instances, CreationFailuresAndMissingClasses) {
  Builder p;
  const uint16_t c = p.addClass();
  const uint16_t empty = p.addClass();  // no handlers
  const uint16_t quiet = p.addClass();
  const uint16_t obj = p.global(0.0f), bad = p.global(99.0f), neg = p.global(-1.0f), big = p.global(70000.0f);
  const uint16_t start = p.method();
  // createInstance(99, object) fails: 0.0 with its box and the debug line. Classes outside 16 bits are
  // none: 0.0 and the debug line, but no box.
  p.stmt({G(obj), G(bad), N(kCreate), N(LOG)});
  p.stmt({G(obj), G(neg), N(kCreate), N(LOG)});
  p.last({G(obj), G(big), N(kCreate), N(LOG)});
  p.on(c, 3, start);
  p.on(quiet, 5, start);
  testing::internal::CaptureStderr();
  ASSERT_EQ(load(p, c), 1);
  scriptRunFrame();
  EXPECT_NE(scriptCreateInstance(empty, 0, nullptr), kNoInstance);  // shown, but created
  EXPECT_EQ(scriptCreateInstance(kNoClass, 0, nullptr), kNoInstance);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(boxes(err), (std::vector<std::string>{"KRI: Invalid class ID", "Class 1 missing from KSM!"}));
  size_t failures = 0;
  for (size_t at = err.find("Failed to create instance."); at != std::string::npos;
       at = err.find("Failed to create instance.", at + 1))
    ++failures;
  EXPECT_EQ(failures, 3u);
  EXPECT_EQ(logged(), (std::vector<float>{0.0f, 0.0f, 0.0f}));

  // The 2561st instance is refused, whatever its class.
  while (liveInstanceCount() < kMaxInstances) ASSERT_NE(scriptCreateInstance(quiet, 0, nullptr), kNoInstance);
  testing::internal::CaptureStderr();
  EXPECT_EQ(scriptCreateInstance(quiet, 0, nullptr), kNoInstance);
  EXPECT_EQ(scriptCreateInstance(99, 0, nullptr), kNoInstance);
  EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"KRI: Too many instances requested", "KRI: Too many instances requested"}));
  scriptRunFrame();  // 2560 starts in one phase
  EXPECT_EQ(liveInstanceCount(), kMaxInstances);
}

TEST_F(Instances, ReloadTakesEffectAfterTheKillPhase) {
  // Program 2: message 3 logs 200.
  Builder second;
  const uint16_t c2 = second.addClass();
  const uint16_t g200 = second.global(200.0f);
  second.method();
  second.last({G(g200), N(LOG)});
  second.on(c2, 3, 0);
  const std::string secondPath = path("second");
  ASSERT_TRUE(writeFile(secondPath, second.bytes()));

  // Program 1: message 3 asks for the reload and destroys itself; message 4 logs 4.
  Builder first;
  const uint16_t c1 = first.addClass();
  const uint16_t text = first.text(secondPath), zero = first.global(0.0f), self = first.global(0.0f);
  const uint16_t g4 = first.global(4.0f);
  first.method();
  first.stmt({G(zero), G(zero), G(text), N(kLoadScript)});
  first.stmt({N(kGetSelf), G(self), N(ASSIGN)});
  first.last({G(self), N(kDestroy)});
  const uint16_t died = first.method();
  first.last({G(g4), N(LOG)});
  first.on(c1, 3, 0);
  first.on(c1, 4, died);
  ASSERT_EQ(load(first, c1), 1);
  scriptRunFrame();
  EXPECT_EQ(logged(), std::vector<float>{4.0f});
  EXPECT_FALSE(isScriptReloadRequested());
  EXPECT_EQ(liveInstanceCount(), 1);  // the new program's first instance
  scriptRunFrame();
  EXPECT_EQ(logged(), (std::vector<float>{4.0f, 200.0f}));
  std::remove(secondPath.c_str());

  testing::internal::CaptureStderr();
  EXPECT_EQ(requestScriptReload(std::string(256, 'x').c_str(), 0, 0), 0);
  EXPECT_EQ(requestScriptReload(std::string(255, 'x').c_str(), 0, 0), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("reload refused"), std::string::npos);
}

TEST_F(Instances, ShutdownSendsMessageFourInSlotOrderAndUnbinds) {
  Builder p;
  const uint16_t c = p.addClass();
  p.method();
  p.last({N(kGetSelf), N(LOG)});
  p.on(c, 4, 0);
  ASSERT_EQ(load(p, c), 1);
  scriptCreateInstance(c, 0, nullptr);
  scriptCreateInstance(c, 0, nullptr);
  scriptRunFrame();
  unloadScriptProgram();
  EXPECT_EQ(logged(), (std::vector<float>{0.0f, 1.0f, 2.0f}));
  EXPECT_FALSE(scriptIsInitialized());
  EXPECT_EQ(liveInstanceCount(), 0);
  testing::internal::CaptureStderr();
  scriptRunFrame();
  EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()), std::vector<std::string>{"KRI: Not initialized"});
}

}  // namespace
