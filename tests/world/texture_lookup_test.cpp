// Finding a texture by its exact name, for every length an entry can hold, with whatever bytes lie in an
// entry's buffer behind its name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "world/texture_table.h"

namespace {

TEST(TextureLookup, OnlyTheExactNameMatchesAtEveryLength) {
  ASSERT_EQ(addressSpaceInit(), 1);
  resetTextureTable();
  const std::vector<std::string> names = {"a",        "smoke",     "smoke1",     "smoke12",     "smoke123",
                                          "smokest1", "smoke1234", "abcdefghij", "abcdefghijk", "abcdefghijkl"};
  for (size_t i = 0; i < names.size(); ++i) {
    TextureNameEntry& e = textureNameTable[10 + i];
    e.inUse = 1;
    std::memset(e.name.get(), 0xAB, kTextureNameSize);  // a longer name was here before
    std::memcpy(e.name.get(), names[i].c_str(), names[i].size() + 1);
  }
  // The same names in an entry no longer in use are not found.
  textureNameTable[5].inUse = 0;
  std::memcpy(textureNameTable[5].name.get(), "gone", 5);

  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(findTexture(names[i].c_str()), static_cast<int>(10 + i)) << names[i];
  const char* const misses[] = {"b",           "smok",          "smoke2",         "smoke13",
                                 "smoke124",    "smokest",       "smoke12345",     "abcdefghijx",
                                 "abcdefghijkx", "abcdefghijklm", "gone",           "smoke1\xAB",
                                 "abcdefghijkl\xAB"};
  for (const char* m : misses) EXPECT_EQ(findTexture(m), -1) << m;
  EXPECT_EQ(findTexture(""), 0);
  EXPECT_EQ(findTexture(nullptr), -1);
}

}  // namespace
