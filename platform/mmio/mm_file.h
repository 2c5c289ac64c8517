// Buffered reading of RIFF files chunk by chunk. Every chunk size is checked against the file and against the
// chunk that holds it, so a damaged size can never send a read outside the file.
#pragma once

#include <cstdint>

struct MmFile;

constexpr uint32_t mmFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kMmRiff = mmFourCC('R', 'I', 'F', 'F');

// The result of descending into a chunk.
struct MmChunk {
  uint32_t id;
  uint32_t size;        // bytes of data after the 8-byte header
  uint32_t form;        // the form type of a RIFF chunk, else 0
  uint32_t dataOffset;  // file offset of the data (of a RIFF chunk: of its form type)
};

// The buffer window that a caller reads directly: bytes from next up to end are valid file data.
struct MmBufferInfo {
  const uint8_t* next;
  const uint8_t* end;
};

enum MmDescendMode { kMmNextChunk, kMmFindChunk, kMmFindRiff };

constexpr int32_t kMmBufferSize = 8192;
enum MmSeekOrigin { kMmSeekSet, kMmSeekCur, kMmSeekEnd };

// Opens a file for buffered reading through the game's path resolution; null when it cannot be opened.
MmFile* mmOpenRead(const char* path);
// Descends into the next chunk at the current position (within parent when given). kMmFindChunk skips chunks
// until one with the id of *chunk; kMmFindRiff until a RIFF chunk of the form in *chunk. 1 on success, else
// 0 with the position unchanged.
int mmDescend(MmFile* file, MmChunk* chunk, const MmChunk* parent, MmDescendMode mode);
// Moves to the first byte after the chunk (its data padded to an even size). 1 on success.
int mmAscend(MmFile* file, const MmChunk* chunk);
// Reads up to n bytes; the count read.
int32_t mmRead(MmFile* file, void* buffer, int32_t n);
// The new position, or -1 when it would leave the file.
int32_t mmSeek(MmFile* file, int32_t offset, MmSeekOrigin origin);
// The buffer window at the current position. 1 on success.
int mmGetInfo(MmFile* file, MmBufferInfo* info);
// Takes the caller's use of the window up to info->next and fills the next window; at the end of the file
// the new window is empty. 1 on success, 0 when info->next lies outside the window.
int mmAdvance(MmFile* file, MmBufferInfo* info);
// Gives the window back: the position becomes info->next. 1 on success.
int mmSetInfo(MmFile* file, const MmBufferInfo* info);
void mmClose(MmFile* file);
