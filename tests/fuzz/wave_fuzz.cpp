// WAVE sounds: the input is "sound.wav" in the sound folder, loaded as loadSound loads it (RIFF chunks
// through the mmio stand-in into a sound block registered with the mixer), then played for two updates
// through the silent device and the sound system stopped again, as a script would.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/address_space.h"
#include "fuzz_support.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "tools/ksbasm/ksbasm.h"
#include "sound/mixer.h"
#include "sound/sound_layer.h"

namespace {

void quiet(const char*) {}

// The smallest rings the mixer allows: its start-up clears them, once an input.
MixerConfig config() {
  MixerConfig c{};
  c.priorityChannels = 1;
  c.normalChannels = 2;
  c.loopedChannels = 1;
  c.channelLimit = 32;
  c.channelsPerSample = 1;
  c.maxFrameMs = 50;
  c.bitsPerSample = 8;
  c.sampleRate = 11025;
  c.errorCallback = quiet;
  return c;
}

// The sound system is a script instance of the running program.
const char* kProgram = R"(
class 186 Startup
  on 3 idle
class 236 SoundSystem
  on 3 idle
method idle
  coreStubTrue()
)";

// The name is a script text: the sound table keeps its address.
Addr g_name = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp("wave");
  registerAllNatives();
  const KsbAssembly program = assemble(kProgram);
  const std::string path = fuzz::scratchPath("startup.ksb");
  if (!program.ok() || !fuzz::writeFile(path, program.bytes.data(), program.bytes.size()) ||
      !loadScriptProgram(path.c_str(), 186, 0)) {
    std::fprintf(stderr, "wave fuzz: the program does not load: %s\n", program.error.c_str());
    std::abort();
  }
  char* name = static_cast<char*>(regionPlace(16));
  std::strcpy(name, "sound.wav");
  g_name = addrOf(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratchPath("sound.wav");
  if (!fuzz::writeFile(path, data, size)) return 0;
  const uint16_t system = createSoundSystem();
  if (!mixerInit(config())) return 0;
  setSoundDirectory(fuzz::scratchFolder().c_str());
  loadSound(g_name, 100);
  if (loadedSoundCount() > 0) {
    mixerStartNormal(soundTable[0].index, nullptr, nullptr, nullptr, nullptr, 0, 0, 1.0f, -1);
    mixerUpdate(50);
    mixerUpdate(50);
  }
  shutdownSoundSystem();
  // Its instance goes at the end of the frame, as a script's destroy does.
  scriptDestroyInstance(system);
  scriptRunFrame();
  return 0;
}
