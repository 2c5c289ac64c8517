// What an unloaded program (at a reload, or at shutdown) leaves in the records the engine searches.
#include "characters/groups.h"

#include "character_fixture.h"

using namespace chartest;

class ProgramReload : public Characters {};

// A group that a program named links a text of that program's image, and its member array may lie there too.
// Once the image is freed the group keeps its record and its other words, but neither link: the name searches
// and the replacement search would read the freed image. A name whose text lies outside the image stays.
TEST_F(ProgramReload, UnloadingTheProgramDropsGroupLinksIntoItsImage) {
  load({"  setFloatElement(linkRecord(newNativeRecord(18), newGenericData(0, 0, 0), \"tango\"), 1, 11)\n"});
  send(0);
  CharacterGroup* named = findNamedGroup("tango");
  ASSERT_NE(named, nullptr);
  // Its member array in the image too, as a script's global array lies.
  const Addr inImage = cellU32(named->name + kGroupNameText);
  named->members = inImage;
  named->memberCount = 1.0f;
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
  EXPECT_EQ(named->members, 0u);
  EXPECT_EQ(named->memberCount, 1.0f);
  {
    StderrCapture capture;
    EXPECT_TRUE(replaceCharacterInParent(1.0f, 2.0f));
    EXPECT_EQ(capture.text(), "Couldn't find character ID in parent list\n");
  }
  EXPECT_NE(named->inUse, 0);
  EXPECT_EQ(named->kind, 11.0f);
  EXPECT_EQ(findNamedGroup("bravo"), kept);
}
