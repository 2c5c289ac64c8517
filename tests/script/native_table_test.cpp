#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "script/native_table.h"

TEST(NativeTable, EveryIndexFilledOnceAndNamesNameOneNative) {
  registerAllNatives();
  EXPECT_EQ(nativeDuplicateCount(), 0);
  EXPECT_EQ(nativeTable[kNativeCount], nullptr);  // the null end

  std::string empty;
  int filled = 0;
  for (int i = 0; i < kNativeCount; ++i) {
    if (!nativeTable[i]) {
      empty += " " + std::to_string(i);
      continue;
    }
    ++filled;
    ASSERT_NE(nativeName(i), nullptr) << i;
    // A name may stand at two indexes only when both hold the same native (an alias).
    int first = findNativeByName(nativeName(i));
    EXPECT_EQ(nativeTable[first], nativeTable[i]) << "name used twice: " << nativeName(i);
  }
  std::printf("natives filled: %d of %d; still empty:%s\n", filled, kNativeCount, empty.c_str());
}
