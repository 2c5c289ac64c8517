// Sounds across the end of what they refer to: a level unloaded under a listener and under sounds that follow
// its objects, and a program reloaded under its loaded sounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "script/ksb_file.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "sound/channels.h"
#include "sound/mixer.h"
#include "sound/positional_sound.h"
#include "sound/sound_layer.h"
#include "support/stderr_capture.h"
#include "support/mixer_config.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/fixtures/wave_writer.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

class SoundLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-sound-life-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setQuitFlag(0);
  }
  void TearDown() override {
    unloadScriptProgram();
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  void writeProgram(const std::string& name, const std::string& source) {
    const KsbAssembly program = assemble(source);
    ASSERT_TRUE(program.ok()) << program.error << "\n" << source;
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
  }
  std::filesystem::path folder_;
};

// A static listener standing in the level, a loop and a one-shot sound following another level object, and
// a loop at a fixed point. The level goes; the next update must not look at any of its objects.
TEST_F(SoundLifecycle, UnloadingTheLevelLetsGoOfTheListenerAndOfSoundsOnItsObjects) {
  writeProgram("idle.ksb", "class 186 Controller\n  on 3 idle\nmethod idle\n  coreStubTrue()\n");
  ASSERT_EQ(loadScriptProgram(path("idle.ksb").c_str(), 186, 0), 1);

  // The bytes behind the listener's static record hold a quarter turn where a motion block keeps its
  // heading; a static object has no heading, so they must not be taken for one.
  std::vector<uint8_t> behind(12, 0);
  const float quarterTurn = 1024.0f;
  std::memcpy(&behind[8], &quarterTurn, 4);
  krs::LevelDesc level;
  level.global.params = {{0, "listener_gp", krs::objectParamsPayload(1, 100, 100, krs::boxModel({-1, -1, -1}, {1, 1, 1}))},
                         {0, "source_gp", krs::objectParamsPayload(1, 100, 100, krs::boxModel({-1, -1, -1}, {1, 1, 1}))}};
  krs::ObjectDesc listenerDesc;
  listenerDesc.name = "listener";
  listenerDesc.tree = behind;
  krs::ObjectDesc sourceDesc;
  sourceDesc.name = "source";
  sourceDesc.pos = {-5000, 0, 0};
  level.global.objects = {listenerDesc, sourceDesc};
  krs::KrsLayout layout;
  ASSERT_TRUE(krs::writeFile(path("level.krs"), krs::buildKrs(level, &layout)));
  {
    StderrCapture quiet;
    ASSERT_EQ(loadLevelResource(path("level.krs").c_str()), 1);
  }
  uint8_t* block = reinterpret_cast<uint8_t*>(levelBlockEntries()) - 12;
  auto objectAt = [&](int i) {
    return reinterpret_cast<ObjectRecord*>(block + layout.global.objects[i].offset + krs::kObjectImageOffset);
  };
  ObjectRecord* listener = objectAt(0);
  ObjectRecord* source = objectAt(1);
  ASSERT_STREQ(listener->name, "listener");
  loadGenericParams(listener);
  loadGenericParams(source);
  ASSERT_EQ(objectDynamic(listener), nullptr) << "a static level object";

  buildSoundTables();
  MixerConfig config = testMixerConfig(22050, 2, 2);
  config.context = listener;
  {
    StderrCapture quiet;
    ASSERT_TRUE(mixerInit(config));
  }
  setSoundListenerObject(listener);
  std::vector<uint8_t> pcm(40000, 0x40);
  const int32_t sound = mixerRegisterSound(1, 0, pcm.data(), static_cast<uint32_t>(pcm.size()));
  SoundPosition* loopOn = &soundPositions[takeSoundPosition()];
  loopOn->object = source;
  SoundPosition* shotOn = &soundPositions[takeSoundPosition()];
  shotOn->object = source;
  SoundPosition* point = &soundPositions[takeSoundPosition()];
  point->z = 5000.0f;
  const int32_t loop = mixerStartLooped(sound, releaseSoundPosition, loopOn, updateObjectSound, 0, 0, -1, isSameSoundObject);
  ASSERT_GE(mixerStartNormal(sound, releaseSoundPosition, shotOn, nullptr, updateObjectSound, 0, 0, 0, -1), 0);
  ASSERT_GE(mixerStartLooped(sound, releaseSoundPosition, point, updatePointSound, 0, 0, -1, isSameSoundPoint), 0);
  mixerUpdate(10);
  EXPECT_EQ(loopedTrackerPool.trackers[loop].params.pan, 3000) << "heading 0: a source on the -x side pans right";
  ASSERT_EQ(loopedChannelPool[0].tracker, &loopedTrackerPool.trackers[loop]);
  ASSERT_NE(normalChannelPool[0].tracker, nullptr);

  unloadLevel();
  mixerUpdate(10);
  EXPECT_EQ(soundListener(), nullptr);
  EXPECT_EQ(mixerConfig().context, nullptr);
  EXPECT_EQ(dsContext(), nullptr);
  EXPECT_EQ(normalTrackerPool.count, 0) << "the one-shot sound on the object ended";
  EXPECT_EQ(loopedTrackerPool.count, 1) << "only the loop at the point is left";
  EXPECT_EQ(loopedTrackerPool.trackers[loop].sound, nullptr);
  EXPECT_EQ(normalChannelPool[0].state, kChannelFree);
  EXPECT_FALSE(loopOn->inUse);
  EXPECT_FALSE(shotOn->inUse);
  EXPECT_TRUE(point->inUse);
  EXPECT_EQ(soundPositionHighest(), 2);
  mixerShutdown();
}

// The names of a program's sounds are texts of its image. A program loads a sound, loops it at a point and
// reloads itself in another class, which uses the same names without loading them (the old entries must
// neither be read nor answer: the new image lies where the old one did, its texts at the same addresses) and
// then starts the sound system afresh.
TEST_F(SoundLifecycle, AReloadedProgramFindsNoSoundOfTheOldOneAndStartsTheMixerAgain) {
  ASSERT_TRUE(wave::writeFile(path("hit.wav"), wave::pcmWave(wave::Bytes(4000, 0x80))));
  const std::string mixer = "initSoundMixer(0, 2, 0, 4, 0, 2, 32, 0, 0, 2, 100, 16, 22050)";
  const std::string start = "  startSoundSystem()\n  setSoundDirectory(\"" + folder_.string() + "/\")\n";
  writeProgram("both.ksb", "text hit \"hit.wav\"\ntext self \"" + path("both.ksb") + "\"\n"
                           "global px = 10\nglobal py = 20\nglobal pz = 30\n"
                           "class 186 First\n  on 3 first\nclass 187 Second\n  on 3 second\n"
                           "class 236 Sounds\n  on 5 idle\nmethod idle\n  add(0, 0)\n"
                           "method first\n" + start + "  " + mixer + "\n  loadSound(hit, 100)\n"
                           "  debugPrintFloat(\"first=\", loopSoundAtPoint(\"hit.wav\", px, 100))\n"
                           "  loadScript(self, 187, 0)\n"
                           "method second\n"
                           "  debugPrintFloat(\"loop=\", loopSoundAtPoint(\"hit.wav\", px, 100))\n"
                           "  debugPrintFloat(\"loopEx=\", loopSoundAtPointEx(\"HIT.WAV\", px, 100, 0.5, 2))\n"
                           "  debugPrintFloat(\"play=\", playSound(hit, 0, 100))\n" + start +
                           "  debugPrintFloat(\"init=\", " + mixer + ")\n"
                           "  loadSound(hit, 100)\n"
                           "  debugPrintFloat(\"again=\", loopSoundAtPointEx(\"HIT.WAV\", px, 100, 0.5, 2))\n");
  StderrCapture capture;
  ASSERT_EQ(loadScriptProgram(path("both.ksb").c_str(), 186, 0), 1);
  scriptRunFrame();  // the first class runs and asks for the reload
  scriptRunFrame();
  const std::string text = capture.text();
  const size_t at = text.find("first=");
  ASSERT_NE(at, std::string::npos) << text;
  // The second start opens the sound device again, as the first one did.
  EXPECT_EQ(text.substr(at), "first=1.000000\nloop=0.000000\nloopEx=0.000000\nplay=0.000000\n"
                             "Aureal A3D was code-disabled. Using original code for DirectSound in stereo-mode.\n"
                             "init=1.000000\nLoaded sound hit.wav\nagain=1.000000\n");
  EXPECT_EQ(loadedSoundCount(), 1);
  EXPECT_EQ(loopedTrackerPool.count, 1);
  EXPECT_EQ(soundPositionHighest(), 0);
}

}  // namespace
