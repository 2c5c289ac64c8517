/*
 * Exercises the script pool natives from both sides: C++ prepares pool records or plain storage,
 * run() passes their addresses to a small script as call arguments, and the script's printed
 * results are compared as text. The pools are global, so what a test writes before run() is there
 * for the script, and what the natives leave behind is read back from C++ afterwards. Addresses
 * print as signed integers, hence ref() in the expected text, and a null prints as 0. The fixture
 * resets the pools before each test; a test that needs another empty start calls resetScriptPools
 * or clearNativeTypePools itself. The mission reset and index tests call the C++ functions
 * directly, without a script.
 */
#include "pools_fixture.h"

using namespace poolstest;

namespace {

// Eleven allocations against ten lists: the first ten come back in index order and the eleventh is
// null. Clearing list 3 then makes it the one free list, so the twelfth allocation must return
// exactly that address.
TEST_F(Pools, TimedListsAllocateUpToTenAndReuseACleared) {
  std::string body;
  for (int i = 0; i < 11; ++i) body += "  debugPrintIntCell(\"\", allocTimedList())\n";
  body += "  clearTimedList(getParamRef(1))\n  debugPrintIntCell(\"\", allocTimedList())\n";
  timedLists[3].count = 0;
  std::string want;
  for (int i = 0; i < 10; ++i) want += ref(addrOf(&timedLists[i])) + "\n";
  // The 0 is the eleventh allocation; the address after it is the reused list 3.
  want += "0\n" + ref(addrOf(&timedLists[3])) + "\n";
  EXPECT_EQ(run("", body, {addrOf(&timedLists[3])}), want);
  // List 3 is in use again as well, since the last allocation claimed it after the clear.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(timedLists[i].inUse, 1) << i;
}

TEST_F(Pools, TimedListEntriesAddPopAndRefuseTheTwentyFirst) {
  // Each item global holds 100 + i, so a stored reference can be recognised later by the value it
  // leads to.
  std::string globals, body;
  for (int i = 0; i <= 20; ++i) globals += "global item" + std::to_string(i) + " = " + std::to_string(100 + i) + "\n";
  // Entry i gets a reference to item i and the vector (i, 10i + 5, -i). Three different components
  // per entry show up a wrong index as well as a swapped axis.
  for (int i = 0; i <= 20; ++i)
    body += "  debugPrintInt(\"\", addTimedListEntry(getParamRef(1), item" + std::to_string(i) + ", makeVector(" +
            std::to_string(i) + ", " + std::to_string(10 * i + 5) + ", " + std::to_string(-i) + ")))\n";
  // Index 7.9 is truncated to 7, whose y is 10 * 7 + 5 = 75. After the pop the old entry 1 sits at
  // index 0, so item1 and y 15 are expected there. Popping the empty second list still returns 1.
  body +=
      "  debugPrintInt(\"n\", timedListCount(getParamRef(1)))\n"
      "  debugPrintInt(\"r\", sameReference(timedListIdRef(getParamRef(1), 7.9), item7))\n"
      "  debugPrintInt(\"y\", refY(timedListVectorRef(getParamRef(1), 7)))\n"
      "  debugPrintInt(\"p\", popTimedList(getParamRef(1)))\n"
      "  debugPrintInt(\"n\", timedListCount(getParamRef(1)))\n"
      "  debugPrintInt(\"r\", sameReference(timedListIdRef(getParamRef(1), 0), item1))\n"
      "  debugPrintInt(\"y\", refY(timedListVectorRef(getParamRef(1), 0)))\n"
      "  debugPrintInt(\"e\", popTimedList(getParamRef(2)))\n";
  // Both lists are marked as taken by hand, because the script receives their addresses and does
  // not allocate them.
  timedLists[0].inUse = 1;
  timedLists[1].inUse = 1;
  std::string want;
  for (int i = 0; i < 20; ++i) want += "1\n";
  // The leading 0 is the refused twenty-first add; the count printed next is therefore 20, not 21.
  want += "0\nn20\nr1\ny75\np1\nn19\nr1\ny15\ne1\n";
  EXPECT_EQ(run(globals, body, {addrOf(&timedLists[0]), addrOf(&timedLists[1])}), want);
  // The refused entry left the list as it was: every entry moved up by one, item20 nowhere.
  const TimedList& list = timedLists[0];
  // The loop below reads 19 entries, so a wrong count ends the test here.
  ASSERT_EQ(list.count, 19);
  // refs holds addresses of script globals, which can still be read because run() leaves the
  // program loaded. Index 0 now leads to item1 (101) with vector (1, 15, -1), and index 18 to
  // item19 (119). References and vectors must have moved together.
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(cellF32(list.refs[i]), 101.0f + i) << i;
    EXPECT_EQ(list.vectors[i][0], i + 1.0f) << i;
    EXPECT_EQ(list.vectors[i][1], 10.0f * (i + 1) + 5) << i;
    EXPECT_EQ(list.vectors[i][2], -(i + 1.0f)) << i;
  }
  // Popping an empty list must leave the count at 0 and not take it to -1.
  EXPECT_EQ(timedLists[1].count, 0);
}

// The first entry's y counts down by cell 8 of the record operand; it goes once it is below 0.
TEST_F(Pools, TickCountsTheFirstEntryDown) {
  // Both entries start with y 5 and 9. With 6 elapsed the first goes to -1 and is dropped, and the
  // second moves up with its 9 untouched, so one tick charges a single entry. A negative elapsed
  // value adds time: 5 + 1 = 6. wantFirstY is not looked at when wantCount is 0.
  struct Case {
    int entries;
    float elapsed;
    int wantCount;
    float wantFirstY;
  } cases[] = {
      {2, 5.0f, 2, 0.0f},   // exactly 0 stays
      {2, 6.0f, 1, 9.0f},   // removed: the second entry is first now
      {2, -1.0f, 2, 6.0f},
      {1, 5.5f, 0, 0.0f},
      {0, 1.0f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    // The cases share list 0, so the pools are emptied before each one to keep entries of the last
    // case out.
    resetScriptPools();
    TimedList& list = timedLists[0];
    list.inUse = 1;
    list.count = c.entries;
    // The two numbers are markers that tell which entry is in front after the tick.
    list.refs[0] = 111;
    list.refs[1] = 222;
    list.vectors[0][1] = 5.0f;
    list.vectors[1][1] = 9.0f;
    // Cell 8 starts 32 bytes into the record, as cells are 4 bytes wide.
    storeF32(block_ + 8 * 4, c.elapsed);
    // The script passes the record first and the list second, the reverse of the argument order
    // given to run(). The native returns 1 in every case, also for the empty list, so the outcome
    // has to be read from the list itself.
    EXPECT_EQ(run("", "  debugPrintInt(\"\", tickTimedList(getParamRef(2), getParamRef(1)))\n",
                  {addrOf(&list), addrOf(block_)}),
              "1\n");
    EXPECT_EQ(list.count, c.wantCount) << c.elapsed;
    if (c.wantCount) {
      EXPECT_EQ(list.vectors[0][1], c.wantFirstY) << c.elapsed;
      // An unchanged count means nothing was removed and 111 is still in front; otherwise 222 has
      // taken its place.
      EXPECT_EQ(list.refs[0], c.wantCount == c.entries ? 111u : 222u) << c.elapsed;
    }
  }
}

// Leaves two records free, 98 and 99, so that claims a and b fill the pool and c and d fail.
// Freeing record 40 then gives claim e one place to go.
TEST_F(Pools, GenericDataClaimsFreesAndFullPool) {
  for (int i = 0; i < kGenericDataCount - 2; ++i) genericData[i].inUse = 1.0f;
  // A leftover value in a taken record, to show that freeing and claiming it again does not carry
  // the old extra over.
  genericData[40].extra = 1234;
  const std::string out = run("global marker = 77.5\n",
                              "  debugPrintIntCell(\"a\", newGenericData(1, 2, 3))\n"
                              "  debugPrintIntCell(\"b\", newGenericVectorInt(makeVector(4, 5, 6), marker))\n"
                              "  debugPrintIntCell(\"c\", newGenericVector(makeVector(7, 8, 9), marker))\n"
                              "  debugPrintIntCell(\"d\", newGenericData(1, 1, 1))\n"
                              "  freeGenericData(newGenericData(0, 0, 0))\n"  // a failed claim frees nothing
                              "  freeGenericData(getParamRef(1))\n"
                              "  debugPrintIntCell(\"e\", newGenericVector(makeVector(7, 8, 9), marker))\n",
                              {addrOf(&genericData[40])});
  // The request line is printed by newGenericData and not by the two vector natives. It therefore
  // appears before a, before d and once more before e, where it comes from the failed claim nested
  // in freeGenericData. Claim a returns the address of the record's vector, while b and e return
  // the record itself.
  EXPECT_EQ(out, "generic data requested\na" + ref(addrOf(genericData[98].vector)) +
                     "\nb" + ref(addrOf(&genericData[99])) +
                     "\nc0\ngeneric data requested\nd0\ngeneric data requested\ne" +
                     ref(addrOf(&genericData[40])) + "\n");
  const GenericDataRecord& a = genericData[98];
  EXPECT_EQ(a.inUse, 1.0f);
  EXPECT_EQ(a.vector[0], 1.0f);
  EXPECT_EQ(a.vector[1], 2.0f);
  EXPECT_EQ(a.vector[2], 3.0f);
  const GenericDataRecord& b = genericData[99];
  EXPECT_EQ(b.vector[2], 6.0f);
  // Checked first because the next line follows extra as an address.
  ASSERT_NE(b.extra, 0u);
  EXPECT_EQ(cellF32(b.extra), 77.5f);  // the address of operand 1
  const GenericDataRecord& e = genericData[40];
  EXPECT_EQ(e.inUse, 1.0f);
  EXPECT_EQ(e.vector[0], 7.0f);
  // newGenericVector was given marker too but leaves extra at 0, unlike newGenericVectorInt, which
  // stores the operand's address there. The 1234 set before the run is gone as well.
  EXPECT_EQ(e.extra, 0u);
}

TEST_F(Pools, GenericDataInAnObjectsDataSlot) {
  // One allocation holds the object and its dynamic record, so a single Safe_free releases both.
  // The natives reach the data slot through the object's dynamic address, which has to be set by
  // hand.
  struct Body {
    ObjectRecord object;
    DynamicRecord dynamic;
  };
  Body* obj = static_cast<Body*>(Safe_alloc(sizeof(Body)));
  obj->object.dynamic = addrOf(&obj->dynamic);
  // Record 0 is taken, so the attach must claim record 1.
  genericData[0].inUse = 1.0f;
  // The printed 0 is the result of a successful attach; success shows in the slot and in the
  // record's inUse flag.
  EXPECT_EQ(run("", "  debugPrintInt(\"\", attachGenericData(getParamRef(1)))\n", {addrOf(obj)}), "0\n");
  EXPECT_EQ(obj->dynamic.data, addrOf(&genericData[1]));
  EXPECT_EQ(genericData[1].inUse, 1.0f);

  // The second detach finds the slot already empty and must do no harm; it returns 0 like the
  // first. The record claimed in the earlier run is still attached, since loading a program again
  // leaves the pools alone.
  EXPECT_EQ(run("",
                "  debugPrintInt(\"\", detachGenericData(getParamRef(1)))\n"
                "  debugPrintInt(\"\", detachGenericData(getParamRef(1)))\n",
                {addrOf(obj)}),
            "0\n0\n");
  EXPECT_EQ(obj->dynamic.data, 0u);
  EXPECT_EQ(genericData[1].inUse, 0.0f);

  // With the pool full the slot keeps what it held.
  for (int i = 0; i < kGenericDataCount; ++i) genericData[i].inUse = 1.0f;
  // A non-zero address in the slot makes a failed attach visible if it were to write null there.
  obj->dynamic.data = addrOf(block_);
  run("", "  attachGenericData(getParamRef(1))\n", {addrOf(obj)});
  EXPECT_EQ(obj->dynamic.data, addrOf(block_));
  Safe_free(obj);
}

// Fills record 2 with a different value per operand and record 3 with edge values for the two byte
// fields, then asks for the address of each field by selector. The record index 2.9 is truncated
// to 2.
TEST_F(Pools, ScriptDataRecordsFillAndFields) {
  const std::string out = run(
      "global marker = 77.5\n",
      "  setScriptData(2, makeVector(1, 2, 3), makeColouredPoint(10, 11, 12, 13, 14, 15), 300, getParam(2), marker,"
      " 200, getParam(3), -1)\n"
      "  setScriptData(3, makeVector(0, 0, 0), makeColouredPoint(0, 0, 0, 0, 0, 0), -129.5, 0, marker, 127, 0, 0)\n"
      "  debugPrintIntCell(\"\", scriptDataField(getParamRef(1), 2, 0))\n"
      "  debugPrintIntCell(\"\", scriptDataField(getParamRef(1), 2, 1))\n"
      "  debugPrintIntCell(\"\", scriptDataField(getParamRef(1), 2.9, 2))\n"
      "  debugPrintIntCell(\"\", scriptDataField(getParamRef(1), 2, 3))\n"
      "  debugPrintInt(\"\", sameReference(scriptDataField(getParamRef(1), 2, 4), marker))\n"
      "  debugPrintIntCell(\"\", scriptDataField(getParamRef(1), 2, 5))\n"
      "  debugPrintIntCell(\"\", scriptDataField(getParamRef(1), 2, 6))\n"
      "  debugPrintIntCell(\"\", scriptDataField(getParamRef(1), 2, 7))\n"
      "  debugPrintIntCell(\"\", scriptDataField(getParamRef(1), 2, 8))\n"
      "  debugPrintIntCell(\"\", scriptDataField(getParamRef(1), 2, -1))\n",
      {addrOf(scriptDataRecords), 0xDEADBEEFu, 0x12345678u});
  const Addr rec = addrOf(&scriptDataRecords[2]);
  // Selectors do not follow memory order: 2 gives offset 48 but 3 gives 40. Selector 4 yields the
  // stored reference itself, so it is compared with marker. Selectors 8 and -1 are out of range
  // and give null.
  EXPECT_EQ(out, ref(rec) + "\n" + ref(rec + 12) + "\n" + ref(rec + 48) + "\n" + ref(rec + 40) + "\n1\n" +
                     ref(rec + 52) + "\n" + ref(rec + 56) + "\n" + ref(rec + 60) + "\n0\n0\n");
  const ScriptDataRecord& r = scriptDataRecords[2];
  EXPECT_EQ(r.position[0], 1.0f);
  EXPECT_EQ(r.position[2], 3.0f);
  // makeColouredPoint takes z as its last operand, 15 here, while the record keeps it third, ahead
  // of the colours.
  const float block[7] = {10, 11, 15, 12, 13, 14, 0};  // a coloured point: x, y, z, r, g, b, 0
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r.block[i], bitsOf(block[i])) << i;
  // The byte fields wrap into the signed byte range and are stored as floats: 300 - 256 = 44.
  EXPECT_EQ(r.byteBC, 44.0f);
  // A raw word from getParam must arrive with its bits unchanged, without a numeric conversion.
  EXPECT_EQ(r.wordA, 0xDEADBEEFu);
  EXPECT_EQ(cellF32(r.refB), 77.5f);
  // 200 does not fit a signed byte, so it becomes 200 - 256 = -56.
  EXPECT_EQ(r.byteBD, -56.0f);
  EXPECT_EQ(r.wordE, 0x12345678u);
  // The literal -1 is stored as the bit pattern of a float, not as the integer -1.
  EXPECT_EQ(r.wordF, bitsOf(-1.0f));
  // -129.5 is truncated to -129 and wraps to -129 + 256 = 127; the other field shows that 127
  // itself passes unchanged.
  EXPECT_EQ(scriptDataRecords[3].byteBC, 127.0f);
  EXPECT_EQ(scriptDataRecords[3].byteBD, 127.0f);
}

TEST_F(Pools, ColouredPoints) {
  // Selectors follow the operand order x, y, r, g, b, z, not the order in the record. The selector
  // is built with add so that it is a computed value and not a literal.
  std::string body;
  // The selector is a pushed value: it must land below the point, not on its x.
  for (int sel = 0; sel < 7; ++sel)
    body += "  debugPrintInt(\"\", colouredPointComponent(makeColouredPoint(7, 2, 300, -1, 256.7, 3), add(0, " +
            std::to_string(sel) + ")))\n";
  // Selectors 7 and -1 lie outside the point and give null. recordSeventh reads cell 6 of whatever
  // record it gets, which is 0 in a coloured point and 2.5 in the storage prepared below.
  body +=
      "  debugPrintIntCell(\"\", colouredPointComponent(makeColouredPoint(7, 2, 3, 4, 5, 6), 7))\n"
      "  debugPrintIntCell(\"\", colouredPointComponent(makeColouredPoint(7, 2, 3, 4, 5, 6), -1))\n"
      "  debugPrintFloat(\"\", recordSeventh(makeColouredPoint(7, 2, 3, 4, 5, 6)))\n"
      "  debugPrintFloat(\"\", recordSeventh(getParamRef(1)))\n";
  storeF32(block_ + 6 * 4, 2.5f);
  // Colours come back as unsigned bytes, unlike the byte fields of the script data records: 300
  // gives 44, -1 gives 255, and 256.7 is cut to 256 and gives 0.
  EXPECT_EQ(run("", body, {addrOf(block_)}), "7\n2\n44\n255\n0\n3\n0\n0\n0\n0.000000\n2.500000\n");
}

// x and z differ by 3 and 4, so the flat distance is exactly 5 and the limit counts as within.
// Swapping the objects must not matter, and 4.999 is just too short.
TEST_F(Pools, FlatDistanceIgnoresHeight) {
  // Object 0 is not filled in, so the test relies on Safe_alloc returning zeroed storage that puts
  // it at the origin.
  ObjectRecord* objs = static_cast<ObjectRecord*>(Safe_alloc(2 * sizeof(ObjectRecord)));
  objs[1].x = 3;
  objs[1].y = 1000;
  objs[1].z = 4;
  EXPECT_EQ(run("",
                "  debugPrintInt(\"\", withinFlatDistance(getParamRef(1), getParamRef(2), 5))\n"
                "  debugPrintInt(\"\", withinFlatDistance(getParamRef(2), getParamRef(1), 5))\n"
                "  debugPrintInt(\"\", withinFlatDistance(getParamRef(1), getParamRef(2), 4.999))\n",
                {addrOf(&objs[0]), addrOf(&objs[1])}),
            "1\n1\n0\n");
  Safe_free(objs);
}

// Fourteen peers are created so that instances 12 and 14 exist to receive the message. The handler
// looks up its own value, which works only while its entry still has its id, so the flush must
// free an entry after sending it. An unknown id such as 99 gives 0.
TEST_F(Pools, NotifyTableFlushesInOrder) {
  const std::string out = run("",
                              "  debugPrintInt(\"\", notifyAdd(12, 5))\n"
                              "  debugPrintInt(\"\", notifyAdd(14, 7))\n"
                              "  debugPrintFloat(\"\", notifyValueOf(14))\n"
                              "  debugPrintFloat(\"\", notifyValueOf(99))\n"
                              "  notifyAll()\n",
                              {}, 14,
                              "  debugPrintInt(\"notified \", getSelf())\n"
                              "  debugPrintInt(\" value \", notifyValueOf(getSelf()))\n");
  EXPECT_EQ(out, "1\n1\n7.000000\n0.000000\nnotified 12\n value 5\nnotified 14\n value 7\n");
  // A flushed entry is freed by setting its id to 0.
  EXPECT_EQ(notifyTable->count, 0.0f);
  EXPECT_EQ(notifyTable->entries[0].id, 0.0f);
  EXPECT_EQ(notifyTable->entries[0].value, 5.0f);  // the value is left

  resetScriptPools();
  // Ids start at 1 because 0 marks a free entry. That leaves the last entry, index 29, for id 40,
  // and id 41 is refused with 0.
  for (int i = 0; i < kNotifyEntryCount - 1; ++i) notifyTable->entries[i] = {i + 1.0f, 0.0f};
  notifyTable->count = kNotifyEntryCount - 1;
  EXPECT_EQ(run("", "  debugPrintInt(\"\", notifyAdd(40, 1))\n  debugPrintInt(\"\", notifyAdd(41, 1))\n"), "1\n0\n");
  EXPECT_EQ(notifyTable->count, 30.0f);
  EXPECT_EQ(notifyTable->entries[29].id, 40.0f);
}

// An entry added by a handler during the flush waits for the next flush; no freed entry is sent again.
TEST_F(Pools, NotifyEntryAddedDuringFlushWaitsForTheNext) {
  // The handler adds an entry when it runs in instance 12 and jumps to the end elsewhere, so the
  // second flush has just instance 20 to notify and adds nothing more. Twenty peers are needed for
  // that instance to exist.
  const std::string out = run("",
                              "  notifyAdd(12, 1)\n"
                              "  notifyAdd(14, 1)\n"
                              "  notifyAll()\n"
                              "  debugPrintString(\"second\")\n"
                              "  notifyAll()\n",
                              {}, 20,
                              "  debugPrintInt(\"notified \", getSelf())\n"
                              "  equalInt(getSelf(), 12) ? next : end\n"
                              "  notifyAdd(20, 3)\n");
  EXPECT_EQ(out, "notified 12\nnotified 14\nsecond\nnotified 20\n");
  EXPECT_EQ(notifyTable->count, 0.0f);
}

TEST_F(Pools, InstanceSlotsClaimSignalAndKill) {
  // Consecutive globals serve as arrays: the natives get references to ids0 and used0 and step on
  // from there. used3 starts at 2, a slot that is neither free nor live.
  std::string globals;
  for (int i = 0; i < 8; ++i) globals += "global ids" + std::to_string(i) + "\n";
  for (int i = 0; i < 8; ++i) globals += "global used" + std::to_string(i) + (i == 3 ? " = 2\n" : "\n");
  globals += "global marker = 77.5\n";
  // Slot numbers count from 1, so claiming slot 3 writes ids2 and used2. The second claim finds it
  // taken, and slot 4 is refused because used3 is 2. The signal to slot 4 fails for the same
  // reason: the flag has to be 1. killInstanceSlot takes an instance id instead of a slot number,
  // so 6 matches nothing and 5 frees used2 once.
  const std::string out = run(globals,
                              "  debugPrintInt(\"c\", claimInstanceSlot(3, ids0, used0, 5))\n"
                              "  debugPrintInt(\"c\", claimInstanceSlot(3, ids0, used0, 6))\n"
                              "  debugPrintInt(\"c\", claimInstanceSlot(4, ids0, used0, 6))\n"
                              "  debugPrintInt(\"id\", ids2)\n"
                              "  debugPrintInt(\"u\", used2)\n"
                              // The handler runs over this statement's slots, so the result decides a jump.
                              "  signalInstanceSlot(3, ids0, used0, makeVector(1.5, 2.5, 3.5), getParam(1), marker)"
                              " ? sent : unsent\n"
                              "unsent: debugPrintString(\"s0\") ? after : after\n"
                              "sent: debugPrintString(\"s1\")\n"
                              "after:\n"
                              "  debugPrintInt(\"s\", signalInstanceSlot(4, ids0, used0, makeVector(0, 0, 0), 0, 0))\n"
                              "  debugPrintInt(\"k\", killInstanceSlot(6, ids0, used0))\n"
                              "  debugPrintInt(\"k\", killInstanceSlot(5, ids0, used0))\n"
                              "  debugPrintInt(\"u\", used2)\n"
                              "  debugPrintInt(\"k\", killInstanceSlot(5, ids0, used0))\n",
                              {0x1234u}, 6);
  // The lines after "to 5" are the peer's parameters: the vector's three components, the raw word
  // 0x1234 as 4660, and marker's value.
  EXPECT_EQ(out,
            "c1\nc0\nc0\nid5\nu1\nto 5\n1.500000\n2.500000\n3.500000\n4660\n77.500000\ns1\ns0\nk0\nk1\nu0\nk0\n");
  // Instance 0 and six peers make seven states, and the two checks below index into them.
  ASSERT_EQ(instanceStates_.size(), 7u);
  EXPECT_EQ(instanceStates_[5], kStateDying);
  // Instance 6 held no slot, so the failed kill for id 6 must not have touched it.
  EXPECT_NE(instanceStates_[6], kStateDying);
}

// The natives differ in where they count from: elementRef16 starts at 1, so 3 gives (3 - 1) * 16 =
// 32, while elementRef24 starts at 0, so 2 gives 48. setElement16 and the float natives start at 0
// as well, and float index 20.9 is cut to 20.
TEST_F(Pools, ElementArraysAndKeyTables) {
  const Addr table = at(256);
  // Key 43 sits 320 bytes in, directly behind sixteen records of 20 bytes, so a search that runs
  // one record too far would find it.
  storeF32(block_ + 256 + 16 * 20, 43.0f);  // a 17th record lies outside the table
  // Key 42 is stored in records 3 and 7 with different values. The lookups must stop at the first
  // match and return 6.5 and the reference at(900), not 9 and null. The missing key 43 gives null
  // and 0.
  const std::string out = run("",
                              "  setElement16(getParamRef(1), 0, makeVector(1, 2, 3), 9.7)\n"
                              "  debugPrintInt(\"\", sameReference(elementRef16(getParamRef(1), 1), getParamRef(1)))\n"
                              "  debugPrintIntCell(\"\", elementRef16(getParamRef(1), 3))\n"
                              "  debugPrintIntCell(\"\", elementRef24(getParamRef(1), 2))\n"
                              "  setFloatElementAt(getParamRef(1), 20, 6.25)\n"
                              "  debugPrintFloat(\"\", getFloatElement(getParamRef(1), 20.9))\n"
                              "  debugPrintFloat(\"\", getFloatElement(getParamRef(1), 1))\n"
                              "  setTableKey(getParamRef(3), 3, 42)\n"
                              "  setElement20(getParamRef(3), 3, getParam(2), 1, 2, 6.5)\n"
                              "  setTableKey(getParamRef(3), 7, 42)\n"
                              "  setElement20(getParamRef(3), 7, 0, 0, 0, 9)\n"
                              "  debugPrintInt(\"\", keyTableHas(getParamRef(3), 42))\n"
                              "  debugPrintInt(\"\", keyTableHas(getParamRef(3), 43))\n"
                              "  debugPrintIntCell(\"\", keyTableRef(getParamRef(3), 42))\n"
                              "  debugPrintFloat(\"\", keyTableValue(getParamRef(3), 42))\n"
                              "  debugPrintIntCell(\"\", keyTableRef(getParamRef(3), 43))\n"
                              "  debugPrintFloat(\"\", keyTableValue(getParamRef(3), 43))\n",
                              {addrOf(block_), at(900), table});
  EXPECT_EQ(out, "1\n" + ref(at(32)) + "\n" + ref(at(48)) + "\n6.250000\n2.000000\n1\n0\n" + ref(at(900)) +
                     "\n6.500000\n0\n0.000000\n");
  // Element 0 starts at the very beginning of the storage: the vector fills bytes 0 to 11 and the
  // value follows at byte 12.
  EXPECT_EQ(loadF32(block_ + 0), 1.0f);
  EXPECT_EQ(loadF32(block_ + 8), 3.0f);
  EXPECT_EQ(loadI32(block_ + 12), 9);  // the value truncated, as an integer
  EXPECT_EQ(loadF32(block_ + 256 + 3 * 20 + 8), 1.0f);
  EXPECT_EQ(loadF32(block_ + 256 + 3 * 20 + 12), 2.0f);
}

// blendToward moves b a quarter of the way from 2 to 10, 2 + 8 * 0.25 = 4, and writes it back as
// well as returning it. clearRef zeroes its second operand, yet the first must still be evaluated,
// which its print shows. The sum of b, c and d is 0 once all three are cleared.
TEST_F(Pools, CellsAndLinks) {
  const std::string out = run("global b = 2\nglobal c = 5\nglobal d = 6\nglobal marker = 77.5\n",
                              "  debugPrintFloat(\"\", blendToward(10, b, 0.25))\n"
                              "  debugPrintFloat(\"\", b)\n"
                              "  clearRef(debugPrintString(\"evaluated\"), b)\n"
                              "  zeroValue(c)\n"
                              "  zeroFloat(d)\n"
                              "  debugPrintFloat(\"\", add(b, add(c, d)))\n"
                              "  debugPrintIntCell(\"\", setRecordPosition(getParamRef(1), makeVector(1, 2, 3),"
                              " getParam(2)))\n"
                              "  debugPrintIntCell(\"\", linkRecord(getParamRef(3), getParamRef(4), marker))\n"
                              "  debugPrintIntCell(\"\", setLinkField(getParamRef(3), marker))\n",
                              {addrOf(block_), 0xCAFEF00Du, at(64), at(128)});
  // setRecordPosition, linkRecord and setLinkField each return the record given as their first
  // operand.
  EXPECT_EQ(out, "4.000000\n4.000000\nevaluated\n0.000000\n" + ref(at(0)) + "\n" + ref(at(64)) + "\n" +
                     ref(at(64)) + "\n");
  // The position starts at byte 4, behind the record's first cell, and the extra word goes to byte
  // 28 unchanged.
  EXPECT_EQ(loadF32(block_ + 4), 1.0f);
  EXPECT_EQ(loadF32(block_ + 12), 3.0f);
  EXPECT_EQ(loadU32(block_ + 28), 0xCAFEF00Du);
  // linkRecord writes to both records: marker's address goes into the second at byte 4, and the
  // second's address into the first at byte 16.
  EXPECT_EQ(cellF32(loadU32(block_ + 128 + 4)), 77.5f);
  EXPECT_EQ(loadU32(block_ + 64 + 16), at(128));
  // Byte 60 of the first record is its last cell before the second record begins at offset 128, so
  // the two do not overlap.
  EXPECT_EQ(cellF32(loadU32(block_ + 64 + 60)), 77.5f);
}

// Every pool: consecutive records of its size, claimed by any of its type numbers, then none.
TEST_F(Pools, NativeRecordPools) {
  // A row lists the type numbers that share one pool, its number of records and the record size in
  // bytes. For 45, 48 and 50 that is four records at offsets 0, 12, 24 and 36, whichever of the
  // three types asks.
  struct Row {
    std::vector<int> types;
    int count;
    int size;
  } rows[] = {
      {{18}, 101, 88},
      {{23}, 42, 268},
      {{24}, 42, 300},
      {{45, 48, 50}, 4, 12},
      {{49, 53, 54, 57, 59, 65, 66, 79}, 16, 92},
      {{56, 58}, 4, 28},
      {{67}, 38, 28},
      {{73, 80, 101, 191, 198, 239}, 38, 8},
      {{78}, 4, 92},
      {{90}, 8, 28},
      {{92}, 42, 92},
      {{157, 158, 159}, 1, 568},
      {{161, 162, 163}, 1, 580},
      {{165, 166, 167}, 1, 1056},
      {{171, 172, 173}, 1, 992},
      {{174, 175, 176, 177}, 1, 524},
      {{217}, 4, 504},
      {{222}, 4, 84},
      {{231}, 16, 32},
      {{254, 259, 266}, 42, 120},
      {{260}, 4, 12},
      {{267}, 16, 16},
      {{270}, 4, 12},
      {{274}, 42, 152},
      {{278}, 4, 80},
      {{279}, 4, 88},
  };
  std::vector<Addr> bases;
  int typed = 0;
  for (const Row& row : rows) {
    clearNativeTypePools();
    // clearNativeTypePools leaves the pool of type 270 as it is, so its four 12-byte records are
    // zeroed by hand to give that row a full pool to claim.
    std::memset(toPtr<uint8_t>(nativeTypePool(270)->base), 0, 4 * 12);
    const Addr base = claimNativeRecord(row.types[0]);
    ASSERT_NE(base, 0u) << row.types[0];
    // The first cell of a record is its in-use mark, set to 1 by the claim.
    EXPECT_EQ(cellI32(base), 1);
    // The claims rotate through the row's types to show that they draw on the same records in one
    // sequence.
    for (int i = 1; i < row.count; ++i)
      EXPECT_EQ(claimNativeRecord(row.types[i % row.types.size()]), base + static_cast<Addr>(i * row.size))
          << row.types[0] << " record " << i;
    for (int t : row.types) EXPECT_EQ(claimNativeRecord(t), 0u) << t;
    // Type 78 shares its base with type 92, so including it would fail the comparison of bases
    // below.
    if (row.types[0] != 78) bases.push_back(base);
    typed += static_cast<int>(row.types.size());
  }
  // No other type number has a pool, and no two pools overlap.
  int withPool = 0;
  // Each type listed in the rows adds one to typed, so a pool for an unlisted number in this range
  // makes the two counts differ.
  for (int t = -1; t <= 300; ++t) withPool += nativeTypePool(t) != nullptr;
  EXPECT_EQ(withPool, typed);
  for (size_t i = 0; i < bases.size(); ++i)
    for (size_t j = i + 1; j < bases.size(); ++j) EXPECT_NE(bases[i], bases[j]);

  // Type 78 hands out the type-92 pool's first records; 92 then goes on behind them.
  clearNativeTypePools();
  const Addr first = claimNativeRecord(78);
  EXPECT_EQ(first, nativeTypePool(92)->base);
  for (int i = 0; i < 3; ++i) claimNativeRecord(78);
  // The four claims for type 78 marked records 0 to 3 as used, so type 92 continues at byte 4 * 92
  // = 368.
  EXPECT_EQ(claimNativeRecord(92), first + 4 * 92);

  // Through a script: the type is truncated; a type without a pool gives null.
  clearNativeTypePools();
  // 23.9 is cut to 23, so the first two calls take neighbouring records 268 bytes apart. 19 has no
  // pool, and -1 and 1e10 must be turned down without reading outside the type table.
  EXPECT_EQ(run("",
                "  debugPrintIntCell(\"\", newNativeRecord(23.9))\n"
                "  debugPrintIntCell(\"\", newNativeRecord(23))\n"
                "  debugPrintIntCell(\"\", newNativeRecord(19))\n"
                "  debugPrintIntCell(\"\", newNativeRecord(-1))\n"
                "  debugPrintIntCell(\"\", newNativeRecord(1e10))\n"),
            ref(nativeTypePool(23)->base) + "\n" + ref(nativeTypePool(23)->base + 268) + "\n0\n0\n0\n");
}

// Leaves a mark in each script pool, mostly in late entries, and checks that one reset removes
// them. The second half does the same for the native record pools, where type 270 is the exception
// that keeps its claims.
TEST_F(Pools, MissionResetEmptiesThePools) {
  genericData[5].inUse = 1.0f;
  scriptDataRecords[39].wordF = 7;
  notifyTable->entries[2] = {3.0f, 4.0f};
  notifyTable->count = 1.0f;
  poolRecords[9].inUse = 1;
  // Sets inUse to 1 and count to 5, with empty references and vectors between them.
  timedLists[9] = TimedList{1, {}, {}, 5};
  resetScriptPools();
  EXPECT_EQ(genericData[5].inUse, 0.0f);
  EXPECT_EQ(scriptDataRecords[39].wordF, 0u);
  EXPECT_EQ(notifyTable->entries[2].value, 0.0f);
  EXPECT_EQ(notifyTable->count, 0.0f);
  EXPECT_EQ(poolRecords[9].inUse, 0);
  EXPECT_EQ(timedLists[9].inUse, 0);
  EXPECT_EQ(timedLists[9].count, 0);

  const Addr kept = claimNativeRecord(270);
  claimNativeRecord(23);
  setCellU32(obstacleListBase() + 31 * kObstacleEntryBytes, 1);  // beyond the four that type 260 claims
  clearNativeTypePools();
  EXPECT_EQ(claimNativeRecord(23), nativeTypePool(23)->base);
  EXPECT_EQ(cellU32(obstacleListBase() + 31 * kObstacleEntryBytes), 0u);
  // The record claimed before the clear still counts as taken, so the next claim is one 12-byte
  // record further on.
  EXPECT_EQ(claimNativeRecord(270), kept + 12);
  // Frees the two type 270 records by hand, 2 * 12 bytes, since the normal clear would leave them
  // claimed for later tests in the same process.
  std::memset(toPtr<uint8_t>(kept), 0, 24);
}

// Compiled scripts call natives by index.
TEST_F(Pools, NativeIndexes) {
  // Pairs each index with the native expected there. Moving an entry of the native table would
  // make compiled scripts call a different function, and this list catches that.
  struct Entry {
    int index;
    const char* name;
  } entries[] = {
      {19, "allocTimedList"},      {20, "clearTimedList"},       {21, "addTimedListEntry"},
      {22, "popTimedList"},        {23, "timedListCount"},       {24, "timedListIdRef"},
      {25, "timedListVectorRef"},  {26, "allocPoolRecord"},      {27, "zeroValue"},
      {28, "tickTimedList"},       {96, "newGenericData"},       {97, "newGenericVector"},
      {98, "newGenericVectorInt"}, {101, "scriptDataField"},     {102, "setScriptData"},
      {103, "makeColouredPoint"},  {104, "colouredPointComponent"}, {106, "recordSeventh"},
      {107, "withinFlatDistance"}, {109, "freeGenericData"},     {118, "notifyValueOf"},
      {119, "notifyAdd"},          {120, "notifyAll"},           {136, "attachGenericData"},
      {137, "detachGenericData"},  {138, "elementRef16"},        {140, "setElement16"},
      {143, "claimInstanceSlot"},  {144, "signalInstanceSlot"},  {145, "killInstanceSlot"},
      {156, "getFloatElement"},    {157, "setFloatElementAt"},   {159, "newNativeRecord"},
      {160, "clearRef"},           {162, "setRecordPosition"},   {165, "zeroFloat"},
      {173, "blendToward"},        {175, "setElement20"},        {176, "setTableKey"},
      {177, "keyTableHas"},        {178, "keyTableRef"},         {179, "keyTableValue"},
      {180, "linkRecord"},         {185, "elementRef24"},        {188, "setLinkField"},
      {205, "getFloatElement"},    {210, "getFloatElement"},     {211, "getFloatElement"},
      {213, "getFloatElement"},
  };
  for (const Entry& e : entries) {
    ASSERT_NE(nativeName(e.index), nullptr) << e.index;
    EXPECT_STREQ(nativeName(e.index), e.name) << e.index;
  }
  // Equal names do not prove equal functions, so the aliases of getFloatElement are also compared
  // with entry 156 itself.
  for (int alias : {205, 210, 211, 213}) EXPECT_EQ(nativeTable[alias], nativeTable[156]) << alias;
}

// The allocator's first claim of a free 40-byte pool record; a full pool gives null.
TEST_F(Pools, PoolRecordsAllocateUpToTen) {
  // Leaves record 9 as the one free record: the first call claims it and the second finds the pool
  // full.
  for (int i = 0; i < kPoolRecordCount - 1; ++i) poolRecords[i].inUse = 1;
  EXPECT_EQ(run("", "  debugPrintIntCell(\"\", allocPoolRecord())\n  debugPrintIntCell(\"\", allocPoolRecord())\n"),
            ref(addrOf(&poolRecords[9])) + "\n0\n");
  EXPECT_EQ(poolRecords[9].inUse, 1);
}

}  // namespace
