/*
 * Keeps the level's paths and the junctions that link them, and lets scripts find points and move
 * cursors over both. addPath fills the table first; addJunction then turns path names into table
 * indexes, so it needs the paths already loaded. The searches read points through readPoint, which
 * clamps, and compare squared distances in path units. The lookahead is a depth-limited recursion
 * in which bestPathStep, searchPathDir and searchJunction call one another. The natives evaluate
 * script operands, run these functions, and answer with a value, a write into the script's own
 * cursor, or a reference to a shared result record.
 */
#include "characters/path_network.h"

#include <algorithm>
#include <cstring>

#include "base/services.h"
#include "platform/win/random.h"
#include "script/controller_script.h"
#include "script/interpreter.h"
#include "script/native_table.h"

PathEntry* const pathTable = regionPlace<PathEntry>(kPathCapacity);

namespace {

// Entries from 0 up to this count are in use; loadedPath turns down any index outside them.
int32_t g_pathCount = 0;

JunctionEntry g_junctionEntries[kJunctionEntryCapacity];
// How many entries each junction owns. The entries lie one after another in g_junctionEntries, so
// junctions of 3 and 2 members are stored as counts 3 and 2 over entries 0-2 and 3-4. No count can
// pass 100, so a byte is enough.
uint8_t g_junctionMembers[kJunctionCapacity];
uint8_t g_junctionEntryCount = 0;
uint8_t g_junctionCount = 0;

// What the natives hand back by reference; each native's own cursor is overwritten by its next call.
PathCursor* const g_beyondCursor = regionPlace<PathCursor>();
PathCursor* const g_randomCursor = regionPlace<PathCursor>();
PathCursor* const g_byNameCursor = regionPlace<PathCursor>();
PathCursor* const g_headingCursor = regionPlace<PathCursor>();
PathCursor* const g_nearPositionCursor = regionPlace<PathCursor>();
// Shared by pathPoint, pathPointRef, teamHeading and calcNextHeading.
float* const g_pointVector = regionPlace<float>(3);

// The gate for reading a path: null for an index out of range, and also for an entry without a
// point array or with a count of zero or less. Callers that get an entry can therefore rely on
// pointCount - 1 being at least 0.
const PathEntry* loadedPath(int32_t path) {
  if (path < 0 || path >= g_pathCount) return nullptr;
  const PathEntry* e = &pathTable[path];
  return e->points && e->pointCount > 0 ? e : nullptr;
}

int32_t pointCountOf(int32_t path) {
  const PathEntry* e = loadedPath(path);
  return e ? e->pointCount : 0;
}

// Gives -1 for a path that is not loaded, a value no real point has.
int32_t lastPointOf(int32_t path) { return pointCountOf(path) - 1; }

// The point in path units, clamped to the last; false (and the origin) for a path with no points.
bool readPoint(int32_t path, int32_t point, float* out) {
  const PathEntry* e = loadedPath(path);
  if (!e) {
    out[0] = out[1] = out[2] = 0.0f;
    return false;
  }
  // The unsigned comparison handles both ends at once: on a path of 5 points, 7 becomes 4, and -1
  // turns into a huge number and becomes 4 as well.
  const uint32_t i = std::min(static_cast<uint32_t>(point), static_cast<uint32_t>(e->pointCount - 1));
  const Addr at = e->points + kPathPointBytes * i;
  for (int k = 0; k < 3; ++k) out[k] = cellF32(at + 4 * k);
  return true;
}

// Height is left out, so a point directly above or below the position has distance 0.
// pathCursorDist2 does count height, so the two can rank the same points differently.
float flatDist2(const PathTarget& p, const float* pt) {
  const float dx = static_cast<float>(p.x) - pt[0];
  const float dz = static_cast<float>(p.z) - pt[2];
  return dx * dx + dz * dz;
}

// The name cut at its last '_' (whole when it has none) equals text.
bool cutNameEquals(const char* name, const char* text) {
  // Only the last underscore cuts: "road_a_1" is compared as "road_a", not as "road".
  const char* underscore = std::strrchr(name, '_');
  const size_t n = underscore ? static_cast<size_t>(underscore - name) : std::strlen(name);
  // Lengths are compared first, so memcmp reads no further than either text and a mere prefix does
  // not match.
  return std::strlen(text) == n && std::memcmp(name, text, n) == 0;
}

// Cursors, vectors and texts as the scripts hand them over; null reads as zero and takes no writes.
PathCursor readCursor(Addr a) {
  if (!a) return {0, 0};
  return {cellI32(a), cellI32(a + 4)};
}
void writeCursor(Addr a, PathCursor c) {
  if (!a) return;
  setCellI32(a, c.path);
  setCellI32(a + 4, c.point);
}
void readVector(Addr a, float* v) {
  for (int k = 0; k < 3; ++k) v[k] = a ? cellF32(a + 4 * k) : 0.0f;
}
void writeVector(Addr a, const float* v) {
  if (!a) return;
  for (int k = 0; k < 3; ++k) setCellF32(a + 4 * k, v[k]);
}
const char* readText(Addr a) {
  const char* s = toPtr<const char>(a);
  return s ? s : "";
}

// A step of n is refused only onto the first or the last point; steps off the path are taken.
bool stepAllowed(PathCursor c, int32_t n, int32_t* to) {
  const int64_t np = static_cast<int64_t>(c.point) + n;
  *to = static_cast<int32_t>(np);
  return np != 0 && np != lastPointOf(c.path);
}

// The lookahead's answer for the cursor: the best step when it is no farther from the target, else the cursor.
PathCursor lookaheadStep(PathCursor c, const PathTarget& t, int32_t depth) {
  // bestPathStep may pick a step for what lies several points further on, while that step itself
  // leads away from the target.
  const PathCursor cand = bestPathStep(c, t, depth);
  // Judges the step by its own distance, so a detour that only pays off later is refused and the
  // cursor stays. A tie goes to the step.
  return pathCursorDist2(cand, t) <= pathCursorDist2(c, t) ? cand : c;
}

}  // namespace

int32_t pathCount() { return g_pathCount; }

// Junctions go together with the paths because their entries hold indexes into the path table,
// which would point at other paths after the next load.
void clearPaths() {
  std::memset(pathTable, 0, sizeof(PathEntry) * kPathCapacity);
  g_pathCount = 0;
  resetJunctions();
}

void addPath(Addr payload) {
  // The table has no room for more; the path is left out.
  if (!payload || g_pathCount >= kPathCapacity) return;
  PathEntry& e = pathTable[g_pathCount];
  // Clearing the whole entry also supplies the terminator of the name, as the copy below takes at
  // most 15 of the 16 bytes.
  std::memset(&e, 0, sizeof e);
  const char* name = toPtr<const char>(payload + kPathPayloadName);
  std::memcpy(e.name, name, strnlen(name, kPathNameSize - 1));
  // Only the address is stored, so the payload must stay in place for as long as the path is in
  // the table.
  e.points = payload + kPathPayloadPoints;
  // The count is taken as it comes; loadedPath later treats zero or a negative number as a path
  // with no points.
  e.pointCount = cellI32(payload + kPathPayloadCount);
  ++g_pathCount;
}

void resetJunctions() {
  std::memset(g_junctionEntries, 0, sizeof g_junctionEntries);
  // addJunction counts members up from whatever is here, so these must be zero before a table slot
  // is used again.
  std::memset(g_junctionMembers, 0, sizeof g_junctionMembers);
  g_junctionEntryCount = 0;
  g_junctionCount = 0;
}

// Appends the members behind those of earlier junctions and counts them in the current junction's
// slot. When the entry table fills up midway, the junction keeps the members that fitted.
void addJunction(const char* const* names, const int32_t* points, int32_t n) {
  if (g_junctionCount >= kJunctionCapacity) return;
  for (int32_t j = 0; j < n && g_junctionEntryCount < kJunctionEntryCapacity; ++j) {
    const int32_t path = findPathByCutName(names[j] ? names[j] : "");
    // Names are resolved here once and not looked up again, so a path added later does not change
    // the entry.
    g_junctionEntries[g_junctionEntryCount++] = {path < 0 ? 0 : path, points[j]};
    ++g_junctionMembers[g_junctionCount];
  }
  // Counts the junction even when it received no members. Such a junction covers an empty range of
  // entries, so searchJunction passes over it.
  ++g_junctionCount;
}

// The first match wins: a point declared in two junctions leads only into the one declared
// earlier.
int32_t findJunctionEntry(int32_t path, int32_t point) {
  for (int32_t i = 0; i < g_junctionEntryCount; ++i)
    if (g_junctionEntries[i].path == path && g_junctionEntries[i].point == point) return i;
  return -1;
}

int32_t junctionEntryCount() { return g_junctionEntryCount; }
int32_t junctionCount() { return g_junctionCount; }

// The fraction is dropped before the shift, and the shift rounds down: 2047.9 gives 1, -0.5 gives
// 0 and -1500 gives -2.
int32_t toPathUnits(float mm) { return truncToInt(mm) >> 10; }

PathTarget toPathTarget(const float* position) {
  return {toPathUnits(position[0]), toPathUnits(position[1]), toPathUnits(position[2])};
}

// Stored names hold at most 15 characters, so a longer text finds nothing.
int32_t findPathByName(const char* text) {
  for (int32_t i = 0; i < g_pathCount; ++i)
    if (std::strcmp(pathTable[i].name, text) == 0) return i;
  return -1;
}

// Several paths can share a cut name; with "road_1" and "road_2" loaded in that order, "road"
// gives the index of "road_1".
int32_t findPathByCutName(const char* text) {
  for (int32_t i = 0; i < g_pathCount; ++i)
    if (cutNameEquals(pathTable[i].name, text)) return i;
  return -1;
}

// Walks the whole path and answers 0 when it has no points, the same as when the first point is
// nearest.
int32_t nearestPointOnPath(int32_t path, const float* position) {
  const PathTarget p = toPathTarget(position);
  const int32_t n = pointCountOf(path);
  int32_t best = 0;
  float bestD = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    float pt[3];
    readPoint(path, i, pt);
    const float d = flatDist2(p, pt);
    // The first point always sets the starting distance, so bestD's initial 0 is never compared.
    if (i == 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

void pathPointWorld(int32_t path, int32_t point, float* out) {
  float pt[3];
  readPoint(path, point, pt);
  // Points are cut to whole path units before scaling, so a stored 2.75 comes out as 2048 mm, not
  // 2816.
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(truncToInt(pt[k])) * 1024.0f;
}

// The same scan as nearestPathPoint with a lower bound added. The answer stays (0, 0) when no
// scanned point passes both tests.
PathCursor nearestPathPointBeyond(const float* position, int32_t minimum) {
  const PathTarget p = toPathTarget(position);
  const float floor = static_cast<float>(minimum >> 10);
  PathCursor best{0, 0};
  float pt[3];
  readPoint(0, 0, pt);
  float bestD = flatDist2(p, pt);
  for (int32_t path = 0; path < g_pathCount; ++path) {
    const int32_t n = pointCountOf(path);
    for (int32_t i = 1; i < n; ++i) {
      readPoint(path, i, pt);
      const float d = flatDist2(p, pt);
      if (d < bestD && d > floor) {
        best = {path, i};
        bestD = d;
      }
    }
  }
  return best;
}

PathCursor nearestPathPoint(const float* position) {
  const PathTarget p = toPathTarget(position);
  PathCursor best{0, 0};
  float pt[3];
  // Point 0 of path 0 is the starting candidate, so there is an answer even with no paths loaded.
  // The loops begin at point 1, so the first point of another path is not considered.
  readPoint(0, 0, pt);
  float bestD = flatDist2(p, pt);
  for (int32_t path = 0; path < g_pathCount; ++path) {
    const int32_t n = pointCountOf(path);
    for (int32_t i = 1; i < n; ++i) {
      readPoint(path, i, pt);
      const float d = flatDist2(p, pt);
      if (d < bestD) {
        best = {path, i};
        bestD = d;
      }
    }
  }
  return best;
}

// A cursor on a path that is not loaded is measured from the origin, because readPoint yields
// zeros for it.
float pathCursorDist2(PathCursor cursor, const PathTarget& t) {
  float pt[3];
  readPoint(cursor.path, cursor.point, pt);
  const float dx = pt[0] - static_cast<float>(t.x);
  const float dy = pt[1] - static_cast<float>(t.y);
  const float dz = pt[2] - static_cast<float>(t.z);
  return dx * dx + dy * dy + dz * dz;
}

// A depth below 0 counts as 0: the searches end on depth alone, and junction cycles would otherwise recurse
// without end.
PathCursor bestPathStep(PathCursor c, const PathTarget& t, int32_t depth) {
  // A cursor on no loaded path has nowhere to go.
  if (!loadedPath(c.path)) return c;
  PathCursor best = c;
  float bestD = pathCursorDist2(c, t);
  if (depth > 0) {
    if (c.point == 0 || c.point != lastPointOf(c.path)) {
      // A step is scored by the nearest point reached by walking on from it, not by the step
      // alone: at depth 3 from point 4, the forward score covers points 5, 6 and 7, plus junctions
      // met there.
      const float v = searchPathDir(c.path, c.point + 1, t, depth - 1, +1);
      if (v <= bestD) {
        best = {c.path, c.point + 1};
        bestD = v;
      }
    }
    if (c.point != 0) {
      const float v = searchPathDir(c.path, c.point - 1, t, depth - 1, -1);
      // Equal scores replace the earlier choice, so a tie favours moving over staying and backward
      // over forward.
      if (v <= bestD) {
        best = {c.path, c.point - 1};
        bestD = v;
      }
    }
  }
  const int32_t entry = findJunctionEntry(c.path, c.point);
  if (entry >= 0) {
    const PathCursor j = searchJunction(c.path, c.point, t, depth, entry);
    // The junction's answer counts with its own distance, while bestD may come from a point
    // several steps ahead. It wins ties too.
    if (pathCursorDist2(j, t) <= bestD) return j;
  }
  return best;
}

// Returns the smallest distance met while walking in one direction, not where it was met. The
// caller knows only which first step led there.
float searchPathDir(int32_t path, int32_t point, const PathTarget& t, int32_t depth, int32_t dir) {
  float d = pathCursorDist2({path, point}, t);
  if (depth <= 0) return d;
  // The walk stops at either end of the path; from there only a junction leads on.
  if (point != 0 && point != lastPointOf(path))
    d = std::min(d, searchPathDir(path, point + dir, t, depth - 1, dir));
  const int32_t entry = findJunctionEntry(path, point);
  // Depth is passed on unreduced here because searchJunction takes one off before it calls back,
  // which is what ends the recursion on junction cycles.
  if (entry >= 0) d = std::min(d, pathCursorDist2(searchJunction(path, point, t, depth, entry), t));
  return d;
}

// Finds the junction that owns the entry and tries the steps leading out of its other members. The
// answer is a point next to a member, not the member itself: a member at (4, 0) offers (4, 1).
// With no step as good, the starting point comes back.
PathCursor searchJunction(int32_t path, int32_t point, const PathTarget& t, int32_t depth, int32_t entry) {
  PathCursor best{path, point};
  if (depth <= 0) return best;
  int32_t first = 0, end = 0;
  bool found = false;
  // Adds up member counts until the range includes the entry. With counts 3 and 2, entry 3 is not
  // below the first end, 3, but is below the second, 5, so the range is entries 3 and 4.
  for (int32_t k = 0; k < g_junctionCount; ++k) {
    first = end;
    end += g_junctionMembers[k];
    if (end > entry) {
      found = true;
      break;
    }
  }
  if (!found) return best;
  float bestD = pathCursorDist2(best, t);
  auto tryStep = [&](int32_t q, int32_t m, int32_t dir) {
    const float v = searchPathDir(q, m, t, depth - 1, dir);
    // Starts from the distance of the junction point itself, and ties go to the later candidate,
    // so the order in which members were declared can decide.
    if (v <= bestD) {
      best = {q, m};
      bestD = v;
    }
  };
  for (int32_t j = first; j < end; ++j) {
    // Steps along the entry's own path are left to the caller, which tries them itself.
    if (j == entry) continue;
    const JunctionEntry member = g_junctionEntries[j];
    // From the first point the only way is forward and from the last only backward; a member in
    // the middle of its path is tried both ways.
    if (member.point == 0) {
      tryStep(member.path, 1, +1);
    } else if (member.point == lastPointOf(member.path)) {
      tryStep(member.path, member.point - 1, -1);
    } else {
      tryStep(member.path, member.point + 1, +1);
      tryStep(member.path, member.point - 1, -1);
    }
  }
  return best;
}

// ---- natives ----

namespace {


// The cursor that a cursor-ref operand's variable refers to (0 when unset).
inline Addr refOperand(const Addr* slot, int i) { return slot[i] ? cellU32(slot[i]) : 0; }

PathCursor cursorNearPosition(const char* name, const float* position) {
  const int32_t found = findPathByCutName(name);
  // An unknown name falls back to path 0, and the caller is not told.
  const int32_t path = found < 0 ? 0 : found;
  return {path, nearestPointOnPath(path, position)};
}

Addr pathNearest(Addr* slot, Addr* tempTop, Addr cursor) {
  // The cursor parameter of a native is a script address, not a PathCursor. Evaluating the
  // operands yields the value that must be returned, and the slots are read only after that.
  cursor = evalOperands(slot, tempTop, cursor, 3);
  float pos[3];
  readVector(slot[2], pos);
  writeCursor(slot[1], cursorNearPosition(readText(slot[0]), pos));
  returnBool(slot, tempTop, true);
  return cursor;
}

// Steps the cursor at a; its point afterwards.
int32_t stepCursorAt(Addr a, int32_t n) {
  PathCursor c = readCursor(a);
  int32_t to;
  // A refused step leaves the script's cursor unwritten, so the answer is the point it already
  // had.
  if (stepAllowed(c, n, &to)) {
    c.point = to;
    writeCursor(a, c);
  }
  return c.point;
}

Addr pathStep(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  returnValue(slot, tempTop, static_cast<float>(stepCursorAt(slot[0], operandInt(slot, 1))));
  return cursor;
}

Addr pathStepOrEnd(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int32_t n = operandInt(slot, 1);
  PathCursor c = readCursor(slot[0]);
  int32_t to;
  // A step of 0 needs its own test, since stepAllowed would accept it anywhere between the two
  // ends.
  if (n != 0 && stepAllowed(c, n, &to)) {
    c.point = to;
  } else {
    // A refused step clears the script's cursor, which isCursorSet then reports as unset. An
    // accepted step does not land on point 0, so an answer of 0 means the end.
    c = {0, 0};
  }
  writeCursor(slot[0], c);
  returnValue(slot, tempTop, static_cast<float>(c.point));
  return cursor;
}

// An unset reference has no cursor to step: 0.
Addr pathStepRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Addr target = refOperand(slot, 0);
  const int32_t n = operandInt(slot, 1);
  returnValue(slot, tempTop, target ? static_cast<float>(stepCursorAt(target, n)) : 0.0f);
  return cursor;
}

// The result lies in the shared vector, so a script must use or copy it before another native
// writes there.
void returnPointOf(Addr* slot, PathCursor c) {
  pathPointWorld(c.path, c.point, g_pointVector);
  returnReference(slot, addrOf(g_pointVector));
}

Addr pathPoint(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnPointOf(slot, readCursor(slot[0]));
  return cursor;
}

Addr pathPointRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnPointOf(slot, readCursor(refOperand(slot, 0)));
  return cursor;
}

Addr teamHeading(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const PathCursor c = readCursor(refOperand(slot, 0));
  debugPrintf("team heading: path[%d] [%d]", c.path, c.point);
  returnPointOf(slot, c);
  return cursor;
}

// Searches all paths, whereas pathNearest stays on the one it is given by name.
Addr findNearestPathPoint(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  float pos[3];
  readVector(slot[0], pos);
  writeCursor(slot[1], nearestPathPoint(pos));
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr pathStubTrue(Addr* slot, Addr* tempTop, Addr cursor) {
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr pathStubFalse(Addr* slot, Addr* tempTop, Addr cursor) {
  returnBool(slot, tempTop, false);
  return cursor;
}

Addr resetJunctionsNative(Addr* slot, Addr* tempTop, Addr cursor) {
  resetJunctions();
  returnBool(slot, tempTop, true);
  return cursor;
}

// n, then n pairs of (path name, point). Each pair is read before the next is evaluated, so two slots serve
// any n; pairs beyond the tables' room are evaluated and dropped.
Addr addJunctionNative(Addr* slot, Addr* tempTop, Addr cursor) {
  // The number of operands depends on n, so they are resolved one at a time instead of through
  // evalOperands.
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  // A negative n becomes 0, which still declares a junction without members and uses up one of the
  // 64 places.
  const int32_t n = std::max<int32_t>(operandInt(slot, 0), 0);
  const char* names[kJunctionEntryCapacity];
  int32_t points[kJunctionEntryCapacity];
  int32_t kept = 0;
  for (int32_t j = 0; j < n; ++j) {
    cursor = resolveOperand(&slot[1], tempTop, cursor);
    cursor = resolveOperand(&slot[2], tempTop, cursor);
    // Evaluation goes on even when the arrays are full, because the script cursor has to end up
    // behind the last pair.
    if (kept < kJunctionEntryCapacity) {
      names[kept] = readText(slot[1]);
      points[kept] = operandInt(slot, 2);
      ++kept;
    }
  }
  addJunction(names, points, kept);
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr findJunctionEntryNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  returnValue(slot, tempTop, static_cast<float>(findJunctionEntry(operandInt(slot, 0), operandInt(slot, 1))));
  return cursor;
}

Addr stepCursorTowardTarget(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const PathCursor c = readCursor(slot[0]);
  float pos[3];
  readVector(slot[1], pos);
  // The third operand is the search depth; at 0 or below the cursor stays where it is and the
  // answer is false.
  const PathCursor next = lookaheadStep(c, toPathTarget(pos), operandInt(slot, 2));
  if (!(next == c)) writeCursor(slot[0], next);
  returnBool(slot, tempTop, !(next == c));
  return cursor;
}

Addr stepCursorDirected(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 5);
  PathCursor c = readCursor(slot[0]);
  float pos[3];
  readVector(slot[1], pos);
  const PathCursor cand = lookaheadStep(c, toPathTarget(pos), operandInt(slot, 2));
  const int32_t direction = operandInt(slot, 3);
  // Held in 64 bits so that 1 - m cannot overflow, even for the lowest 32-bit operand.
  int64_t m = std::min<int64_t>(operandInt(slot, 4), pointCountOf(c.path));
  if (direction == -1) m = 1 - m;
  bool moved = false;
  // A cursor already on point m stays put, whichever direction is asked for.
  if (c.point != m) {
    if (direction == 0) {
      moved = !(cand == c);
      if (moved) c = cand;
    } else {
      // A direction other than 0 is itself the step size: 2 moves two points on, under the same
      // rule as pathStep, and the lookahead's answer is ignored.
      int32_t to;
      moved = stepAllowed(c, direction, &to);
      if (moved) c.point = to;
    }
  }
  if (moved) writeCursor(slot[0], c);
  returnBool(slot, tempTop, moved);
  return cursor;
}

Addr findPathPointBeyond(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  float pos[3];
  readVector(slot[0], pos);
  writeCursor(addrOf(g_beyondCursor), nearestPathPointBeyond(pos, 78000));
  returnReference(slot, addrOf(g_beyondCursor));
  return cursor;
}

// With no paths loaded there is nothing to pick from: (0, 0).
Addr randomPathCursor(Addr* slot, Addr*, Addr cursor) {
  const int32_t path = g_pathCount > 0 ? nextRandom() % g_pathCount : 0;
  writeCursor(addrOf(g_randomCursor), {path, 0});
  returnReference(slot, addrOf(g_randomCursor));
  return cursor;
}

Addr isCursorSet(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const PathCursor c = readCursor(slot[0]);
  // Point 0 of path 0 counts as unset, and so does a null cursor, which reads as (0, 0).
  returnBool(slot, tempTop, c.path != 0 || c.point != 0);
  return cursor;
}

Addr pathIgnoreOperand(Addr* slot, Addr* tempTop, Addr cursor) {
  // The result is not used, but the operand must still be evaluated to get the script cursor past
  // it.
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr findPathByNameNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t path = findPathByName(readText(slot[0]));
  // An unknown name gives (0, 0), which a script cannot tell from finding path 0.
  writeCursor(addrOf(g_byNameCursor), {path < 0 ? 0 : path, 0});
  returnReference(slot, addrOf(g_byNameCursor));
  return cursor;
}

// Without a controlled object nobody has passed anything: the copy comes back unchanged.
Addr calcNextHeading(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // Works on a copy: the outcome goes to g_headingCursor and the script's own cursor keeps its
  // value.
  PathCursor c = readCursor(refOperand(slot, 0));
  const Addr result = addrOf(g_headingCursor);
  // Point 0 has no point before it, so there is no stretch to measure.
  if (c.point != 0 && getControlledObject()) {
    float p[3];
    getControlledObjectPosition(p);
    float a[3], b[3];
    pathPointWorld(c.path, c.point - 1, a);
    pathPointWorld(c.path, c.point, b);
    // Also overwrites the vector that pathPoint and its relatives hand back, so an earlier result
    // of theirs changes here.
    std::memcpy(g_pointVector, b, sizeof b);
    const float ux = (a[0] - p[0]) / 1024.0f, uz = (a[2] - p[2]) / 1024.0f;
    const float sx = (b[0] - a[0]) / 1024.0f, sz = (b[2] - a[2]) / 1024.0f;
    // The object counts as past the point when it is farther from the previous point than the
    // point itself is, in x and z. With a stretch of 10 units and the object 12 units away, 144 >
    // 100 holds.
    if (ux * ux + uz * uz > sx * sx + sz * sz) {
      const int32_t l = nearestPointOnPath(c.path, p);
      // The heading only moves forward; a nearest point at or behind the current one is ignored.
      if (l > c.point) {
        c.point = l;
        debugPrintf("calcNextHeading: path[%d] [%d]", c.path, l);
      }
    }
  }
  writeCursor(result, c);
  returnReference(slot, result);
  return cursor;
}

Addr nextPointAfterNearest(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const PathCursor c = readCursor(refOperand(slot, 0));
  float pos[3];
  readVector(slot[2], pos);
  // Only the cursor's path matters here; its point is not read.
  int32_t m = nearestPointOnPath(c.path, pos);
  // Stops at the end of the path: of 5 points, nearest 2 gives 3, but nearest 4 stays 4.
  if (m + 1 < pointCountOf(c.path)) ++m;
  float out[3];
  pathPointWorld(c.path, m, out);
  writeVector(slot[1], out);
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr canStepCursor(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  int32_t to;
  // Makes the same test as pathStep and discards the target point, so a script can ask before it
  // moves.
  returnBool(slot, tempTop, stepAllowed(readCursor(slot[0]), operandInt(slot, 1), &to));
  return cursor;
}

Addr findPathNearPosition(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  float pos[3];
  readVector(slot[1], pos);
  // Does the same search as pathNearest, but the result goes to a shared cursor that the next call
  // overwrites.
  writeCursor(addrOf(g_nearPositionCursor), cursorNearPosition(readText(slot[0]), pos));
  returnReference(slot, addrOf(g_nearPositionCursor));
  return cursor;
}

}  // namespace

// Four natives carry the name of a public function but point to a wrapper ending in Native, which
// unpacks the script operands first.
void registerPathNatives() {
  registerNative(420, "pathNearest", pathNearest);
  registerNative(421, "pathStep", pathStep);
  registerNative(422, "pathStepOrEnd", pathStepOrEnd);
  registerNative(423, "pathStepRef", pathStepRef);
  registerNative(424, "pathPoint", pathPoint);
  registerNative(425, "pathPointRef", pathPointRef);
  registerNative(426, "teamHeading", teamHeading);
  registerNative(427, "findNearestPathPoint", findNearestPathPoint);
  registerNative(428, "pathStubTrue", pathStubTrue);
  registerNative(429, "resetJunctions", resetJunctionsNative);
  registerNative(430, "addJunction", addJunctionNative);
  registerNative(431, "findJunctionEntry", findJunctionEntryNative);
  registerNative(432, "pathStubFalse", pathStubFalse);
  registerNative(433, "stepCursorTowardTarget", stepCursorTowardTarget);
  registerNative(434, "stepCursorDirected", stepCursorDirected);
  registerNative(435, "findPathPointBeyond", findPathPointBeyond);
  registerNative(436, "randomPathCursor", randomPathCursor);
  registerNative(437, "isCursorSet", isCursorSet);
  registerNative(438, "pathIgnoreOperand", pathIgnoreOperand);
  registerNative(439, "findPathByName", findPathByNameNative);
  registerNative(440, "calcNextHeading", calcNextHeading);
  registerNative(441, "nextPointAfterNearest", nextPointAfterNearest);
  registerNative(442, "canStepCursor", canStepCursor);
  registerNative(443, "findPathNearPosition", findPathNearPosition);
}
