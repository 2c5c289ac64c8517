#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tools/fixtures/image_writer.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// The stage loads a level with a sprite object and the texture set "fx" (smoke1 to smoke5, numbers 1 to 5),
// makes the sprite a body and an effect, spawns it drifting up at 500 mm/s, and updates it 40 frames of 20 ms
// over a duration of 800 ms: frames 1 to 5 and sizes 100 to 500 across the run.
const char* kProgram = R"(
global frames = 0

class 186 Stage
  on 3 start
  on 346 objectCreated
  on 100 settle
  on 101 animate

method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))

method start
  loadLevel("level.krs")
  loadTextureSet("fx", "fx")
  spawnObject(findObject("puff"))
  debugPrintFloat("registered=", registerEffect(findObject("puff")))
  debugPrintName(spawnEffect(makeVector(0, 1000, 0), makeVector(0, 500, 0)))
  setEffectTexture(findObject("puff"), "smoke", 1, 5)
  setEffectColours(findObject("puff"), 0, 255, 255, 255, 0, 0, 0)
  setEffectSize(findObject("puff"), 100, 500)
  setEffectDuration(findObject("puff"), 800)
  setState(getSelf(), 100)

# The frame that loaded the level has a length of its own; the effect runs from the next one.
method settle
  setState(getSelf(), 101)

method animate
  assignValue(frames, add(frames, 1))
  updateEffect(findObject("puff"))
  debugPrintInt("frame ", frames)
  debugPrintFloat("size ", getEffectSize(findObject("puff")))
  debugPrintInt("face ", intCellToFloat(faceRef(findObject("puff"), 0)))
  lessInt(frames, 40) ? end : next
  debugPrintFloat("y=", getFloatElement(findObject("puff"), 5))
  debugPrintString("quitting")
  requestQuit()
)";

krs::Bytes spriteLevel() {
  krs::LevelDesc level;
  level.global.params = {{0, "puff_gp", krs::objectParamsPayload(2, 100.0f, 50.0f, krs::spriteModel(100.0f))}};
  krs::ObjectDesc puff;
  puff.name = "puff";
  puff.pos = {0, 1000, 0};
  level.global.objects = {puff};
  return krs::buildKrs(level);
}

}  // namespace

// A script animates a sprite effect through its texture frames, size and drift at a fixed frame step; every
// frame prints what the engine holds, in order, with no box and nothing the sanitizers report.
TEST(EffectsEndToEnd, AnEffectStepsThroughItsFramesAndGrows) {
  const std::filesystem::path folder = makeTempFolder("effects");
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(krs::writeFile((folder / "level.krs").string(), spriteLevel()));
  std::filesystem::create_directories(folder / "fx");
  std::string table;
  for (int i = 1; i <= 5; ++i) {
    const std::vector<uint32_t> pixels(8 * 8, 0x101010u * static_cast<uint32_t>(i * 40));
    ASSERT_TRUE(image::writeFile((folder / "fx" / ("smoke" + std::to_string(i) + ".bmp")).string(),
                                 image::bmpFile(8, 8, pixels, 24)));
    table += "smoke" + std::to_string(i) + "\n";
  }
  ASSERT_TRUE(krs::writeFile((folder / "fx.ktf").string(), krs::Bytes(table.begin(), table.end())));
  const KsbAssembly program = assemble(kProgram);
  ASSERT_TRUE(program.ok()) << program.error;
  ASSERT_TRUE(
      krs::writeFile((folder / "startup.ksb").string(), krs::Bytes(program.bytes.begin(), program.bytes.end())));

  const std::vector<std::string> env = {"VANTREL_REGISTRY=" + (folder / "registry").string(),
                                       "VANTREL_FIXED_STEP_MS=20"};
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, env, 0, 0, 60000);
  std::filesystem::remove_all(folder);

  // Frame k is 20k ms into 800: texture frame 1 + k / 10 (truncated), size 100 + 10k.
  std::vector<std::string> expected = {"registered=1.000000", "puff"};
  for (int k = 1; k <= 40; ++k) {
    char size[32];
    std::snprintf(size, sizeof size, "size %f", 100.0 + 10.0 * k);
    expected.push_back("frame " + std::to_string(k));
    expected.push_back(size);
    expected.push_back("face " + std::to_string(1 + k / 10 < 5 ? 1 + k / 10 : 5));
  }
  // 40 frames of 20 ms at 500 mm/s from 1000.
  expected.push_back("y=1400.000000");
  expected.push_back("quitting");

  std::vector<std::string> printed;
  std::istringstream text(run.stderrText);
  for (std::string line; std::getline(text, line);) printed.push_back(line);
  size_t at = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    size_t found = at;
    while (found < printed.size() && printed[found] != expected[i]) ++found;
    if (found == printed.size()) {
      ADD_FAILURE() << "missing or out of order: \"" << expected[i] << "\" (expected line " << i + 1 << ")\n"
                    << run.stderrText;
      break;
    }
    at = found + 1;
  }
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << "a negative status is the signal that ended the run\n" << run.stderrText;
  for (const char* fault : {"Game Error", "ERROR: AddressSanitizer", "runtime error:", "Couldn't find texture",
                            "Effect "})
    EXPECT_EQ(run.stderrText.find(fault), std::string::npos) << "printed: " << fault << "\n" << run.stderrText;
}
