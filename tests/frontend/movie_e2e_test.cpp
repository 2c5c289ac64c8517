// Movies in the running program: one that plays under the fixed clock ends, and one that is playing when the
// program is told to stop lets it stop.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include "e2e/program_runner.h"
#include "tools/fixtures/avi_writer.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// A folder whose program plays the silent movie m.avi of the given frames (10 a second), then says so and
// quits.
std::filesystem::path movieFolder(const std::string& tag, int frames) {
  std::filesystem::path folder = makeTempFolder(tag);
  EXPECT_FALSE(folder.empty());
  const KsbAssembly ksb = assemble(
      "class 186 Startup\n  on 3 main\n  on 500 frame\n"
      "method main\n  playMovie(\"m.avi\", getSelf(), 500)\n  debugPrintString(\"movie over\")\n  requestQuit()\n"
      "method frame\n  getSelf()\n");
  EXPECT_TRUE(ksb.ok()) << ksb.error;
  std::ofstream(folder / "startup.ksb", std::ios::binary)
      .write(reinterpret_cast<const char*>(ksb.bytes.data()), static_cast<std::streamsize>(ksb.bytes.size()));
  avi::Movie m;
  for (int f = 0; f < frames; ++f) m.frames.push_back(avi::solidFrame(8, 4, static_cast<uint8_t>(f), 0, 0));
  EXPECT_TRUE(avi::saveFile((folder / "m.avi").string(), avi::writeMovie(m)));
  return folder;
}

// The fixed clock moves on at every pass of the movie's loop as at every pass of the main loop: 5 frames end
// after 400 ms of it.
TEST(MovieProgram, ASilentMovieEndsUnderTheFixedClock) {
  const std::filesystem::path folder = movieFolder("movie-fixed", 5);
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder,
                                      {"VANTREL_REGISTRY=" + (folder / "reg").string(), "VANTREL_FIXED_STEP_MS=20"},
                                      0, 0, 8000);
  EXPECT_FALSE(run.timedOut) << run.stderrText;
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_NE(run.stderrText.find("movie over\n"), std::string::npos) << run.stderrText;
  std::filesystem::remove_all(folder);
}

// SIGTERM sets the quit flag at once; the movie's loop sees it and ends long before the movie's 30 s.
TEST(MovieProgram, SigtermEndsAMovieThatIsPlaying) {
  const std::filesystem::path folder = movieFolder("movie-sigterm", 300);
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, {"VANTREL_REGISTRY=" + (folder / "reg").string()},
                                      SIGTERM, 700, 8000);
  EXPECT_FALSE(run.timedOut) << run.stderrText;
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_NE(run.stderrText.find("movie over\n"), std::string::npos) << run.stderrText;
  std::filesystem::remove_all(folder);
}

}  // namespace
