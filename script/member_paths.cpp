/*
 * Compiles rows of text into an index that leads from an entry and a member id to a path of word
 * steps. For each row the member ids and the path are parsed separately, then joined into one path
 * per member, and a final pass lays out a dense run of slots for each entry. A malformed row ends
 * the process through refuse, so the parsers have no failure result to pass back.
 */
#include "script/member_paths.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void refuse(const MemberRow& row, const char* what) {
  std::fprintf(stderr, "member table: entry %d, members \"%s\", path \"%s\": %s\n", row.entry, row.members,
               row.path, what);
  std::abort();
}

// A record named relative to an object: the words followed from the object to reach it.
struct NamedRecord {
  const char* name;
  uint8_t count;
  uint16_t links[3];
};
// Links are followed left to right: "AI" takes word 8 of the object, then word 17, then word 1.
constexpr NamedRecord kObjectRecords[] = {
    {"D", 1, {8}}, {"C", 2, {8, 17}}, {"AI", 3, {8, 17, 1}}, {"AS", 3, {8, 17, 2}}, {"SUB", 3, {8, 17, 3}},
    {"P", 1, {3}},
};

const NamedRecord* objectRecord(const std::string& name) {
  for (const NamedRecord& r : kObjectRecords)
    if (name == r.name) return &r;
  return nullptr;
}

// Reads decimal digits from position at and leaves at on the first character after them, which the
// caller must check. It fails when no digit is there.
bool readNumber(const std::string& s, size_t& at, uint32_t& v) {
  if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return false;
  v = 0;
  while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) {
    v = v * 10 + static_cast<uint32_t>(s[at] - '0');
    // Checked after each digit, so v cannot overflow, and an accepted number fits the 16-bit links
    // that addLink stores.
    if (v > 0xFFFF) return false;
    ++at;
  }
  return true;
}

std::string withoutSpaces(const char* text) {
  std::string s;
  for (const char* c = text; *c; ++c)
    if (*c != ' ') s += *c;
  return s;
}

// The member ids of a row: a list, or a range (first, count) with isRange set.
struct Members {
  std::vector<uint32_t> ids;
  bool isRange = false;
};

// "3-6" gives 3, 4, 5, 6 with isRange set, and "3,5" gives a plain list. The two cannot be mixed:
// in "1,3-5" the '-' stands where a comma is required, and the row is refused.
Members readMembers(const MemberRow& row) {
  const std::string s = withoutSpaces(row.members);
  Members m;
  size_t at = 0;
  uint32_t a = 0, b = 0;
  if (!readNumber(s, at, a)) refuse(row, "no member id");
  if (at < s.size() && s[at] == '-') {
    ++at;
    if (!readNumber(s, at, b) || b < a || at != s.size()) refuse(row, "bad member range");
    for (uint32_t id = a; id <= b; ++id) m.ids.push_back(id);
    m.isRange = true;
    return m;
  }
  m.ids.push_back(a);
  while (at < s.size()) {
    if (s[at] != ',') refuse(row, "bad member list");
    ++at;
    if (!readNumber(s, at, a)) refuse(row, "bad member list");
    m.ids.push_back(a);
  }
  return m;
}

void addLink(const MemberRow& row, MemberPath& p, uint32_t word) {
  if (p.linkCount >= kMaxPathLinks) refuse(row, "too many links");
  p.links[p.linkCount++] = static_cast<uint16_t>(word);
}

// The path of a row; a final word range gives its first word in field and its length in *rangeLength.
MemberPath readPath(const MemberRow& row, uint32_t* rangeLength) {
  MemberPath p{};
  p.root = PathRoot::kBound;
  p.form = PathForm::kReference;
  *rangeLength = 0;
  const std::string s = withoutSpaces(row.path);
  if (s == "cell") {
    p.form = PathForm::kOwnCell;
    return p;
  }
  // Split at the dots, keeping "(k+4i)" whole.
  std::vector<std::string> parts;
  std::string part;
  for (char c : s) {
    // Once a part contains '(', later dots stay in it, so a step written after an indexed word
    // ends up in the same part and is refused as a bad step.
    if (c == '.' && part.find('(') == std::string::npos) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);

  const std::string& base = parts[0];
  // Only the part right after the base may be such a name. "OBJ.C" gives links 15, 8, 17, while
  // "S.C" gives 8, 17 because S sets the root and adds no link.
  bool objectNext = false;  // a record name may follow OBJ or S
  if (base == "B") {
    // the bound record itself
  } else if (base == "R") {
    p.root = PathRoot::kLinked;
  } else if (base == "S") {
    p.root = PathRoot::kLinkedObject;
    objectNext = true;
  } else if (base == "OBJ") {
    addLink(row, p, 15);
    objectNext = true;
  } else if (const NamedRecord* r = objectRecord(base)) {
    for (int k = 0; k < r->count; ++k) addLink(row, p, r->links[k]);
  } else {
    refuse(row, "unknown record");
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& t = parts[i];
    const bool last = i + 1 == parts.size();
    // P is accepted as a base only; after OBJ or S it falls through to the number parser and is
    // refused.
    if (objectNext && i == 1 && objectRecord(t) && t != "P") {
      const NamedRecord* r = objectRecord(t);
      for (int k = 0; k < r->count; ++k) addLink(row, p, r->links[k]);
      continue;
    }
    size_t at = 0;
    uint32_t n = 0, m = 0;
    if (t.size() > 1 && t.front() == '(' && t.back() == ')') {
      // "B.(12+4i)" gives an indexed path with field 12. Bases that add links themselves, such as
      // OBJ or D, cannot take an indexed word.
      if (!last || p.linkCount != 0) refuse(row, "an indexed word must be the only step");
      at = 1;
      if (!readNumber(t, at, n) || t.compare(at, std::string::npos, "+4i)") != 0) refuse(row, "bad index");
      p.form = PathForm::kIndexed;
      p.field = n;
      continue;
    }
    if (!readNumber(t, at, n)) refuse(row, "bad step");
    if (at == t.size()) {
      if (!last) refuse(row, "a field must be the last step");
      p.form = PathForm::kField;
      p.field = n;
    } else if (t[at] == '>' && at + 1 == t.size()) {
      // A step with '>' is followed rather than read: "B.3>.5" gives link 3 and field 5. A path
      // that ends in such a step keeps the reference form.
      addLink(row, p, n);
    } else if (t[at] == '-') {
      ++at;
      if (!last || !readNumber(t, at, m) || m < n || at != t.size()) refuse(row, "bad word range");
      p.form = PathForm::kField;
      p.field = n;
      *rangeLength = m - n + 1;
    } else {
      refuse(row, "bad step");
    }
  }
  return p;
}

}  // namespace

MemberIndex compileMemberPaths(const MemberRow* rows, size_t count) {
  MemberIndex index;
  struct Answer {
    int entry;
    uint32_t member;
    uint16_t path;
  };
  std::vector<Answer> answers;
  for (size_t r = 0; r < count; ++r) {
    const MemberRow& row = rows[r];
    if (row.entry >= kMemberEntryCount) refuse(row, "no such entry");
    const Members members = readMembers(row);
    uint32_t rangeLength = 0;
    const MemberPath path = readPath(row, &rangeLength);
    // A word range needs a member range of equal length, since members and words are paired by
    // position.
    if (rangeLength && (!members.isRange || rangeLength != members.ids.size()))
      refuse(row, "member and word ranges differ");
    // Without this a range of members would all get the same word. A comma list may still name
    // several members for one word.
    if (members.isRange && !rangeLength && path.form != PathForm::kOwnCell)
      refuse(row, "a member range needs a word range");
    for (size_t k = 0; k < members.ids.size(); ++k) {
      MemberPath p = path;
      // For members 10-12 over words 4-6, member 11 has k = 1 and gets field 5.
      if (rangeLength) p.field += static_cast<uint32_t>(k);
      // Done per member, not once per row, so members listed together do not share a cell.
      if (p.form == PathForm::kOwnCell) p.cell = addrOf(regionPlace<uint32_t>(1));
      // Compares against the members of all earlier rows too, because a slot holds one path and a
      // second answer would replace the first.
      for (const Answer& a : answers)
        if (a.entry == row.entry && a.member == members.ids[k]) refuse(row, "member listed twice");
      answers.push_back({row.entry, members.ids[k], static_cast<uint16_t>(index.paths.size())});
      index.paths.push_back(p);
    }
  }
  for (int e = 0; e < kMemberEntryCount; ++e) {
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    for (const Answer& a : answers) {
      if (a.entry != e) continue;
      if (a.member < lo) lo = a.member;
      if (a.member > hi) hi = a.member;
    }
    MemberIndex::Entry& x = index.entries[e];
    x.offset = static_cast<uint32_t>(index.slots.size());
    // No row named this entry: it keeps its offset but takes no slots.
    if (lo > hi) continue;
    x.first = lo;
    x.count = hi - lo + 1;
    // Members 5 and 8 give first 5 and count 4; the slots for 6 and 7 keep kNoMemberPath, and
    // member 8 lands at offset + 3.
    index.slots.resize(index.slots.size() + x.count, kNoMemberPath);
    for (const Answer& a : answers)
      if (a.entry == e) index.slots[x.offset + a.member - lo] = a.path;
  }
  return index;
}
