/*
 * Loads a whole file into memory at open and serves every later call from that copy. One cursor,
 * pos, is shared by the chunk walk, the plain reads, the seeks and the buffer window, so each call
 * starts where the last one left it. A caller typically descends into a RIFF chunk, then into the
 * chunks inside it, takes their data, and ascends to reach the next one.
 */
#include "platform/mmio/mm_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win/paths.h"

struct MmFile {
  std::vector<uint8_t> bytes;
  // Stays within 0 to bytes.size(): the functions that move it check first, and the subtraction in
  // mmRead relies on that.
  uint32_t pos = 0;
  // The window handed out by mmGetInfo/mmAdvance.
  uint32_t windowStart = 0;
  uint32_t windowEnd = 0;
};

namespace {

uint32_t readU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t limitOf(const MmFile* f, const MmChunk* parent) {
  const uint32_t fileEnd = static_cast<uint32_t>(f->bytes.size());
  if (!parent) return fileEnd;
  const uint64_t end = uint64_t(parent->dataOffset) + parent->size;
  return end < fileEnd ? static_cast<uint32_t>(end) : fileEnd;
}

// Copies nothing: the window is a range of offsets into bytes, so pointers made from it stay valid
// until mmClose.
void fillWindow(MmFile* f) {
  f->windowStart = f->pos;
  const uint64_t end = uint64_t(f->pos) + kMmBufferSize;
  f->windowEnd = end < f->bytes.size() ? static_cast<uint32_t>(end) : static_cast<uint32_t>(f->bytes.size());
}

}  // namespace

MmFile* mmOpenRead(const char* path) {
  // Like the file functions it stands in for, it opens and reads the file itself.
  FILE* fp = std::fopen(resolveGamePath(path).c_str(), "rb");
  if (!fp) return nullptr;
  MmFile* f = new MmFile;
  if (std::fseek(fp, 0, SEEK_END) == 0) {
    const long size = std::ftell(fp);
    // A file that is empty, too large or not read in full still gives a handle, with no bytes in
    // it. The size cap keeps positions within the int32_t that mmSeek returns.
    if (size > 0 && size <= 0x7fffffffL && std::fseek(fp, 0, SEEK_SET) == 0) {
      f->bytes.resize(static_cast<size_t>(size));
      if (std::fread(f->bytes.data(), f->bytes.size(), 1, fp) != 1) f->bytes.clear();
    }
  }
  std::fclose(fp);
  return f;
}

int mmDescend(MmFile* f, MmChunk* chunk, const MmChunk* parent, MmDescendMode mode) {
  const uint32_t limit = limitOf(f, parent);
  uint32_t at = f->pos;
  while (uint64_t(at) + 8 <= limit) {
    const uint32_t id = readU32(&f->bytes[at]);
    const uint32_t size = readU32(&f->bytes[at + 4]);
    const uint32_t data = at + 8;
    if (uint64_t(data) + size > limit) return 0;  // a chunk that claims more than there is
    uint32_t form = 0;
    if (id == kMmRiff) {
      if (size < 4) return 0;
      form = readU32(&f->bytes[data]);
    }
    const bool match = mode == kMmNextChunk || (mode == kMmFindChunk && id == chunk->id) ||
                       (mode == kMmFindRiff && id == kMmRiff && form == chunk->form);
    if (match) {
      *chunk = {id, size, form, data};
      // A RIFF chunk is entered past its form type, so the next descend sees the first chunk
      // inside.
      f->pos = id == kMmRiff ? data + 4 : data;
      return 1;
    }
    // Odd data is followed by a pad byte: data at 20 with size 5 puts the next header at 26.
    at = data + size + (size & 1);
  }
  return 0;
}

int mmAscend(MmFile* f, const MmChunk* chunk) {
  const uint64_t end = uint64_t(chunk->dataOffset) + chunk->size + (chunk->size & 1);
  // The pad byte may be absent at the end of the file: data at 20 with size 5 in a 25-byte file
  // ends at 26, is accepted, and leaves pos at 25.
  if (end > f->bytes.size() + (chunk->size & 1)) return 0;
  f->pos = end > f->bytes.size() ? static_cast<uint32_t>(f->bytes.size()) : static_cast<uint32_t>(end);
  return 1;
}

int32_t mmRead(MmFile* f, void* buffer, int32_t n) {
  if (n <= 0) return 0;
  const uint32_t left = static_cast<uint32_t>(f->bytes.size()) - f->pos;
  const uint32_t count = uint32_t(n) < left ? uint32_t(n) : left;
  std::memcpy(buffer, f->bytes.data() + f->pos, count);
  f->pos += count;
  return static_cast<int32_t>(count);
}

int32_t mmSeek(MmFile* f, int32_t offset, MmSeekOrigin origin) {
  const int64_t base = origin == kMmSeekSet ? 0 : origin == kMmSeekCur ? int64_t(f->pos) : int64_t(f->bytes.size());
  const int64_t at = base + offset;
  if (at < 0 || at > int64_t(f->bytes.size())) return -1;
  f->pos = static_cast<uint32_t>(at);
  return static_cast<int32_t>(at);
}

int mmGetInfo(MmFile* f, MmBufferInfo* info) {
  fillWindow(f);
  info->next = f->bytes.data() + f->windowStart;
  info->end = f->bytes.data() + f->windowEnd;
  return 1;
}

int mmAdvance(MmFile* f, MmBufferInfo* info) {
  const uint8_t* base = f->bytes.data();
  // The bounds are those of the last mmGetInfo or mmAdvance; mmRead and mmSeek do not move them,
  // and whatever pos they left is replaced here.
  if (info->next < base + f->windowStart || info->next > base + f->windowEnd) return 0;
  f->pos = static_cast<uint32_t>(info->next - base);
  fillWindow(f);
  info->next = base + f->windowStart;
  info->end = base + f->windowEnd;
  return 1;
}

int mmSetInfo(MmFile* f, const MmBufferInfo* info) {
  const uint8_t* base = f->bytes.data();
  if (info->next < base + f->windowStart || info->next > base + f->windowEnd) return 0;
  f->pos = static_cast<uint32_t>(info->next - base);
  return 1;
}

void mmClose(MmFile* f) { delete f; }
