/*
 * Runs the natives that hurt, query and mark characters against records built by the shared
 * fixture, and checks life, armour, return values, random draws and messages. Most tests walk a
 * table of cases: empty the world, make a character, set its fields, seed the generator if a death
 * may draw from it, call the native, then compare. Weapon, blast and impact hits go through one
 * adapter, so that a single table can mix them. Where messages or scripts matter, the program must
 * be loaded before the characters are made, because loading empties the world.
 */
#include "characters/character_damage.h"

#include "character_fixture.h"

using namespace chartest;

namespace {

// The generator's values after seeding with s, computed here from its definition.
int valueAfter(uint32_t s, int n) {
  // With n = 0 the loop does not run and the answer is 0, which is not a generated value.
  int v = 0;
  for (int i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on; a signed type would
    // overflow here.
    s = s * 214013u + 2531011u;
    // Only bits 16 to 30 are handed out. From seed 0 the state becomes 2531011, and 2531011 >> 16
    // gives 38.
    v = static_cast<int>((s >> 16) & 0x7fff);
  }
  return v;
}
// A seed whose first value leaves k when divided by 3.
uint32_t seedDrawing(int k) {
  // The search has no upper bound, so k must be 0, 1 or 2; another remainder would loop forever.
  // Seed 1 gives 41, which leaves 2; seed 2 gives 45, which leaves 0; seed 6 gives 58, the first
  // to leave 1.
  for (uint32_t s = 1;; ++s)
    if (valueAfter(s, 1) % 3 == k) return s;
}

// Selects which native hit() calls, so that a table row can name it as plain data.
enum class Hit { Weapon, Table, Blast, Blast2, Impact, Impact2 };

}  // namespace

// Adds a fixed frame time and one calling form for the damage natives to the shared fixture.
class Damage : public Characters {
 protected:
  void SetUp() override {
    Characters::SetUp();
    // Must follow the base SetUp, which resets the frame state. The impact numbers in the tables
    // below rest on this value.
    frameState.frameMs = 16;
  }
  // An object of kind 2 for the impact natives to hit, and the script cell that refers to it.
  Addr otherCell() {
    // Each call takes another object from the pool, so a test that hits repeatedly without fresh()
    // uses up more of them.
    ObjectRecord* other = objectPoolAlloc();
    other->params = kDynamicKind;
    // Offset 4000 keeps this cell clear of the records that other tests place near the start of
    // the 4096-byte store.
    const Addr cell = addrOf(scriptStore + 4000);
    setCellU32(cell, addrOf(other));
    return cell;
  }
  // Mass 1 and 16 ms frames: the impact force is 64 x speed. Impact areas are 1 x 1.
  float hit(Hit how, const Character& ch, float p0, float p1, float p2) {
    // The meaning of p0 to p2 depends on the native. Weapon and Table take damage and part, and
    // ignore p2. The blasts take energy and two scaling operands. Impact takes speed, threshold
    // and scale. Impact2 takes speed in p0 and the force it must reach in p2. Results become
    // floats so that one column can hold both death events and booleans, with 1 for true.
    switch (how) {
      // The part travels as a float and is truncated here. Parts and death events are small whole
      // numbers, so they convert exactly and can be compared with ==.
      case Hit::Weapon: return static_cast<float>(applyWeaponDamage(ch.obj, p0, static_cast<int32_t>(p1)));
      case Hit::Table: return applyTableDamage(ch.obj, p0, static_cast<int32_t>(p1)) ? 1.0f : 0.0f;
      case Hit::Blast: return applyScaledDamage(ch.obj, p0, p1, p2) ? 1.0f : 0.0f;
      case Hit::Blast2: return applyScaledDamage2(ch.obj, p0, p1, p2) ? 1.0f : 0.0f;
      // The two ones are the sides of the impact area, and the 0 fills an operand these tests do
      // not use.
      case Hit::Impact: return static_cast<float>(applyImpactDamage(ch.obj, otherCell(), p0, 0, 1, 1, p1, p2));
      case Hit::Impact2: return applyImpactDamage2(ch.obj, 0, p0, p1, 1, 1, p2) ? 1.0f : 0.0f;
    }
    // Reached only if a Hit value has no case above; no row expects -1, so such a row would fail.
    return -1.0f;
  }
};

// Weapon (armour first), table (flat armour), both blasts and both impacts, at the edges that matter. Each
// killing hit draws from a generator seeded with 0, whose first value leaves 2: a standing body hit dies as 230.
TEST_F(Damage, ArmourLifeAndResultsAcrossTheDamageNatives) {
  const float kScale10 = 97.65625f;  // 10 damage from an impact 64 above the threshold
  // For the blasts with both scaling operands at 1, 1024 units of energy make one point of damage:
  // 51200 gives 50 and 10240000 gives 10000. Flat armour 9998 then lets 2 of those 10000 through,
  // so life ends at 98. Armour 9999 is the value that blocks damage, which is why the same hits
  // are repeated at 9998. Impact needs a force above its threshold, while Impact2 already counts
  // at it: 64 x 0.15625 = 10 hurts, 64 x 0.15 = 9.6 does not.
  const struct {
    const char* what;
    Hit how;
    float life, armour, p0, p1, p2;
    float wantLife, wantArmour, wantResult;
  } cases[] = {
      {"invulnerable: weapon", Hit::Weapon, 100, 9999, 50, 6, 0, 100, 9999, 0},
      {"invulnerable: table", Hit::Table, 100, 9999, 50, 6, 0, 100, 9999, 0},
      {"invulnerable: blast", Hit::Blast, 100, 9999, 51200, 1, 1, 100, 9999, 0},
      {"invulnerable: blast 2", Hit::Blast2, 100, 9999, 51200, 1, 1, 100, 9999, 0},
      {"invulnerable: impact", Hit::Impact, 100, 9999, 2, 64, kScale10, 100, 9999, 0},
      {"invulnerable: impact 2", Hit::Impact2, 100, 9999, 0.15625f, 16, 10, 100, 9999, 0},
      {"invulnerable at 0 life: blast still answers killed", Hit::Blast, 0, 9999, 51200, 1, 1, 0, 9999, 1},
      {"just below: weapon wears the armour", Hit::Weapon, 100, 9998, 50, 6, 0, 100, 9948, 0},
      {"just below: table lets the excess through", Hit::Table, 100, 9998, 10000, 6, 0, 98, 9998, 0},
      {"just below: blast wears the armour", Hit::Blast, 100, 9998, 51200, 1, 1, 100, 9948, 0},
      {"just below: blast 2 lets the excess through", Hit::Blast2, 100, 9998, 10240000, 1, 1, 98, 9998, 0},
      {"just below: impact ignores armour", Hit::Impact, 100, 9998, 2, 64, kScale10, 90, 9998, 0},
      {"just below: impact 2 wears the armour", Hit::Impact2, 100, 9998, 0.15625f, 16, 10, 100, 9988, 0},
      {"armour 10 takes 10 of 25, part 2 halves the rest", Hit::Weapon, 100, 10, 25, 2, 0, 92.5f, 0, 0},
      {"flat armour 10 holds back 10 and stays", Hit::Table, 100, 10, 25, 6, 0, 85, 10, 0},
      {"flat armour, then part 2", Hit::Table, 100, 10, 25, 2, 0, 92.5f, 10, 0},
      {"negative armour passes the hit whole", Hit::Weapon, 100, -5, 10, 6, 0, 90, -5, 0},
      {"negative flat armour becomes 0", Hit::Table, 100, -5, 10, 6, 0, 90, 0, 0},
      {"5 to exactly 0 is a death", Hit::Weapon, 5, 0, 5, 6, 0, 0, 0, 230},
      {"5.01 leaves a little: no death", Hit::Weapon, 5.01f, 0, 5, 6, 0, 5.01f - 5.0f, 0, 0},
      {"weapon leaves life negative", Hit::Weapon, 10, 0, 50, 6, 0, -40, 0, 230},
      {"table leaves life negative", Hit::Table, 10, 0, 50, 6, 0, -40, 0, 1},
      {"blast leaves life negative", Hit::Blast, 10, 0, 51200, 1, 1, -40, 0, 1},
      {"blast scales by area over divisor", Hit::Blast, 100, 0, 20480, 2, 4, 95, 0, 0},
      {"blast 2 scales by area over divisor", Hit::Blast2, 100, 0, 20480, 2, 4, 95, 0, 0},
      {"blast through armour 4", Hit::Blast, 100, 4, 10240, 1, 1, 94, 0, 0},
      {"blast 2 past flat armour 4", Hit::Blast2, 100, 4, 10240, 1, 1, 94, 4, 0},
      {"impact at the threshold does nothing", Hit::Impact, 100, 0, 1, 64, kScale10, 100, 0, 0},
      {"impact above the threshold", Hit::Impact, 100, 0, 2, 64, kScale10, 90, 0, 0},
      {"impact speed counts by magnitude", Hit::Impact, 100, 0, -2, 64, kScale10, 90, 0, 0},
      {"impact that kills", Hit::Impact, 5, 0, 2, 64, kScale10, -5, 0, 230},
      {"impact 2 at the threshold hurts", Hit::Impact2, 100, 0, 0.15625f, 16, 10, 90, 0, 0},
      {"impact 2 below the threshold", Hit::Impact2, 100, 0, 0.15f, 16, 10, 100, 0, 0},
      {"impact 2 that kills", Hit::Impact2, 10, 0, 0.15625f, 16, 10, 0, 0, 1},
  };
  for (const auto& c : cases) {
    // Without this, characters from earlier rows would pile up in the pools and could influence
    // later ones.
    fresh();
    const Character ch = makeCharacter();
    ch.data->life = c.life;
    ch.data->armour = c.armour;
    // Reseeding per row keeps the expected 230 independent of how many earlier rows drew: the
    // first value is 38, and 38 % 3 = 2.
    seedRandom(0);
    // The call happens inside this check, so the life and armour checks must stay after it.
    EXPECT_EQ(hit(c.how, ch, c.p0, c.p1, c.p2), c.wantResult) << c.what;
    EXPECT_FLOAT_EQ(ch.data->life, c.wantLife) << c.what;
    EXPECT_FLOAT_EQ(ch.data->armour, c.wantArmour) << c.what;
  }
}

// Parts 1..12 carry the table's factors; any other part hits with factor 1.
TEST_F(Damage, HitPartFactors) {
  // A positive factor multiplies the damage and a negative one divides it by its magnitude.
  const int kFactor[] = {1, 1, 2, -2, -2, -2, -2, 1, 1, 1, -2, -2, -2, -2, 1, 1};  // parts -1 .. 14
  for (int part = -1; part <= 14; ++part) {
    // The array starts at part -1, hence the shift by one. Parts -1, 0, 13 and 14 lie outside the
    // table and probe both ends.
    const int f = kFactor[part + 1];
    EXPECT_EQ(hitPartFactor(part), f) << part;
    for (const Hit how : {Hit::Weapon, Hit::Table}) {
      fresh();
      const Character ch = makeCharacter();
      hit(how, ch, 12, static_cast<float>(part), 0);
      // Armour is 0, so the factor alone decides. Of a hit of 12, part 1 takes 24 and leaves 76,
      // while part 2 takes 6 and leaves 94.
      EXPECT_FLOAT_EQ(ch.data->life, 100.0f - (f > 0 ? 12.0f * f : 12.0f / -f)) << part;
    }
  }
}

// A killing weapon hit picks its death by part and posture; only a standing character draws, once. Impacts
// die as body hits.
TEST_F(Damage, DeathEventsByPartAndPosture) {
  // kNoStack is a marker for this table only and is never written as a posture; it makes the loop
  // remove the animation stack instead.
  const float kStanding = 157.0f, kNoStack = -1.0f;
  // A hit on part 1 that draws dies as 233 on remainder 1 and as 229 otherwise; the other parts
  // map remainders 0, 1 and 2 to 232, 231 and 230. Postures 158 and 162 do not draw: they give 228
  // for part 1 and 235 for the rest, whatever the seed. A missing stack and posture 176 behave
  // like standing.
  const struct {
    int part;
    float posture;
    int draw;     // the first value's remainder by 3
    int32_t want;
    bool draws;
  } cases[] = {
      {1, kStanding, 0, 229, true},   {1, kStanding, 1, 233, true},   {1, kStanding, 2, 229, true},
      {1, kNoStack, 1, 233, true},    {1, 176.0f, 1, 233, true},      {1, 158.0f, 1, 228, false},
      {1, 162.0f, 0, 228, false},     {2, kStanding, 0, 232, true},   {2, kStanding, 1, 231, true},
      {2, kStanding, 2, 230, true},   {12, kStanding, 1, 231, true},  {6, kNoStack, 0, 232, true},
      {0, kStanding, 2, 230, true},   {13, kStanding, 0, 232, true},  {7, 158.0f, 0, 235, false},
      {9, 162.0f, 2, 235, false},     {0, 162.0f, 1, 235, false},
  };
  for (const auto& c : cases) {
    fresh();
    const Character ch = makeCharacter();
    if (c.posture == kNoStack) ch.data->animStack = nullptr;
    else setCellF32(ch.stack + offsetof(AnimStack, requestedState), c.posture);
    // Life 1 makes each hit fatal, even where the part halves it: 50 / 2 is still far above 1.
    ch.data->life = 1.0f;
    const uint32_t seed = seedDrawing(c.draw);
    seedRandom(seed);
    EXPECT_EQ(applyWeaponDamage(ch.obj, 50, c.part), c.want) << c.part << " " << c.posture << " " << c.draw;
    // Counts the draws indirectly. If the death drew once, the next value is the second of the
    // sequence; if it drew none, it is still the first. An extra draw would shift later random
    // results even with the right death event.
    EXPECT_EQ(nextRandom(), valueAfter(seed, c.draws ? 2 : 1)) << c.part << " " << c.posture;

    // An impact has no part operand and dies as a body hit, so the rows for part 1 do not describe
    // it.
    if (c.part == 1) continue;
    fresh();
    // The first character is already dead, so the impact needs a new one with the same posture and
    // the same seed.
    const Character victim = makeCharacter();
    if (c.posture == kNoStack) victim.data->animStack = nullptr;
    else setCellF32(victim.stack + offsetof(AnimStack, requestedState), c.posture);
    victim.data->life = 1.0f;
    seedRandom(seed);
    // Speed 2 gives force 128, which is 64 above the threshold and so 10 damage, enough to kill
    // from life 1.
    EXPECT_EQ(hit(Hit::Impact, victim, 2, 64, 97.65625f), c.want) << "impact " << c.posture << " " << c.draw;
  }
}

// Covers an ordinary hit, an overkill and an absorbed one. In the first, 10 damage less armour 4
// leaves 6, so life goes from 100 to 94. In the second, 100 damage against life 10 returns 0
// instead of -90. In the third, 1 damage against armour 5 counts as 0 and must not heal.
TEST_F(Damage, ComputeDamageWritesTwoLinesAndNeverGoesBelowZero) {
  const struct {
    float life, energy, armour, divisor, area;
    float want;
    const char* lines;
  } cases[] = {
      {100, 20480, 4, 2, 2, 94,
       "Life: 100.000000   Armor: 4.000000   Energy: 20480.000000\n"
       "Life Left: 94.000000   Final Damage: 6.000000\n"},
      {10, 102400, 0, 1, 1, 0,
       "Life: 10.000000   Armor: 0.000000   Energy: 102400.000000\nLife Left: 0.000000   Final Damage: 100.000000\n"},
      {50, 1024, 5, 1, 1, 50,
       "Life: 50.000000   Armor: 5.000000   Energy: 1024.000000\nLife Left: 50.000000   Final Damage: 0.000000\n"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop and before the call, so that each row compares only its own two
    // lines.
    StderrCapture capture;
    EXPECT_FLOAT_EQ(computeDamage(c.life, c.energy, c.armour, c.divisor, c.area), c.want) << c.life;
    EXPECT_EQ(capture.text(), c.lines);
  }
  // Both lines go through the shared buffer; the last writer wins.
  EXPECT_STREQ(messageBuffer, "Life Left: 50.000000   Final Damage: 0.000000");
}

// A null object, one without a motion block or DynamicParams, or one whose data slot holds anything but a
// character record is no character: nothing changes, damage answers 0, predicates FALSE, getLife 100, and
// no message goes out.
TEST_F(Damage, NoCharacterIsTouched) {
  // A program must be loaded for the silence check to mean anything: its class 1 instances would
  // print a message that was sent by mistake.
  load({});
  enum Kind { kNull, kNoMotionBlock, kNoParams, kNoData, kGenericRecord, kInsideARecord };
  for (int kind = kNull; kind <= kInsideARecord; ++kind) {
    fresh();
    const Character target = makeCharacter();  // every pool record that could be hit by mistake
    // Nonzero life, armour and level make wrong access visible: a stray hit changes the record,
    // and a stray level comparison with 1 would send an event.
    target.data->life = 50.0f;
    target.data->armour = 5.0f;
    target.data->level = 3.0f;
    ObjectRecord* obj = nullptr;
    if (kind != kNull) {
      // The object is made valid in other respects, with a dynamic kind, a bound instance, mode 2
      // and mass 1, so that the one defect under test has to cause the rejection.
      obj = objectPoolAlloc();
      obj->params = kDynamicKind;
      obj->instance = target.obj->instance;
      DynamicRecord* dyn = objectDynamic(obj);
      dyn->params->mode = 2;
      dyn->params->mass = 1.0f;
      if (kind == kGenericRecord) dyn->data = addrOf(&genericData[0]);
      // This address lies within the character pool but not at the start of a record, so a mere
      // range check on the pool would wrongly accept it.
      if (kind == kInsideARecord) dyn->data = addrOf(target.data) + 4;
      if (kind == kNoParams) {
        // Real character data is attached here so that the missing params alone must stop the
        // natives.
        dyn->data = addrOf(target.data);
        dyn->params = nullptr;
      }
      // Done last, because the lines above still reach the motion block through this object.
      if (kind == kNoMotionBlock) obj->dynamic = 0;
    }
    // Gives the generic records recognisable contents, so that treating one as a character and
    // writing to it shows in the comparison below.
    for (int i = 0; i < 3; ++i) genericData[i].inUse = 7.0f;
    // Both pools are copied whole, not just the target's record, so a write that lands in a
    // neighbouring record is caught too.
    std::vector<uint8_t> records(sizeof(CharacterData) * kCharacterDataCount);
    std::vector<uint8_t> generic(sizeof(GenericDataRecord) * 12);
    std::memcpy(records.data(), toPtr<uint8_t>(nativeTypePool(kNativeTypeCharacterData)->base), records.size());
    std::memcpy(generic.data(), genericData, generic.size());

    StderrCapture capture;
    seedRandom(0);
    EXPECT_EQ(applyWeaponDamage(obj, 500, 1), 0) << kind;
    EXPECT_FALSE(applyTableDamage(obj, 500, 2)) << kind;
    EXPECT_FALSE(applyScaledDamage(obj, 512000, 1, 1)) << kind;
    EXPECT_FALSE(applyScaledDamage2(obj, 512000, 1, 1)) << kind;
    // The other object is a valid one of kind 2, so a result of 0 can only come from the victim.
    EXPECT_EQ(applyImpactDamage(obj, otherCell(), 100, 0, 1, 1, 0, 1000), 0) << kind;
    EXPECT_FALSE(applyImpactDamage2(obj, 0, 100, 1, 1, 1, 0)) << kind;
    EXPECT_EQ(getLife(obj), 100.0f) << kind;
    EXPECT_FALSE(isInsideSphere(obj)) << kind;
    EXPECT_FALSE(isObjectAlive(obj)) << kind;
    EXPECT_FALSE(isArmedAlive(obj)) << kind;
    EXPECT_FALSE(isActiveCharacter(obj)) << kind;
    EXPECT_FALSE(isAlive(obj)) << kind;
    compareWithLevel(obj, 1);
    compareWithLevels(obj, 0, 1, 0, 1, 0, 1);
    EXPECT_EQ(capture.text(), "") << kind;
    // Getting the first value of the sequence shows that none of the calls above drew from the
    // generator.
    EXPECT_EQ(nextRandom(), valueAfter(0, 1)) << kind;
    EXPECT_EQ(std::memcmp(records.data(), toPtr<uint8_t>(nativeTypePool(kNativeTypeCharacterData)->base),
                          records.size()),
              0)
        << kind;
    EXPECT_EQ(std::memcmp(generic.data(), genericData, generic.size()), 0) << kind;
  }
}

// Life and the predicates by kind, mode, AI and data record.
TEST_F(Damage, LifeAndPredicates) {
  // These records sit in script storage, outside the pools that fresh() empties, so the rows share
  // them and each row rewrites the fields it depends on.
  Addr dataRecord = addrOf(scriptStore);
  CharacterAiRecord* ai = reinterpret_cast<CharacterAiRecord*>(scriptStore + 256);
  // Each row departs from the standing soldier to show what a predicate reads. isActiveCharacter
  // needs an AI record whose value is exactly 1 and mode 2, 8, 9 or 11. isArmedAlive needs the
  // data record but neither AI nor kind 2. isInsideSphere reports the stored mark even for the
  // dead. getLife falls back to 100 for kind 1 and for mode 3.
  const struct {
    const char* what;
    int32_t kind, mode;
    float life, alive, armed, inSphere;
    bool withAi, withDataRecord;
    float getLife;
    bool objectAlive, alivePred, active, armedAlive, insideSphere;
  } cases[] = {
      {"standing soldier", 2, 2, 40, 1, 1, 1, true, true, 40, true, true, true, true, true},
      {"mode 8", 2, 8, 40, 1, 0, 0, true, true, 40, true, true, true, false, false},
      {"mode 9", 2, 9, 40, 1, 1, 0, true, true, 40, true, true, true, true, false},
      {"mode 11", 2, 11, 40, 1, 1, 0, true, true, 40, true, true, true, true, false},
      {"mode 10 is never active", 2, 10, 40, 1, 1, 0, true, true, 40, true, true, false, true, false},
      {"mode 3 is no character mode", 2, 3, 40, 1, 1, 0, true, true, 100, true, true, false, true, false},
      {"kind 1", 1, 2, 40, 1, 1, 0, true, true, 100, true, false, false, true, false},
      {"dead", 2, 2, 0, 1, 1, 1, true, true, 0, false, false, false, false, true},
      {"negative life", 2, 2, -3, 1, 1, 0, true, true, -3, false, false, false, false, false},
      {"alive value not exactly 1", 2, 2, 40, 0.5f, 1, 0, true, true, 40, true, true, false, true, false},
      {"no AI record", 2, 2, 40, 1, 1, 0, false, true, 40, true, true, false, true, false},
      {"no data record", 2, 2, 40, 1, 1, 0, true, false, 40, true, true, true, false, false},
  };
  for (const auto& c : cases) {
    fresh();
    const Character ch = makeCharacter(c.mode);
    ch.obj->params = c.kind == 2 ? kDynamicKind : kStaticKind;
    ch.data->life = c.life;
    ch.data->inSphere = c.inSphere;
    ai->aliveValue = c.alive;
    // The record is addressed as an array of 4-byte cells, so the field index is multiplied by 4.
    setCellF32(dataRecord + 4 * kDataRecordArmed, c.armed);
    ch.data->ai = c.withAi ? ai : nullptr;
    ch.data->dataRecord = c.withDataRecord ? dataRecord : 0;
    EXPECT_EQ(getLife(ch.obj), c.getLife) << c.what;
    EXPECT_EQ(isObjectAlive(ch.obj), c.objectAlive) << c.what;
    EXPECT_EQ(isAlive(ch.obj), c.alivePred) << c.what;
    EXPECT_EQ(isActiveCharacter(ch.obj), c.active) << c.what;
    EXPECT_EQ(isArmedAlive(ch.obj), c.armedAlive) << c.what;
    EXPECT_EQ(isInsideSphere(ch.obj), c.insideSphere) << c.what;
  }
}

// Events 128 and 129 and the impact event go to the object's own instance; an impact at or below the
// threshold sends nothing.
TEST_F(Damage, MessagesGoToTheObjectsInstance) {
  // No controller bodies are needed: the class 1 handlers that print 128, 129 and 621 belong to
  // every loaded program.
  load({});
  const Character ch = makeCharacter();
  // The handlers print their own instance number, so matching this text checks the receiver as
  // well as the event.
  const std::string to = " to " + std::to_string(static_cast<int>(ch.obj->instance)) + "\n";
  ch.data->level = 5.0f;
  ch.data->life = 50.0f;
  // compareWithLevels takes three pairs of life limit and value, and the first limit that life
  // exceeds picks the value to compare. With life 50, the limits 60, 40, 0 skip the first pair and
  // compare 9 with level 5, giving 129. Exceeding is strict: limit 50 is not passed. An equal
  // value ends the search in silence, without trying the next pair.
  const struct {
    const char* what;
    // The lambdas capture nothing, which is what lets them convert to this plain function pointer.
    void (*call)(ObjectRecord*);
    const char* message;
  } cases[] = {
      {"value below the level", [](ObjectRecord* o) { compareWithLevel(o, 4); }, "128"},
      {"value above the level", [](ObjectRecord* o) { compareWithLevel(o, 6); }, "129"},
      {"value at the level", [](ObjectRecord* o) { compareWithLevel(o, 5); }, ""},
      {"first limit passed, level below", [](ObjectRecord* o) { compareWithLevels(o, 60, 1, 40, 9, 0, 1); }, "129"},
      {"first limit passed, level above", [](ObjectRecord* o) { compareWithLevels(o, 49, 1, 40, 9, 0, 9); }, "128"},
      {"first limit passed decides, equal", [](ObjectRecord* o) { compareWithLevels(o, 10, 5, 0, 9, 0, 9); }, ""},
      {"third pair", [](ObjectRecord* o) { compareWithLevels(o, 50, 1, 70, 1, -1, 1); }, "128"},
      {"life above no limit", [](ObjectRecord* o) { compareWithLevels(o, 50, 1, 60, 9, 99, 1); }, ""},
  };
  for (const auto& c : cases) {
    StderrCapture capture;
    c.call(ch.obj);
    EXPECT_EQ(capture.text(), c.message[0] ? c.message + to : "") << c.what;
  }
  // The forces are 32, 64 and 96 against threshold 64, so only the last one sends the event. Speed
  // 1 sits exactly on the edge.
  for (const float speed : {0.5f, 1.0f, 1.5f}) {
    StderrCapture capture;
    hit(Hit::Impact, ch, speed, 64, 97.65625f);
    EXPECT_EQ(capture.text(), speed > 1.0f ? "621" + to : "") << speed;
  }
  // The impact event goes whether the hit killed or not; an instance id outside the table is none.
  ch.data->life = 1.0f;
  {
    StderrCapture capture;
    EXPECT_NE(hit(Hit::Impact, ch, 2, 64, 97.65625f), 0.0f);
    EXPECT_EQ(capture.text(), "621" + to);
  }
  // The list is built once, before the loop changes the instance, so the middle entry uses the
  // real id. Cut to 16 bits it would become that id again, so this row catches a conversion made
  // without a range check. 65535 is what the fixture stores in an object with no instance.
  for (const float id : {65535.0f, 65536.0f + ch.obj->instance, -1.0f}) {
    ch.obj->instance = id;
    StderrCapture capture;
    compareWithLevel(ch.obj, 4);
    hit(Hit::Impact, ch, 2, 64, 97.65625f);
    EXPECT_EQ(capture.text(), "") << id;
  }
}

// Impacts count only from an object of kind 2: the operand is the cell that refers to it.
TEST_F(Damage, ImpactNeedsADynamicOtherObject) {
  // One character serves all rows; only its life is restored, since nothing else about it varies.
  const Character ch = makeCharacter();
  ObjectRecord* other = objectPoolAlloc();
  const Addr cell = addrOf(scriptStore + 64);
  // The last row keeps a valid object but stores 0 in the cell, so there the reference itself is
  // missing.
  const struct {
    ObjectParams* params;
    bool set;
    float wantLife;
  } cases[] = {{kDynamicKind, true, 90}, {kStaticKind, true, 100}, {nullptr, true, 100}, {kDynamicKind, false, 100}};
  for (const auto& c : cases) {
    ch.data->life = 100.0f;
    other->params = c.params;
    setCellU32(cell, c.set ? addrOf(other) : 0);
    applyImpactDamage(ch.obj, cell, 2, 0, 1, 1, 64, 97.65625f);
    EXPECT_FLOAT_EQ(ch.data->life, c.wantLife);
  }
  // Here the operand is 0 itself, rather than the address of a cell that holds 0.
  applyImpactDamage(ch.obj, 0, 2, 0, 1, 1, 64, 97.65625f);
  EXPECT_FLOAT_EQ(ch.data->life, 100.0f);
  // The force divides by the frame's milliseconds and multiplies by the victim's mass.
  setCellU32(cell, addrOf(other));
  other->params = kDynamicKind;
  // Twice the frame time halves the force and four times the mass quadruples it: 64 x 4 / 2 = 128
  // at speed 1. That is 64 above the threshold, so 10 damage; with the usual frame and mass this
  // speed would only reach the threshold.
  frameState.frameMs = 32;
  ch.params->mass = 4.0f;
  applyImpactDamage(ch.obj, cell, 1, 0, 1, 1, 64, 97.65625f);
  EXPECT_FLOAT_EQ(ch.data->life, 90.0f);
}

// Every taken character is cleared, then marked inside any in-use sphere, measured from its object.
TEST_F(Damage, SphereMarks) {
  const NativeTypePool* pool = nativeTypePool(kNativeTypeBlastSphere);
  BlastSphere* spheres = toPtr<BlastSphere>(pool->base);
  const Character onCentre = makeCharacter(), justOut = makeCharacter(), inFree = makeCharacter();
  const Character noObject = makeCharacter(), onEdge = makeCharacter();
  onCentre.obj->x = 1000;
  onCentre.obj->y = 20;
  onCentre.obj->z = -300;
  justOut.obj->x = 1000;
  justOut.obj->y = 20.01f;
  justOut.obj->z = -300;
  inFree.obj->x = 5000;
  // Three along x and four along y from the centre of the sphere in slot 15, so the distance is
  // exactly its radius of 5.
  onEdge.obj->x = -2000 + 3;
  onEdge.obj->y = 4;
  // Without an object there is no position to measure, yet the old mark set on the next line must
  // still be cleared.
  noObject.data->object = nullptr;
  noObject.data->inSphere = 1.0f;
  // Even a sphere of radius 0 holds its own centre, while the character 0.01 away stays out. Slots
  // 0 and 15 are used with free ones between them, so a scan that stopped at the first free slot
  // would miss the last sphere.
  spheres[0] = {1, {}, {1000, 20, -300}, 0};  // radius 0
  spheres[3] = {0, {}, {5000, 0, 0}, 100};    // free
  spheres[15] = {1, {}, {-2000, 0, 0}, 5};    // 3-4-5: exactly on the surface
  // Only five records have been claimed after the reset, so the one at index 41 is still free.
  CharacterData* freeRecord = toPtr<CharacterData>(nativeTypePool(kNativeTypeCharacterData)->base +
                                                   static_cast<Addr>(41 * sizeof(CharacterData)));
  freeRecord->inSphere = 1.0f;
  // A stale mark, to show that a character outside the spheres is cleared and not merely left
  // unmarked.
  justOut.data->inSphere = 1.0f;
  markCharactersInSpheres();
  EXPECT_EQ(onCentre.data->inSphere, 1.0f);
  EXPECT_EQ(justOut.data->inSphere, 0.0f);
  EXPECT_EQ(inFree.data->inSphere, 0.0f);
  EXPECT_EQ(onEdge.data->inSphere, 1.0f);
  EXPECT_EQ(noObject.data->inSphere, 0.0f);
  EXPECT_EQ(freeRecord->inSphere, 1.0f);  // a free record is not the engine's to clear
  EXPECT_TRUE(isInsideSphere(onCentre.obj));
  EXPECT_FALSE(isInsideSphere(justOut.obj));
}

// The natives as scripts call them: operands in order, the other object through the cell its operand
// refers to, results by their conventions.
TEST_F(Damage, NativesFromScripts) {
  // Part 2.9 is cut to 2, so the first hit is halved. Life carries over from line to line, which
  // makes the order of the statements part of the expected text below.
  load({"  debugPrintFloat(\"w \", applyWeaponDamage(getParamRef(1), 25, 2.9))\n"
        "  debugPrintFloat(\"t \", applyTableDamage(getParamRef(1), 12, 6))\n"
        "  debugPrintFloat(\"s \", applyScaledDamage(getParamRef(1), 20480, 2, 4))\n"
        "  debugPrintFloat(\"s2 \", applyScaledDamage2(getParamRef(1), 20480, 2, 4))\n"
        "  assignReference(other, getParamRef(2))\n"
        // A message sent from inside a native takes the statement's first two operand slots: the impact
        // stands alone.
        "  applyImpactDamage(getParamRef(1), other, 2, getParamRef(9), 0.5, 2, 64, 97.65625) ? end : next\n"
        "  debugPrintFloat(\"i \", getLife(getParamRef(1)))\n"
        "  debugPrintFloat(\"i2 \", applyImpactDamage2(getParamRef(1), getParamRef(9), 0.15625, 16, 1, 1, 10))\n"
        "  debugPrintFloat(\"life \", getLife(getParamRef(1)))\n"
        "  debugPrintFloat(\"alive \", isAlive(getParamRef(1)))\n"
        "  compareWithLevels(getParamRef(1), 90, 1, 40, 99, 0, 1)\n"
        "  compareWithLevel(getParamRef(1), 4)\n"
        "  debugPrintFloat(\"left \", computeDamage(100, 20480, 4, 2, 2))\n"
        "  debugPrintFloat(\"mark \", markCharactersInSpheres())\n"},
       "global other\n");
  // Made after load(), which empties the world and would discard it. The script reaches it as
  // parameter 1 and the other object as parameter 2.
  const Character ch = makeCharacter();
  ch.data->armour = 10.0f;
  ch.data->level = 5.0f;
  ObjectRecord* other = objectPoolAlloc();
  other->params = kDynamicKind;
  frameState.frameMs = 16;
  const std::string id = std::to_string(static_cast<int>(ch.obj->instance));
  // The 0 results mean that no hit killed. The impact has area 0.5 x 2 = 1 and takes 10, from 70.5
  // to 60.5; its event prints first because the script reads life afterwards.
  EXPECT_EQ(send(0, {addrOf(ch.obj), addrOf(other)}),
            "w 0.000000\n"            // armour 10 takes 10 of 25; part 2 halves 15: life 92.5
            "t 0.000000\n"            // flat armour 0 now: 80.5
            "s 0.000000\n"            // 10 x 2 / 4: 75.5
            "s2 0.000000\n"           // 70.5
            "621 to " + id + "\n"
            "i 60.500000\n"
            "i2 0.000000\n"           // 50.5
            "life 50.500000\n"
            "alive 1.000000\n"
            "129 to " + id + "\n"     // 50.5 passes 40 first: level 5 below 99
            "128 to " + id + "\n"
            "Life: 100.000000   Armor: 4.000000   Energy: 20480.000000\n"
            "Life Left: 94.000000   Final Damage: 6.000000\n"
            "left 94.000000\n"
            "mark 1.000000\n");
  // computeDamage worked only on the numbers passed to it, so the record still holds what the hits
  // left.
  EXPECT_FLOAT_EQ(ch.data->life, 50.5f);
}
