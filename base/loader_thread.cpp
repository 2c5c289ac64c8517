// The background loader: one thread that reads one block of a file while the frames go on.
//
// The flags hand the request, the destination buffer and the result between the threads: every store that
// hands something over is a release, every test that receives it an acquire.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "base/services.h"
#include "platform/win/paths.h"
#include "platform/win/win.h"

namespace {

LoadRequest g_request{};
std::atomic<int32_t> g_pending{0};
std::atomic<int32_t> g_armed{0};
std::atomic<int32_t> g_loaded{0};
std::atomic<bool> g_started{false};

constexpr uint32_t kIdleSleepMs = 500;

// Reads the request's block; 1 when it was read whole and the callback ran. The texts go into a buffer of
// the loader's own: messageBuffer belongs to the main thread.
int serveRequest(LoadRequest* request) {
  char text[600];
  std::string host = resolveGamePath(request->path);
  FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) {
    std::snprintf(text, sizeof text, "ERROR: Failed to open file: %s", request->path ? request->path : "");
    debugPrint(text);
    return 0;
  }
  // A seek that fails or a short read would hand the caller a block that is not the one it asked for.
  bool whole = request->fileOffset >= 0 && std::fseek(f, request->fileOffset, SEEK_SET) == 0 &&
               readBlock(request->buffer, request->size, f) == request->size;
  if (!whole) {
    std::snprintf(text, sizeof text, "ERROR: Failed to read %d bytes at %d from file: %s", request->size,
                  request->fileOffset, request->path ? request->path : "");
    debugPrint(text);
    std::fclose(f);
    return 0;
  }
  if (request->onDone) request->onDone(request);
  std::fclose(f);
  return 1;
}

void loaderThread(LoadRequest* request) {
  for (;;) {
    if (g_armed.load(std::memory_order_acquire) == 1 && g_loaded.load(std::memory_order_acquire) == 0 &&
        g_pending.load(std::memory_order_acquire) == 1) {
      serveRequest(request);
      g_pending.store(0, std::memory_order_release);
      g_armed.store(0, std::memory_order_release);
      continue;
    }
    winSleep(kIdleSleepMs);
  }
}

}  // namespace

int startBackgroundLoad(const LoadRequest* request) {
  g_request = *request;
  g_pending.store(1, std::memory_order_release);
  if (!g_started.exchange(true)) std::thread(loaderThread, &g_request).detach();
  return 1;
}

int isLoadPending() { return g_pending.load(std::memory_order_acquire); }
int isLoadArmed() { return g_armed.load(std::memory_order_acquire); }
int isLoadDone() { return g_loaded.load(std::memory_order_acquire); }

void setLoadArmed(int v) { g_armed.store(v, std::memory_order_release); }
void setLoadDone(int v) { g_loaded.store(v, std::memory_order_release); }
