/*
 * Follows one colour from script source to pixels: the script is assembled in this process, saved
 * as startup.ksb in a temporary folder, run by a separate pc-rw process there, and judged by the
 * bitmap that run leaves behind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "tools/ksbasm/ksbasm.h"

// pc-rw runs headless a script that fills the screen and quits; the captured frame holds the colour.
TEST(FillScreenEndToEnd, FilledFrameIsCaptured) {
  const char* source =
      "class 186 Startup\n"
      "  on 3 start\n"
      "method start\n"
      "  fillScreen(40, 120, 200, 0)\n"
      "  requestQuit()\n";
  KsbAssembly assembled = assemble(source);
  ASSERT_TRUE(assembled.ok()) << assembled.error;
  const std::filesystem::path folder = makeTempFolder("fill");
  ASSERT_FALSE(folder.empty());
  {
    FILE* f = std::fopen((folder / "startup.ksb").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(assembled.bytes.data(), 1, assembled.bytes.size(), f);
    std::fclose(f);
  }
  std::filesystem::create_directories(folder / "frames");
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder,
                                      {"VANTREL_REGISTRY=" + (folder / "registry").string(),
                                       "VANTREL_CAPTURE_DIR=" + (folder / "frames").string(),
                                       "VANTREL_FIXED_STEP_MS=20"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  const std::filesystem::path frame = folder / "frames" / "frame-00000.bmp";
  // Must hold before the next line, since file_size throws for a missing file.
  ASSERT_TRUE(std::filesystem::exists(frame)) << run.stderrText;
  std::vector<uint8_t> bmp(std::filesystem::file_size(frame));
  FILE* f = std::fopen(frame.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(bmp.data(), 1, bmp.size(), f), bmp.size());
  std::fclose(f);
  std::filesystem::remove_all(folder);
  // A 54-byte header, then three bytes a pixel; a row of 1920 bytes is already a multiple of four,
  // so it has no padding.
  ASSERT_EQ(bmp.size(), 54u + 640u * 480u * 3u);
  // The colour through 5-6-5 and back: 40 -> 41, 120 -> 121, 200 -> 206 (blue, green, red in the file).
  for (size_t pixel : {size_t{0}, size_t{640 * 240 + 320}, size_t{640 * 480 - 1}}) {
    // First, middle and last pixel; the middle one is 640 * 240 + 320 = 153920.
    const uint8_t* p = &bmp[54 + 3 * pixel];
    // 200 keeps its top five bits, 25 of 31, which widens to 206.
    EXPECT_EQ(p[0], 206) << pixel;
    EXPECT_EQ(p[1], 121) << pixel;
    EXPECT_EQ(p[2], 41) << pixel;
  }
}
