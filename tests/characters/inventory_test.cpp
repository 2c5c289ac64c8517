/*
 * Checks the inventory functions both by direct C++ calls and through a script program that calls
 * them as natives. The shared setup empties the record pool, loads a small assembled script and
 * creates one rifle instance whose id the tests use as an item. One test runs a table of calls
 * against hand-filled records and compares the answer, the current slot, a script cell and the
 * slots afterwards. The others cover handing out records, references that are not records, the
 * script path, and slot numbers outside the table. Records live in one global array, so the tests
 * rely on the pool being empty at the start and on records being taken in order.
 */
#include "characters/inventory.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "character_fixture.h"

using namespace chartest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Written into the cell before a call, so a later read tells "not written" apart from a written
// item or class. No item in these tests is negative, so -7 cannot be a real result.
constexpr float kCellUntouched = -7.0f;
// Must equal the class number of Rifle in the script source built by program(). Searches such as
// inventoryFind match an instance slot by this class, not by the instance id stored in the slot.
constexpr uint16_t kRifleClass = 7;

using SlotList = std::vector<std::pair<int, InventorySlot>>;

InventorySlot counted(float item, float n) { return {kSlotCounted, item, n, 0}; }
// An instance slot starts with count 1, but the count is not fixed: adding 2 of the same value by
// count makes it 3 and keeps the kind and the reference.
InventorySlot instanceItem(float id, Addr reference) { return {kSlotInstance, id, 1.0f, reference}; }

// NaN compares unequal to itself, so a plain comparison would fail the cases that expect a NaN
// current slot to stay NaN.
bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Slots are compared through this text so that a mismatch prints the four fields at once.
// std::to_string keeps six decimals, so smaller differences would not show.
std::string slotText(const InventorySlot& s) {
  return "{" + std::to_string(s.kind) + ", " + std::to_string(s.value) + ", " + std::to_string(s.count) +
         ", " + std::to_string(s.extra) + "}";
}

}  // namespace

class Inventories : public Characters {
 protected:
  // The order matters: the pool is emptied first, then the program is loaded, and the rifle is
  // created last because its class comes from that program.
  void SetUp() override {
    Characters::SetUp();
    resetInventories();
    // The controller (instance 0): method i handles message 500 + i; class 7 stands for a carried rifle.
    program({"  debugPrintIntCell(\"new \", newInventory(getParamRef(2)))\n"
             "  debugPrintFloat(\"count \", inventoryAddCount(getParamRef(1), 5, 3))\n"
             "  debugPrintFloat(\"instance \", inventoryAddInstance(getParamRef(1), getParamRef(2), getParam(3)))\n"
             "  debugPrintFloat(\"kind \", inventoryCurrent(getParamRef(1), getParamRef(4)))\n"
             "  debugPrintFloat(\"next \", inventoryNext(getParamRef(1)))\n"
             "  debugPrintFloat(\"find \", inventoryFind(getParamRef(1), 7))\n"
             "  debugPrintFloat(\"at \", inventoryInstanceAt(getParamRef(1), 1.9))\n"
             "  debugPrintFloat(\"value \", inventoryValueAt(getParamRef(1), 0))\n"
             "  debugPrintFloat(\"slotkind \", inventoryKindAt(getParamRef(1), 1))\n"
             "  debugPrintFloat(\"has \", inventoryHas(getParamRef(1), 5))\n"
             "  debugPrintFloat(\"cycle \", inventoryCycleTo(getParamRef(1), 5))\n"
             "  debugPrintFloat(\"prev \", inventoryPrev(getParamRef(1)))\n"
             "  debugPrintFloat(\"remove \", inventoryRemove(getParamRef(1), 5))\n",
             "  debugPrintFloat(\"cycle \", inventoryCycleTo(getParamRef(1), 99))\n"});
    // The id serves as an item value in slots, so it has to differ from the other values in play:
    // 65535 is what inventoryFind answers for no match, and 0 is the value of an empty slot.
    rifle_ = static_cast<float>(scriptCreateInstance(kRifleClass, 0, nullptr));
    // The cases below hold items 0, 5 and 8 beside the rifle.
    ASSERT_TRUE(rifle_ != 65535.0f && rifle_ != 0.0f && rifle_ != 5.0f && rifle_ != 8.0f) << rifle_;
  }

  // Builds the script text from the method bodies, assembles it, writes it to a file and loads it.
  // Body i yields two pieces: an "on" line inside the Controller class and a method placed after
  // both classes. With two bodies, messages 500 and 501 reach m0 and m1. A failed ASSERT here
  // returns early, and GoogleTest then skips the test body because the fatal failure happened
  // during setup.
  void program(const std::vector<std::string>& bodies) {
    std::string ons, methods;
    for (size_t i = 0; i < bodies.size(); ++i) {
      ons += "  on " + std::to_string(500 + i) + " m" + std::to_string(i) + "\n";
      methods += "method m" + std::to_string(i) + "\n" + bodies[i];
    }
    const std::string source = "class 7 Rifle\n  on 3 idle\nclass 186 Controller\n  on 3 idle\n" + ons +
                               "method idle\n  coreStubTrue()\n" + methods;
    const KsbAssembly assembled = assemble(source);
    ASSERT_TRUE(assembled.ok()) << assembled.error;
    const std::string ksb = (folder_ / "inventory.ksb").string();
    ASSERT_TRUE(krs::writeFile(ksb, krs::Bytes(assembled.bytes.begin(), assembled.bytes.end())));
    StderrCapture quiet;
    ASSERT_EQ(loadScriptProgram(ksb.c_str(), 186, 0), 1);
    // Reached only after the load answered 1, since the ASSERT above leaves the function
    // otherwise.
    loaded_ = true;
    fresh();
  }

  // A fresh inventory holding the given slots, with the given current slot.
  Inventory* make(const SlotList& slots, float current) {
    // Takes the record from the pool rather than building one, so successive calls on an empty
    // pool give neighbouring records. Slots not listed stay zero, as newInventory clears the
    // record.
    Inventory* inv = inventoryAt(newInventory(addrOf(scriptStore)));
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and callers stop on the null.
    EXPECT_NE(inv, nullptr);
    if (!inv) return nullptr;
    // Slots are written directly, which allows states with gaps, duplicate items or a counted item
    // 0.
    for (const auto& [i, s] : slots) inv->slots[i] = s;
    inv->current = current;
    return inv;
  }

  float rifle_ = 0.0f;
};

// Each case: the inventory before, the call (with a cell for native 67), and the answer, `current`, cell and
// every slot afterwards.
TEST_F(Inventories, EdgeCases) {
  // An address for the reference field. The "id present" case passes a different one, offset 128,
  // and expects this one to remain: adding a known id answers its slot and changes nothing.
  const Addr rifleRef = addrOf(scriptStore) + 64;
  const float rifle = rifle_;
  // Items 100 to 131 leave neither an empty slot nor a match for item 5, so adding it answers 32,
  // the slot count, and writes nothing.
  SlotList full;
  for (int i = 0; i < kInventorySlotCount; ++i) full.push_back({i, counted(100.0f + i, 1.0f)});
  // Two filled slots with gaps around them. Next from 7 passes 8 to 31, wraps to 0 and stops at 3;
  // prev from 3 passes 2 to 0, wraps to 31 and stops at 7.
  const SlotList threeSeven = {{3, counted(5, 1)}, {7, counted(6, 1)}};
  // Filled slots are 2 (item 5), 6 (the rifle) and 9 (item 8). Cycling from 9 to item 5 wraps to
  // 2. Cycling from 2 to key 0 visits 6 and 9 and ends back at 2, because empty slots are passed
  // over although their value is 0.
  const SlotList withRifle = {{2, counted(5, 1)}, {6, instanceItem(rifle, rifleRef)}, {9, counted(8, 4)}};

  struct Case {
    const char* name;
    SlotList before;
    float current;
    // Functions that answer a bool are wrapped to give 1 or 0, so one signature fits the whole
    // table. The cell matters to inventoryCurrent; the other calls ignore it.
    std::function<float(Addr inventory, Addr cell)> call;
    float answer;
    float currentAfter;
    // The complete expected contents: a slot not listed here must be empty afterwards, so a stray
    // write fails the case.
    SlotList after;
    float cellAfter = kCellUntouched;
  };
  const auto next = [](Addr i, Addr) { return inventoryNext(i) ? 1.0f : 0.0f; };
  const auto prev = [](Addr i, Addr) { return inventoryPrev(i) ? 1.0f : 0.0f; };
  // The key is captured by value because the returned lambda outlives this parameter.
  const auto cycleTo = [](float key) {
    return [key](Addr i, Addr) { return inventoryCycleTo(i, key) ? 1.0f : 0.0f; };
  };
  const auto current = [](Addr i, Addr cell) { return inventoryCurrent(i, cell); };
  // Several rows pin down how key 0 and class keys behave. An empty slot has value 0, so remove 0
  // hits empty slot 0 and the counted item 0 in slot 1 survives, and find 0 answers 0 from an
  // empty slot. inventoryHas starts at slot 1, so item 5 in slot 0 is not found. Adding compares
  // the stored value, which for the rifle is its id, while find compares its class: the id as a
  // key gives 65535. A current slot outside 0 to 31, or NaN, makes next begin at 0 and prev at 31.
  const std::vector<Case> cases = {
      {"fresh: next stays at 0", {}, 0, next, 1, 0, {}},
      {"fresh: prev stays at 0", {}, 0, prev, 1, 0, {}},
      {"3 and 7, current 7: next", threeSeven, 7, next, 1, 3, threeSeven},
      {"3 and 7, current 7: prev", threeSeven, 7, prev, 1, 3, threeSeven},
      {"3 and 7, current 3: prev wraps", threeSeven, 3, prev, 1, 7, threeSeven},
      {"only the current slot: next comes back", {{7, counted(6, 1)}}, 7, next, 1, 7, {{7, counted(6, 1)}}},
      {"current 31: next starts at 0", {{0, counted(6, 1)}, {31, counted(5, 1)}}, 31, next, 1, 0,
       {{0, counted(6, 1)}, {31, counted(5, 1)}}},
      {"NaN current: next starts at 0", {{0, counted(6, 1)}, {31, counted(5, 1)}}, kNaN, next, 1, 0,
       {{0, counted(6, 1)}, {31, counted(5, 1)}}},
      {"NaN current: prev starts at 31", {{0, counted(6, 1)}, {31, counted(5, 1)}}, kNaN, prev, 1, 31,
       {{0, counted(6, 1)}, {31, counted(5, 1)}}},
      {"current 40: next starts at 0", {{0, counted(6, 1)}, {31, counted(5, 1)}}, 40, next, 1, 0,
       {{0, counted(6, 1)}, {31, counted(5, 1)}}},
      {"current -5: prev starts at 31", {{0, counted(6, 1)}, {31, counted(5, 1)}}, -5, prev, 1, 31,
       {{0, counted(6, 1)}, {31, counted(5, 1)}}},
      {"add count: same item adds up", {{2, counted(5, 3)}}, 0,
       [](Addr i, Addr) { return inventoryAddCount(i, 5, 4); }, 2, 0, {{2, counted(5, 7)}}},
      {"add count: new item takes the first empty slot", {{0, counted(5, 3)}}, 0,
       [](Addr i, Addr) { return inventoryAddCount(i, 6, 2); }, 1, 0, {{0, counted(5, 3)}, {1, counted(6, 2)}}},
      {"add count: an instance item with that value counts up", {{4, instanceItem(rifle, rifleRef)}}, 0,
       [rifle](Addr i, Addr) { return inventoryAddCount(i, rifle, 2); }, 4, 0,
       {{4, {kSlotInstance, rifle, 3.0f, rifleRef}}}},
      {"add count: 32 other items", full, 0, [](Addr i, Addr) { return inventoryAddCount(i, 5, 1); }, 32, 0,
       full},
      {"add instance: id present", {{3, instanceItem(rifle, rifleRef)}}, 0,
       [rifle](Addr i, Addr) { return inventoryAddInstance(i, addrOf(scriptStore) + 128, rifle); }, 3, 0,
       {{3, instanceItem(rifle, rifleRef)}}},
      {"add instance: new", {{0, counted(5, 1)}}, 0,
       [rifle, rifleRef](Addr i, Addr) { return inventoryAddInstance(i, rifleRef, rifle); }, 1, 0,
       {{0, counted(5, 1)}, {1, instanceItem(rifle, rifleRef)}}},
      {"add instance: full", full, 0,
       [rifle, rifleRef](Addr i, Addr) { return inventoryAddInstance(i, rifleRef, rifle); }, 32, 0, full},
      {"remove: the first match only", {{2, counted(5, 1)}, {6, counted(5, 2)}}, 0,
       [](Addr i, Addr) { return inventoryRemove(i, 5) ? 1.0f : 0.0f; }, 1, 0, {{6, counted(5, 2)}}},
      {"remove 0: an empty slot comes first", {{1, counted(0, 4)}}, 0,
       [](Addr i, Addr) { return inventoryRemove(i, 0) ? 1.0f : 0.0f; }, 1, 0, {{1, counted(0, 4)}}},
      {"find: a class gives its instance id", withRifle, 0,
       [](Addr i, Addr) { return inventoryFind(i, kRifleClass); }, rifle, 0, withRifle},
      {"find: the id is no key", withRifle, 0, [rifle](Addr i, Addr) { return inventoryFind(i, rifle); },
       65535, 0, withRifle},
      {"find: no match", {{5, counted(9, 1)}}, 0, [](Addr i, Addr) { return inventoryFind(i, 8); }, 65535, 0,
       {{5, counted(9, 1)}}},
      {"find 0: empty slots match", {{0, counted(9, 1)}}, 0, [](Addr i, Addr) { return inventoryFind(i, 0); },
       0, 0, {{0, counted(9, 1)}}},
      {"has: slot 0 is not examined", {{0, counted(5, 1)}}, 0,
       [](Addr i, Addr) { return inventoryHas(i, 5) ? 1.0f : 0.0f; }, 0, 0, {{0, counted(5, 1)}}},
      {"has: slot 1", {{1, counted(5, 1)}}, 0, [](Addr i, Addr) { return inventoryHas(i, 5) ? 1.0f : 0.0f; }, 1,
       0, {{1, counted(5, 1)}}},
      {"has 0: empty slots match", {}, 0, [](Addr i, Addr) { return inventoryHas(i, 0) ? 1.0f : 0.0f; }, 1, 0,
       {}},
      {"instance at: a counted slot", {{3, counted(5, 1)}}, 0,
       [](Addr i, Addr) { return inventoryInstanceAt(i, 3); }, -1, 0, {{3, counted(5, 1)}}},
      {"instance at: an instance slot", withRifle, 0, [](Addr i, Addr) { return inventoryInstanceAt(i, 6); },
       rifle, 0, withRifle},
      {"instance at -1", withRifle, 0, [](Addr i, Addr) { return inventoryInstanceAt(i, -1); }, -1, 0,
       withRifle},
      {"instance at 32", full, 0, [](Addr i, Addr) { return inventoryInstanceAt(i, 32); }, -1, 0, full},
      {"value at 9", withRifle, 0, [](Addr i, Addr) { return inventoryValueAt(i, 9); }, 8, 0, withRifle},
      {"value at 32", full, 0, [](Addr i, Addr) { return inventoryValueAt(i, 32); }, 0, 0, full},
      {"value at -1", full, 0, [](Addr i, Addr) { return inventoryValueAt(i, -1); }, 0, 0, full},
      {"kind at 6", withRifle, 0, [](Addr i, Addr) { return inventoryKindAt(i, 6); }, 2, 0, withRifle},
      {"kind at 32", full, 0, [](Addr i, Addr) { return inventoryKindAt(i, 32); }, 0, 0, full},
      {"kind at INT32_MIN", full, 0, [](Addr i, Addr) { return inventoryKindAt(i, INT32_MIN); }, 0, 0, full},
      {"current: counted gives its item", withRifle, 9, current, 1, 9, withRifle, 8},
      {"current: instance gives its class", withRifle, 6, current, 2, 6, withRifle, kRifleClass},
      {"current: empty leaves the cell", withRifle, 3, current, 0, 3, withRifle},
      {"current -1", full, -1, current, 0, -1, full},
      {"current 32", full, 32, current, 0, 32, full},
      {"current NaN", full, kNaN, current, 0, kNaN, full},
      {"cycle: to the rifle's class", withRifle, 2, cycleTo(kRifleClass), 1, 6, withRifle},
      {"cycle: past the rifle to item 8", withRifle, 2, cycleTo(8), 1, 9, withRifle},
      {"cycle: around to item 5", withRifle, 9, cycleTo(5), 1, 2, withRifle},
      {"cycle: already there", withRifle, 2, cycleTo(5), 1, 2, withRifle},
      {"cycle: empty slots are not stepped on", withRifle, 2, cycleTo(0), 1, 2, withRifle},
      {"cycle: no key, one turn", withRifle, 6, cycleTo(99), 1, 6, withRifle},
      {"cycle: no key, fresh", {}, 0, cycleTo(99), 1, 0, {}},
      {"cycle: no key, NaN current", withRifle, kNaN, cycleTo(99), 1, kNaN, withRifle},
      {"cycle: NaN current starts at 0", withRifle, kNaN, cycleTo(8), 1, 9, withRifle},
  };

  const Addr cell = addrOf(scriptStore) + 256 + 2;  // cells may lie at any byte offset
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a reset per case the pool would run out, and the record would no longer be the
    // first, which the checks on inventories[1] below depend on.
    resetInventories();
    Inventory* inv = make(c.before, c.current);
    ASSERT_NE(inv, nullptr);
    setCellF32(cell, kCellUntouched);
    EXPECT_EQ(c.call(addrOf(inv), cell), c.answer);
    // Goes through sameFloat because some cases expect NaN here.
    EXPECT_TRUE(sameFloat(inv->current, c.currentAfter)) << inv->current;
    EXPECT_EQ(cellF32(cell), c.cellAfter);
    // Starts as a table of empty slots; the case's list then overwrites the ones that should be
    // filled.
    InventorySlot expected[kInventorySlotCount] = {};
    for (const auto& [i, s] : c.after) expected[i] = s;
    for (int i = 0; i < kInventorySlotCount; ++i)
      EXPECT_EQ(slotText(inv->slots[i]), slotText(expected[i])) << "slot " << i;
    EXPECT_EQ(inv->inUse, 1);
    EXPECT_EQ(inv->owner, addrOf(scriptStore));
    // The next record is no one's to write.
    EXPECT_EQ(inventories[1].inUse, 0);
    EXPECT_EQ(inventories[1].slots[0].kind, 0.0f);
  }
}

// The pool: records handed out in order, zeroed when taken again, null once all 42 are taken; the reset
// empties them all.
TEST_F(Inventories, PoolAndReset) {
  std::vector<Addr> taken;
  // Each record gets a different owner, 4 bytes apart, so a record returned or filled out of order
  // shows up.
  for (int i = 0; i < kInventoryCount; ++i) taken.push_back(newInventory(addrOf(scriptStore) + 4 * i));
  for (int i = 0; i < kInventoryCount; ++i) {
    EXPECT_EQ(taken[i], addrOf(&inventories[i]));
    EXPECT_EQ(inventories[i].owner, addrOf(scriptStore) + 4 * i);
  }
  EXPECT_EQ(newInventory(addrOf(scriptStore)), 0u);

  // A record a script gave back (inUse 0) with its old contents is cleared on reuse.
  inventories[5].slots[3] = counted(5, 1);
  inventories[5].current = 3;
  // A field outside the slots, set to show that reuse clears the rest of the record as well.
  inventories[5].unused[2] = 0xDEADBEEF;
  // Giving a record back is just clearing this field. The other 41 stay in use, so the next
  // request must return this one.
  inventories[5].inUse = 0;
  EXPECT_EQ(newInventory(0), addrOf(&inventories[5]));
  EXPECT_EQ(inventories[5].slots[3].kind, 0.0f);
  EXPECT_EQ(inventories[5].current, 0.0f);
  EXPECT_EQ(inventories[5].unused[2], 0u);
  EXPECT_EQ(inventories[5].owner, 0u);

  resetInventories();
  // Comparing raw bytes covers the fields that the checks above do not name.
  const std::vector<uint8_t> zero(sizeof(Inventory) * kInventoryCount, 0);
  EXPECT_EQ(std::memcmp(inventories, zero.data(), zero.size()), 0);
  EXPECT_EQ(newInventory(7), addrOf(&inventories[0]));
}

// A reference that is no inventory (null from a full pool, a word inside a record, other script memory)
// writes nothing and answers as an empty inventory.
TEST_F(Inventories, NotAnInventory) {
  for (int i = 0; i < kInventoryCount; ++i) {
    // The contents are chosen so that a call reaching a real record would show: value at 0 would
    // be 5 rather than 0, kind at 1 would be 2, and remove 5 would empty slot 0.
    Inventory* inv = make({{0, counted(5, 1)}, {1, instanceItem(rifle_, 0)}, {2, counted(0, 2)}}, 1);
    ASSERT_NE(inv, nullptr);
  }
  // With the records used up, this yields the null reference a script would get.
  const Addr fullPool = newInventory(0);
  EXPECT_EQ(fullPool, 0u);
  // Clears one record's worth of script memory, so that a write through the script memory
  // reference leaves a nonzero byte for the loop below to find.
  std::memset(scriptStore, 0, sizeof(Inventory));

  struct Call {
    const char* name;
    std::function<float(Addr)> call;
    float answer;
  };
  // Must lie past the zeroed block, since the byte loop would otherwise trip over the -7 stored
  // here.
  const Addr cell = addrOf(scriptStore) + 1024;
  const float rifle = rifle_;
  // Next, prev, remove and cycle still answer 1. The adds answer 32, as for a full table, and has
  // 0 answers 0 where a fresh record gives 1. The id rifle + 1 is held by no slot.
  const std::vector<Call> calls = {
      {"current", [cell](Addr i) { return inventoryCurrent(i, cell); }, 0},
      {"next", [](Addr i) { return inventoryNext(i) ? 1.0f : 0.0f; }, 1},
      {"prev", [](Addr i) { return inventoryPrev(i) ? 1.0f : 0.0f; }, 1},
      {"add count", [](Addr i) { return inventoryAddCount(i, 5, 1); }, 32},
      {"add instance", [rifle](Addr i) { return inventoryAddInstance(i, 0, rifle + 1); }, 32},
      {"remove", [](Addr i) { return inventoryRemove(i, 5) ? 1.0f : 0.0f; }, 1},
      {"find", [](Addr i) { return inventoryFind(i, 5); }, 65535},
      {"instance at", [](Addr i) { return inventoryInstanceAt(i, 1); }, -1},
      {"value at", [](Addr i) { return inventoryValueAt(i, 0); }, 0},
      {"kind at", [](Addr i) { return inventoryKindAt(i, 1); }, 0},
      {"cycle to", [](Addr i) { return inventoryCycleTo(i, 5) ? 1.0f : 0.0f; }, 1},
      {"has", [](Addr i) { return inventoryHas(i, 0) ? 1.0f : 0.0f; }, 0},
  };
  // The second and third references point into the pool but not at the start of a record, so a
  // plain range check would accept them. The last is outside the pool.
  const std::vector<std::pair<const char*, Addr>> references = {
      {"null", fullPool},
      {"inside a record", addrOf(&inventories[3]) + 4},
      {"a slot of a record", addrOf(&inventories[3].slots[0])},
      {"script memory", addrOf(scriptStore)},
  };
  // Taken once, before the loops, so a write by one call keeps failing the comparison in the calls
  // after it.
  std::vector<uint8_t> pool(sizeof(Inventory) * kInventoryCount);
  std::memcpy(pool.data(), inventories, pool.size());
  for (const auto& [where, reference] : references) {
    for (const Call& c : calls) {
      SCOPED_TRACE(std::string(where) + ": " + c.name);
      setCellF32(cell, kCellUntouched);
      EXPECT_EQ(c.call(reference), c.answer);
      EXPECT_EQ(cellF32(cell), kCellUntouched);
      EXPECT_EQ(std::memcmp(pool.data(), inventories, pool.size()), 0);
      // ASSERT stops at the first changed byte instead of reporting each one.
      for (size_t b = 0; b < sizeof(Inventory); ++b) ASSERT_EQ(scriptStore[b], 0) << "byte " << b;
    }
  }
  EXPECT_EQ(inventoryAt(0), nullptr);
  // This address and the one below are whole records away from the array, one past its end and one
  // before its start, so it is the bounds that must reject them. Index 41 is the last valid
  // record.
  EXPECT_EQ(inventoryAt(addrOf(&inventories[kInventoryCount])), nullptr);
  EXPECT_EQ(inventoryAt(addrOf(inventories) - sizeof(Inventory)), nullptr);
  EXPECT_EQ(inventoryAt(addrOf(&inventories[41])), &inventories[41]);
}

// The natives as scripts call them: operands in order, the owner and the instance item's reference as the
// operands' addresses, the cell of 67 written through its operand, slot numbers truncated.
TEST_F(Inventories, NativesFromScripts) {
  const Addr owner = addrOf(scriptStore) + 512;
  const Addr cell = addrOf(scriptStore) + 768;
  setCellF32(cell, kCellUntouched);
  // The address is known before the script asks for it, because an empty pool hands out record 0
  // first. That lets one message both create the record and use it.
  const Addr inv = addrOf(&inventories[0]);
  const std::string rifle = std::to_string(static_cast<int>(rifle_));
  // Item 5 lands in slot 0 and the rifle in slot 1. Current slot 0 gives kind 1, and next moves to
  // 1. Find by class 7 gives the rifle's id, and slot number 1.9 truncates to 1 and gives it
  // again. Has 5 answers 0 because slot 0 is not examined. Cycling to 5 wraps to slot 0, prev
  // wraps back to 1, and remove then clears slot 0.
  EXPECT_EQ(send(0, {inv, owner, bitsOf(rifle_), cell}),
            "new " + std::to_string(inv) + "\n"
            "count 0.000000\n"
            "instance 1.000000\n"
            "kind 1.000000\n"
            "next 1.000000\n"
            "find " + rifle + ".000000\n"
            "at " + rifle + ".000000\n"
            "value 5.000000\n"
            "slotkind 2.000000\n"
            "has 0.000000\n"
            "cycle 1.000000\n"
            "prev 1.000000\n"
            "remove 1.000000\n");
  EXPECT_EQ(inventories[0].owner, owner);
  EXPECT_EQ(cellF32(cell), 5.0f);
  EXPECT_EQ(inventories[0].current, 1.0f);  // next to 1, cycled back to 0, prev to 1
  EXPECT_EQ(slotText(inventories[0].slots[0]), slotText(InventorySlot{}));
  // The script passes its second operand both to newInventory and to inventoryAddInstance, so the
  // reference equals the owner.
  EXPECT_EQ(slotText(inventories[0].slots[1]), slotText(instanceItem(rifle_, owner)));

  // Cycling to a key that nothing has ends after one turn where it began.
  inventories[0].current = 1.0f;
  // Only the rifle in slot 1 is left, so the turn passes the empty slots and comes back to 1.
  EXPECT_EQ(send(1, {inv}), "cycle 1.000000\n");
  EXPECT_EQ(inventories[0].current, 1.0f);
}

// Slot numbers beyond 31, from `current` or an operand, would name the next record's words: they read none.
TEST_F(Inventories, BeyondTheTable) {
  SlotList full;
  // The neighbour is filled with rifles so that a read running past the first record would meet
  // nonzero words instead of zeros that look like a correct answer.
  for (int i = 0; i < kInventorySlotCount; ++i) full.push_back({i, instanceItem(rifle_, 0)});
  Inventory* a = make({{5, counted(9, 1)}}, 32);
  Inventory* b = make(full, 5);
  // The test depends on the two records being adjacent, which holds because the pool is empty and
  // hands them out in order.
  ASSERT_EQ(b, a + 1);
  const Addr cell = addrOf(scriptStore) + 1024;
  setCellF32(cell, kCellUntouched);
  EXPECT_EQ(inventoryCurrent(addrOf(a), cell), 0.0f);
  EXPECT_EQ(cellF32(cell), kCellUntouched);
  EXPECT_EQ(inventoryValueAt(addrOf(a), 33), 0.0f);
  EXPECT_EQ(inventoryKindAt(addrOf(a), 34), 0.0f);
  EXPECT_EQ(inventoryInstanceAt(addrOf(a), 34), -1.0f);
  EXPECT_TRUE(inventoryNext(addrOf(a)));
  // From 32 the search begins at slot 0 and stops at 5, the one filled slot.
  EXPECT_EQ(a->current, 5.0f);
  a->current = 33.0f;
  EXPECT_TRUE(inventoryCycleTo(addrOf(a), kRifleClass));
  // The first record has no rifle, though its neighbour is full of them. The search therefore
  // finds nothing, and the out-of-range value is left as it was rather than brought into range.
  EXPECT_EQ(a->current, 33.0f);
  EXPECT_EQ(b->current, 5.0f);
  EXPECT_EQ(b->inUse, 1);
}
