/*
 * Wraps debug output, error boxes, region memory and file reads for the other subsystems. Failures
 * are reported in two ways: openFile just leaves a text in messageBuffer, while fatalMessage and
 * Safe_alloc let go of the display, show a box and request an error exit. Both return afterwards,
 * so callers must still handle the failed result.
 */
#include "base/services.h"

#include <cstdarg>
#include <cstring>

#include "base/frame_state.h"
#include "platform/win/paths.h"
#include "platform/win/win.h"

// regionPlace reserves the region itself if need be, so this initialiser may run before those of
// other files.
char* const messageBuffer = static_cast<char*>(regionPlace(kMessageBufferSize));

namespace {

int (*g_releaseDisplay)() = nullptr;

// The box must be seen: a full-screen display is let go of first.
void releaseDisplay() {
  if (g_releaseDisplay) g_releaseDisplay();
}

}  // namespace

void setDisplayRelease(int (*release)()) { g_releaseDisplay = release; }

void debugPrint(const char* text) {
  char line[500];
  // 498 characters, the newline and the terminator fill the 500 bytes exactly, so a cut line keeps
  // its newline.
  std::snprintf(line, sizeof line, "%.498s\n", text ? text : "");
  winDebugOutput(line);
}

void debugPrintf(const char* format, ...) {
  char text[500];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  debugPrint(text);
}

int fatalMessage(const char* text) {
  releaseDisplay();
  int result = winMessageBox(getWindowHandle(), text ? text : "", "Game Error");
  requestErrorExit();
  return result;
}

void* Safe_alloc(int32_t n) {
  // A negative n would turn into a huge size_t, so it counts as a failed allocation; n = 0 still
  // gets a one-page block.
  Addr a = n >= 0 ? regionAlloc(static_cast<size_t>(n)) : 0;
  if (!a) {
    releaseDisplay();
    winMessageBox(getWindowHandle(), "ERROR: Safe_alloc failed.", "Game Error");
    requestErrorExit();
    return nullptr;
  }
  return zeroMemory(toPtr<void>(a), n);
}

void Safe_free(void* p) {
  if (p) regionFree(addrOf(p));
}

void* zeroMemory(void* p, int32_t n) {
  uint8_t* b = static_cast<uint8_t*>(p);
  int32_t words = n / 4;
  for (int32_t i = 0; i < words; ++i) storeU32(b + 4 * i, 0);
  for (int32_t i = words * 4; i < n; ++i) b[i] = 0;
  return p;
}

FILE* openFile(const char* path, const char* mode) {
  std::string host = resolveGamePath(path);
  FILE* f = std::fopen(host.c_str(), mode);
  if (!f) std::snprintf(messageBuffer, kMessageBufferSize, "ERROR: Failed to open file: %s", path ? path : "");
  return f;
}

int32_t readBlock(void* buffer, int32_t size, FILE* file) {
  if (size <= 0) return 0;
  // Asking for one item of size bytes makes a short read count as 0, though the buffer may already
  // be partly overwritten.
  return std::fread(buffer, static_cast<size_t>(size), 1, file) == 1 ? size : 0;
}

int32_t fileSize(FILE* file) {
  long saved = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  long end = std::ftell(file);
  // The position is put back so that the caller's next read starts where it would have.
  std::fseek(file, saved, SEEK_SET);
  return end > 0x7fffffffL ? 0x7fffffff : static_cast<int32_t>(end);
}

// Gives -1 when the file cannot be opened or exceeds capacity, and 0 for an empty file or a failed
// read; only the failed read raises the box.
int32_t readWholeFile(const char* path, void* buffer, int32_t capacity) {
  FILE* f = openFile(path, "rb");
  if (!f) return -1;
  int32_t size = fileSize(f);
  int32_t result;
  if (size > capacity) {
    fatalMessage("read whole file was passed a buffer thats too small");
    result = -1;
  } else if (size == 0) {
    result = 0;
  } else if (readBlock(buffer, size, f) == size) {
    result = size;
  } else {
    fatalMessage("read whole file failed");
    result = 0;
  }
  closeFile(f);
  return result;
}

void closeFile(FILE* file) {
  if (file) std::fclose(file);
}
