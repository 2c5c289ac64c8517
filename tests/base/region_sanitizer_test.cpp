// Under the address sanitizer the bytes of a region block past its size read as out of bounds, so that a
// reader running past a file's bytes is reported even inside the block's last page; a block handed out again
// is whole again.
#include <gtest/gtest.h>

#include "base/address_space.h"

#if defined(__SANITIZE_ADDRESS__)
#define REGION_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REGION_TEST_ASAN 1
#endif
#endif

TEST(RegionSanitizer, BytesPastABlockAreReportedAndReuseMakesThemWhole) {
#ifndef REGION_TEST_ASAN
  GTEST_SKIP() << "only the sanitizer build marks the bytes";
#else
  const Addr a = regionAlloc(10);
  ASSERT_NE(a, 0u);
  volatile uint8_t* p = toPtr<volatile uint8_t>(a);
  p[9] = 1;
  EXPECT_DEATH({ volatile uint8_t v = p[10]; (void)v; }, "use-after-poison");
  EXPECT_DEATH({ volatile uint8_t v = p[4095]; (void)v; }, "use-after-poison");
  ASSERT_EQ(regionFree(a), 1);
  // The freed block comes back larger: every byte of its new size is usable.
  const Addr b = regionAlloc(3000);
  ASSERT_EQ(b, a);
  volatile uint8_t* q = toPtr<volatile uint8_t>(b);
  q[10] = 2;
  q[2999] = 3;
  EXPECT_EQ(q[10] + q[2999], 5);
  EXPECT_DEATH({ volatile uint8_t v = q[3000]; (void)v; }, "use-after-poison");
  regionFree(b);
#endif
}
