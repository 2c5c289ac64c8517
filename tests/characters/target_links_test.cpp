// A character's current target is a link into the world: it goes when its object goes.
#include "character_fixture.h"

using namespace chartest;

namespace {

class TargetLinks : public Characters {};

}  // namespace

// A hex block's object that a character targets: once the block goes, the target is gone and the
// distance native answers as for no target; a target elsewhere stays until the level goes.
TEST_F(TargetLinks, TargetsLetGoOfObjectsThatGo) {
  load({"  debugPrintFloat(\"distance \", targetDistanceMeasure(getParamRef(1)))\n"});
  const Character a = makeCharacter(), b = makeCharacter();
  CharacterAiRecord* aiA = toPtr<CharacterAiRecord>(addrOf(scriptStore));
  CharacterAiRecord* aiB = toPtr<CharacterAiRecord>(addrOf(scriptStore + 128));
  a.data->ai = aiA;
  b.data->ai = aiB;
  // The block's object: a record that a hex buffer holds.
  ObjectRecord* inBlock = toPtr<ObjectRecord>(addrOf(scriptStore + 512));
  inBlock->x = 3000.0f;
  aiA->target = inBlock;
  aiB->target = a.obj;
  a.obj->x = 0.0f;
  EXPECT_EQ(send(0, {addrOf(a.obj)}), "distance 5477.225586\n");
  forgetCharacterObjectsOfBlock(addrOf(inBlock), addrOf(inBlock) + sizeof(ObjectRecord), 77);
  EXPECT_EQ(aiA->target.get(), nullptr);
  EXPECT_EQ(aiB->target.get(), a.obj);
  EXPECT_EQ(send(0, {addrOf(a.obj)}), "distance 12000.000000\n");
  unloadLevel();
  EXPECT_EQ(aiB->target.get(), nullptr);
}
