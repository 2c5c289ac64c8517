// What the hex tests share: a fresh hex grid and window, the test's controller script, a player body that
// controller 0 drives, and the frame's ways of taking blocks in from the loader.
#pragma once

#include <chrono>
#include <thread>

#include "script/controller_script.h"
#include "world/hex_grid.h"
#include "world/hex_streaming.h"
#include "world/hex_take_in.h"
#include "world_fixture.h"
#include "support/loader_wait.h"

class HexTest : public WorldTest {
 protected:
  // The controller script (class 186) that the test's objects report to.
  virtual const char* controllerSource() const = 0;

  void SetUp() override {
    WorldTest::SetUp();
    unloadAllHexes();
    hexWindow = HexWindow{};
    for (int i = 0; i < kHexMarkCount; ++i) hexMarks[i] = HexMark{};
    loadScript(controllerSource());
    player_ = objectPoolAlloc();
    controllerRecords[0].controlledObject = player_;
  }
  void TearDown() override {
    {
      StderrCapture quiet;
      unloadAllHexes();
    }
    controllerRecords[0].controlledObject = nullptr;
    WorldTest::TearDown();
  }

  void stand(int32_t h, float dx, float dz) {
    const Point c = centre(h);
    player_->x = c.x + dx;
    player_->z = c.z + dz;
  }

  // The loader's result, as the frame would see it.
  static bool waitForBlock() {
    return waitForLoadedBlock();
  }

  // Feeds the queue to the loader and takes each block in as the frame does, until nothing is pending.
  static std::string streamQueue() {
    StderrCapture capture;
    for (int i = 0; i < 5000 && hexLoadPending(); ++i) {
      loadNextHex();
      if (isLoadDone())
        takeInHexBlock();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(hexLoadPending(), 0);
    return capture.text();
  }

  static void expectWindow(int32_t a, int32_t b, int32_t c) {
    EXPECT_EQ(hexWindow.resident[0], a);
    EXPECT_EQ(hexWindow.resident[1], b);
    EXPECT_EQ(hexWindow.resident[2], c);
  }

  ObjectRecord* player_ = nullptr;
  krs::KrsLayout layout_;
};
