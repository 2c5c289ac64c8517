#include "pools_fixture.h"
#include "world/mission_world.h"

using namespace poolstest;

namespace {

using AnimStackClaims = Pools;

Addr stack(int i) { return nativeTypePool(kNativeTypeAnimStack)->base + static_cast<Addr>(300 * i); }

// A stack's first cell is its top: 0.0 while one animation is queued, so by that cell it reads as free.
TEST_F(AnimStackClaims, AStackInUseIsNotHandedOutAgain) {
  EXPECT_EQ(run("", "  debugPrintIntCell(\"\", newNativeRecord(24))\n"), ref(stack(0)) + "\n");
  setCellF32(stack(0), 0.0f);
  ASSERT_EQ(run("", "  debugPrintIntCell(\"\", newNativeRecord(24))\n"), ref(stack(1)) + "\n");
  EXPECT_EQ(cellI32(stack(1)), 1);

  // With every stack handed out, one that a script freed by plain assignment still comes back.
  for (int i = 2; i < kAnimStackCount; ++i) EXPECT_EQ(claimNativeRecord(kNativeTypeAnimStack), stack(i)) << i;
  EXPECT_EQ(claimNativeRecord(kNativeTypeAnimStack), stack(0));  // its top was 0.0
  EXPECT_EQ(claimNativeRecord(kNativeTypeAnimStack), 0u);
  setCellU32(stack(5), 0);
  EXPECT_EQ(claimNativeRecord(kNativeTypeAnimStack), stack(5));
}

// The natives that free a record give a stack back, and so does the mission reset; other pools are not
// concerned.
TEST_F(AnimStackClaims, FreeingAStackGivesItBack) {
  struct Body {
    ObjectRecord object;
    DynamicRecord dynamic;
  };
  Body* body = static_cast<Body*>(Safe_alloc(sizeof(Body)));
  body->object.dynamic = addrOf(&body->dynamic);
  const char* const frees[] = {
      "zeroValue(getParamRef(1))",
      "zeroFloat(getParamRef(1))",
      "freeGenericData(getParamRef(1))",
      "detachGenericData(getParamRef(2))",
  };
  for (const char* free : frees) {
    SCOPED_TRACE(free);
    clearNativeTypePools();
    ASSERT_EQ(claimNativeRecord(kNativeTypeAnimStack), stack(0));
    ASSERT_EQ(claimNativeRecord(kNativeTypeAnimStack), stack(1));
    body->dynamic.data = stack(0);
    EXPECT_EQ(run("", std::string("  ") + free + "\n  debugPrintIntCell(\"\", newNativeRecord(24))\n",
                  {stack(0), addrOf(body)}),
              ref(stack(0)) + "\n");
  }

  // A free of some other cell of the stack is no free of the stack.
  clearNativeTypePools();
  claimNativeRecord(kNativeTypeAnimStack);
  run("", "  zeroValue(getParamRef(1))\n", {stack(0) + 4});
  setCellF32(stack(0), 0.0f);
  EXPECT_EQ(claimNativeRecord(kNativeTypeAnimStack), stack(1));

  clearNativeTypePools();
  claimNativeRecord(kNativeTypeAnimStack);
  setCellF32(stack(0), 0.0f);
  resetMissionWorld();
  EXPECT_EQ(claimNativeRecord(kNativeTypeAnimStack), stack(0));
  Safe_free(body);
}

}  // namespace
