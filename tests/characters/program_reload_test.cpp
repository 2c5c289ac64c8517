// What an unloaded program (at a reload, or at shutdown) leaves in the records the engine searches.
#include "characters/groups.h"

#include "character_fixture.h"

using namespace chartest;

class ProgramReload : public Characters {};

// A group that a program named links a text of that program's image. Once the image is freed the group keeps
// its record and its other words, but no name: every name search would read the freed text. A name whose
// text lies outside the image stays.
TEST_F(ProgramReload, UnloadingTheProgramDropsGroupNamesInItsImage) {
  load({"  setFloatElement(linkRecord(newNativeRecord(18), newGenericData(0, 0, 0), \"tango\"), 1, 11)\n"});
  send(0);
  CharacterGroup* named = findNamedGroup("tango");
  ASSERT_NE(named, nullptr);
  CharacterGroup* kept = characterGroup(100);
  kept->inUse = 1;
  kept->kind = 12.0f;
  const Addr rec = addrOf(scriptStore), text = addrOf(scriptStore + 64);
  std::strcpy(toPtr<char>(text), "bravo");
  setCellU32(rec + kGroupNameText, text);
  kept->name = rec;
  {
    StderrCapture quiet;
    unloadScriptProgram();
    loaded_ = false;
  }
  EXPECT_EQ(findNamedGroup("tango"), nullptr);
  EXPECT_EQ(named->name, 0u);
  EXPECT_NE(named->inUse, 0);
  EXPECT_EQ(named->kind, 11.0f);
  EXPECT_EQ(findNamedGroup("bravo"), kept);
}
