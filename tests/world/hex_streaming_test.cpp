#include <chrono>
#include <initializer_list>
#include <thread>

#include "shell/controllers.h"
#include "world/hex_grid.h"
#include "world/hex_streaming.h"
#include "world/hex_take_in.h"
#include "hex_fixture.h"

namespace {

// Hex roots report themselves when placed; class 200 stands for a script bound to a hex root, 201 for one
// bound to a walking object.
const char* kController = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
class 200 HexRoot
  on 430 gone
class 201 Walker
  on 18 hexChanged
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
  debugPrintName(getParamRef(1))
method gone
  debugPrintString("gone")
method hexChanged
  debugPrintString("hex changed")
)";

class HexStreaming : public HexTest {
 protected:
  const char* controllerSource() const override { return kController; }

  // A level whose listed hexes each hold their root "hexN" at the hex's centre over a sphere tree; the root
  // params of a hex in big carry a large data block too.
  void loadHexLevel(std::initializer_list<int> hexes, std::initializer_list<int> big = {}) {
    krs::LevelDesc level;
    level.global.params = {gpBlock("walker_gp", 2)};
    for (int h : hexes) {
      const std::string name = "hex" + std::to_string(h);
      krs::BlockDesc& block = level.hexes[h];
      block.params = {gpBlock(name + "_gp", 1, 120000.0f)};
      for (int b : big)
        if (b == h) block.params.push_back(plainBlock(name + "_big", 170000));
      const Point c = centre(h);
      block.objects = {objectDesc(3, name, {c.x, 0, c.z}, 1, h, krs::sphereTreeBytes(krs::sphereTreeOver(12, 1e5f)))};
    }
    const std::string out = load(writeLevel(level, "hexes.krs", &layout_));
    ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
  }
};

}  // namespace

TEST_F(HexStreaming, GridCentresLookupsAndMarks) {
  struct CentreCase {
    int32_t hex;
    int32_t ok;
    float x, z;
  } centres[] = {
      {0, 1, 0, 0},          {12, 1, 160020, 92387.59375f}, {13, 1, 160020, 277162.78125f},
      {143, 1, 1760220, 2124914.65625f}, {-1, 0, 7, 7}, {144, 0, 7, 7}, {-12, 0, 7, 7},
  };
  for (const CentreCase& c : centres) {
    float x = 7, z = 7;
    EXPECT_EQ(hexCentre(c.hex, &x, &z), c.ok) << c.hex;
    EXPECT_FLOAT_EQ(x, c.x) << c.hex;
    EXPECT_FLOAT_EQ(z, c.z) << c.hex;
  }
  // Points near an odd column's right-hand edge: moved on to the next column only past the slanted edge.
  EXPECT_EQ(hexIndexAt(260000, 200000), 25);
  EXPECT_EQ(hexIndexAt(260000, 370000), 26);
  EXPECT_EQ(hexIndexAt(260000, 100000), 12);

  const int32_t values[] = {5, -1, 7, -1};
  EXPECT_EQ(indexOfHex(values, 4, -1), 1);
  EXPECT_EQ(indexOfHex(values, 4, 9), -1);
  EXPECT_EQ(indexOfHex(values, 0, 5), -1);

  // Two slots with the same head: the first gets a mark, the take answers the last and clears them all.
  ObjectRecord* root = objectPoolAlloc();
  hexSlots[20].head = root;
  hexSlots[30].head = root;
  hexSetMark(root, 0x10000);
  EXPECT_EQ(hexSlots[20].mark, 0x10000u);
  EXPECT_EQ(hexSlots[30].mark, 0u);
  hexSlots[30].mark = 0x20000;
  EXPECT_EQ(hexTakeMark(root), 0x20000u);
  EXPECT_EQ(hexSlots[20].mark, 0u);
  EXPECT_EQ(hexSlots[30].mark, 0u);
  EXPECT_EQ(hexTakeMark(root), 0u);
  EXPECT_EQ(hexTakeMark(player_), 0u);
}

// Hexes that are not loaded: the window is judged from the hex's centre, with no early exit.
TEST_F(HexStreaming, WindowFollowsThePlayersQuadrant) {
  struct Case {
    int32_t hex;
    float dx, dz;
    int32_t window[3];
    int32_t queued;
  } cases[] = {
      {13, 5000, -5000, {13, 12, 25}, 3},   // quadrant 1: the column neighbour below
      {13, 50000, -5000, {13, 26, 25}, 3},  // quadrant 1, close to the slanted edge: the probe's neighbour
      {12, -5000, -50000, {12, -1, 0}, 2},  // quadrant 2 of row 0: past the column's end
      {12, -50000, -5000, {12, 1, 0}, 3},
      {25, -30000, 30000, {25, 26, 13}, 3},  // quadrant 3
      {13, 5000, 5000, {13, 14, 26}, 3},     // quadrant 4
      {13, 50000, 5000, {13, 25, 26}, 3},
  };
  for (const Case& c : cases) {
    hexWindow = HexWindow{};
    stand(c.hex, c.dx, c.dz);
    StderrCapture capture;
    EXPECT_EQ(updateHexWindow(c.hex), c.queued) << c.hex << " " << c.dx << " " << c.dz;
    EXPECT_EQ(capture.text(), "LOADING THREE HEXES AT A TIME (USING TRIG)\n");
    expectWindow(c.window[0], c.window[1], c.window[2]);
    int32_t expectedQueue[3], n = 0;
    for (int32_t m : c.window)
      if (m != -1) expectedQueue[n++] = m;
    ASSERT_EQ(hexWindow.queueCount, n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(hexWindow.loadQueue[i], expectedQueue[i]);
  }
  // Deciding anew before any queued hex started: they count as resident already and leave the queue.
  StderrCapture capture;
  EXPECT_EQ(updateHexWindow(13), 0);
  EXPECT_EQ(hexWindow.queueCount, 0);
  expectWindow(13, 25, 26);
  EXPECT_EQ(updateHexWindow(144), 0);
  EXPECT_EQ(updateHexWindow(-1), 0);
  EXPECT_EQ(capture.text(), "");  // the first call's line comes once a run

  // The game-state reset empties the window and the queue with it, so nothing is left to start.
  stand(40, 5000, 5000);
  ASSERT_GT(updateHexWindow(40), 0);
  resetHexWindow();
  expectWindow(-1, -1, -1);
  EXPECT_EQ(hexWindow.queueCount, 0);
  EXPECT_EQ(hexLoadPending(), 0);
}

TEST_F(HexStreaming, StreamsThreeHexesOneReadAtATime) {
  loadHexLevel({12, 13, 25, 26});
  stand(13, 5000, -5000);
  ASSERT_EQ(updateHexWindow(13), 3);
  EXPECT_EQ(hexLoadPending(), 1);

  {
    StderrCapture capture;
    loadNextHex();
    EXPECT_EQ(capture.text(), "malloc hex\n");
  }
  EXPECT_EQ(hexWindow.queueCount, 2);
  EXPECT_EQ(hexSlots[13].buffer, hexBuffers[0].data);
  EXPECT_EQ(hexBuffers[0].size, kHexBufferBytes);
  EXPECT_EQ(hexBuffers[1].size, -kHexBufferBytes);
  ASSERT_TRUE(waitForBlock());
  EXPECT_EQ(loadedHex.index, 13);
  EXPECT_EQ(loadedHex.buffer, hexBuffers[0].data);

  // The next read is requested but not served while the previous block waits for the take-in.
  loadNextHex();
  EXPECT_EQ(hexWindow.queueCount, 1);
  EXPECT_EQ(isLoadPending(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(isLoadPending(), 1);
  EXPECT_EQ(loadedHex.index, 13);
  loadNextHex();  // the loader is busy: nothing more starts
  EXPECT_EQ(hexWindow.queueCount, 1);
  {
    StderrCapture capture;
    takeInHexBlock();
    EXPECT_EQ(capture.text(), "hex13\n");
  }
  EXPECT_EQ(hexIsLoaded(13), 1);
  ASSERT_TRUE(waitForBlock());
  EXPECT_EQ(loadedHex.index, 12);
  EXPECT_EQ(loadedHex.buffer, hexBuffers[1].data);

  const std::string out = streamQueue();
  EXPECT_EQ(out, "hex12\nhex25\n");
  for (int h : {12, 13, 25}) EXPECT_EQ(hexIsLoaded(h), 1) << h;
  EXPECT_EQ(hexIsLoaded(26), 0);
  EXPECT_EQ(hexSlots[25].buffer, hexBuffers[2].data);

  // Standing still near the centre of a loaded hex keeps the window.
  EXPECT_EQ(updateHexWindow(13), 0);
  expectWindow(13, 12, 25);
}

TEST_F(HexStreaming, HexLeavingTheWindowIsUnloadedAndItsBufferReused) {
  loadHexLevel({12, 13, 25, 26});
  stand(13, 5000, -5000);
  ASSERT_EQ(updateHexWindow(13), 3);
  streamQueue();
  ObjectRecord* root12 = hexSlots[12].head.get();
  ASSERT_TRUE(isBspHex(root12));
  const uint16_t rootScript = scriptCreateInstance(200, addrOf(root12), nullptr);
  root12->instance = rootScript;

  // A body standing on hex 12.
  ObjectRecord* walker = objectPoolAlloc();
  walker->params = toPtr<ObjectParams>(findParamBlock("walker_gp"));
  const Point c12 = centre(12);
  walker->x = c12.x;
  walker->z = c12.z;
  walker->instance = scriptCreateInstance(201, addrOf(walker), nullptr);
  worldInsertObject(walker);
  DynamicRecord* dyn = objectDynamic(walker);
  {
    StderrCapture capture;
    updateObjectHex(walker);
    EXPECT_EQ(capture.text(), "hex changed\n");
  }
  EXPECT_EQ(dyn->loaded, 1.0f);
  EXPECT_EQ(dyn->hex, 12.0f);
  dyn->link = player_;
  dyn->floorFace = 0x10000;
  const Addr buffer12 = hexBuffers[1].data;
  ASSERT_EQ(hexSlots[12].buffer, buffer12);

  stand(25, -30000, 30000);
  {
    StderrCapture capture;
    EXPECT_EQ(updateHexWindow(25), 1);
    EXPECT_EQ(capture.text(), "gone\nhex changed\n");
  }
  expectWindow(25, 26, 13);
  EXPECT_EQ(hexWindow.loadQueue[0], 26);
  EXPECT_FALSE(hexSlots[12].head);
  EXPECT_EQ(hexIsLoaded(12), 0);
  EXPECT_EQ(findParamBlock("hex12_gp"), 0u);
  EXPECT_NE(findParamBlock("hex13_gp"), 0u);
  EXPECT_EQ(hexBuffers[1].size, -kHexBufferBytes);
  EXPECT_EQ(dyn->loaded, 0.0f);
  EXPECT_FALSE(dyn->link);
  EXPECT_EQ(dyn->floorFace, 0u);
  scriptRunFrame();
  EXPECT_FALSE(isLiveInstance(rootScript));

  EXPECT_EQ(streamQueue(), "hex26\n");  // into the freed buffer: nothing allocated
  EXPECT_EQ(hexSlots[26].buffer, buffer12);
  EXPECT_EQ(hexIsLoaded(26), 1);

  // Moved too little since the last decision, though far from the centre: the window stays.
  stand(25, -29000, 30000);
  EXPECT_EQ(updateHexWindow(25), 0);
  expectWindow(25, 26, 13);
}

TEST_F(HexStreaming, UnloadingAllWaitsForReadsInFlightAndKeepsHexZero) {
  loadHexLevel({0, 12, 13, 25});
  loadHexAsync(0);
  ASSERT_TRUE(waitForBlock());
  takeInHexBlock();
  ASSERT_EQ(hexIsLoaded(0), 1);
  unloadHex(0);
  EXPECT_EQ(hexIsLoaded(0), 1);

  const Addr buffer0 = hexSlots[0].buffer;
  ASSERT_EQ(buffer0, hexBuffers[0].data);

  // A read still running when everything is unloaded.
  loadHexAsync(25);
  {
    StderrCapture capture;
    unloadAllHexes();
    EXPECT_EQ(capture.text(), "freeing hex\nfreeing hex\n");  // hex 0's buffer stays with it
  }
  EXPECT_EQ(isLoadPending() + isLoadArmed() + isLoadDone(), 0);
  EXPECT_EQ(hexIsLoaded(25), 0);

  // A block read but not taken in, and the next request waiting behind it.
  loadHexAsync(12);
  ASSERT_TRUE(waitForBlock());
  loadHexAsync(13);
  unloadAllHexes();
  EXPECT_EQ(isLoadPending() + isLoadArmed() + isLoadDone(), 0);
  EXPECT_EQ(hexBuffers[0].data, buffer0);
  EXPECT_EQ(hexBuffers[0].size, kHexBufferBytes);
  for (int i = 1; i < kHexBufferCount; ++i) {
    EXPECT_EQ(hexBuffers[i].data, 0u);
    EXPECT_EQ(hexBuffers[i].size, 0);
  }
  EXPECT_EQ(hexIsLoaded(0), 1);
  EXPECT_EQ(hexSlots[0].head->x, 0.0f);  // still readable: its block was not released
  EXPECT_EQ(hexIsLoaded(12) + hexIsLoaded(13), 0);
  EXPECT_NE(findParamBlock("hex0_gp"), 0u);

  // The buffers come back with the next load.
  {
    StderrCapture capture;
    loadHexAsync(13);
    EXPECT_EQ(capture.text(), "malloc hex\n");
  }
  EXPECT_EQ(hexSlots[13].buffer, hexBuffers[1].data);
  EXPECT_EQ(hexBuffers[0].data, buffer0);
  ASSERT_TRUE(waitForBlock());
  takeInHexBlock();
  EXPECT_EQ(hexIsLoaded(13), 1);
  EXPECT_EQ(hexIsLoaded(0), 1);
}

TEST_F(HexStreaming, EmptyHexesAreNeverReadAndLargeOnesGrowABuffer) {
  loadHexLevel({12, 13}, {12});
  loadHexAsync(30);  // no block in the file
  loadHexAsync(-1);
  EXPECT_EQ(isLoadArmed() + isLoadPending(), 0);
  EXPECT_EQ(hexSlots[30].buffer, 0u);

  const int32_t length12 = levelBlockEntries()[1 + 12].length;
  ASSERT_GT(length12, kHexBufferBytes);
  loadHexAsync(12);
  EXPECT_EQ(hexBuffers[0].size, length12);
  EXPECT_GE(regionBlockSize(hexBuffers[0].data), static_cast<size_t>(length12));
  ASSERT_TRUE(waitForBlock());
  takeInHexBlock();
  ASSERT_EQ(hexIsLoaded(12), 1);
  EXPECT_NE(findParamBlock("hex12_big"), 0u);

  unloadHex(12);
  EXPECT_EQ(hexBuffers[0].size, -length12);
  const Addr grown = hexBuffers[0].data;
  loadHexAsync(13);  // a smaller block takes the grown buffer as it is
  EXPECT_EQ(hexBuffers[0].data, grown);
  EXPECT_EQ(hexBuffers[0].size, length12);
  ASSERT_TRUE(waitForBlock());
  takeInHexBlock();
  EXPECT_EQ(hexIsLoaded(13), 1);
}

TEST_F(HexStreaming, NativesFromScripts) {
  loadScript(std::string(kController) + R"(
class 187 Probe
  on 500 start
  on 501 query
  on 502 release
method start
  debugPrintFloat("hex ", hexOfPos(makeVector(160020, 0, 92387.59375)))
  debugPrintFloat("outside ", hexOfPos(makeVector(2000000, 0, 0)))
  debugPrintFloat("queued ", updateHexWindow(13))
  debugPrintFloat("pending ", hexLoadPending())
  debugPrintFloat("next ", loadNextHex())
method query
  sameReference(hexRootOfPos(makeVector(160020, 0, 277162.78125)), findObject("hex13")) ? next : end
  isReferenceSet(hexRootOfPos(makeVector(2000000, 0, 0))) ? end : next
  isReferenceSet(hexRootOfPos(makeVector(0, 0, 0))) ? end : next
  debugPrintFloat("mark ", attachHexMark(findObject("hex13")))
  debugPrintFloat("mark ", attachHexMark(findObject("hex13")))
  debugPrintFloat("mark ", attachHexMark(findObject("hex13")))
  debugPrintFloat("mark ", attachHexMark(findObject("hex13")))
  debugPrintFloat("mark ", attachHexMark(findObject("hex13")))
method release
  debugPrintFloat("detach ", detachHexMark(findObject("hex13")))
  debugPrintFloat("detach ", detachHexMark(findObject("hex13")))
  debugPrintFloat("free ", freeAllHexes())
  debugPrintFloat("pending ", hexLoadPending())
)");
  loadHexLevel({12, 13, 25});
  const uint16_t probe = scriptCreateInstance(187, 0, nullptr);
  stand(13, 5000, -5000);
  {
    StderrCapture capture;
    scriptSendMessage(probe, 500);
    EXPECT_EQ(capture.text(),
              "hex 12.000000\noutside -1.000000\nLOADING THREE HEXES AT A TIME (USING TRIG)\nqueued 3.000000\n"
              "pending 1.000000\nmalloc hex\nnext 1.000000\n");
  }
  EXPECT_EQ(hexWindow.queueCount, 2);
  streamQueue();
  ASSERT_EQ(hexIsLoaded(13), 1);
  {
    StderrCapture capture;
    scriptSendMessage(probe, 501);
    EXPECT_EQ(capture.text(), "mark 1.000000\nmark 1.000000\nmark 1.000000\nmark 1.000000\nmark 0.000000\n");
  }
  // Each attach hangs its mark on the hex in place of the last.
  EXPECT_EQ(hexSlots[13].mark, addrOf(&hexMarks[3]));
  for (int i = 0; i < kHexMarkCount; ++i) EXPECT_EQ(hexMarks[i].inUse, 1.0f) << i;
  hexMarks[3].values[4] = 9.0f;  // the scripts' own use of the mark
  StderrCapture capture;
  scriptSendMessage(probe, 502);
  EXPECT_EQ(capture.text(),
            "detach 1.000000\ndetach 0.000000\nfreeing hex\nfreeing hex\nfreeing hex\nfree 1.000000\n"
            "pending 0.000000\n");
  // The detached mark is cleared whole; the three that were replaced stay taken.
  EXPECT_EQ(hexMarks[3].inUse, 0.0f);
  EXPECT_EQ(hexMarks[3].values[4], 0.0f);
  EXPECT_EQ(hexSlots[13].mark, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(hexMarks[i].inUse, 1.0f) << i;
  EXPECT_EQ(hexIsLoaded(13), 0);
}
