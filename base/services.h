// Small services every subsystem calls: debug output, the "Game Error" box, zeroed allocation, file helpers,
// the background loader thread, the main window's handle, the registry preferences and messageBuffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/address_space.h"

// One shared 1024-byte text buffer in the script address space; the last writer wins.
constexpr int kMessageBufferSize = 1024;
extern char* const messageBuffer;

// Writes "%s\n" (cut to fit 500 bytes) to the debug output.
void debugPrint(const char* text);
// printf-style convenience over debugPrint, formatting into a buffer of its own.
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Releases the display, shows text in the "Game Error" box and returns the box's result. The program then
// ends in an orderly way: the quit flag is set and the exit status becomes 1.
int fatalMessage(const char* text);
// What fatalMessage and Safe_alloc call to let go of the display before the box; the renderer hands it over
// when it opens the display.
void setDisplayRelease(int (*release)());

// A zeroed block from the script address space, or null after the "ERROR: Safe_alloc failed." box.
void* Safe_alloc(int32_t n);
// Frees a block that Safe_alloc gave (null is ignored).
void Safe_free(void* p);

// Zeroes n / 4 whole words from p, then the remaining n mod 4 bytes; returns p.
void* zeroMemory(void* p, int32_t n);

// Opens a file through the shared path function; on failure "ERROR: Failed to open file: %s" is left in
// messageBuffer and the result is null.
FILE* openFile(const char* path, const char* mode);
// One fread of one block: size when it was read whole, else 0.
int32_t readBlock(void* buffer, int32_t size, FILE* file);
int32_t fileSize(FILE* file);
int32_t readWholeFile(const char* path, void* buffer, int32_t capacity);
void closeFile(FILE* file);

// One background read.
struct LoadRequest {
  const char* path;
  int32_t fileOffset;
  int32_t size;
  void* buffer;
  int32_t userWord;
  void (*onDone)(LoadRequest* request);
};

int startBackgroundLoad(const LoadRequest* request);
int isLoadPending();
int isLoadArmed();
int isLoadDone();
// The flag writers that the hex loader and the frame use (release order).
void setLoadArmed(int v);
void setLoadDone(int v);

// The main window, or null before the display is open.
void* getWindowHandle();

// Preferences under "SOFTWARE\Morvik\Vantrel\Preferences".
int openPrefsKey();
int32_t readPref(const char* name, int32_t defaultValue);
int writePref(const char* name, int32_t value);
void closePrefsKey();
