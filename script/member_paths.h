// Member paths: how a member id of a resolver becomes the address of a 32-bit cell, written as text in the
// member notation and compiled once at start, so that a lookup follows a few words and parses nothing.
//
// Notation. X.n is word n of record X; X.n> is the record whose address word X.n holds. A path that ends
// with > or names a record without a field is a reference member: the member's address is the record
// itself. Records by name, from the bound record B: D = B.8> (an object's motion record), C = D.17> (its
// data record), AI = C.1>, AS = C.2>, SUB = C.3>, P = B.3> (its parameters), OBJ = B.15> (the object of an
// AI record); OBJ.C, OBJ.AS, OBJ.SUB, OBJ.D and S.C, S.D follow from that object as from B. R and S are
// roots that the resolver computes itself. B.(k + 4i) is word k + 4i of B with i the float in B.1
// truncated. "cell" is a cell of the member's own.
//
// Rows name their members as "188", "6-11" (a range, matched by a word range "B.1-6" or "cell") or
// "34, 35" (each with the same path).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/address_space.h"

struct MemberRow {
  uint8_t entry;        // resolver table entry
  const char* members;
  const char* path;
};

enum class PathRoot : uint8_t { kBound, kLinked, kLinkedObject };  // B, R, S
enum class PathForm : uint8_t { kField, kReference, kIndexed, kOwnCell };

constexpr int kMaxPathLinks = 10;

struct MemberPath {
  PathRoot root;
  PathForm form;
  uint8_t linkCount;
  uint16_t links[kMaxPathLinks];  // words whose address words are followed in turn
  uint32_t field;                 // the last record's word (kField), or k of B.(k + 4i) (kIndexed)
  Addr cell;                      // kOwnCell
};

constexpr int kMemberEntryCount = 73;
constexpr uint16_t kNoMemberPath = 0xFFFF;

// One dense index per resolver entry: member - first -> path number.
struct MemberIndex {
  struct Entry {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t offset = 0;  // into slots
  };
  std::vector<MemberPath> paths;
  std::vector<uint16_t> slots;
  Entry entries[kMemberEntryCount];

  // The path of a member that the entry lists, or null.
  const MemberPath* find(int entry, uint32_t member) const {
    const Entry& e = entries[entry];
    const uint32_t k = member - e.first;
    if (k >= e.count) return nullptr;
    const uint16_t s = slots[e.offset + k];
    return s == kNoMemberPath ? nullptr : &paths[s];
  }
};

// Compiles the rows; a row that does not read as a path, or names a member twice, stops the program with its
// text, so a slip in the table shows at the first start.
MemberIndex compileMemberPaths(const MemberRow* rows, size_t count);

// Follows a path from its root: the member's address in *at and true, or false when a record on the way (the
// root included) is null. A reference whose last link is null is answered: it is a null reference.
inline bool followMemberPath(const MemberPath& p, Addr root, Addr* at) {
  Addr a = root;
  for (int i = 0; i < p.linkCount; ++i) {
    if (!a) return false;
    a = cellU32(a + 4u * p.links[i]);
  }
  switch (p.form) {
    case PathForm::kReference:
      *at = a;
      return true;
    case PathForm::kField:
      if (!a) return false;
      *at = a + 4u * p.field;
      return true;
    case PathForm::kIndexed: {
      if (!a) return false;
      // Unchecked against the record's size, in 32-bit address arithmetic as the scripts expect.
      const uint32_t i = static_cast<uint32_t>(truncToInt(cellF32(a + 4)));
      *at = a + 4u * (p.field + 4u * i);
      return true;
    }
    case PathForm::kOwnCell:
      *at = p.cell;
      return true;
  }
  return false;
}
