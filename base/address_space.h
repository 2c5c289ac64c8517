// The 32-bit script address space.
//
// Scripts and level images hold 32-bit links. The program reserves one 4 GiB region of address space at
// start; an Addr is a byte offset into it. Address 0 is null and the first 64 KiB are never usable, so null
// and small marker values compare as values but fault when read. Every 32-bit value lies inside the
// reservation, so no script value can reach memory outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using Addr = uint32_t;

// Base of the reservation; set before any static pool is placed.
extern uint8_t* g_regionBase;

// Reserves the region once (idempotent). Returns 1, or 0 when the reservation could not be made.
int addressSpaceInit();

// Number of bytes at the bottom of the region that are never usable.
constexpr Addr kRegionGuardBytes = 64 * 1024;

inline Addr addrOf(const void* p) {
  return p ? static_cast<Addr>(static_cast<const uint8_t*>(p) - g_regionBase) : 0;
}

// Null stays null; any other address, marker values included, maps into the region.
template <class T>
inline T* toPtr(Addr a) {
  return a ? reinterpret_cast<T*>(g_regionBase + a) : nullptr;
}

// Whether p points into the region (host-side checks only).
bool isRegionPointer(const void* p);

// A 4-byte typed link held as an Addr; used for every link field of a script-visible or file-image record.
template <class T>
struct Ptr32 {
  Addr addr = 0;

  Ptr32() = default;
  Ptr32(std::nullptr_t) {}
  explicit Ptr32(Addr a) : addr(a) {}
  Ptr32(T* p) : addr(addrOf(p)) {}

  T* get() const { return toPtr<T>(addr); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return addr != 0; }
  bool operator==(const Ptr32& o) const { return addr == o.addr; }
  bool operator==(std::nullptr_t) const { return addr == 0; }
  Ptr32& operator=(T* p) {
    addr = addrOf(p);
    return *this;
  }
};
static_assert(sizeof(Ptr32<int>) == 4);

// Static pools: fixed tables placed once in the region and never freed. Zero-filled.
void* regionPlace(size_t bytes, size_t align = 16);
template <class T>
T* regionPlace(size_t count = 1) {
  return static_cast<T*>(regionPlace(sizeof(T) * count, alignof(T) < 16 ? 16 : alignof(T)));
}

// Heap blocks inside the region (the script image, the level's global block, hex buffers). Blocks are
// page-granular, never overlap, and are reused after being freed. Returns 0 when the heap is exhausted.
Addr regionAlloc(size_t bytes);
// Frees a block given by its start address; returns 1, or 0 when a is not the start of a live block.
int regionFree(Addr a);
// Size of the live block that starts at a, or 0.
size_t regionBlockSize(Addr a);

// Cell helpers: a cell may lie at any byte offset and is read as a float, an integer or an address.
inline uint32_t loadU32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t loadI32(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline float loadF32(const void* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t loadU16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void storeU32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void storeI32(void* p, int32_t v) { std::memcpy(p, &v, 4); }
inline void storeF32(void* p, float v) { std::memcpy(p, &v, 4); }
inline void storeU16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline uint32_t cellU32(Addr a) { return loadU32(g_regionBase + a); }
inline int32_t cellI32(Addr a) { return loadI32(g_regionBase + a); }
inline float cellF32(Addr a) { return loadF32(g_regionBase + a); }
inline void setCellU32(Addr a, uint32_t v) { storeU32(g_regionBase + a, v); }
inline void setCellI32(Addr a, int32_t v) { storeI32(g_regionBase + a, v); }
inline void setCellF32(Addr a, float v) { storeF32(g_regionBase + a, v); }

// Float to int32 truncation towards zero, defined for every input: NaN, infinities and values outside the
// int32 range give 0x80000000, as the x86 conversion does.
inline int32_t truncToInt(float f) {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(f);
}
inline int32_t truncToInt(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(d);
}
