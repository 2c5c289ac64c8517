#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>

#include "base/address_space.h"

TEST(AddressSpace, NullAndGuardFaultButCompare) {
  ASSERT_NE(g_regionBase, nullptr);
  EXPECT_EQ(toPtr<int>(0), nullptr);
  EXPECT_EQ(addrOf(nullptr), 0u);
  // The marker address 1 compares as a value and maps into the region, but reading it faults.
  EXPECT_EQ(toPtr<uint8_t>(1), g_regionBase + 1);
  EXPECT_DEATH({ volatile uint8_t v = *toPtr<volatile uint8_t>(1); (void)v; }, "");
  EXPECT_DEATH({ volatile uint8_t v = *toPtr<volatile uint8_t>(kRegionGuardBytes - 1); (void)v; }, "");
  Ptr32<int> p;
  EXPECT_FALSE(p);
  EXPECT_TRUE(p == nullptr);
}

TEST(AddressSpace, AddressRoundTrips) {
  int* pool = regionPlace<int>(16);
  Addr a = addrOf(pool + 3);
  EXPECT_GE(a, kRegionGuardBytes);
  EXPECT_EQ(toPtr<int>(a), pool + 3);
  Ptr32<int> link(pool + 3);
  *link = 42;
  EXPECT_EQ(pool[3], 42);
  EXPECT_EQ(link.addr, a);
}

TEST(AddressSpace, BlocksDoNotOverlapAndAreReused) {
  Addr a = regionAlloc(10000);
  Addr b = regionAlloc(1);
  Addr c = regionAlloc(70000);
  ASSERT_TRUE(a && b && c);
  EXPECT_GE(b, a + regionBlockSize(a));
  EXPECT_GE(c, b + regionBlockSize(b));
  std::memset(toPtr<void>(a), 0xAB, 10000);
  EXPECT_EQ(regionFree(b), 1);
  EXPECT_EQ(regionFree(b), 0);  // not live any more
  Addr d = regionAlloc(100);
  EXPECT_EQ(d, b);                             // the freed block is used again
  EXPECT_EQ(*toPtr<uint8_t>(d), 0);            // and reads as zero
  EXPECT_EQ(regionFree(a + 4), 0);             // not the start of a block
  EXPECT_EQ(regionFree(a), 1);
  EXPECT_EQ(regionFree(c), 1);
  EXPECT_EQ(regionFree(d), 1);
  Addr e = regionAlloc(10000 + 4096 + 70000);  // the three merged blocks fit again at the start
  EXPECT_EQ(e, a);
  regionFree(e);
  // Sizes that rounding would wrap round to nothing are refused, not handed out.
  EXPECT_EQ(regionAlloc(SIZE_MAX), 0u);
  EXPECT_EQ(regionAlloc(SIZE_MAX - 4000), 0u);
  EXPECT_EQ(regionAlloc(size_t{5} << 30), 0u);
  EXPECT_DEATH(regionPlace(SIZE_MAX), "static pools exhausted");
}

TEST(AddressSpace, CellsAtOddOffsets) {
  uint8_t* bytes = regionPlace<uint8_t>(32);
  Addr a = addrOf(bytes) + 3;
  setCellF32(a, -1.5f);
  EXPECT_EQ(cellF32(a), -1.5f);
  setCellU32(a + 2, 0xDEADBEEFu);
  EXPECT_EQ(cellU32(a + 2), 0xDEADBEEFu);
  EXPECT_EQ(bytes[5], 0xEF);
  EXPECT_EQ(bytes[8], 0xDE);
}

TEST(AddressSpace, TruncationIsDefinedEverywhere) {
  struct Case {
    float in;
    int32_t out;
  } cases[] = {
      {0.9f, 0},
      {-0.9f, 0},
      {-1.5f, -1},
      {2147483520.0f, 2147483520},
      {-2147483648.0f, INT32_MIN},
      {2147483648.0f, INT32_MIN},
      {-2147483904.0f, INT32_MIN},
      {std::numeric_limits<float>::infinity(), INT32_MIN},
      {-std::numeric_limits<float>::infinity(), INT32_MIN},
      {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(truncToInt(c.in), c.out) << c.in;
}
