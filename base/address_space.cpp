#include "base/address_space.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_ASAN 1
#endif
#endif
#ifdef VANTREL_ASAN
#include <sanitizer/asan_interface.h>
#endif

uint8_t* g_regionBase = nullptr;

namespace {

constexpr uint64_t kRegionBytes = 1ull << 32;
// Static pools are placed from the guard upwards; heap blocks from 1 GiB to the top of the region.
constexpr uint64_t kStaticEnd = 1ull << 30;
constexpr uint64_t kHeapStart = kStaticEnd;
constexpr uint64_t kHeapEnd = kRegionBytes - 65536;
constexpr uint64_t kPage = 4096;

std::mutex g_lock;
uint64_t g_staticTop = kRegionGuardBytes;
uint64_t g_staticCommitted = kRegionGuardBytes;
// Function-local so that pools placed by other files' static initialisers find them constructed.
std::map<uint64_t, uint64_t>& freeBlocks() {  // start -> size
  static std::map<uint64_t, uint64_t> blocks;
  return blocks;
}
std::map<uint64_t, uint64_t>& liveBlocks() {  // start -> size
  static std::map<uint64_t, uint64_t> blocks;
  return blocks;
}

uint64_t roundUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Under the address sanitizer a block's bytes past its size (up to its page end) and a freed block read as
// out of bounds, so a read past a file's bytes is reported even where the page is still mapped.
void markUsable(uint64_t start, uint64_t bytes, uint64_t blockBytes) {
#ifdef VANTREL_ASAN
  ASAN_UNPOISON_MEMORY_REGION(g_regionBase + start, bytes);
  ASAN_POISON_MEMORY_REGION(g_regionBase + start + bytes, blockBytes - bytes);
#else
  (void)start, (void)bytes, (void)blockBytes;
#endif
}

void makeUsable(uint64_t start, uint64_t bytes) {
  if (mprotect(g_regionBase + start, bytes, PROT_READ | PROT_WRITE) != 0) {
    std::fprintf(stderr, "address space: cannot commit %llu bytes\n", (unsigned long long)bytes);
    std::abort();
  }
}

int reserveLocked() {
  if (g_regionBase) return 1;
  void* p = mmap(nullptr, kRegionBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return 0;
  g_regionBase = static_cast<uint8_t*>(p);
  freeBlocks()[kHeapStart] = kHeapEnd - kHeapStart;
  return 1;
}

// Reserve before main so that every pool placed by a static initialiser finds the region.
struct EarlyReserve {
  EarlyReserve() { addressSpaceInit(); }
} g_earlyReserve;

}  // namespace

int addressSpaceInit() {
  std::lock_guard<std::mutex> guard(g_lock);
  return reserveLocked();
}

bool isRegionPointer(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return g_regionBase && b >= g_regionBase && b < g_regionBase + kRegionBytes;
}

void* regionPlace(size_t bytes, size_t align) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!reserveLocked()) {
    std::fprintf(stderr, "address space: reservation failed\n");
    std::abort();
  }
  if (align < 1) align = 1;
  uint64_t start = roundUp(g_staticTop, align);
  // Sizes are checked before they are added, so a huge request cannot wrap round to a small end.
  if (align >= kStaticEnd || start >= kStaticEnd || (bytes ? bytes : 1) > kStaticEnd - start) {
    std::fprintf(stderr, "address space: static pools exhausted\n");
    std::abort();
  }
  uint64_t end = start + (bytes ? bytes : 1);
  if (end > g_staticCommitted) {
    uint64_t newCommitted = roundUp(end, kPage);
    makeUsable(g_staticCommitted, newCommitted - g_staticCommitted);
    g_staticCommitted = newCommitted;
  }
  g_staticTop = end;
  std::memset(g_regionBase + start, 0, bytes);
  return g_regionBase + start;
}

Addr regionAlloc(size_t bytes) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!reserveLocked()) return 0;
  // Larger than the whole heap: refused before rounding, which would wrap a size near 2^64 to 0.
  if (bytes > kHeapEnd - kHeapStart) return 0;
  uint64_t need = roundUp(bytes ? bytes : 1, kPage);
  auto& free = freeBlocks();
  for (auto it = free.begin(); it != free.end(); ++it) {
    if (it->second < need) continue;
    uint64_t start = it->first;
    uint64_t rest = it->second - need;
    free.erase(it);
    if (rest) free[start + need] = rest;
    liveBlocks()[start] = need;
    makeUsable(start, need);
    markUsable(start, bytes, need);
    return static_cast<Addr>(start);
  }
  return 0;
}

int regionFree(Addr a) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto& lives = liveBlocks();
  auto live = lives.find(a);
  if (live == lives.end()) return 0;
  uint64_t start = live->first;
  uint64_t size = live->second;
  lives.erase(live);
  markUsable(start, 0, size);
  // Give the pages back (they read as zero when reused) and make them fault until then.
  madvise(g_regionBase + start, size, MADV_DONTNEED);
  mprotect(g_regionBase + start, size, PROT_NONE);
  auto& free = freeBlocks();
  auto next = free.lower_bound(start);
  if (next != free.end() && next->first == start + size) {
    size += next->second;
    next = free.erase(next);
  }
  if (next != free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      prev->second += size;
      return 1;
    }
  }
  free[start] = size;
  return 1;
}

size_t regionBlockSize(Addr a) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto& lives = liveBlocks();
  auto live = lives.find(a);
  return live == lives.end() ? 0 : live->second;
}
