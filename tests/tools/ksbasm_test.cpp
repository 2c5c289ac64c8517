#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/ksbasm/ksbasm.h"

namespace {

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t half(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v = 0;
  if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
  return v;
}
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

void pushWords(std::vector<uint8_t>& b, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
}
void pushHalves(std::vector<uint8_t>& b, std::initializer_list<uint16_t> halves) {
  for (uint16_t h : halves) {
    b.push_back(static_cast<uint8_t>(h));
    b.push_back(static_cast<uint8_t>(h >> 8));
  }
}

}  // namespace

// Every byte of a small program: header, globals, classes with a parent and an unsorted handler list, one
// method with a local, postfix cells, a jump to the end and the default jump of the last statement.
TEST(Ksbasm, LaysOutTheWholeFile) {
  const KsbAssembly r = assemble(
      "global g = 2\n"
      "class 0 Base\n"
      "  on 5 m\n"
      "class 1 Child parent Base resolver 3\n"
      "  on 9 m\n"
      "  on 4 m\n"
      "method m\n"
      "  local a\n"
      "  assignValue(a, g) ? end : next\n"
      "  add(a, 2)\n");
  ASSERT_TRUE(r.ok()) << r.error;

  std::vector<uint8_t> want;
  pushWords(want, {0, 16, 32, 0, 0x3597DC66u});
  // Globals: g and the pooled constant 2.0 (a named global is a variable and never shares a constant's cell).
  pushWords(want, {2});
  pushHalves(want, {0, 1});
  pushWords(want, {bitsOf(2.0f), bitsOf(2.0f)});
  // Classes: entries {resolver, parent, count, first}, then the handler map sorted by id within each class.
  pushWords(want, {2});
  pushHalves(want, {0xFFFF, 0xFFFF, 1, 0, 3, 0, 2, 1});
  pushHalves(want, {5, 0, 4, 0, 9, 0});
  // Methods: one entry {first local, code offset, unused, frame size}, one local offset, then the code.
  pushWords(want, {1, 0, 0});
  pushHalves(want, {0, 1});
  pushWords(want, {1});
  pushHalves(want, {0});
  pushWords(want, {0,                                              // the method's own index
                   3, 0x00000000u, 0x00000001u, 2u | (482u << 16), 0x0001FFFFu,  // g, a, assignValue
                   3, 0x00010000u, 0x00000001u, 2u | (522u << 16), 0xFFFFFFFFu}); // 2.0, a, add; ends
  EXPECT_EQ(r.bytes, want);
}

TEST(Ksbasm, ConstantsAndTextsArePooledOnceByBits) {
  const KsbAssembly r = assemble(
      "class 0 C\n"
      "  on 3 m\n"
      "method m\n"
      "  add(1.5, 1.5)\n"
      "  debugPrintString(\"hi\")\n"
      "  debugPrintFloat(\"hi\", 1.5)\n"
      "  add(0.0, -0.0)\n");
  ASSERT_TRUE(r.ok()) << r.error;
  const uint32_t a = word(r.bytes, 4);
  ASSERT_EQ(word(r.bytes, 20), 4u);  // 1.5, "hi", 0.0, -0.0
  const size_t values = 20 + 4 + 2 * 4;
  // Number cells first, then the text on a whole cell.
  std::vector<uint32_t> cells;
  for (int i = 0; i < 4; ++i) cells.push_back(word(r.bytes, values + 4 * half(r.bytes, 24 + 2 * i)));
  EXPECT_EQ(cells[0], bitsOf(1.5f));
  EXPECT_EQ(std::memcmp(r.bytes.data() + values + 4 * half(r.bytes, 26), "hi", 3), 0);
  // 0.0 and -0.0 compare equal as floats but are two constants.
  EXPECT_EQ(cells[2] | cells[3], bitsOf(-0.0f));
  EXPECT_NE(cells[2], cells[3]);
  EXPECT_EQ(a, 4u + 8u + 12u + 4u);  // count, offsets, three number cells, "hi\0" padded to a cell

  // The first statement's two operand cells name the same global.
  const size_t classes = 20 + a, methods = classes + word(r.bytes, 8);
  const size_t code = methods + 4 + 12 + 4;  // one method, no locals
  EXPECT_EQ(word(r.bytes, code + 4), 3u);
  EXPECT_EQ(word(r.bytes, code + 8), word(r.bytes, code + 12));
  EXPECT_EQ(word(r.bytes, code + 8), 0u);  // kind 0, global 0
}

// Labels: a backward loop and a forward jump, counted in words from the jump word.
TEST(Ksbasm, JumpsCountWordsFromTheJumpWord) {
  const KsbAssembly r = assemble(
      "class 0 C\n"
      "  on 3 m\n"
      "method m\n"
      "  local i\n"
      "top:\n"
      "  lessInt(i, 3) : done\n"              // words 1..5: n, cells 3, i, lessInt, jump
      "  assignValue(i, add(i, 1)) ? top\n"  // words 6..12: n, cells 1, i, add, i, assignValue, jump
      "done: requestQuit()\n");              // words 13..15
  ASSERT_TRUE(r.ok()) << r.error;
  const size_t code = r.bytes.size() - 16 * 4;
  auto jumpAt = [&](int w) { return word(r.bytes, code + 4 * w); };
  EXPECT_EQ(jumpAt(5), 1u | ((13u - 5u) << 16));
  EXPECT_EQ(jumpAt(12), static_cast<uint16_t>(1 - 12) | (1u << 16));
  EXPECT_EQ(jumpAt(15), 0xFFFFFFFFu);
}

TEST(Ksbasm, OtherLeavesGetTheirKinds) {
  const KsbAssembly r = assemble(
      "class 0 C\n"
      "  on 3 m\n"
      "method m\n"
      "  assignValue(engine[98], member[7])\n"
      "  debugPrintIntCell(\"x\", pass)\n");
  ASSERT_TRUE(r.ok()) << r.error;
  const size_t code = r.bytes.size() - 11 * 4;
  EXPECT_EQ(word(r.bytes, code + 8), 4u | (7u << 16));
  EXPECT_EQ(word(r.bytes, code + 12), 3u | (98u << 16));
  EXPECT_EQ(word(r.bytes, code + 28), 5u);
}

TEST(Ksbasm, ErrorsNameTheirLine) {
  struct Case {
    const char* source;
    int line;
    const char* text;
  } cases[] = {
      {"class 0 C\nmethod m\n  noSuchNative(1)\n", 3, "unknown native 'noSuchNative'"},
      {"method m\n  add(x, 1)\n", 2, "unknown name 'x'"},
      {"method m\n  requestQuit\n", 2, "native 'requestQuit' is called with parentheses"},
      {"method m\n  requestQuit() ? nowhere\n", 2, "unknown label 'nowhere'"},
      {"class 4 A\nclass 4 B\n", 2, "class number 4 is already defined"},
      {"class 0 A\n  on 2 m\nmethod m\n  requestQuit()\n", 2, "ids 0 to 2 never have handlers"},
      {"class 0 A\n  on 3 gone\n", 2, "unknown method 'gone'"},
      {"class 0 A parent B\nclass 1 B parent A\n", 1, "is its own ancestor"},
      {"class 0 A resolver 73\n", 1, "resolver index"},
      {"method m\n  debugPrintString(\"open\n", 2, "unterminated text"},
      {"method m\n  add(1,\n    2\n", 2, "unclosed parenthesis"},
      {"method m\n  requestQuit() ? next\n", 2, "'next' after the last statement"},
      {"method m\nhere:\n", 2, "label 'here' has no statement"},
      {"  add(1, 2)\n", 1, "statement outside a method"},
      {"global g\ntext g \"x\"\n", 2, "name 'g' is already defined"},
      {"method m\n  add(1 2)\n", 2, "expected ',' or ')'"},
  };
  for (const Case& c : cases) {
    const KsbAssembly r = assemble(c.source);
    EXPECT_FALSE(r.ok()) << c.source;
    EXPECT_TRUE(r.bytes.empty()) << c.source;
    EXPECT_EQ(r.errorLine, c.line) << c.source << " -> " << r.error;
    EXPECT_NE(r.error.find("line " + std::to_string(c.line) + ": "), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.text), std::string::npos) << c.source << " -> " << r.error;
  }
}
