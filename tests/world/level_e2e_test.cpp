#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/program_runner.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// A controller that loads the sample level, reports its param blocks and objects, places the objects and quits.
const char* kStartup = R"(
global frames = 0

class 186 Startup
  on 3 start
  on 100 counting
  on 346 objectCreated
  on 372 paramBlock

method start
  loadLevel("level.krs") ? next : end
  debugPrintString("level loaded")
  setState(getSelf(), 100)

method paramBlock
  debugPrintString("param block")

method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
  debugPrintName(getParamRef(1))

method counting
  assignValue(frames, add(frames, 1))
  lessInt(frames, 3) ? end
  isReferenceSet(findObject("nobody")) ? end : next
  debugPrintString("done")
  requestQuit()
)";

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// pc-rw, headless, on a game folder with the sample level: the startup program loads it and ends by itself.
TEST(LevelEndToEnd, StartupProgramLoadsTheSampleLevel) {
  const std::filesystem::path source = std::filesystem::path(__FILE__).parent_path() / "../../sample/level.txt";
  std::ifstream in(source);
  ASSERT_TRUE(in) << source;
  std::stringstream text;
  text << in.rdbuf();
  krs::LevelDesc level;
  std::string error;
  ASSERT_TRUE(krs::parseLevelText(text.str(), &level, &error)) << error;

  const std::filesystem::path folder = makeTempFolder("level");
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(krs::writeFile((folder / "level.krs").string(), krs::buildKrs(level)));
  const KsbAssembly program = assemble(kStartup);
  ASSERT_TRUE(program.ok()) << program.error;
  ASSERT_TRUE(krs::writeFile((folder / "startup.ksb").string(), krs::Bytes(program.bytes.begin(), program.bytes.end())));

  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder,
                                      {"VANTREL_REGISTRY=" + (folder / "registry").string(), "VANTREL_FIXED_STEP_MS=20"});
  std::filesystem::remove_all(folder);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText.find("Game Error"), std::string::npos) << run.stderrText;
  // In this order: the global block's param blocks, then its object record through message 346, then the
  // load's result. Hex 0's root and floor lie in a block of their own, which this program never streams in.
  // The global block holds twenty param blocks (four models, eight bodies' motion, three animations, three
  // paths and two DCN groups) and fourteen objects.
  const char* lines[] = {"Global block length is: 12288 bytes\n", "param block\n", "param block\n", "player\n",
                         "guardI1\n", "guardI3\n", "fxI6\n", "crateI1\n", "crateI4\n", "level loaded\n", "done\n"};
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = run.stderrText.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << run.stderrText;
    if (found != std::string::npos) at = found + 1;
  }
  EXPECT_EQ(countOf(run.stderrText, "param block\n"), 20u);
  EXPECT_EQ(countOf(run.stderrText, "hex0\n"), 0u) << run.stderrText;
}
