#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// A start-up program that is also the controller script: it counts its frames by message 72 (sent after the
// frame's input) and reports every action message with the frame it came in, its action code and whether the
// action was released.
const char* kControllerProgram =
    "global frames = 0\n"
    "class 186 Controller\n"
    "  on 3 start\n"
    "  on 72 frame\n"
    "  on 348 action\n"
    "method start\n"
    "  debugPrintString(\"controller started\")\n"
    "method frame\n"
    "  assignValue(frames, add(frames, 1))\n"
    "  debugPrintInt(\"frames done \", frames)\n"
    "method action\n"
    "  local rec\n"
    "  assignValue(rec, getParam(1))\n"
    "  debugPrintInt(\"frame \", frames)\n"
    "  debugPrintInt(\"code \", getActionCode(rec))\n"
    "  debugPrintInt(\"released \", isActionReleased(rec))\n";

struct GameFolder {
  std::filesystem::path folder;

  explicit GameFolder(const std::string& input) : folder(makeTempFolder("input")) {
    KsbAssembly ksb = assemble(kControllerProgram);
    EXPECT_TRUE(ksb.ok()) << ksb.error;
    std::ofstream(folder / "startup.ksb", std::ios::binary)
        .write(reinterpret_cast<const char*>(ksb.bytes.data()), static_cast<std::streamsize>(ksb.bytes.size()));
    std::ofstream(folder / "input.txt") << input;
  }
  ~GameFolder() { std::filesystem::remove_all(folder); }

  ProgramRun run() const {
    return runProgramIn(builtProgram("pc-rw"), folder,
                        {"VANTREL_REGISTRY=" + (folder / "registry").string(), "VANTREL_FIXED_STEP_MS=20",
                         "VANTREL_INPUT=" + (folder / "input.txt").string()});
  }
};

// Every action message the script reported, as "frame code released".
std::vector<std::string> actionMessages(const std::string& text) {
  std::vector<std::string> found;
  std::regex triple("frame (\\d+)\ncode (\\d+)\nreleased (\\d+)\n");
  for (std::sregex_iterator it(text.begin(), text.end(), triple), end; it != end; ++it)
    found.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
  return found;
}

// Key, mouse-button, stick-button and stick events from the file go through the default binding maps and
// controller 0 and reach the controller script as message 348, each in the frame the file gives; a bad line is
// refused with its number and the lines after it still act.
TEST(HeadlessInput, FileEventsReachTheControllerScriptAsActionMessages) {
  GameFolder game(
      "# A (action 26), mouse button 1 (10), stick button 1 (11), stick right (2)\n"
      "2 key down A\n"
      "3 key up A\n"
      "4 key dwn B\n"
      "5 button 1 down\n"
      "6 button 1 up\n"
      "7 joy 1 button 1 down\n"
      "8 joy 1 button 1 up\n"
      "9 joy 1 axis 32767 0\n"
      "10 joy 1 axis 0 0\n"
      "12 close\n");
  ProgramRun run = game.run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_NE(run.stderrText.find("VANTREL_INPUT line 4 refused: 4 key dwn B\n"), std::string::npos)
      << run.stderrText;
  EXPECT_EQ(actionMessages(run.stderrText),
            (std::vector<std::string>{"2 26 0", "3 26 1", "5 10 0", "6 10 1", "7 11 0", "8 11 1", "9 2 0",
                                      "10 2 1"}))
      << run.stderrText;
}

// A close line ends the run like closing the window: the frame of its pass still runs, then the program shuts
// down in order with status 0.
TEST(HeadlessInput, ACloseLineEndsTheRunAtItsPass) {
  GameFolder game("3 close\n");
  ProgramRun run = game.run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_NE(run.stderrText.find("controller started\n"), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find("frames done 4\n"), std::string::npos) << run.stderrText;
  EXPECT_EQ(run.stderrText.find("frames done 5\n"), std::string::npos) << run.stderrText;
  EXPECT_TRUE(actionMessages(run.stderrText).empty()) << run.stderrText;
}

}  // namespace
