#include "characters/character_links.h"
#include "characters/character_damage.h"

#include <functional>

#include "character_fixture.h"
#include "world/mission_world.h"

using namespace chartest;

namespace {

struct Member {
  Character ch;
  SquadExtRecord* linked;
};

}  // namespace

class Links : public Characters {
 protected:
  // A character whose script data record (in script storage, one per n) links a squad record.
  Member makeMember(int n, int32_t mode = 10) {
    const Character ch = makeCharacter(mode);
    const Addr dataRecord = addrOf(scriptStore + 128 * n);
    SquadExtRecord* linked = toPtr<SquadExtRecord>(claimNativeRecord(kNativeTypeSquadExt));
    setCellU32(dataRecord + 4 * kDataRecordLinked, addrOf(linked));
    ch.data->dataRecord = dataRecord;
    return {ch, linked};
  }
};

TEST_F(Links, LetterRingFillsRowAAndClosesTheRing) {
  const Member a = makeMember(0), b = makeMember(1), c = makeMember(2), d = makeMember(3);
  addToLetterRing("Alpha", a.ch.obj);
  EXPECT_EQ(squadTable->count, 1);
  EXPECT_FALSE(a.linked->ringNext);
  EXPECT_FALSE(a.linked->ringPrev);
  addToLetterRing("able", b.ch.obj);
  EXPECT_EQ(a.linked->ringNext.get(), b.ch.obj);
  EXPECT_EQ(a.linked->ringPrev.get(), b.ch.obj);
  EXPECT_EQ(b.linked->ringNext.get(), a.ch.obj);
  EXPECT_EQ(b.linked->ringPrev.get(), a.ch.obj);
  addToLetterRing("A", c.ch.obj);
  EXPECT_EQ(b.linked->ringNext.get(), c.ch.obj);
  EXPECT_EQ(c.linked->ringPrev.get(), b.ch.obj);
  EXPECT_EQ(c.linked->ringNext.get(), a.ch.obj);
  EXPECT_EQ(a.linked->ringPrev.get(), c.ch.obj);
  EXPECT_EQ(a.linked->ringNext.get(), b.ch.obj);
  // A full row, another letter, an empty or missing name: nothing.
  for (const char* name : {"Alpha", "Bravo", "", static_cast<const char*>(nullptr)}) addToLetterRing(name, d.ch.obj);
  EXPECT_EQ(squadTable->count, 3);
  EXPECT_FALSE(d.linked->ringNext);
  EXPECT_EQ(c.linked->ringNext.get(), a.ch.obj);

  const struct {
    int32_t row, index;
    ObjectRecord* want;
  } entries[] = {{0, 0, a.ch.obj}, {0, 1, b.ch.obj}, {0, 2, c.ch.obj}, {0, 3, nullptr},
                 {0, -1, nullptr}, {1, 0, nullptr},  {-1, 0, nullptr}};
  for (const auto& e : entries) EXPECT_EQ(getLetterRingEntry(e.row, e.index), addrOf(e.want)) << e.row << e.index;

  // The index of each member's next one; a character outside the ring or without a linked record has none.
  EXPECT_EQ(letterRingIndexOf(a.ch.obj), 1);
  EXPECT_EQ(letterRingIndexOf(b.ch.obj), 2);
  EXPECT_EQ(letterRingIndexOf(c.ch.obj), 0);
  d.linked->ringNext = d.ch.obj;
  EXPECT_EQ(letterRingIndexOf(d.ch.obj), -1);
  setCellU32(d.ch.data->dataRecord + 4 * kDataRecordLinked, 0);
  EXPECT_EQ(letterRingIndexOf(d.ch.obj), -1);
  EXPECT_EQ(letterRingIndexOf(nullptr), -1);
}

// Links are written only through objects that have a linked record; the row still takes the object.
TEST_F(Links, LetterRingSkipsLinksItCannotWrite) {
  const Member a = makeMember(0);
  const Character plain = makeCharacter(2);  // no data record
  addToLetterRing("A", a.ch.obj);
  addToLetterRing("A", plain.obj);
  EXPECT_EQ(a.linked->ringNext.get(), plain.obj);
  EXPECT_EQ(a.linked->ringPrev.get(), plain.obj);
  addToLetterRing("A", nullptr);
  EXPECT_EQ(squadTable->count, 3);
  EXPECT_EQ(squadTable->members[2].get(), nullptr);
  EXPECT_EQ(a.linked->ringPrev.get(), nullptr);  // the first's previous is the new, null, last
  EXPECT_EQ(a.linked->ringNext.get(), plain.obj);
}

// The linked-record natives answer their "none" for any missing record and change nothing.
TEST_F(Links, LinkedRecordNativesAndTheirNoneAnswers) {
  enum Chain { kWhole, kNoLinked, kNoDataRecord, kNoCharacter, kNullObject };
  const struct {
    const char* what;
    int32_t mode;
    Chain chain;
    float value;
    bool flagged;
    float factor;
    bool clears;
  } cases[] = {
      {"mode 10", 10, kWhole, 7.5f, true, 0.25f, true},
      {"mode 2 reads the value only", 2, kWhole, 7.5f, false, 1.0f, false},
      {"mode 11", 11, kWhole, 7.5f, false, 1.0f, false},
      {"no linked record", 10, kNoLinked, 0.0f, false, 1.0f, false},
      {"no data record", 10, kNoDataRecord, 0.0f, false, 1.0f, false},
      {"no character record", 10, kNoCharacter, 0.0f, false, 1.0f, false},
      {"null object", 10, kNullObject, 0.0f, false, 1.0f, false},
  };
  for (const auto& c : cases) {
    fresh();
    const Member m = makeMember(0, c.mode);
    m.linked->linkedValue = 7.5f;
    m.linked->linkedFactor = 0.25f;
    m.linked->linkedFlag = 0x3F800000u;
    m.linked->ringNext = m.ch.obj;
    if (c.chain == kNoLinked) setCellU32(m.ch.data->dataRecord + 4 * kDataRecordLinked, 0);
    if (c.chain == kNoDataRecord) m.ch.data->dataRecord = 0;
    if (c.chain == kNoCharacter) objectDynamic(m.ch.obj)->data = m.ch.data->dataRecord;
    ObjectRecord* obj = c.chain == kNullObject ? nullptr : m.ch.obj;
    EXPECT_EQ(getNestedDataValue(obj), c.value) << c.what;
    EXPECT_EQ(isClass10Flagged(obj), c.flagged) << c.what;
    EXPECT_EQ(getClass10Factor(obj), c.factor) << c.what;
    clearClass10Factor(obj);
    clearClass10Flag(obj);
    EXPECT_EQ(m.linked->linkedFactor, c.clears ? 0.0f : 0.25f) << c.what;
    EXPECT_EQ(m.linked->linkedFlag, c.clears ? 0u : 0x3F800000u) << c.what;
    EXPECT_EQ(m.linked->linkedValue, 7.5f) << c.what;
  }
  // Flagged needs the ring link as well.
  fresh();
  const Member m = makeMember(0);
  EXPECT_FALSE(isClass10Flagged(m.ch.obj));
  m.linked->ringNext = m.ch.obj;
  EXPECT_TRUE(isClass10Flagged(m.ch.obj));
}

TEST_F(Links, Kind2Class10) {
  const Character ch = makeCharacter(10);
  EXPECT_TRUE(isKind2Class10(ch.obj));
  ch.obj->params = kStaticKind;
  EXPECT_FALSE(isKind2Class10(ch.obj));
  ch.obj->params = kDynamicKind;
  ch.params->mode = 2;
  EXPECT_FALSE(isKind2Class10(ch.obj));
  ch.params->mode = 10;
  objectDynamic(ch.obj)->params = nullptr;
  EXPECT_FALSE(isKind2Class10(ch.obj));
  ch.obj->dynamic = 0;
  EXPECT_FALSE(isKind2Class10(ch.obj));
  EXPECT_FALSE(isKind2Class10(nullptr));
}

// The word pairs come from the record that the AI data's word 34 references; a gap anywhere in the chain
// leaves both outs as they were.
TEST_F(Links, RecordPairsThroughTheAiChain) {
  const Character ch = makeCharacter();
  CharacterAiRecord* ai = reinterpret_cast<CharacterAiRecord*>(scriptStore);
  const Addr aiData = addrOf(scriptStore + 128);
  const Addr pairs = addrOf(scriptStore + 512);
  const Addr out = addrOf(scriptStore + 1024);
  for (int w = 0; w < 24; ++w) setCellF32(pairs + 4 * static_cast<Addr>(w), 100.0f + w);
  ch.data->ai = ai;
  ai->aiData = aiData;
  setCellU32(aiData + 4 * kAiDataPairRecord, pairs);
  const struct {
    void (*call)(ObjectRecord*, Addr, Addr);
    float first, second;
  } natives[] = {{getRecordPairA, 116, 119}, {getRecordPairB, 114, 118}, {getRecordPairC, 115, 120}};
  for (const auto& n : natives) {
    setCellF32(out, -1.0f);
    setCellF32(out + 4, -1.0f);
    n.call(ch.obj, out, out + 4);
    EXPECT_EQ(cellF32(out), n.first);
    EXPECT_EQ(cellF32(out + 4), n.second);
    n.call(ch.obj, 0, out + 8);  // a null out is skipped, the other still written
    EXPECT_EQ(cellF32(out + 8), n.second);
  }
  const std::vector<std::function<void()>> gaps = {
      [&] { setCellU32(aiData + 4 * kAiDataPairRecord, 0); },
      [&] { ai->aiData = 0; },
      [&] { ch.data->ai = nullptr; },
      [&] { objectDynamic(ch.obj)->data = 0; },
  };
  for (size_t g = 0; g < gaps.size(); ++g) {
    gaps[g]();
    setCellF32(out, -1.0f);
    setCellF32(out + 4, -1.0f);
    for (const auto& n : natives) n.call(ch.obj, out, out + 4);
    getRecordPairA(nullptr, out, out + 4);
    EXPECT_EQ(cellF32(out), -1.0f) << g;
    EXPECT_EQ(cellF32(out + 4), -1.0f) << g;
  }
}

// Vectors append until the list holds 48; those past it are still evaluated. The result refers to the first
// vector this call stored.
TEST_F(Links, VectorListCountsAndLimit) {
  // Cells in script storage: the result reference, a check flag and a counter that each vector's evaluation
  // increments.
  const Addr resultCell = addrOf(scriptStore), checkCell = resultCell + 4, counterCell = resultCell + 8;
  std::string many = "  assignValue(getParamRef(2), 0)\n  sameReference(makeVectorList(6";
  for (int i = 0; i < 6; ++i)
    many += ", makeVector(assignValue(getParamRef(3), add(getParamRef(3), 1)), " + std::to_string(i) + ", 9)";
  many += "), getParamRef(1)) ? next : end\n  assignValue(getParamRef(2), 1)\n";
  load({"  assignReference(getParamRef(2), makeVectorList(getParam(1), makeVector(1, 2, 3), makeVector(4, 5, 6)))\n",
        "  assignReference(getParamRef(2), makeVectorList(0))\n",
        "  assignReference(getParamRef(2), makeVectorList(-2, makeVector(1, 1, 1)))\n",
        many,
        "  makeVectorList(2147483520, makeVector(7, 8, 9))\n"});
  const auto send0 = [&](float n) { send(0, {bitsOf(n), resultCell}); };

  send0(2.0f);
  EXPECT_EQ(vectorList->count, 2);
  EXPECT_EQ(cellU32(resultCell), addrOf(vectorList->vectors[0]));
  EXPECT_EQ(vectorList->vectors[1][2], 6.0f);
  send0(2.0f);
  EXPECT_EQ(cellU32(resultCell), addrOf(vectorList->vectors[2]));
  send(1, {0, resultCell});
  EXPECT_EQ(cellU32(resultCell), 0u);
  send(2, {0, resultCell});
  EXPECT_EQ(cellU32(resultCell), 0u);
  EXPECT_EQ(vectorList->count, 4);

  // 46 held: two of six fit; all six are evaluated and the operand after them is read as itself.
  vectorList->count = 46;
  send(3, {addrOf(vectorList->vectors[46]), checkCell, counterCell});
  EXPECT_EQ(cellF32(checkCell), 1.0f);
  EXPECT_EQ(cellF32(counterCell), 6.0f);
  EXPECT_EQ(vectorList->count, 48);
  EXPECT_EQ(vectorList->vectors[47][0], 2.0f);
  EXPECT_EQ(vectorList->vectors[47][1], 1.0f);
  // Full: nothing stored, a null result.
  send(3, {0, checkCell, counterCell});
  EXPECT_EQ(cellF32(checkCell), 1.0f);
  EXPECT_EQ(cellF32(counterCell), 12.0f);
  EXPECT_EQ(vectorList->count, 48);

  // A count far beyond the vectors written: evaluation stops where the code ends, with the interpreter's box,
  // and the list is not filled with whatever that leaves in the slot.
  vectorList->count = 0;
  const std::string out = send(4);
  EXPECT_NE(out.find("Game Error: "), std::string::npos) << out;
  EXPECT_LE(vectorList->count, 2);
  EXPECT_EQ(vectorList->vectors[0][0], 7.0f);
  EXPECT_EQ(vectorList->vectors[0][2], 9.0f);
  setQuitFlag(0);
  vectorList->count = 48;

  // The mission reset empties the list and the squad row.
  squadTable->count = 2;
  squadTable->members[0] = objectPoolAlloc();
  resetMissionWorld();
  EXPECT_EQ(vectorList->count, 0);
  EXPECT_EQ(vectorList->vectors[0][0], 0.0f);
  EXPECT_EQ(squadTable->count, 0);
  EXPECT_FALSE(squadTable->members[0]);
  send0(1.0f);
  EXPECT_EQ(cellU32(resultCell), addrOf(vectorList->vectors[0]));
}

// The natives as scripts call them: a text and an object, a row and an index, out references.
TEST_F(Links, NativesFromScripts) {
  load({"  debugPrintFloat(\"add \", addToLetterRing(\"alpha\", getParamRef(1)))\n"
        "  debugPrintFloat(\"add \", addToLetterRing(\"Bravo\", getParamRef(2)))\n"
        "  sameReference(getLetterRingEntry(0, 0.7), getParamRef(1)) ? next : end\n"
        "  isReferenceSet(getLetterRingEntry(0, 1)) ? end : next\n"
        "  debugPrintFloat(\"index \", letterRingIndexOf(getParamRef(1)))\n"
        "  debugPrintFloat(\"pair \", getRecordPairB(getParamRef(1), getParamRef(3), getParamRef(4)))\n"
        "  debugPrintFloat(\"factor \", getClass10Factor(getParamRef(1)))\n"
        "  debugPrintFloat(\"clear \", clearClass10Factor(getParamRef(1)))\n"
        "  debugPrintFloat(\"factor \", getClass10Factor(getParamRef(1)))\n"
        "  debugPrintFloat(\"value \", getNestedDataValue(getParamRef(1)))\n"
        "  debugPrintFloat(\"flag \", isClass10Flagged(getParamRef(1)))\n"
        "  debugPrintFloat(\"flag \", clearClass10Flag(getParamRef(1)))\n"
        "  debugPrintFloat(\"kind \", isKind2Class10(getParamRef(1)))\n"});
  const Member a = makeMember(0);
  const Member b = makeMember(1);
  a.linked->linkedFactor = 0.5f;
  a.linked->linkedValue = 3.0f;
  a.linked->linkedFlag = 1;
  CharacterAiRecord* ai = reinterpret_cast<CharacterAiRecord*>(scriptStore + 1024);
  const Addr pairs = addrOf(scriptStore + 1536);
  a.ch.data->ai = ai;
  ai->aiData = addrOf(scriptStore + 1280);
  setCellU32(ai->aiData + 4 * kAiDataPairRecord, pairs);
  setCellF32(pairs + 4 * 14, 14.0f);
  setCellF32(pairs + 4 * 18, 18.0f);
  const Addr out = addrOf(scriptStore + 2048);
  EXPECT_EQ(send(0, {addrOf(a.ch.obj), addrOf(b.ch.obj), out, out + 4}),
            "add 1.000000\nadd 1.000000\nindex -1.000000\npair 1.000000\nfactor 0.500000\nclear 1.000000\n"
            "factor 0.000000\nvalue 3.000000\nflag 0.000000\nflag 1.000000\nkind 1.000000\n");
  EXPECT_EQ(cellF32(out), 14.0f);
  EXPECT_EQ(cellF32(out + 4), 18.0f);
  EXPECT_EQ(a.linked->linkedFlag, 0u);
}

// Each engine pool row is as long as its record; a full pool gives null, and only its own records are
// character records.
TEST_F(Links, PoolRowsHoldTheirRecords) {
  const struct {
    int32_t type;
    int count;
    size_t size;
  } rows[] = {{kNativeTypeCharacterData, kCharacterDataCount, sizeof(CharacterData)},
              {kNativeTypeSquadExt, kSquadExtCount, sizeof(SquadExtRecord)},
              {kNativeTypeBlastSphere, kBlastSphereCount, sizeof(BlastSphere)}};
  for (const auto& r : rows) {
    const NativeTypePool* pool = nativeTypePool(r.type);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->recordSize, static_cast<int32_t>(r.size));
    EXPECT_EQ(pool->count, r.count);
    for (int i = 0; i < r.count; ++i) EXPECT_EQ(claimNativeRecord(r.type), pool->base + i * r.size) << r.type;
    EXPECT_EQ(claimNativeRecord(r.type), 0u) << r.type;
  }
  const NativeTypePool* characters = nativeTypePool(kNativeTypeCharacterData);
  ObjectRecord* obj = objectPoolAlloc();
  DynamicRecord* dyn = objectDynamic(obj);
  const Addr last = characters->base + 41 * sizeof(CharacterData);
  dyn->data = last;
  EXPECT_EQ(addrOf(characterDataOf(obj)), last);
  dyn->data = last + sizeof(CharacterData);
  EXPECT_EQ(characterDataOf(obj), nullptr);
  dyn->data = characters->base - sizeof(CharacterData);
  EXPECT_EQ(characterDataOf(obj), nullptr);
}

// Unloading the level (also on a program reload) frees the objects the squad row and the records' object
// links point at: they are forgotten.
TEST_F(Links, UnloadingTheLevelForgetsCharacterObjects) {
  load({"  coreStubTrue()\n"});
  for (int reload = 0; reload < 2; ++reload) {
    const Member a = makeMember(0), b = makeMember(1);
    addToLetterRing("A", a.ch.obj);
    addToLetterRing("A", b.ch.obj);
    a.linked->member = a.ch.obj;
    a.ch.data->life = 42.0f;
    if (reload) {
      StderrCapture quiet;
      unloadScriptProgram();
      loaded_ = false;
    } else {
      unloadLevel();
    }
    EXPECT_EQ(squadTable->count, 0);
    for (int i = 0; i < kSquadSlots; ++i) EXPECT_FALSE(squadTable->members[i]);
    EXPECT_FALSE(a.ch.data->object);
    EXPECT_FALSE(b.ch.data->object);
    EXPECT_FALSE(a.linked->ringNext);
    EXPECT_FALSE(a.linked->ringPrev);
    EXPECT_FALSE(a.linked->member);
    EXPECT_FALSE(b.linked->ringNext);
    EXPECT_EQ(a.ch.data->life, 42.0f);  // the records themselves stay until the mission reset
    markCharactersInSpheres();
    fresh();
  }
}
