// Member resolvers against records filled with distinct words: the address each member answers, the ids each
// entry answers, the fallbacks, and what a null link on a path gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "script/interpreter.h"
#include "script/resolvers.h"
#include "world/hex_grid.h"

namespace {

constexpr int kWords = 600;  // larger than any record a path reads
constexpr int kMaxRecords = 64;

uint32_t* arena() {
  static uint32_t* const a = regionPlace<uint32_t>(kWords * kMaxRecords);
  return a;
}
bool inArena(Addr a) { return a >= addrOf(arena()) && a < addrOf(arena() + kWords * kMaxRecords); }

// Word n of record k holds 0xC0000000 | k << 12 | n: no usable address, so a link the fixture forgot to set
// faults instead of reading on.
uint32_t markOf(int k, int n) { return 0xC0000000u | static_cast<uint32_t>(k) << 12 | static_cast<uint32_t>(n); }

struct Link {
  Addr from;
  int word;
  Addr to;
};

struct Records {
  int used = 0;
  std::vector<Link> links;

  bool zeroed = false;  // records of zeros: every word that is not a link reads as a null link

  Addr add() {
    if (used >= kMaxRecords) ADD_FAILURE() << "fixture needs more records";
    uint32_t* r = arena() + kWords * used;
    for (int n = 0; n < kWords; ++n) r[n] = zeroed ? 0 : markOf(used, n);
    ++used;
    return addrOf(r);
  }
  void link(Addr from, int word, Addr to) {
    setCellU32(from + 4u * word, to);
    links.push_back({from, word, to});
  }
};

Addr at(Addr record, int word) { return record + 4u * static_cast<uint32_t>(word); }

// A character object with its motion record, data record, AI record, animation stack, script data record and
// linked record, each linked as the engine links them.
struct Character {
  Addr obj, params, dyn, data, ai, stack, sub, linked;
};
Character character(Records& r) {
  Character c{r.add(), r.add(), r.add(), r.add(), r.add(), r.add(), r.add(), r.add()};
  r.link(c.obj, 3, c.params);
  r.link(c.obj, 8, c.dyn);
  r.link(c.dyn, 17, c.data);
  r.link(c.data, 1, c.ai);
  r.link(c.data, 2, c.stack);
  r.link(c.data, 3, c.sub);
  r.link(c.sub, 1, c.linked);
  r.link(c.ai, 15, c.obj);
  return c;
}

// Asks an entry; the answer must be one, with the register set to the address.
Addr ask(int entry, Addr b, uint32_t member) {
  Addr out = 0xDEADBEEFu;
  resultRegister = 77;
  const int r = instanceVarResolverTable[entry](b, member, &out);
  EXPECT_EQ(r, 1) << "entry " << entry << " member " << member;
  EXPECT_EQ(resultRegister, static_cast<int32_t>(out)) << "entry " << entry << " member " << member;
  return out;
}

bool answers(int entry, Addr b, uint32_t member) {
  Addr out = 0xDEADBEEFu;
  resultRegister = 77;
  const int r = instanceVarResolverTable[entry](b, member, &out);
  if (!r) {
    EXPECT_EQ(out, 0xDEADBEEFu) << "entry " << entry << " member " << member << " touched out";
    EXPECT_EQ(resultRegister, 77) << "entry " << entry << " member " << member << " touched the register";
  }
  return r != 0;
}

// The scratch block a field member on a null link answers: 43 zero cells outside every record.
bool isZeroedBlock(Addr a) {
  if (a == 0 || inArena(a)) return false;
  for (int n = 0; n < 43; ++n)
    if (cellU32(a + 4u * n) != 0) return false;
  return true;
}

// "0-14, 20" -> the ids.
std::set<uint32_t> ids(const char* text) {
  std::set<uint32_t> s;
  unsigned a = 0, b = 0;
  int used = 0;
  for (const char* p = text; *p;) {
    if (std::sscanf(p, "%u-%u%n", &a, &b, &used) == 2) {
      for (unsigned i = a; i <= b; ++i) s.insert(i);
    } else if (std::sscanf(p, "%u%n", &a, &used) == 1) {
      s.insert(a);
    } else {
      break;
    }
    p += used;
    while (*p == ',' || *p == ' ') ++p;
  }
  return s;
}

// The member ids of every entry, as the member tables list them; entries not named answer nothing.
const std::vector<std::pair<int, const char*>>& memberSets() {
  static const std::vector<std::pair<int, const char*>> sets = {
      {0, "0-14"},
      {1, "15-26"},
      {2, "0, 15, 27-37"},
      {3, "4-14"},
      {4, "38-43"},
      {5, "0, 15, 44-50"},
      {6, "51"},
      {7, "15, 52-58"},
      {8, "59-111"},
      {9, "15, 50, 59, 62, 112-114"},
      {10, "115-118"},
      {11, "15, 58, 119, 120"},
      {12, "121"},
      {13, "39-43, 122, 123"},
      {14, "39"},
      {18, "124-129"},
      {24, "130, 131"},
      {25, "130, 131"},
      {35, "132-135"},
      {36, "136-192"},
      {37, "186, 193-219"},
      {38, "129, 130"},
      {39, "58, 196, 199, 220-226"},
      {40, "101, 131, 223, 224, 227-237"},
      {41, "101, 131, 223, 224, 227-239"},
      {42, "1, 139, 186, 240-279"},
      {43, "0, 15, 23, 24, 116, 132, 179, 280-300"},
      {44, "301"},
      {50, "139, 300, 302, 303"},
      {51, "136, 149, 153, 186, 188, 190, 191, 200, 304-329"},
      {52, "155, 161, 173, 183, 187, 188, 190, 191, 201, 204, 304, 306-311, 313, 324-347"},
      {53, "151, 348, 349"},
      {54, "301"},
      {56, "136, 149, 153, 186, 188, 190, 191, 200, 304-329, 197, 204, 244, 265, 276, 350-359"},
      {57, "304, 360-370"},
      {58, "371-403"},
      {59, "375-379, 391, 395-408"},
      {60, "378-381, 391, 395-406, 409-416"},
      {61, "378, 379, 391, 395-403, 409-411, 417-429"},
      {62, "378, 379, 391, 395-406, 412-416, 430-440"},
      {63, "441-445"},
      {64, "15, 168, 180, 185, 186, 188, 190, 191, 212, 219, 446-452"},
      {65, "15"},
      {66, "46, 174, 222, 453-467"},
      {67, "0, 15, 50, 58, 468-470"},
      {68, "0-170"},
      {69, "50"},
      {71, "471"},
      {72, "49, 472"},
  };
  return sets;
}

class Resolvers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(addressSpaceInit(), 1); }
  Records r;
};

TEST_F(Resolvers, EachEntryAnswersExactlyItsIds) {
  std::set<int> listed;
  for (const auto& [entry, text] : memberSets()) {
    listed.insert(entry);
    const std::set<uint32_t> want = ids(text);
    // With no bound record nothing is read, so every id can be asked.
    for (uint32_t m = 0; m < 700; ++m) EXPECT_EQ(answers(entry, 0, m), want.count(m) == 1) << entry << " " << m;
    EXPECT_FALSE(answers(entry, 0, 0xFFFFu)) << entry;
    EXPECT_FALSE(answers(entry, 0, 0xFFFFFFFFu)) << entry;
  }
  for (int entry = 0; entry < kInstanceVarResolverCount; ++entry) {
    if (listed.count(entry)) continue;
    EXPECT_EQ(instanceVarResolverTable[entry], resolveNothing) << entry;
  }
  EXPECT_EQ(instanceVarResolverTable[24], instanceVarResolverTable[25]);
  EXPECT_EQ(instanceVarResolverTable[68], controllerResolverAddr());
}

TEST_F(Resolvers, AnsweredAddressesOfEveryEntry) {
  // Plain records: 7, 1 and 9 link records; 4 links one whose 21, 34 and 1 link further.
  const Addr g = r.add(), g7 = r.add(), g1 = r.add(), g9 = r.add(), g4 = r.add(), g21 = r.add(), g34 = r.add(),
             g41 = r.add();
  r.link(g, 7, g7);
  r.link(g, 1, g1);
  r.link(g, 9, g9);
  r.link(g, 4, g4);
  r.link(g4, 21, g21);
  r.link(g4, 34, g34);
  r.link(g4, 1, g41);
  const Character a = character(r), s = character(r);
  const Addr dparams = r.add(), subLink = r.add(), l1 = r.add(), l5 = r.add(), l8 = r.add(), l124 = r.add(),
             l125 = r.add();
  r.link(a.dyn, 0, dparams);
  r.link(a.sub, 18, subLink);
  r.link(a.linked, 1, l1);
  r.link(a.linked, 5, l5);
  r.link(a.linked, 6, s.obj);
  r.link(a.linked, 8, l8);
  r.link(a.linked, 124, l124);
  r.link(a.linked, 125, l125);
  // The AI record's further records.
  const Addr aiData = r.add(), ai34 = r.add(), ai12 = r.add(), ai13 = r.add(), ai14 = r.add(), ai6 = r.add();
  r.link(a.ai, 4, aiData);
  r.link(aiData, 34, ai34);
  r.link(a.ai, 12, ai12);
  r.link(a.ai, 13, ai13);
  r.link(a.ai, 14, ai14);
  r.link(a.ai, 6, ai6);
  // A camera object: its camera record links a target object and a second object.
  const Character cam = character(r), target = character(r);
  r.link(cam.data, 1, target.obj);
  r.link(cam.data, 2, s.obj);
  // A controller record: 519 the override object, 3 the controlled object.
  const Addr ctrl = r.add();
  r.link(ctrl, 519, s.obj);
  r.link(ctrl, 3, target.obj);

  struct Case {
    int entry;
    uint32_t member;
    Addr bound, want;
  } cases[] = {
      {0, 1, g, g7},                  {0, 3, g, g7},                 {0, 2, g, at(g, 7)},
      {0, 11, g, at(g, 6)},           {0, 14, g, g},                 {1, 17, g, g1},
      {1, 24, g, at(g, 8)},           {1, 25, g, g9},                {1, 26, g, at(g, 9)},
      {2, 0, g, at(g7, 4)},           {2, 28, g, g7},                {2, 31, g, at(g, 5)},
      {3, 11, a.obj, at(a.data, 6)},  {3, 14, a.obj, a.data},        {5, 50, g, at(g, 12)},
      {5, 44, g, g},                  {7, 57, g, at(g, 5)},          {7, 58, g, at(g, 2)},
      {8, 59, cam.obj, target.obj},   {8, 60, cam.obj, at(target.params, 2)},
      {8, 61, cam.obj, target.dyn},   {8, 65, cam.obj, s.dyn},       {8, 81, cam.obj, at(target.dyn, 6)},
      {8, 86, cam.obj, at(target.dyn, 6)}, {8, 106, cam.obj, at(cam.data, 62)},
      {8, 111, cam.obj, at(cam.data, 38)}, {8, 88, cam.obj, at(cam.data, 66)},
      {9, 15, ctrl, ctrl},            {9, 59, ctrl, s.obj},          {9, 62, ctrl, at(ctrl, 519)},
      {9, 113, ctrl, target.obj},     {9, 114, ctrl, at(target.obj, 4)},
      {10, 118, g, at(g, 6)},         {11, 120, g, at(g, 4)},        {18, 124, g, at(g21, 1)},
      {18, 129, g, at(g21, 6)},       {24, 131, g, at(g34, 2)},      {25, 130, g, at(g34, 1)},
      {35, 135, g, at(g, 5)},         {36, 138, a.obj, a.ai},        {36, 178, a.obj, a.stack},
      {36, 189, a.obj, at(a.dyn, 17)}, {36, 158, a.obj, at(a.data, 37)}, {36, 192, a.obj, at(a.data, 47)},
      {36, 188, a.obj, at(a.data, 7)}, {36, 180, a.obj, at(a.stack, 50)},
      {37, 194, a.obj, a.linked},     {37, 211, a.obj, at(a.stack, 61)}, {37, 215, a.obj, subLink},
      {37, 216, a.obj, at(a.sub, 18)}, {38, 130, g, at(g21, 2)},     {39, 220, a.obj, a.linked},
      {39, 226, a.obj, at(a.sub, 9)}, {40, 237, a.obj, at(a.sub, 15)}, {41, 237, a.obj, at(a.sub, 17)},
      {41, 239, a.obj, at(a.sub, 8)}, {42, 1, a.obj, l8},            {42, 240, a.obj, at(s.linked, 3)},
      {42, 241, a.obj, at(s.dyn, 42)}, {42, 268, a.obj, l5},         {42, 270, a.obj, l125},
      {42, 276, a.obj, s.obj},        {42, 278, a.obj, l124},        {42, 279, a.obj, at(a.linked, 120)},
      {42, 247, a.obj, at(a.linked, 113)}, {43, 0, a.ai, at(a.obj, 4)}, {43, 15, a.ai, a.ai},
      {43, 297, a.ai, a.obj},         {43, 286, a.ai, at(a.obj, 14)}, {43, 280, a.ai, ai12},
      {43, 284, a.ai, ai13},          {43, 287, a.ai, aiData},       {43, 291, a.ai, ai14},
      {43, 292, a.ai, ai6},           {43, 300, a.ai, at(a.ai, 21)}, {44, 301, a.obj, at(l1, 1)},
      {50, 303, a.obj, l1},           {50, 300, a.obj, at(a.linked, 6)}, {51, 136, a.ai, at(a.data, 11)},
      {51, 186, a.ai, at(a.stack, 46)}, {51, 200, a.ai, at(a.sub, 19)}, {51, 317, a.ai, at(a.sub, 4)},
      {51, 329, a.ai, at(ai34, 9)},   {51, 322, a.ai, at(ai34, 20)}, {52, 342, a.ai, at(a.dyn, 4)},
      {52, 347, a.ai, ai34},          {52, 346, a.ai, at(aiData, 34)}, {52, 341, a.ai, at(aiData, 36)},
      {52, 204, a.ai, at(a.stack, 45)}, {53, 349, g, at(g34, 2)},    {54, 301, a.ai, at(l1, 1)},
      {57, 360, g, g41},              {57, 370, g, g21},             {57, 366, g, at(g4, 14)},
      {58, 396, g, at(g4, 256)},      {58, 401, g, at(g4, 244)},     {58, 374, g, at(g4, 104)},
      {59, 408, g, at(g4, 102)},      {59, 406, g, at(g4, 106)},     {60, 416, g, at(g4, 223)},
      {60, 411, g, at(g4, 213)},      {61, 429, g, at(g4, 113)},     {61, 401, g, at(g4, 125)},
      {62, 440, g, at(g4, 117)},      {62, 416, g, at(g4, 114)},     {63, 445, g, at(g, 15)},
      {63, 443, g, at(g, 3)},         {64, 447, a.obj, at(a.stack, 72)}, {64, 448, a.obj, a.stack},
      {64, 446, a.obj, at(a.obj, 14)}, {64, 15, a.obj, a.obj},       {65, 15, g, g},
      {66, 222, a.obj, dparams},      {66, 453, a.obj, a.dyn},       {66, 467, a.obj, at(a.dyn, 37)},
      {66, 456, a.obj, at(a.dyn, 6)}, {66, 464, a.obj, at(a.dyn, 36)}, {67, 58, a.obj, at(a.params, 1)},
      {67, 469, a.obj, at(a.params, 2)}, {67, 50, a.obj, at(a.obj, 14)}, {67, 468, a.obj, a.obj},
      {68, 100, ctrl, s.obj},         {68, 108, ctrl, at(s.obj, 4)}, {68, 109, ctrl, at(s.params, 1)},
      {68, 133, ctrl, at(ctrl, 3)},   {68, 135, ctrl, at(target.obj, 14)}, {68, 136, ctrl, target.obj},
      {68, 137, ctrl, ctrl},          {69, 50, g, at(g, 1)},         {71, 471, a.obj, a.dyn},
      {72, 49, a.obj, a.data},        {72, 472, a.obj, at(a.data, 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.entry, c.bound, c.member), c.want) << c.entry << " " << c.member;
}

TEST_F(Resolvers, IndexedFieldsTruncateTheIndexInThirtyTwoBits) {
  const Addr b = r.add();
  struct Case {
    float index;
    int32_t i;
  } cases[] = {{0.0f, 0}, {2.0f, 2}, {2.9f, 2}, {-1.0f, -1}, {-2.9f, -2}, {-3.0f, -3}, {NAN, INT32_MIN}};
  for (const Case& c : cases) {
    setCellF32(at(b, 1), c.index);
    const uint32_t i = static_cast<uint32_t>(c.i);
    EXPECT_EQ(ask(2, b, 32), b + 4u * (8u + 4u * i)) << c.index;
    EXPECT_EQ(ask(2, b, 34), b + 4u * (9u + 4u * i)) << c.index;
    EXPECT_EQ(ask(2, b, 35), b + 4u * (9u + 4u * i)) << c.index;
    EXPECT_EQ(ask(2, b, 36), b + 4u * (10u + 4u * i)) << c.index;
  }
  setCellF32(at(b, 1), -3.0f);
  EXPECT_EQ(ask(2, b, 32), b - 16);  // below the record, not checked
}

TEST_F(Resolvers, OverrideInstanceOrTheControllersOwnWord) {
  const Addr ctrl = r.add(), over = r.add();
  r.link(ctrl, 519, 0);
  EXPECT_EQ(ask(9, ctrl, 112), at(ctrl, 518));
  r.link(ctrl, 519, over);
  EXPECT_EQ(ask(9, ctrl, 112), at(over, 14));
  EXPECT_TRUE(isZeroedBlock(ask(9, 0, 112)));
}

TEST_F(Resolvers, HexMarkUnderTheObject) {
  const Addr obj = r.add();
  setCellF32(at(obj, 4), 160020.0f);  // x and z of hex 12; y, far off, is not used
  setCellF32(at(obj, 5), 1000000.0f);
  setCellF32(at(obj, 6), 92387.59375f);
  const Addr savedMark = hexSlots[12].mark;
  hexSlots[12].mark = addrOf(&hexMarks[2]);
  EXPECT_EQ(ask(4, obj, 38), addrOf(&hexMarks[2]));
  EXPECT_EQ(ask(4, obj, 39), addrOf(&hexMarks[2].values[0]));
  EXPECT_EQ(ask(4, obj, 43), addrOf(&hexMarks[2].values[4]));
  // The hex is found again at each lookup: moved outside the grid, or onto a hex without a mark.
  setCellF32(at(obj, 4), 2000000.0f);
  EXPECT_EQ(ask(4, obj, 38), 0u);
  EXPECT_TRUE(isZeroedBlock(ask(4, obj, 41)));
  hexSlots[12].mark = 0;
  setCellF32(at(obj, 4), 160020.0f);
  EXPECT_EQ(ask(4, obj, 38), 0u);
  EXPECT_TRUE(isZeroedBlock(ask(4, obj, 39)));
  hexSlots[12].mark = savedMark;
}

TEST_F(Resolvers, LinkedObjectMembersWithAndWithoutTheLinkedRecord) {
  const Character a = character(r), s = character(r);
  const Addr sTarget = r.add(), sTargetData = r.add(), sAnim = r.add();
  r.link(a.linked, 6, s.obj);
  r.link(s.data, 1, sTarget);
  r.link(sTarget, 4, sTargetData);
  r.link(sTarget, 13, sAnim);
  // Entry 51 answers first.
  EXPECT_EQ(ask(56, a.ai, 136), at(a.data, 11));
  EXPECT_EQ(ask(56, a.ai, 197), at(a.sub, 22));
  EXPECT_EQ(ask(56, a.ai, 204), at(a.stack, 45));
  EXPECT_EQ(ask(56, a.ai, 244), at(a.linked, 3));
  EXPECT_EQ(ask(56, a.ai, 350), at(a.linked, 107));
  EXPECT_EQ(ask(56, a.ai, 276), s.obj);
  EXPECT_EQ(ask(56, a.ai, 351), at(sTargetData, 16));
  EXPECT_EQ(ask(56, a.ai, 352), at(sTargetData, 15));
  EXPECT_EQ(ask(56, a.ai, 354), sAnim);
  EXPECT_EQ(ask(56, a.ai, 355), at(s.dyn, 4));
  EXPECT_EQ(ask(56, a.ai, 356), at(s.dyn, 5));
  EXPECT_EQ(ask(56, a.ai, 359), at(s.stack, 45));

  // Without S: references null, 355 and 356 two cells of the zeroed block, 359 a fixed cell.
  const auto withoutS = [&](const char* how) {
    EXPECT_EQ(ask(56, a.ai, 276), 0u) << how;
    EXPECT_EQ(ask(56, a.ai, 354), 0u) << how;
    EXPECT_TRUE(isZeroedBlock(ask(56, a.ai, 351))) << how;
    const Addr c355 = ask(56, a.ai, 355);
    setCellF32(c355, 9.0f);
    const Addr c356 = ask(56, a.ai, 356);
    EXPECT_EQ(c356, c355 + 4) << how;
    EXPECT_EQ(cellU32(c355), 0u) << how;  // zeroed at every lookup
    const Addr fixed = ask(56, a.ai, 359);
    setCellF32(fixed, 5.0f);
    EXPECT_EQ(ask(56, a.ai, 359), fixed) << how;
    EXPECT_EQ(cellF32(fixed), 5.0f) << how;  // kept, not zeroed
    EXPECT_FALSE(inArena(fixed)) << how;
    setCellF32(fixed, 0.0f);
  };
  r.link(a.linked, 6, 0);
  withoutS("R.6 null");
  EXPECT_EQ(ask(56, a.ai, 244), at(a.linked, 3));

  // Without the linked record (no SUB, or SUB without one) R is the 0xFF record, refilled at each lookup,
  // and R.6's 0xFFFFFFFF is not followed as an object.
  const auto withoutR = [&](const char* how) {
    withoutS(how);
    const Addr r3 = ask(56, a.ai, 244);
    EXPECT_FALSE(inArena(r3)) << how;
    EXPECT_EQ(cellU32(r3), 0xFFFFFFFFu) << how;
    setCellU32(r3, 0);
    EXPECT_EQ(cellU32(ask(56, a.ai, 244)), 0xFFFFFFFFu) << how;
    EXPECT_EQ(ask(56, a.ai, 265), r3 + 4 * (85 - 3)) << how;
    EXPECT_EQ(ask(56, a.ai, 350), r3 + 4 * (107 - 3)) << how;
  };
  r.link(a.sub, 1, 0);
  withoutR("SUB without a linked record");
  EXPECT_EQ(ask(56, a.ai, 197), at(a.sub, 22));
  r.link(a.data, 3, 0);
  withoutR("no SUB");
  EXPECT_TRUE(isZeroedBlock(ask(56, a.ai, 197)));  // SUB.22 without SUB
  EXPECT_EQ(ask(56, a.ai, 204), at(a.stack, 45));
}

TEST_F(Resolvers, DeepPathsFallBackToFixedCellsOfTheirOwn) {
  const Character a = character(r), s = character(r);
  r.link(a.linked, 6, s.obj);
  const Addr normal240 = at(s.linked, 3), normal241 = at(s.dyn, 42);
  EXPECT_EQ(ask(42, a.obj, 240), normal240);
  EXPECT_EQ(ask(42, a.obj, 241), normal241);
  // Cut each link in turn: a member whose path it is on answers its fixed cell, the same one each time.
  std::set<Addr> fixed240, fixed241;
  int cutOn240 = 0;
  for (const Link& l : std::vector<Link>(r.links)) {
    setCellU32(at(l.from, l.word), 0);
    const Addr got240 = ask(42, a.obj, 240), got241 = ask(42, a.obj, 241);
    if (got240 != normal240) {
      fixed240.insert(got240);
      ++cutOn240;
    }
    if (got241 != normal241) fixed241.insert(got241);
    setCellU32(at(l.from, l.word), l.to);
  }
  EXPECT_EQ(cutOn240, 9);  // obj.8, dyn.17, data.3, sub.1, linked.6 and the same four of S
  ASSERT_EQ(fixed240.size(), 1u);
  ASSERT_EQ(fixed241.size(), 1u);
  const Addr cell240 = *fixed240.begin(), cell241 = *fixed241.begin();
  EXPECT_NE(cell240, cell241);
  EXPECT_FALSE(inArena(cell240));
  // Kept, not zeroed: a script's value stays there.
  setCellF32(cell240, 3.0f);
  r.link(a.sub, 1, 0);
  EXPECT_EQ(ask(42, a.obj, 240), cell240);
  EXPECT_EQ(cellF32(cell240), 3.0f);
  EXPECT_EQ(ask(42, a.obj, 241), cell241);
  EXPECT_EQ(cellF32(cell240), 3.0f);
  setCellF32(cell240, 0.0f);
}

TEST_F(Resolvers, NullLinksGiveNullReferencesAndAZeroedBlock) {
  const Character a = character(r);
  struct Case {
    int entry;
    uint32_t member;
    Addr bound;
    Addr cutFrom;
    int cutWord;
    bool reference;
  } cases[] = {
      {36, 188, a.obj, a.dyn, 17, false},  // C.7 with no data record
      {36, 138, a.obj, a.dyn, 17, true},   // AI past a null link
      {36, 138, a.obj, a.data, 1, true},   // AI itself null
      {36, 180, a.obj, a.data, 2, false},  // AS.50 with no stack
      {37, 194, a.obj, a.sub, 1, true},
      {37, 201, a.obj, a.data, 3, false},
      {42, 1, a.obj, a.sub, 1, true},      // SUB.1>.8>
      {42, 279, a.obj, a.sub, 1, false},
      {43, 297, a.ai, a.ai, 15, true},     // OBJ
      {43, 0, a.ai, a.ai, 15, false},      // OBJ.4
      {51, 136, a.ai, a.obj, 8, false},    // OBJ.C.11 with no motion record
      {66, 453, a.obj, a.obj, 8, true},
      {67, 469, a.obj, a.obj, 3, false},   // P.2 with no parameters
  };
  for (const Case& c : cases) {
    const uint32_t saved = cellU32(at(c.cutFrom, c.cutWord));
    setCellU32(at(c.cutFrom, c.cutWord), 0);
    const Addr got = ask(c.entry, c.bound, c.member);
    if (c.reference) {
      EXPECT_EQ(got, 0u) << c.entry << " " << c.member;
    } else {
      EXPECT_TRUE(isZeroedBlock(got)) << c.entry << " " << c.member;
      setCellF32(got, 4.0f);
      EXPECT_EQ(ask(c.entry, c.bound, c.member), got);
      EXPECT_EQ(cellU32(got), 0u) << "zeroed again at the next such answer";
    }
    setCellU32(at(c.cutFrom, c.cutWord), saved);
  }
  // No bound record at all: the same rule.
  EXPECT_EQ(ask(65, 0, 15), 0u);
  EXPECT_TRUE(isZeroedBlock(ask(63, 0, 441)));
  EXPECT_TRUE(isZeroedBlock(ask(2, 0, 32)));
  EXPECT_EQ(ask(68, 0, 137), 0u);
  EXPECT_TRUE(isZeroedBlock(ask(68, 0, 108)));
}

// Every member of every entry with each link of a full set of records cut in turn: nothing is read through
// the null link, and each answer is null, a word of a record, or a cell of the resolvers' own.
TEST_F(Resolvers, EveryPathWithEachLinkCut) {
  r.zeroed = true;
  const Character a = character(r), s = character(r), t = character(r);
  const Addr g = r.add(), g4 = r.add(), g21 = r.add(), g34 = r.add();
  r.link(g, 7, g);
  r.link(g, 1, g);
  r.link(g, 9, g);
  r.link(g, 4, g4);
  r.link(g4, 21, g21);
  r.link(g4, 34, g34);
  r.link(g4, 1, g21);
  for (const Character* c : {&a, &s, &t}) {
    r.link(c->dyn, 0, g);
    r.link(c->sub, 18, g);
    r.link(c->ai, 4, g4);
    for (int w : {6, 12, 13, 14}) r.link(c->ai, w, g);
    for (int w : {1, 5, 8, 124, 125}) r.link(c->linked, w, g);
    r.link(c->obj, 519, g);
  }
  r.link(a.linked, 6, s.obj);
  r.link(s.linked, 6, t.obj);
  r.link(t.linked, 6, a.obj);
  r.link(s.data, 1, t.obj);  // S.C.1> for entry 56
  r.link(t.obj, 4, g);
  r.link(t.obj, 13, g);
  const Addr bounds[] = {a.obj, a.ai, g};
  const std::vector<Link> links = r.links;
  for (size_t cut = 0; cut <= links.size(); ++cut) {
    if (cut < links.size()) setCellU32(at(links[cut].from, links[cut].word), 0);
    for (const auto& [entry, text] : memberSets()) {
      if (entry == 68 || entry == 4) continue;  // engine cells and the hex marks: tested on their own
      for (uint32_t m : ids(text))
        for (Addr b : bounds) {
          const Addr got = ask(entry, b, m);
          const bool own = !inArena(got) && got != 0;
          if (own) {
            EXPECT_TRUE(cellU32(got) == 0 || cellU32(got) == 0xFFFFFFFFu) << entry << " " << m;
          }
        }
    }
    if (cut < links.size()) setCellU32(at(links[cut].from, links[cut].word), links[cut].to);
  }
}

TEST_F(Resolvers, CellsOfTheirOwnAreDistinctAndKept) {
  const struct {
    int entry;
    uint32_t member;
  } cells[] = {{6, 51},  {12, 121}, {13, 39},  {13, 40},  {13, 41},  {13, 42},
               {13, 43}, {13, 122}, {13, 123}, {14, 39},  {37, 212}, {37, 218}, {64, 212}};
  std::set<Addr> seen;
  const Addr b = r.add();
  float v = 1.0f;
  for (const auto& c : cells) {
    const Addr cell = ask(c.entry, 0, c.member);
    EXPECT_EQ(ask(c.entry, b, c.member), cell) << "the same whatever the bound record";
    EXPECT_FALSE(inArena(cell));
    EXPECT_TRUE(seen.insert(cell).second) << c.entry << " " << c.member;
    setCellF32(cell, v++);
  }
  v = 1.0f;
  for (const auto& c : cells) {
    EXPECT_EQ(cellF32(ask(c.entry, 0, c.member)), v++) << c.entry << " " << c.member;
    setCellF32(ask(c.entry, 0, c.member), 0.0f);
  }
}

}  // namespace
