// Clearing the marks that scripts hang on hexes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/address_space.h"
#include "world/hex_grid.h"
#include "world/object_store.h"

namespace {

class HexMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    std::memcpy(savedSlots_.data(), hexSlots, sizeof(HexSlot) * kHexCount);
    std::memcpy(savedMarks_.data(), hexMarks, sizeof(HexMark) * kHexMarkCount);
  }
  void TearDown() override {
    std::memcpy(hexSlots, savedSlots_.data(), sizeof(HexSlot) * kHexCount);
    std::memcpy(hexMarks, savedMarks_.data(), sizeof(HexMark) * kHexMarkCount);
  }
  // Takes a free mark for the root as native 99 does.
  HexMark* attach(const ObjectRecord* root) {
    for (int i = 0; i < kHexMarkCount; ++i) {
      if (hexMarks[i].inUse != 0.0f) continue;
      hexMarks[i] = HexMark{1.0f, {}};
      hexSetMark(root, addrOf(&hexMarks[i]));
      return &hexMarks[i];
    }
    return nullptr;
  }

  std::vector<HexSlot> savedSlots_ = std::vector<HexSlot>(kHexCount);
  std::vector<HexMark> savedMarks_ = std::vector<HexMark>(kHexMarkCount);
};

// After a clear no slot still names a mark: the mark that the next hex takes is its alone, and detaching the
// old hex's root finds nothing to free.
TEST_F(HexMarks, ClearingFreesTheMarksAndEverySlotLetsGo) {
  ObjectRecord* roots = regionPlace<ObjectRecord>(3);
  const Addr buffer = 0x20000;  // never read here
  clearHexSlots();
  for (int i = 0; i < 3; ++i) {
    hexSlots[10 + i].head = &roots[i];
    hexSlots[10 + i].buffer = buffer;
  }
  for (int i = 0; i < 3; ++i) ASSERT_NE(attach(&roots[i]), nullptr);
  hexMarks[0].values[4] = 3.0f;
  hexSlots[140].mark = addrOf(&hexMarks[3]);  // a slot with no hex can hold one too

  clearHexMarks();

  const std::vector<uint8_t> zero(sizeof(HexMark) * kHexMarkCount, 0);
  EXPECT_EQ(std::memcmp(hexMarks, zero.data(), zero.size()), 0);
  for (int i = 0; i < kHexCount; ++i) EXPECT_EQ(hexSlots[i].mark, 0u) << "slot " << i;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hexSlots[10 + i].head.get(), &roots[i]);  // the hexes themselves stay
    EXPECT_EQ(hexSlots[10 + i].buffer, buffer);
  }

  // The next hex gets mark 0; the first hex had it before the clear.
  ObjectRecord* next = regionPlace<ObjectRecord>();
  hexSlots[21].head = next;
  HexMark* taken = attach(next);
  ASSERT_EQ(taken, &hexMarks[0]);
  EXPECT_EQ(hexTakeMark(&roots[0]), 0u);
  EXPECT_EQ(hexMarks[0].inUse, 1.0f);
  EXPECT_EQ(hexTakeMark(next), addrOf(&hexMarks[0]));
}

}  // namespace
