#include "characters/groups.h"

#include <string>
#include <vector>

#include "character_fixture.h"
#include "script/timers.h"

using namespace chartest;

namespace {

constexpr const char* kSetBox = "Game Error: Error in setDefConDestination\n";
constexpr const char* kGetBox = "Game Error: Error in getDefConDestination\n";

std::string text(Addr a) { return a ? toPtr<const char>(a) : "(null)"; }
std::string idText(float id) { return std::to_string(static_cast<int>(id)); }

}  // namespace

class Groups : public Characters {
 protected:
  // The controller (instance 0): method i handles message 500 + i, and it and the members (class 1) print
  // the messages 56, 59 and 601 they get; a member that gets 601 also removes itself from the list it is
  // bound to.
  void program(const std::vector<std::string>& bodies) {
    std::string ons, methods;
    for (size_t i = 0; i < bodies.size(); ++i) {
      ons += "  on " + std::to_string(500 + i) + " m" + std::to_string(i) + "\n";
      methods += "method m" + std::to_string(i) + "\n" + bodies[i];
    }
    const std::string source =
        "class 1 Member\n  on 3 idle\n  on 56 got56\n  on 59 got59\n  on 601 got601\n"
        "class 186 Controller\n  on 3 idle\n  on 56 got56\n" + ons +
        "method idle\n  coreStubTrue()\n"
        "method got56\n  debugPrintInt(\"56 to \", getSelf())\n"
        "method got59\n  debugPrintInt(\"59 to \", getSelf())\n  debugPrintInt(\"group \", getParam(1))\n"
        "method got601\n  debugPrintInt(\"601 to \", getSelf())\n"
        "  removeFromIdList(getObject(getSelf()), getSelf())\n" + methods;
    const KsbAssembly assembled = assemble(source);
    ASSERT_TRUE(assembled.ok()) << assembled.error;
    const std::string ksb = (folder_ / "groups.ksb").string();
    ASSERT_TRUE(krs::writeFile(ksb, krs::Bytes(assembled.bytes.begin(), assembled.bytes.end())));
    StderrCapture quiet;
    if (loaded_) unloadScriptProgram();
    ASSERT_EQ(loadScriptProgram(ksb.c_str(), 186, 0), 1);
    loaded_ = true;
    fresh();
  }

  // Script storage handed out in 64-byte pieces.
  Addr store() {
    const Addr a = addrOf(scriptStore + 1024 + 64 * used_++);
    EXPECT_LE(used_, 48);
    return a;
  }
  // A name record (word 1 the text) as native 180 links it.
  Addr nameRecord(const char* name) {
    const Addr rec = store();
    const Addr text = store();
    std::strcpy(toPtr<char>(text), name);
    setCellU32(rec + kGroupNameText, text);
    return rec;
  }
  // An ID list in script storage, at an odd offset as a script's value area may place it.
  Addr list(const std::vector<float>& ids) {
    const Addr rec = store() + 2;
    const Addr members = store() + 4;
    setCellU32(rec + 6 * 4, members);
    setCellF32(rec + 7 * 4, static_cast<float>(ids.size()));
    for (size_t k = 0; k < ids.size(); ++k) setCellF32(members + 4 * static_cast<Addr>(k), ids[k]);
    return rec;
  }
  std::vector<float> membersOf(Addr rec) {
    std::vector<float> out;
    const Addr members = cellU32(rec + 6 * 4);
    for (int k = 0; k < truncToInt(cellF32(rec + 7 * 4)); ++k) out.push_back(cellF32(members + 4 * k));
    return out;
  }
  CharacterGroup* group(int i, float kind, const char* name, float instance, float busy = 0.0f) {
    CharacterGroup* g = characterGroup(i);
    g->inUse = 1;
    g->kind = kind;
    g->name = name ? nameRecord(name) : 0;
    g->groupInstance = instance;
    g->busy = busy;
    return g;
  }
  // A member: a class-1 instance bound to a record whose word 2 is given.
  float member(float word2) {
    const Addr rec = store();
    setCellF32(rec + 8, word2);
    return static_cast<float>(scriptCreateInstance(1, rec, nullptr));
  }
  template <class F>
  std::string quietly(F f) {
    StderrCapture capture;
    f();
    setQuitFlag(0);
    return capture.text();
  }

  int used_ = 0;
};

// The type-18 pool holds the 101 groups in their record size.
TEST_F(Groups, PoolHoldsTheGroups) {
  const NativeTypePool* pool = nativeTypePool(kNativeTypeCharacterGroup);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->count, kCharacterGroupCount);
  EXPECT_EQ(pool->recordSize, static_cast<int32_t>(sizeof(CharacterGroup)));
  EXPECT_EQ(addrOf(characterGroup(100)), pool->base + 100 * sizeof(CharacterGroup));
}

// Groups by name: kinds from 11 up to 21 only, names byte for byte through the name record, the first such group
// decides; a group without a name record or text is no match. By id: only records in use (a zeroed record's
// id 0 has no name). The free-group search tries the names in order and reads every name.
TEST_F(Groups, FindingGroups) {
  program({"  debugPrintFloat(\"free \", firstFreeGroupId(2, \"alpha\", \"bravo\"))\n"
           "  debugPrintFloat(\"sum \", add(firstFreeGroupId(3, \"bravo\", \"alpha\", \"nobody\"), 1))\n"
           "  debugPrintFloat(\"none \", firstFreeGroupId(0))\n"
           "  debugPrintFloat(\"none \", firstFreeGroupId(2, \"alpha\", \"charlie\"))\n"});
  group(0, 10, "alpha", 100);
  group(1, 11, "Alpha", 101, 1);
  group(2, 11, "alpha", 102, 1);
  group(3, 20, "alpha", 103);
  group(4, 15, "bravo", 104);
  group(5, 21, "charlie", 105);
  group(6, 12, nullptr, 106);
  group(7, 12, "", 107)->name = store();  // a name record whose text is null
  group(8, 13, "delta", 108)->inUse = 0;   // a freed record keeps its words, and is still found
  group(9, 20.5f, "echo", 109);             // kinds run up to, not including, 21
  group(100, 11, "zero", 0);

  const struct {
    const char* name;
    float id, busy;
  } byName[] = {{"alpha", 102, 1}, {"Alpha", 101, 1}, {"alph", -1, -1}, {"bravo", 104, 0},
                {"charlie", -1, -1}, {"delta", 108, 0}, {"echo", 109, 0}, {"nobody", -1, -1}, {nullptr, -1, -1}};
  for (const auto& c : byName) {
    EXPECT_EQ(groupIdOfName(c.name), c.id) << (c.name ? c.name : "null");
    EXPECT_EQ(groupValueOfName(c.name), c.busy) << (c.name ? c.name : "null");
  }
  EXPECT_EQ(findNamedGroup("alpha"), characterGroup(2));
  EXPECT_EQ(send(0), "free 104.000000\nsum 105.000000\nnone -1.000000\nnone -1.000000\n");

  EXPECT_EQ(text(groupNameOfId(103)), "alpha");
  EXPECT_EQ(text(groupNameOfId(0)), "zero");  // past the 91 zeroed records
  EXPECT_EQ(groupNameOfId(106), 0u);
  EXPECT_EQ(groupNameOfId(108), 0u);
  EXPECT_EQ(groupNameOfId(999), 0u);
}

// Message 56 goes to every record whose instance is not 65535, taken or not: a zeroed record addresses
// instance 0. The native answers FALSE.
TEST_F(Groups, EventToAllGroups) {
  program({"  eventToAllGroups() ? next : false\n  debugPrintString(\"TRUE\") ? end : end\n"
           "false: debugPrintString(\"FALSE\")\n"});
  const float a = member(0), b = member(0);
  for (int i = 0; i < kCharacterGroupCount; ++i) characterGroup(i)->groupInstance = kGroupNoInstance;
  characterGroup(7)->groupInstance = b;
  group(20, 11, "x", a);
  *characterGroup(50) = CharacterGroup{};
  EXPECT_EQ(send(0), "56 to " + idText(b) + "\n56 to " + idText(a) + "\n56 to 0\nFALSE\n");
}

// ID lists: the edge cases of removing, reading by number and finding, adding, and the child group of a
// member (n below 1 read the cell before the array).
TEST_F(Groups, Lists) {
  Addr l = list({1, 2, 3, 4});
  EXPECT_TRUE(removeFromIdList(l, 4));  // the last: only the count drops
  EXPECT_EQ(membersOf(l), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(cellF32(cellU32(l + 24) + 12), 4.0f);
  EXPECT_TRUE(removeFromIdList(l, 1));  // the first: the last takes its place
  EXPECT_EQ(membersOf(l), (std::vector<float>{3, 2}));
  EXPECT_TRUE(removeFromIdList(l, 9));
  EXPECT_EQ(membersOf(l), (std::vector<float>{3, 2}));
  EXPECT_TRUE(addToIdList(l, 8));
  EXPECT_EQ(membersOf(l), (std::vector<float>{3, 2, 8}));

  const struct {
    int32_t n;
    float item;
  } items[] = {{1, 3}, {3, 8}, {4, -1}, {0, -1}, {-1, -1}};
  for (const auto& c : items) EXPECT_EQ(getListItem(l, c.n), c.item) << c.n;
  EXPECT_EQ(findInList(l, 8), 2.0f);
  EXPECT_EQ(findInList(l, 3), 0.0f);
  EXPECT_EQ(findInList(l, 5), -1.0f);

  group(0, 11, "a", 102);
  group(1, 11, "b", 8);
  group(2, 11, "c", -1);
  setCellF32(cellU32(l + 24) - 4, 102.0f);  // what lies before the array
  EXPECT_EQ(getChildGroup(l, 3), addrOf(characterGroup(1)));
  EXPECT_EQ(getChildGroup(l, 0), 0u);
  EXPECT_EQ(getChildGroup(l, -5), 0u);
  // An empty list, or n past the count, asks for the group of instance -1.
  EXPECT_EQ(getChildGroup(list({}), 1), addrOf(characterGroup(2)));
  characterGroup(2)->groupInstance = 5;
  EXPECT_EQ(getChildGroup(list({}), 1), 0u);
  EXPECT_EQ(getChildGroup(l, 4), 0u);

  const Addr vectors = store();
  EXPECT_EQ(getVectorElement(vectors, 1), vectors);
  EXPECT_EQ(getVectorElement(vectors, 3), vectors + 24);
  EXPECT_EQ(quietly([&] { EXPECT_EQ(getVectorElement(vectors, 0), 0u); }),
            "getVectorElement: index -1 is outside its array\n");
  // Element words below an array's first are outside it.
  setCellF32(vectors - 4, 6.0f);
  EXPECT_EQ(quietly([&] {
              EXPECT_FALSE(setFloatElement(vectors, -1, 1.0f));
              EXPECT_FALSE(setPointerElement(vectors, -1, 1));
              EXPECT_EQ(getPointerElement(vectors, -1), 0u);
            }),
            "setFloatElement: index -1 is outside its array\nsetPointerElement: index -1 is outside its array\n"
            "getPointerElement: index -1 is outside its array\n");
  EXPECT_EQ(cellF32(vectors - 4), 6.0f);
}

// The living count and the first idle member follow word 2 of each member's bound record: 0 counts one and
// is idle, 1 counts none; a member without a bound record takes no part.
TEST_F(Groups, LivingAndIdleMembers) {
  program({"  coreStubTrue()\n"});
  const float busy = member(1), idle = member(0), idle2 = member(0), half = member(0.5f);
  const float unbound = static_cast<float>(scriptCreateInstance(1, 0, nullptr));
  const struct {
    std::vector<float> ids;
    float living, firstIdle;
  } cases[] = {
      {{busy, idle, idle2}, 2, idle},
      {{busy, busy}, 0, 0},
      {{half, unbound, 4000, -1, idle2}, 2, idle2},
      {{}, 0, 0},
  };
  for (const auto& c : cases) {
    const Addr l = list(c.ids);
    EXPECT_EQ(countGroupLiving(l), c.living) << c.ids.size();
    EXPECT_EQ(firstIdleMember(l), c.firstIdle) << c.ids.size();
  }
}

// Timer messages to every member, with the given argument or with the member's post: the object at word 15
// of its bound record gives its position (a member without one gets none).
TEST_F(Groups, TimerMessagesToMembers) {
  program({"  coreStubTrue()\n"});
  const float a = member(0), b = member(0), c = member(0);
  ObjectRecord* post = objectPoolAlloc();
  post->x = 7.0f;
  setCellU32(getInstanceObject(static_cast<uint16_t>(a)) + 15 * 4, addrOf(post));
  setCellU32(getInstanceObject(static_cast<uint16_t>(c)) + 15 * 4, addrOf(post));
  const Addr l = list({a, b, c});
  const Addr argument = store();
  const auto pending = [] {
    std::vector<std::vector<uint32_t>> out;
    for (const TimerMessage& t : timerMessages)
      if (t.instance != 0xFFFF) out.push_back({t.instance, t.message, static_cast<uint32_t>(t.delay), t.argument});
    return out;
  };
  const auto u = [](float id) { return static_cast<uint32_t>(id); };
  clearTimers();
  EXPECT_TRUE(timerMessageToList(l, 610, argument));
  EXPECT_EQ(pending(), (std::vector<std::vector<uint32_t>>{
                           {u(a), 610, 0, argument}, {u(b), 610, 0, argument}, {u(c), 610, 0, argument}}));
  clearTimers();
  EXPECT_TRUE(timerMessageToListAtPost(l, 611));
  EXPECT_EQ(pending(), (std::vector<std::vector<uint32_t>>{{u(a), 611, 0, addrOf(&post->x)},
                                                           {u(c), 611, 0, addrOf(&post->x)}}));
  clearTimers();
}

// Messages to every member in order, each step reading the list again: members that remove themselves in
// their handlers change what the walk sees next.
TEST_F(Groups, SendEventToList) {
  program({"  sendEventToList(getParamRef(1), 601) ? next : end\n  debugPrintString(\"TRUE\")\n"});
  // The members are bound to the list itself, so their handlers find it.
  const Addr l = list({});
  std::vector<float> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(static_cast<float>(scriptCreateInstance(1, l, nullptr)));
  const Addr filled = list(ids);
  setCellU32(l + 24, cellU32(filled + 24));
  setCellF32(l + 28, 3.0f);
  const auto line = [](float id) { return "601 to " + idText(id) + "\n"; };
  // The first leaves and the last takes its place; the second leaves; the list now holds one, and the walk
  // is past it.
  EXPECT_EQ(send(0, {l}), line(ids[0]) + line(ids[1]) + "TRUE\n");
  EXPECT_EQ(membersOf(l), (std::vector<float>{ids[2]}));
}

// Replacing a character in the first group in use that holds it: message 59 with the group's instance to
// the new character; no group holds it: the debug line.
TEST_F(Groups, ReplaceCharacterInParent) {
  program({"  replaceCharacterInParent(getParam(1), getParam(2)) ? next : end\n  debugPrintString(\"TRUE\")\n"});
  const float old = member(0), replacement = member(0);
  const auto bits = [](float f) { return bitsOf(f); };
  CharacterGroup* freed = group(0, 11, "a", 300);
  freed->members = cellU32(list({old}) + 24);
  freed->memberCount = 1;
  freed->inUse = 0;
  group(1, 11, "b", 301);  // no members
  group(2, 11, "c", 302)->memberCount = 3;
  CharacterGroup* holder = group(3, 11, "d", 303);
  const Addr l = list({5, old, 7});
  holder->members = cellU32(l + 24);
  holder->memberCount = 3;
  EXPECT_EQ(send(0, {bits(old), bits(replacement)}),
            "59 to " + idText(replacement) + "\ngroup 303\nTRUE\n");
  EXPECT_EQ(membersOf(l), (std::vector<float>{5, replacement, 7}));
  EXPECT_EQ(cellF32(freed->members), old);
  EXPECT_EQ(send(0, {bits(old), bits(replacement)}), "Couldn't find character ID in parent list\nTRUE\n");
}

// DefCon destinations: the slot of each level, the copy within one element, and the boxes for a level that
// is none of '>', '?' and '@' (235 reports the target, then the source).
TEST_F(Groups, DefConDestinations) {
  const Addr array = store() + 2;
  const Addr second = array + 24;
  const Addr dest = store(), dest2 = store();
  EXPECT_TRUE(setDefConDestination(array, 2, '?', 5.0f, dest));
  EXPECT_TRUE(setDefConDestination(array, 2, '>', 4.0f, dest2));
  EXPECT_EQ(cellF32(second + 4), 5.0f);
  EXPECT_EQ(cellU32(second + 16), dest);
  EXPECT_EQ(cellF32(second), 4.0f);
  EXPECT_EQ(cellU32(second + 12), dest2);
  EXPECT_EQ(getDefConValue(second, '?'), 5.0f);
  EXPECT_EQ(getDefConDestination(array, 2, '>'), dest2);
  EXPECT_EQ(getDefConDestination(array, 1, '>'), 0u);

  uint8_t before[24];
  std::memcpy(before, toPtr<uint8_t>(second), 24);
  EXPECT_TRUE(copyDefConDestination(array, 2, '?', '?'));
  EXPECT_EQ(std::memcmp(before, toPtr<uint8_t>(second), 24), 0);
  EXPECT_TRUE(copyDefConDestination(array, 2, '@', '?'));
  EXPECT_EQ(cellF32(second + 8), 5.0f);
  EXPECT_EQ(cellU32(second + 20), dest);

  std::memcpy(before, toPtr<uint8_t>(second), 24);
  EXPECT_EQ(quietly([&] { copyDefConDestination(array, 2, 'A', 61); }), std::string(kSetBox) + kSetBox);
  EXPECT_EQ(quietly([&] { copyDefConDestination(array, 2, '>', 65); }), kSetBox);
  EXPECT_EQ(quietly([&] { setDefConDestination(array, 2, 0, 9.0f, dest); }), kSetBox);
  EXPECT_EQ(std::memcmp(before, toPtr<uint8_t>(second), 24), 0);
  float value = 0;
  Addr ref = 1;
  EXPECT_EQ(quietly([&] { value = getDefConValue(second, 'B'); }), kGetBox);
  EXPECT_EQ(quietly([&] { ref = getDefConDestination(array, 2, 61); }), kGetBox);
  EXPECT_EQ(value, -1.0f);
  EXPECT_EQ(ref, 0u);
  // Elements count from 1: the one before the array is none.
  EXPECT_EQ(quietly([&] { EXPECT_FALSE(setDefConDestination(array, 0, '>', 1.0f, dest)); }),
            "setDefConDestination: index -1 is outside its array\n");
  EXPECT_EQ(std::memcmp(before, toPtr<uint8_t>(second), 24), 0);
}

// The natives as scripts call them: element words, the character id and the object's y, the value match
// over all its operands (beyond 16), and the DefCon natives with a reference operand.
TEST_F(Groups, NativesFromScripts) {
  program({"  setFloatElement(getParamRef(1), 0, 1.5)\n  setFloatElement2(getParamRef(1), 1, 2.5)\n"
           "  setFloatElement3(getParamRef(1), 2, 3.5)\n  setFloatElement4(getParamRef(1), 3, 4.5)\n"
           "  setPointerElement(getParamRef(1), 4, getParamRef(2))\n"
           "  sameReference(getPointerElement(getParamRef(1), 4), getParamRef(2)) ? next : end\n"
           "  debugPrintFloat(\"id \", getCharacterId(getParamRef(2)))\n"
           "  debugPrintFloat(\"id \", getCharacterIdOfInstance(getParam(3)))\n"
           "  debugPrintFloat(\"y \", getObjectY(getParamRef(2)))\n"
           "  sameReference(getObjectLink(getParamRef(1)), getParamRef(2)) ? next : end\n"
           "  debugPrintString(\"links\")\n",
           "  debugPrintFloat(\"match \", add(matchesAnyValue(getParamRef(1), 18, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "
           "12, 13, 14, 15, 16, 17, 18), 10))\n"
           "  debugPrintFloat(\"match \", add(matchesAnyValue(getParamRef(1), 2, 1, 2), 10))\n"
           "  debugPrintFloat(\"match \", add(matchesAnyValue(getParamRef(2), 3, 17, 17, 17), 10))\n",
           "  setDefConDestination(getParamRef(1), 1, 64, 3, getParamRef(2))\n"
           "  copyDefConDestination(getParamRef(1), 1, 62, 64)\n"
           "  sameReference(getDefConDestination(getParamRef(1), 1, 62), getParamRef(2)) ? next : end\n"
           "  debugPrintFloat(\"value \", getDefConValue(getParamRef(1), 62))\n"});
  const Character ch = makeCharacter();
  CharacterAiRecord* ai = toPtr<CharacterAiRecord>(store());
  store();  // the record's words 16 to 21
  ai->characterIdValue = 12.0f;
  ch.data->ai = ai;
  ch.obj->y = -3.0f;
  ch.data->script21 = 17.0f;
  const Addr array = store();
  setCellU32(array + 15 * 4, addrOf(ch.obj));
  const float instance = static_cast<float>(scriptCreateInstance(1, addrOf(ch.obj), nullptr));
  EXPECT_EQ(send(0, {array, addrOf(ch.obj), bitsOf(instance)}), "id 12.000000\nid 12.000000\ny -3.000000\nlinks\n");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cellF32(array + 4 * i), 1.5f + i) << i;
  EXPECT_EQ(send(1, {addrOf(ch.obj), addrOf(objectPoolAlloc())}),
            "match 11.000000\nmatch 10.000000\nmatch 10.000000\n");
  const Addr defcon = store();
  const Addr object = store();
  EXPECT_EQ(send(2, {defcon, object}), "value 3.000000\n");
  EXPECT_EQ(cellU32(defcon + 20), object);
}

// Every native here on a record that is not there: a null list, a list without its array, a null array,
// record or object, an object without a CharacterData or without an AI record. Each gives its FALSE, 0, -1
// or null, and sends, queues and writes nothing.
TEST_F(Groups, MissingRecords) {
  const Addr noArray = store();
  setCellF32(noArray + 7 * 4, 2.0f);
  const Character noAi = makeCharacter();
  ObjectRecord* bare = objectPoolAlloc();
  const float r = 1.0f;  // any value
  clearTimers();
  for (const Addr l : {Addr{0}, noArray}) {
    const struct {
      const char* what;
      float got, want;
    } cases[] = {
        {"firstIdleMember", firstIdleMember(l), 0},
        {"countGroupLiving", countGroupLiving(l), 0},
        {"getChildGroup", static_cast<float>(getChildGroup(l, 1)), 0},
        {"addToIdList", addToIdList(l, r) ? 1.0f : 0.0f, 0},
        {"removeFromIdList", removeFromIdList(l, r) ? 1.0f : 0.0f, 0},
        {"timerMessageToList", timerMessageToList(l, 600, 0) ? 1.0f : 0.0f, 0},
        {"timerMessageToListAtPost", timerMessageToListAtPost(l, 600) ? 1.0f : 0.0f, 0},
        {"sendEventToList", sendEventToList(l, 600) ? 1.0f : 0.0f, 0},
        {"findInList", findInList(l, r), -1},
        {"getListItem", getListItem(l, 1), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what << (l ? " without array" : " null");
  }
  EXPECT_EQ(cellF32(noArray + 7 * 4), 2.0f);
  for (const TimerMessage& t : timerMessages) EXPECT_EQ(t.instance, 0xFFFF);
  for (ObjectRecord* obj : {noAi.obj, bare, static_cast<ObjectRecord*>(nullptr)}) EXPECT_EQ(getCharacterId(obj), 0.0f);
  EXPECT_EQ(getCharacterIdOfInstance(-1), 0.0f);
  EXPECT_EQ(getCharacterIdOfInstance(kMaxInstances), 0.0f);
  EXPECT_EQ(getObjectY(nullptr), 0.0f);
  EXPECT_EQ(getObjectLink(0), 0u);
  EXPECT_FALSE(setFloatElement(0, 1, r));
  EXPECT_FALSE(setPointerElement(0, 1, 1));
  EXPECT_EQ(getPointerElement(0, 1), 0u);
  EXPECT_EQ(getVectorElement(0, 1), 0u);
  EXPECT_FALSE(setDefConDestination(0, 1, '>', r, 0));
  EXPECT_FALSE(copyDefConDestination(0, 1, '>', '?'));
  EXPECT_EQ(getDefConValue(0, '>'), -1.0f);
  EXPECT_EQ(getDefConDestination(0, 1, '>'), 0u);
  EXPECT_EQ(groupNameOfId(0), 0u);
}
