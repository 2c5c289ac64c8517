#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/address_space.h"
#include "base/services.h"
#include "script/ksb_file.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "sound/channels.h"
#include "sound/mixer.h"
#include "sound/positional_sound.h"
#include "sound/sound_layer.h"
#include "support/stderr_capture.h"
#include "tools/fixtures/wave_writer.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/object_store.h"

namespace {

// ---- decibel tables and positional callbacks ----

TEST(DecibelTables, VolumeAndPanConversions) {
  buildSoundTables();
  struct Case {
    int32_t percent, db;
    const char* printed;
  } volumes[] = {{0, -5700, ""},    {1, -10000, ""}, {50, -305, ""}, {70, -156, ""},
                 {100, 0, ""},      {10, -1041, ""}, {90, -46, ""},
                 {150, 0, "Sound with excessive volume parameter!\n"},
                 {-3, -5700, "Sound with negative volume parameter!\n"}};
  for (const Case& c : volumes) {
    StderrCapture capture;
    EXPECT_EQ(volumePercentToDb(c.percent), c.db) << c.percent;
    EXPECT_EQ(capture.text(), c.printed) << c.percent;
  }
  const int32_t pans[][2] = {{0, 0},         {512, 1754},   {-512, -1754}, {1022, 2997}, {1023, 3000},
                             {-1023, -3000}, {1024, 3000},  {-5000, -3000}, {1, 2}};
  for (const auto& p : pans) EXPECT_EQ(panToDb(p[0]), p[1]) << p[0];
  EXPECT_EQ(decibelTables.distance[3], 0);
  EXPECT_EQ(decibelTables.distance[4], -124);
  EXPECT_EQ(decibelTables.distance[100], -1522);
  EXPECT_EQ(decibelTables.distance[658], -2341);
  EXPECT_EQ(decibelTables.distance[659], -5700);
}

class Positional : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    resetWorld();
    buildSoundTables();
    listener_ = objectPoolAlloc();
    ASSERT_NE(listener_, nullptr);
    worldMakeDynamic(listener_);
    listener_->x = 100.0f;
    listener_->y = 50.0f;
    listener_->z = -200.0f;
  }
  // Params after the point callback for a point at offset (dx, dy, dz) from the listener.
  TrackerParams at(float dx, float dy, float dz, float rollOff = 0.0f) {
    SoundPosition pos{listener_->x + dx, listener_->y + dy, listener_->z + dz, {}, 1};
    TrackerParams p{};
    p.rollOff = rollOff;
    p.attenuation = 99;
    updatePointSound(listener_, &pos, &p);
    pointSoundDelay(listener_, &pos, &p);
    return p;
  }
  ObjectRecord* listener_ = nullptr;
};

TEST_F(Positional, AttenuationByWholeMetresBeyondTheFirst) {
  struct Case {
    float distance, rollOff;
    int32_t attenuation;
  } cases[] = {{900, 0, 0},        {1999, 0, 0},     {5999, 0, -124},    {10000, 0, -477},
               {659999, 0, -2341}, {660000, 0, -5700}, {900000, 0, -5700},  {21000, 0.5f, -522},
               {21000, 1.0f, -823}, {21000, -0.5f, -823}, {4000, 0.2f, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(at(0, c.distance, 0, c.rollOff).attenuation, c.attenuation) << c.distance << " " << c.rollOff;
}

TEST_F(Positional, PanFollowsHeadingAndDelayTheManhattanDistance) {
  EXPECT_GT(at(-5000, 0, 0).pan, 0);   // the listener's -x side pans right
  EXPECT_LT(at(5000, 0, 0).pan, 0);
  EXPECT_EQ(at(5000, 0, 0).pan, -3000);
  EXPECT_EQ(at(0, 0, 5000).pan, 0);
  EXPECT_EQ(at(0, 0, -5000).pan, 0);
  EXPECT_EQ(at(0, 0, 0).pan, 0);  // no side at the listener itself: the middle
  toPtr<DynamicRecord>(listener_->dynamic)->heading = 1024.0f;  // a quarter turn: the sides move to z
  EXPECT_EQ(at(5000, 0, 0).pan, 0);
  EXPECT_EQ(at(0, 0, -5000).pan, 3000);
  EXPECT_EQ(at(0, 3310, 0).startDelay, 10);
  EXPECT_EQ(at(1000, -1000, 1000).startDelay, 9);

  // A bound object's current position counts, not the slot's own numbers.
  ObjectRecord* source = objectPoolAlloc();
  source->x = listener_->x;
  source->y = listener_->y + 3310.0f;
  source->z = listener_->z;
  SoundPosition pos{0, 0, 0, source, 1};
  TrackerParams p{};
  objectSoundDelay(listener_, &pos, &p);
  updateObjectSound(listener_, &pos, &p);
  EXPECT_EQ(p.startDelay, 10);
  EXPECT_EQ(p.attenuation, 0);
}

// ---- the sound layer through scripts ----

class SoundLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-sound-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setQuitFlag(0);
    resetWorld();
    player_ = objectPoolAlloc();
    std::strcpy(player_->name, "player");
    worldMakeDynamic(player_);
    worldInsertObject(player_);
  }
  void TearDown() override {
    if (loaded_) unloadScriptProgram();
    shutdownSoundSystem();
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }
  void writeWave(const std::string& name, const wave::Bytes& bytes) {
    ASSERT_TRUE(wave::writeFile((folder_ / name).string(), bytes));
  }
  // Runs the body once with the sound system started, the folder set to the test folder and the mixer up.
  // The program stays loaded (its sound system with it) until the next run or the test's end; runLater runs
  // the later body in it, on the sound system as the body left it.
  std::string run(const std::string& body, const std::string& globals = "", bool withMixer = true,
                  const std::string& later = "") {
    if (loaded_) unloadScriptProgram();
    loaded_ = false;
    std::string prologue = "  startSoundSystem()\n  setSoundDirectory(\"" + folder_.string() + "/\")\n";
    if (withMixer) prologue += "  initSoundMixer(0, 2, 0, 4, 0, 2, 32, 0, 0, 2, 100, 16, 22050)\n";
    const std::string source =
        globals + "\nclass 0 Test\n  on 3 main\n  on 500 later\nclass 236 Sounds\n  on 5 idle\n"
        "method idle\n  add(0, 0)\nmethod later\n" + (later.empty() ? "  add(0, 0)\n" : later) +
        "method main\n" + prologue + "  debugPrintString(\"--ready--\")\n" + body;
    const KsbAssembly program = assemble(source);
    EXPECT_TRUE(program.ok()) << program.error << "\n" << source;
    const std::filesystem::path path = folder_ / "test.ksb";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    StderrCapture capture;
    loaded_ = loadScriptProgram(path.c_str(), 0, 0) == 1;
    scriptRunFrame();
    // Only what the body printed: the mixer's own start-up lines are not under test here.
    const std::string text = capture.text();
    const size_t at = text.find("--ready--\n");
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? text : text.substr(at + 10);
  }
  std::string runLater() {
    StderrCapture capture;
    scriptSendMessage(0, 500);
    return capture.text();
  }
  std::filesystem::path folder_;
  ObjectRecord* player_ = nullptr;
  bool loaded_ = false;
};

TEST_F(SoundLayer, FolderTextAndMissingFile) {
  const std::string out = run("  setSoundDirectory(\"sounds/fx/\")\n"
                              "  loadSound(\"boom.wav\", 100) ? next : end\n"
                              "  setSoundDirectory(\"a//\")\n", "", false,
                              "  debugPrintFloat(\"stop=\", stopSoundSystem())\n");
  EXPECT_EQ(out, "");
  EXPECT_STREQ(soundFolder(), "a\\");
  EXPECT_STREQ(messageBuffer, "Failed to open sounds\\fx\\boom.wav");
  EXPECT_EQ(loadedSoundCount(), 0);
  EXPECT_EQ(*soundSystemInstance, 1.0f);  // the instance after the test's own
  EXPECT_EQ(runLater(), "stop=1.000000\n");
  EXPECT_EQ(*soundSystemInstance, kNoSoundSystem);
}

// Each broken file leaves its one debug line and no entry; a non-PCM format with its extra size still loads.
TEST_F(SoundLayer, WaveFilesThatFailAndOneThatLoads) {
  const wave::Bytes pcm = {1, 2, 3, 4};
  struct Case {
    const char* file;
    wave::Bytes bytes;
    const char* printed;
  } cases[] = {
      {"form.wav", wave::riffFile({wave::formatChunk(), wave::dataChunk(pcm)}, "AVI "), "Bad sound file type"},
      {"empty.wav", {}, "Sound read failed"},
      {"nofmt.wav", wave::riffFile({wave::dataChunk(pcm)}), "Sound format not found"},
      {"short.wav", wave::riffFile({{"fmt ", wave::Bytes(14, 0)}, wave::dataChunk(pcm)}), "Sound isn't a wave file"},
      {"noextra.wav", wave::riffFile({wave::formatChunk(2)}), "Sound space alloc failed"},
      {"nodata.wav", wave::riffFile({wave::formatChunk()}), "Sound data size not found"},
      {"longdata.wav", wave::riffFile({wave::formatChunk(), {"data", pcm, 400}}), "Sound data size not found"},
  };
  std::string body;
  std::string expected;
  for (const Case& c : cases) {
    writeWave(c.file, c.bytes);
    body += std::string("  loadSound(\"") + c.file + "\", 100)\n";
    expected += std::string(c.printed) + "\n";
  }
  writeWave("adpcm.wav", wave::riffFile({wave::formatChunk(2, 2, 22050, 16, {0, 0}), {"LIST", {5}},
                                         wave::dataChunk(pcm)}));
  body += "  loadSound(\"adpcm.wav\", 50)\n";
  expected += "Loaded sound adpcm.wav\n";
  EXPECT_EQ(run(body), expected);
  ASSERT_EQ(loadedSoundCount(), 1);
  const SoundRecord& rec = mixerSounds[soundTable[0].index];
  ASSERT_EQ(rec.dataEnd - rec.dataStart, 4);
  EXPECT_EQ(std::memcmp(rec.dataStart, pcm.data(), 4), 0);
  EXPECT_EQ(rec.baseVolume, -305);
}

// The same reference loaded twice makes two entries sharing the first mixer record; plays find names by
// reference, so a different text with the same characters is not found.
TEST_F(SoundLayer, SameReferenceSharesOneRecord) {
  writeWave("a.wav", wave::pcmWave(wave::Bytes(400, 0x80)));
  writeWave("b.wav", wave::pcmWave(wave::Bytes(40, 0x10)));
  const std::string out = run("  loadSound(name, 100)\n  loadSound(name, 10)\n"
                              "  debugPrintFloat(\"same=\", playSound(name, 0, 100))\n"
                              "  debugPrintFloat(\"other=\", playSound(\"A.wav\", 0, 100))\n",
                              "text name \"a.wav\"\n");
  EXPECT_EQ(out, "Loaded sound a.wav\nLoaded sound a.wav\nsame=1.000000\nother=0.000000\n");
  ASSERT_EQ(loadedSoundCount(), 2);
  EXPECT_EQ(soundTable[0].index, soundTable[1].index);
  EXPECT_NE(soundTable[0].block, soundTable[1].block);
  EXPECT_EQ(mixerSounds[soundTable[0].index].baseVolume, 0);
}

TEST_F(SoundLayer, VolumeAndChannelSwapPreferences) {
  writePref("Volume", 7);
  std::string out = run("  debugPrintFloat(\"mixer=\", getVolumePreference())\n");
  EXPECT_EQ(out, "mixer=7.000000\n");
  EXPECT_EQ(dsMasterVolume(), -156);
  struct Case {
    const char* call;
    const char* printed;
    int32_t master, pan;
  } cases[] = {
      {"setVolumeLevel(0)", "r=1.000000\n", -1041, 1},
      {"setVolumeLevel(12)", "r=9.000000\n", -46, 1},
      {"setMasterVolume(-4)", "r=0.000000\n", -5700, 1},
      {"setMasterVolume(100.9)", "r=100.000000\n", 0, 1},
      {"setChannelSwapPreference(3)", "r=1.000000\n", -156, -1},
      {"setChannelSwapPreference(-2)", "r=1.000000\n", -156, 1},
      {"applyChannelSwap(1)", "r=-1.000000\n", -156, -1},
      {"applyChannelSwap(0.5)", "r=1.000000\n", -156, 1},
      {"applyChannelSwap(7)", "r=1.000000\n", -156, 1},
  };
  for (const Case& c : cases) {
    writePref("Volume", 7);
    out = run(std::string("  debugPrintFloat(\"r=\", ") + c.call + ")\n");
    EXPECT_EQ(out, c.printed) << c.call;
    EXPECT_EQ(dsMasterVolume(), c.master) << c.call;
    EXPECT_EQ(dsPanMultiplier(), c.pan) << c.call;
    shutdownSoundSystem();
  }
  run("  setVolumeLevel(0)\n  setChannelSwapPreference(3)\n");
  EXPECT_EQ(readPref("Volume", 7), 1);
  EXPECT_EQ(readPref("Channel Swap", 0), 1);
}

// A positional sound takes a slot; an unknown name or a full table gives FALSE and leaves no slot taken; the
// point variant alone reports a full table.
TEST_F(SoundLayer, PositionSlots) {
  writeWave("hit.wav", wave::pcmWave(wave::Bytes(4000, 0x80)));
  const std::string globals = "text hit \"hit.wav\"\nglobal px = 10\nglobal py = 20\nglobal pz = 30\n";
  // The same looped point again finds the running tracker and keeps no second slot; the placed-now variant
  // copies the object's position; the Ex operands reach the tracker.
  player_->x = 7.0f;
  const std::string fullTable = "  loadSound(hit, 100)\n"
                                "  debugPrintFloat(\"point=\", playSoundAtPoint(hit, px, 100))\n"
                                "  debugPrintFloat(\"object=\", playSoundOnObject(hit, findObject(\"player\"), 100))\n";
  std::string out = run("  loadSound(hit, 100)\n"
                        "  debugPrintFloat(\"none=\", playSoundAtPoint(\"nope.wav\", px, 100))\n"
                        "  debugPrintFloat(\"point=\", playSoundAtPoint(hit, px, 100))\n"
                        "  debugPrintFloat(\"loop=\", loopSoundOnObject(\"HIT.WAV\", findObject(\"player\"), 100))\n"
                        "  debugPrintFloat(\"again=\", loopSoundAtPoint(\"hit.wav\", px, 100))\n"
                        "  debugPrintFloat(\"again=\", loopSoundAtPoint(\"Hit.wav\", px, 100))\n"
                        "  debugPrintFloat(\"now=\", playSoundAtObjectEx(hit, findObject(\"player\"), 100, 0.25, 3))\n"
                        "  debugPrintFloat(\"stop=\", stopLoopAtPoint(hit, px))\n"
                        "  debugPrintFloat(\"stop=\", stopLoopOnObject(\"hit.wav\", findObject(\"player\")))\n"
                        "  debugPrintFloat(\"stop=\", stopLoopOnObject(hit, findObject(\"player\")))\n"
                        "  updateSound(10)\n",
                        globals, true, fullTable);
  EXPECT_EQ(out, "Loaded sound hit.wav\nnone=0.000000\npoint=1.000000\nloop=1.000000\nagain=1.000000\n"
                 "again=1.000000\nnow=1.000000\nstop=1.000000\nstop=0.000000\nstop=1.000000\n");
  // The stopped loops gave their slots back through their end callbacks.
  EXPECT_EQ(soundPositions[1].inUse, 0);
  EXPECT_EQ(soundPositions[2].inUse, 0);
  EXPECT_EQ(soundPositionHighest(), 3);
  EXPECT_EQ(soundPositions[0].x, 10.0f);
  EXPECT_EQ(soundPositions[0].z, 30.0f);
  EXPECT_EQ(soundPositions[3].x, 7.0f);
  EXPECT_FALSE(soundPositions[3].object);
  const TrackerRecord* now = nullptr;
  for (int i = 0; i < normalTrackerPool.capacity; ++i)
    if (normalTrackerPool.trackers[i].sound && normalTrackerPool.trackers[i].userObject == &soundPositions[3])
      now = &normalTrackerPool.trackers[i];
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->params.rollOff, 0.25f);
  EXPECT_EQ(now->group, 3);

  // Every slot taken: only the point variant says so.
  while (takeSoundPosition() >= 0) {
  }
  EXPECT_EQ(soundPositionHighest(), kSoundPositionCount - 1);
  out = runLater();
  EXPECT_EQ(out, "Loaded sound hit.wav\nCouldn't allocate sound position!!!\npoint=0.000000\nobject=0.000000\n");

  // Giving back a slot below the highest keeps the highest; giving back the highest drops to the last in use.
  releaseSoundPosition(&soundPositions[10]);
  EXPECT_EQ(soundPositionHighest(), 63);
  for (int i = 63; i >= 11; --i) releaseSoundPosition(&soundPositions[i]);
  EXPECT_EQ(soundPositionHighest(), 9);
  EXPECT_EQ(takeSoundPosition(), 10);
}

}  // namespace

namespace {

// The 201st load is refused with the one fatal text; every load before it still counts.
TEST_F(SoundLayer, TooManySounds) {
  writeWave("a.wav", wave::pcmWave(wave::Bytes(8, 0)));
  const std::string out = run("again: loadSound(name, 100)\n"
                              "  assignValue(i, add(i, 1))\n"
                              "  lessInt(i, 201) ? again : end\n",
                              "text name \"a.wav\"\nglobal i = 0\n");
  EXPECT_EQ(loadedSoundCount(), kSoundTableSize);
  EXPECT_NE(out.find("Tried to load too many sounds"), std::string::npos);
  int loaded = 0;
  for (size_t at = out.find("Loaded sound"); at != std::string::npos; at = out.find("Loaded sound", at + 1)) ++loaded;
  EXPECT_EQ(loaded, kSoundTableSize);
  setQuitFlag(0);
}

}  // namespace
