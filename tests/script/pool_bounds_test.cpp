/*
 * Calls the pool and array natives from script text with indexes outside their tables and with
 * null references, and checks that they answer 0 and change no watched byte. A row of kCases
 * becomes one debug print, which run() executes with eight parameters, returning the printed text.
 * Before the call the first timed list is rebuilt and a byte copy of the tables is taken, to be
 * compared afterwards. A second test uses the last valid indexes, so that a limit set one too low
 * shows as well.
 */
#include "pools_fixture.h"

using namespace poolstest;

namespace {

using PoolBounds = Pools;

// Every table the natives below could reach past, as bytes: a refused call leaves them all as they were.
std::vector<uint8_t> watched(const uint8_t* block, size_t blockBytes) {
  std::vector<uint8_t> bytes;
  // Blocks are appended in a fixed order, so two copies made with the same block size can be
  // compared byte by byte. If a native under test gains another table to write to, that table must
  // be added here, or a stray write to it goes unseen.
  auto add = [&bytes](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  add(block, blockBytes);
  add(timedLists, sizeof(TimedList) * kTimedListCount);
  add(poolRecords, sizeof(PoolRecord) * kPoolRecordCount);
  add(genericData, sizeof(GenericDataRecord) * kGenericDataCount);
  add(scriptDataRecords, sizeof(ScriptDataRecord) * kScriptDataCount);
  add(notifyTable, sizeof(NotifyTable));
  return bytes;
}

// Each call is printed with debugPrintInt ("i", a value) or debugPrintIntCell ("r", a reference, as its
// address). Its parameters: 1 a timed list, 2 a record, 3 and 4 the ids and used arrays of instance slots (also
// a plain array), 5 a key table, 6 an object, 7 the script data records, 8 a null reference.
struct Case {
  // The first letter picks the print function and the call is read from the third character on, so
  // exactly one blank must follow the letter.
  const char* call;
  // -1 and 21 lie just outside what a list of 20 entries can hold; such a count must be refused
  // before it serves as an index.
  int listCount;     // count of the list handed as the first parameter
  // A row with a bad index or count expects a debug line that names the native and the number,
  // then 0. A row with a null expects 0 alone, so nulls are refused without a debug line.
  const char* want;  // what the call printed, its debug line first
};

// The debug line gives the index as used on the table, not as passed. Instance slots and
// elementRef16 count from 1: slot 0 is reported as -1 and slot 9 as 8, so slots 1 to 8 are valid.
// elementRef24 and the key tables count from 0, and 16 is the first key record past the end.
const Case kCases[] = {
    // Indexes and counts outside their tables.
    {"i setScriptData(40, makeVector(1, 2, 3), makeVector(4, 5, 6), 1, 2, 3, 4, 5, 6)", 0,
     "setScriptData: index 40 is outside its table\n0\n"},
    {"i setScriptData(-1, makeVector(1, 2, 3), makeVector(4, 5, 6), 1, 2, 3, 4, 5, 6)", 0,
     "setScriptData: index -1 is outside its table\n0\n"},
    {"r scriptDataField(getParamRef(7), 40, 0)", 0, "scriptDataField: index 40 is outside its table\n0\n"},
    {"r scriptDataField(getParamRef(7), -1, 4)", 0, "scriptDataField: index -1 is outside its table\n0\n"},
    {"r timedListIdRef(getParamRef(1), 20)", 2, "timedListIdRef: index 20 is outside its table\n0\n"},
    {"r timedListIdRef(getParamRef(1), -1)", 2, "timedListIdRef: index -1 is outside its table\n0\n"},
    {"r timedListVectorRef(getParamRef(1), 20)", 2, "timedListVectorRef: index 20 is outside its table\n0\n"},
    {"r timedListVectorRef(getParamRef(1), -1)", 2, "timedListVectorRef: index -1 is outside its table\n0\n"},
    {"i addTimedListEntry(getParamRef(1), 7, makeVector(1, 2, 3))", -1,
     "addTimedListEntry: count -1 is outside its list\n0\n"},
    {"i addTimedListEntry(getParamRef(1), 7, makeVector(1, 2, 3))", 21,
     "addTimedListEntry: count 21 is outside its list\n0\n"},
    {"i popTimedList(getParamRef(1))", -1, "popTimedList: count -1 is outside its list\n0\n"},
    {"i popTimedList(getParamRef(1))", 21, "popTimedList: count 21 is outside its list\n0\n"},
    {"i tickTimedList(getParamRef(2), getParamRef(1))", 21, "tickTimedList: count 21 is outside its list\n0\n"},
    {"i claimInstanceSlot(0, getParamRef(3), getParamRef(4), 5)", 0,
     "claimInstanceSlot: index -1 is outside its table\n0\n"},
    {"i claimInstanceSlot(9, getParamRef(3), getParamRef(4), 5)", 0,
     "claimInstanceSlot: index 8 is outside its table\n0\n"},
    {"i signalInstanceSlot(0, getParamRef(3), getParamRef(4), makeVector(1, 2, 3), 0, 0)", 0,
     "signalInstanceSlot: index -1 is outside its table\n0\n"},
    {"i signalInstanceSlot(9, getParamRef(3), getParamRef(4), makeVector(1, 2, 3), 0, 0)", 0,
     "signalInstanceSlot: index 8 is outside its table\n0\n"},
    {"i setElement20(getParamRef(5), 16, 1, 2, 3, 4)", 0, "setElement20: index 16 is outside its table\n0\n"},
    {"i setElement20(getParamRef(5), -1, 1, 2, 3, 4)", 0, "setElement20: index -1 is outside its table\n0\n"},
    {"i setTableKey(getParamRef(5), 16, 42)", 0, "setTableKey: index 16 is outside its table\n0\n"},
    {"i setTableKey(getParamRef(5), -1, 42)", 0, "setTableKey: index -1 is outside its table\n0\n"},
    {"r elementRef16(getParamRef(3), 0)", 0, "elementRef16: index -1 is outside its array\n0\n"},
    {"r elementRef24(getParamRef(3), -1)", 0, "elementRef24: index -1 is outside its array\n0\n"},
    {"i setElement16(getParamRef(3), -1, makeVector(1, 2, 3), 4)", 0,
     "setElement16: index -1 is outside its array\n0\n"},
    {"i getFloatElement(getParamRef(3), -1)", 0, "getFloatElement: index -1 is outside its array\n0\n"},
    {"i setFloatElementAt(getParamRef(3), -1, 9)", 0, "setFloatElementAt: index -1 is outside its array\n0\n"},

    // A null record or array does nothing and answers FALSE, 0 or null.
    {"i clearTimedList(getParamRef(8))", 0, "0\n"},
    {"i addTimedListEntry(getParamRef(8), 7, makeVector(1, 2, 3))", 0, "0\n"},
    {"i addTimedListEntry(getParamRef(1), 7, getParamRef(8))", 2, "0\n"},
    {"i popTimedList(getParamRef(8))", 0, "0\n"},
    {"i timedListCount(getParamRef(8))", 0, "0\n"},
    {"r timedListIdRef(getParamRef(8), 0)", 0, "0\n"},
    {"r timedListVectorRef(getParamRef(8), 0)", 0, "0\n"},
    {"i tickTimedList(getParamRef(8), getParamRef(1))", 2, "0\n"},
    {"i tickTimedList(getParamRef(2), getParamRef(8))", 0, "0\n"},
    {"r newGenericVector(getParamRef(8), 1)", 0, "0\n"},
    {"r newGenericVectorInt(getParamRef(8), 1)", 0, "0\n"},
    {"i setScriptData(0, getParamRef(8), makeVector(4, 5, 6), 1, 2, 3, 4, 5, 6)", 0, "0\n"},
    {"r scriptDataField(getParamRef(8), 0, 1)", 0, "0\n"},
    {"r colouredPointComponent(getParamRef(8), 1)", 0, "0\n"},
    {"r setRecordPosition(getParamRef(8), makeVector(1, 2, 3), 4)", 0, "0\n"},
    {"r setRecordPosition(getParamRef(2), getParamRef(8), 4)", 0, "0\n"},
    {"i recordSeventh(getParamRef(8))", 0, "0\n"},
    {"i withinFlatDistance(getParamRef(8), getParamRef(6), 1000)", 0, "0\n"},
    {"i withinFlatDistance(getParamRef(6), getParamRef(8), 1000)", 0, "0\n"},
    {"r elementRef16(getParamRef(8), 2)", 0, "0\n"},
    {"r elementRef24(getParamRef(8), 1)", 0, "0\n"},
    {"i setElement16(getParamRef(8), 0, makeVector(1, 2, 3), 4)", 0, "0\n"},
    {"i setElement16(getParamRef(3), 0, getParamRef(8), 4)", 0, "0\n"},
    {"i getFloatElement(getParamRef(8), 0)", 0, "0\n"},
    {"i setFloatElementAt(getParamRef(8), 0, 9)", 0, "0\n"},
    {"i blendToward(10, getParamRef(8), 0.5)", 0, "0\n"},
    {"i setElement20(getParamRef(8), 0, 1, 2, 3, 4)", 0, "0\n"},
    {"i setTableKey(getParamRef(8), 0, 42)", 0, "0\n"},
    {"i keyTableHas(getParamRef(8), 0)", 0, "0\n"},
    {"r keyTableRef(getParamRef(8), 0)", 0, "0\n"},
    {"i keyTableValue(getParamRef(8), 0)", 0, "0\n"},
    {"r linkRecord(getParamRef(8), getParamRef(2), 1)", 0, "0\n"},
    {"r linkRecord(getParamRef(2), getParamRef(8), 1)", 0, "0\n"},
    {"r setLinkField(getParamRef(8), 1)", 0, "0\n"},
    {"i claimInstanceSlot(2, getParamRef(8), getParamRef(4), 5)", 0, "0\n"},
    {"i claimInstanceSlot(1, getParamRef(3), getParamRef(8), 5)", 0, "0\n"},
    {"i signalInstanceSlot(1, getParamRef(3), getParamRef(8), makeVector(1, 2, 3), 0, 0)", 0, "0\n"},
    {"i signalInstanceSlot(1, getParamRef(3), getParamRef(4), getParamRef(8), 0, 0)", 0, "0\n"},
    {"i killInstanceSlot(0, getParamRef(8), getParamRef(4))", 0, "0\n"},
    {"i killInstanceSlot(0, getParamRef(3), getParamRef(8))", 0, "0\n"},
};

TEST_F(PoolBounds, OutsideItsTableOrNullNothingIsTouched) {
  // The arrays lie inside the block with room before them, so a write at index -1 lands where it shows.
  const Addr ids = at(256), used = at(288), keys = at(512);
  // Slot 0 of the instance slots reads as used through the cells before the arrays, so a call that looked
  // there would send and answer TRUE; slot 1 is used, so a signal through it would run.
  storeF32(block_ + 252, 1.0f);
  storeF32(block_ + 284, 1.0f);
  storeF32(block_ + 288, 1.0f);
  for (int i = 0; i < 16; ++i) storeF32(block_ + 512 + 20 * i, 0.0f);  // key 0 is found in every record
  storeF32(block_ + 8 * 4, 1.0f);                                       // the tick's elapsed time
  // Nonzero entries make it show if a refused call clears them.
  notifyTable->entries[0] = {12.0f, 34.0f};
  genericData[kGenericDataCount - 1].inUse = 1.0f;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call);
    // The list is rebuilt for each row because the count differs and no row may depend on the one
    // before. Its references are filled in so that a 0 answer can't come from an empty entry.
    timedLists[0] = TimedList{};
    timedLists[0].inUse = 1;
    timedLists[0].count = c.listCount;
    for (int i = 0; i < kTimedListEntries; ++i) timedLists[0].refs[i] = at(600 + 4 * i);
    // Taken after the list is set up and before the call, so that the setup itself doesn't count
    // as a change.
    const std::vector<uint8_t> before = watched(block_, 1024);
    // The row "i popTimedList(getParamRef(8))" becomes debugPrintInt("",
    // popTimedList(getParamRef(8))). With r the result is printed as an address, and null as 0.
    const bool value = c.call[0] == 'i';
    const std::string body = std::string("  ") + (value ? "debugPrintInt" : "debugPrintIntCell") + "(\"\", " +
                             (c.call + 2) + ")\n";
    // The values stand in the order of the numbers that kCases passes to getParamRef, with the
    // null last as number 8.
    EXPECT_EQ(run("", body,
                  {addrOf(&timedLists[0]), at(0), ids, used, keys, at(64), addrOf(scriptDataRecords), 0}),
              c.want);
    EXPECT_TRUE(watched(block_, 1024) == before);
    // The byte copy covers the count too; this check names it when it is what changed.
    EXPECT_EQ(timedLists[0].count, c.listCount);
  }
}

// The last index of each table still works.
TEST_F(PoolBounds, TheLastIndexOfEachTableIsInside) {
  // The places are those of the test above. Slot 8 is index 7, so its id and its used mark lie 28
  // bytes into their arrays, and key record 15 starts at 512 + 15 * 20 = 812.
  const Addr ids = at(256), used = at(288), keys = at(512);
  timedLists[0].inUse = 1;
  // One short of full: the first addTimedListEntry takes the last place and answers 1, the second
  // finds the list full and answers 0 without a debug line. The count must then stay at
  // kTimedListEntries.
  timedLists[0].count = kTimedListEntries - 1;
  // timedListIdRef answers with the reference stored in the entry, so index 19 must print this
  // address.
  timedLists[0].refs[19] = at(900);
  const std::string out = run("",
                              "  debugPrintInt(\"\", setScriptData(39, makeVector(1, 2, 3), makeVector(4, 5, 6),"
                              " 1, 2, 3, 4, 5, 6))\n"
                              "  debugPrintIntCell(\"\", scriptDataField(getParamRef(7), 39, 0))\n"
                              "  debugPrintIntCell(\"\", timedListIdRef(getParamRef(1), 19))\n"
                              "  debugPrintInt(\"\", claimInstanceSlot(8, getParamRef(3), getParamRef(4), 5))\n"
                              "  debugPrintInt(\"\", setTableKey(getParamRef(5), 15, 42))\n"
                              "  debugPrintInt(\"\", addTimedListEntry(getParamRef(1), 7, makeVector(1, 2, 3)))\n"
                              "  debugPrintInt(\"\", addTimedListEntry(getParamRef(1), 7, makeVector(1, 2, 3)))\n",
                              {addrOf(&timedLists[0]), at(0), ids, used, keys, at(64), addrOf(scriptDataRecords), 0});
  // Field 0 of a script data record lies at the record's own address, which is why the second line
  // shows that.
  EXPECT_EQ(out, "1\n" + ref(addrOf(&scriptDataRecords[39])) + "\n" + ref(at(900)) + "\n1\n1\n1\n0\n");
  // The first vector goes into position, and 3 is its last component.
  EXPECT_EQ(scriptDataRecords[39].position[2], 3.0f);
  EXPECT_EQ(loadF32(block_ + 256 + 28), 5.0f);
  EXPECT_EQ(loadF32(block_ + 288 + 28), 1.0f);
  EXPECT_EQ(loadF32(block_ + 512 + 15 * 20), 42.0f);
  EXPECT_EQ(timedLists[0].count, kTimedListEntries);
}

}  // namespace
