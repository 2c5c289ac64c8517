#include "character_fixture.h"
#include "sound/sound_layer.h"
#include "tools/fixtures/wave_writer.h"

using namespace chartest;

// The cooldown sound plays only while the character's script data record has its soundReady word set, and
// clears it when it plays.
TEST_F(Characters, CooldownSoundWaitsForSoundReady) {
  ASSERT_TRUE(wave::writeFile((folder_ / "shout.wav").string(), wave::pcmWave(wave::Bytes(400, 0x80))));
  load({"  startSoundSystem()\n"
        "  setSoundDirectory(folder)\n"
        "  initSoundMixer(0, 2, 0, 4, 0, 2, 32, 0, 0, 2, 100, 16, 22050)\n"
        "  loadSound(shout, 100)\n",
        "  debugPrintFloat(\"play \", playSoundWithCooldown(shout, getParamRef(1), 100))\n"},
       "text folder \"" + folder_.string() + "/\"\ntext shout \"shout.wav\"\n"
       "class 236 Sounds\n  on 5 idle\n");
  const std::string started = send(0);
  EXPECT_NE(started.find("Loaded sound shout.wav\n"), std::string::npos) << started;
  const Character ch = makeCharacter();
  const Addr dataRecord = addrOf(scriptStore);
  ch.data->dataRecord = dataRecord;
  const Addr ready = dataRecord + 4 * kDataRecordSoundReady;
  EXPECT_EQ(characterSoundReady(ch.obj), toPtr<float>(ready));

  setCellF32(ready, 1.0f);
  EXPECT_EQ(send(1, {addrOf(ch.obj)}), "play 1.000000\n");
  EXPECT_EQ(cellF32(ready), 0.0f);
  EXPECT_EQ(send(1, {addrOf(ch.obj)}), "play 0.000000\n");
  setCellF32(ready, 1.0f);
  EXPECT_EQ(send(1, {addrOf(ch.obj)}), "play 1.000000\n");

  // Without a script data record, or without a character record, there is no flag: nothing plays.
  ch.data->dataRecord = 0;
  EXPECT_EQ(characterSoundReady(ch.obj), nullptr);
  EXPECT_EQ(send(1, {addrOf(ch.obj)}), "play 0.000000\n");
  ch.data->dataRecord = dataRecord;
  setCellF32(ready, 1.0f);
  objectDynamic(ch.obj)->data = addrOf(&genericData[0]);
  EXPECT_EQ(characterSoundReady(ch.obj), nullptr);
  EXPECT_EQ(send(1, {addrOf(ch.obj)}), "play 0.000000\n");
  EXPECT_EQ(cellF32(ready), 1.0f);
  shutdownSoundSystem();
}
