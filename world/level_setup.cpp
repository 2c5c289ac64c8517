#include "world/level_setup.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "base/frame_state.h"
#include "base/services.h"
#include "characters/groups.h"
#include "render/lights.h"
#include "render/math3d.h"
#include "render/overlay.h"
#include "render/render_backend.h"
#include "script/engine_globals.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "world/hex_streaming.h"
#include "world/level_file.h"
#include "world/object_store.h"

Ptr32<ObjectRecord> reserveTable[kReserveTableSize];
Ptr32<ObjectRecord> namedObjectTable[kNamedObjectTableSize];

void (*restartGameReset)() = nullptr;

namespace {

// No class to bind, or the class's own start state.
constexpr int32_t kNone = -1;
// Everything the classifier matches nowhere becomes a plain level object.
constexpr int32_t kPlainObjectClass = 32;
constexpr float kUnparkedCollisionRadius = 100.0f;
// A turn about x that stands the rpg7's model up the way its scripts expect.
constexpr float kRpg7Turn = -950.0f;

// What a row does beyond binding its class.
enum BindStep : uint8_t {
  kStepPlain,        // the class, if any, and nothing else
  kStepSky,          // the class the program gives sky objects
  kStepDot,          // cell := the object, placed and dynamic, then neither moving nor solid
  kStepTarget,       // a debug line only
  kStepWeapon,       // placed, dynamic and named
  kStepTurnedWeapon, // the same, its model turned once
  kStepCell,         // cell := the object
  kStepMove,         // the object goes to the row's position
  kStepMoveAndJoin,  // the same; the new instance joins the "tango" group
};

struct BindAction {
  int32_t classId;
  int32_t startState;
  BindStep step;
  float x, y, z;
};

struct BindingRow {
  std::string_view fragment;
  BindAction action;
};

constexpr BindAction bind(int32_t classId, int32_t startState = kNone) { return {classId, startState, kStepPlain, 0, 0, 0}; }
constexpr BindAction nothing() { return bind(kNone); }
constexpr BindAction step(BindStep s, int32_t classId = kNone) { return {classId, kNone, s, 0, 0, 0}; }
constexpr BindAction moveTo(int32_t classId, int32_t startState, BindStep s, float x, float y, float z) {
  return {classId, startState, s, x, y, z};
}

// The classifier, in the order in which its fragments are tried. Rows sharing an action stand together.
constexpr BindingRow kClassifyRows[] = {
    {"sky", step(kStepSky)},
    // Pick-ups.
    {"pnvg", bind(209)}, {"parmour", bind(209)}, {"pammobox", bind(209)}, {"pmedkit", bind(209)},
    {"psatchel", bind(209)}, {"pfraggren", bind(209)}, {"pthermgren", bind(209)}, {"phegren", bind(209)},
    {"pclaymore", bind(209)},
    {"sprite", bind(240)},
    {"hex", bind(88)},
    {"shrapnel", bind(227)},
    {"vdeb", bind(229)},
    {"grenade", bind(42)}, {"egren1", bind(42)}, {"egren2", bind(42)}, {"egren3", bind(42)}, {"egren4", bind(42)},
    {"egren5", bind(42)}, {"egren6", bind(42)}, {"egren7", bind(42)}, {"egren8", bind(42)}, {"egren9", bind(42)},
    {"copter1", bind(39)},
    {"boobysm", bind(17, 50)}, {"boobym", bind(17, 51)}, {"boobyl", bind(17, 52)}, {"boobytr", bind(17, 53)},
    {"dot", step(kStepDot)},
    {"target", step(kStepTarget)},
    // Scope and sight models are parts of other objects.
    {"infared", nothing()}, {"acog", nothing()}, {"thermal", nothing()}, {"sniper", nothing()},
    {"fraggren", bind(42)},
    {"smokegren", bind(10)},
    {"thermgren", bind(243)},
    {"hegren", bind(86)},
    {"at4gren", bind(232)},
    {"m203gren", bind(180)},
    {"phospgren", bind(208)},
    {"satchel", bind(220)},
    {"claymore", bind(26)},
    {"rpg7", step(kStepTurnedWeapon)},
    // Weapons.
    {"at4", step(kStepWeapon)}, {"ak47", step(kStepWeapon)}, {"ar15", step(kStepWeapon)},
    {"g11", step(kStepWeapon)}, {"m960a", step(kStepWeapon)}, {"rpk", step(kStepWeapon)},
    {"m60", step(kStepWeapon)}, {"m249", step(kStepWeapon)}, {"bmp50", step(kStepWeapon)},
    {"spas15", step(kStepWeapon)}, {"m203", step(kStepWeapon)}, {"ssg", step(kStepWeapon)},
    {"m4", step(kStepWeapon)},
    {"font", nothing()},
};

// Clones ("%sI%d") are tried before their templates, so that the two get different classes.
constexpr BindingRow kLevel4Rows[] = {
    {"cactusI", bind(96)}, {"cactus", bind(32)},
    {"l4treeI", bind(96)}, {"l4tree", bind(32)},
    {"sageI", bind(96, 409)}, {"sage", bind(32)},
    {"hex27o", bind(123)}, {"hex38o", bind(124)}, {"hex39o", bind(125)},
    {"hex60o", bind(126)}, {"hex73o", bind(127)}, {"hex74o", bind(128)},
    {"l4gm203", bind(193, 123)},
    {"l4gm60", bind(194, 123)},
    {"l4gg11", bind(192, 123)},
    {"l4em960", bind(195, 123)},
    {"l4eg11", bind(192, 123)},
};

constexpr BindingRow kLevel1Rows[] = {
    {"datam", moveTo(29, kNone, kStepMove, 451610.0f, 79149.0f, 855699.0f)},
    {"hex29o", bind(105)},
    {"hex53o", bind(107)},
    {"hex38o", step(kStepCell, 106)},
    {"hex28o", bind(104)},
    {"l1truck1", moveTo(279, 122, kStepMoveAndJoin, 753073.0f, 103180.0f, 451385.0f)},
    {"bigtreeI", bind(96)}, {"bigtree", bind(32)},
    {"medtreeI", bind(96, 409)}, {"medtree", bind(32)},
    {"smtreeI", bind(96, 409)}, {"smtree", bind(32)},
    {"firI", bind(96, 409)}, {"fir", bind(32)},
    {"smfirI", bind(96, 409)}, {"smfir", bind(32)},
    {"burntreeI", bind(96, 409)}, {"burntree", bind(32)},
    {"l1deb1I", bind(96, 409)}, {"l1deb1", bind(32)},
    {"l1deb2I", bind(96, 409)}, {"l1deb2", bind(32)},
    {"l1deb3I", bind(96, 409)}, {"l1deb3", bind(32)},
    {"l1deb4I", bind(96, 409)}, {"l1deb4", bind(32)},
    {"l1gak74", bind(238, 123)}, {"l1grpk", bind(238, 123)},
    {"l1eak74", bind(35, 123)}, {"l1erpk", bind(35, 123)},
    {"l1door1", bind(12)},
};

struct RowSpan {
  const BindingRow* rows;
  int32_t count;
};

RowSpan rowsOf(BindingTable table) {
  switch (table) {
    case kClassifyTable: return {kClassifyRows, static_cast<int32_t>(std::size(kClassifyRows))};
    case kLevel1Table: return {kLevel1Rows, static_cast<int32_t>(std::size(kLevel1Rows))};
    case kLevel4Table: return {kLevel4Rows, static_cast<int32_t>(std::size(kLevel4Rows))};
  }
  return {nullptr, 0};
}

// A name is read within its 20 bytes: a record whose name lost its terminator ends there.
inline std::string_view objectName(const ObjectRecord* obj) {
  return {obj->name, strnlen(obj->name, sizeof obj->name)};
}

// Models the rpg7 set-up has turned: clones share their template's model, which must turn only once.
Addr g_turnedModels[kTurnedModelCapacity];
int32_t g_turnedModelCount = 0;

inline bool inBlock(Addr a, Addr start, Addr end) { return a >= start && a < end; }

// An id held as a float names an instance only when it truncates to a live slot; 65535.0 and NaN name none.
bool liveInstanceOf(float id, uint16_t* out) {
  const uint32_t instance = static_cast<uint32_t>(truncToInt(id));
  if (!isLiveInstance(instance)) return false;
  *out = static_cast<uint16_t>(instance);
  return true;
}

inline void setObjectCell(Addr cell, const ObjectRecord* obj) {
  if (cell) setCellU32(cell, addrOf(obj));
}

uint16_t bindInstance(ObjectRecord* obj, int32_t classId, int32_t startState) {
  if (classId < 0) return kNoInstance;
  const uint16_t c = static_cast<uint16_t>(classId);
  if (startState < 0) return scriptCreateInstance(c, addrOf(obj), nullptr);
  return scriptCreateInstanceInState(c, static_cast<uint16_t>(startState), addrOf(obj), nullptr);
}

// The set-up that weapons and dots share; false when the object found no params, which every later step reads.
bool placeAsDynamic(ObjectRecord* obj) {
  loadGenericParams(obj);
  if (!obj->params) return false;
  placeHexObject(obj);
  worldMakeDynamic(obj);
  return true;
}

void turnModelOnce(ModelRecord* model) {
  if (!model) return;
  const Addr a = addrOf(model);
  for (int32_t i = 0; i < g_turnedModelCount; ++i)
    if (g_turnedModels[i] == a) return;
  if (g_turnedModelCount < kTurnedModelCapacity)
    g_turnedModels[g_turnedModelCount++] = a;
  else
    debugPrint("Too many turned models to remember");
  Transform turn;
  rotationX(&turn, kRpg7Turn);
  ModelVertex* vertices = model->vertices.get();
  for (int i = 0; vertices && i < model->vertexCount; ++i) {
    const Vec3 v{vertices[i].x, vertices[i].y, vertices[i].z};
    Vec3 out;
    rotateVector(&out, &v, &turn);
    vertices[i].x = out.x;
    vertices[i].y = out.y;
    vertices[i].z = out.z;
  }
}

void setUpWeapon(ObjectRecord* obj, bool turned) {
  if (!placeAsDynamic(obj)) return;
  if (turned) turnModelOnce(obj->params->model.get());
  addNamedObject(obj);
}

void setUpDot(ObjectRecord* obj, Addr cell) {
  setObjectCell(cell, obj);
  if (!placeAsDynamic(obj)) return;
  DynamicRecord* dyn = objectDynamic(obj);
  if (dyn && dyn->params) dyn->params->flags &= ~(kMotionMoving | kMotionSolid);
}

// The first named group of kind 11 to 20 called "tango" hears that the character joins it.
void joinTangoGroup(uint16_t newInstance) {
  const CharacterGroup* group = findNamedGroup("tango");
  uint16_t to;
  if (!group || !liveInstanceOf(group->groupInstance, &to)) return;
  setCallArg(std::bit_cast<uint32_t>(static_cast<float>(newInstance)), 1);
  scriptSendMessage(to, kMessageJoinsGroup);
}

void applyBinding(const BindAction& a, ObjectRecord* obj, Addr cell) {
  switch (a.step) {
    case kStepSky:
      bindInstance(obj, skyObjectClass(), kNone);
      return;
    case kStepDot:
      setUpDot(obj, cell);
      return;
    case kStepTarget:
      debugPrint("Ignoring target object in krs");
      return;
    case kStepWeapon:
    case kStepTurnedWeapon:
      setUpWeapon(obj, a.step == kStepTurnedWeapon);
      return;
    case kStepCell:
      setObjectCell(cell, obj);
      break;
    case kStepMove:
    case kStepMoveAndJoin:
      obj->x = a.x;
      obj->y = a.y;
      obj->z = a.z;
      break;
    case kStepPlain:
      break;
  }
  const uint16_t instance = bindInstance(obj, a.classId, a.startState);
  if (a.step == kStepMoveAndJoin) joinTangoGroup(instance);
}

bool bindByTable(BindingTable table, ObjectRecord* obj, Addr cell) {
  if (!obj) return false;
  const int32_t row = findBindingRow(table, obj->name);
  if (row < 0) return false;
  applyBinding(rowsOf(table).rows[row].action, obj, cell);
  return true;
}

}  // namespace

int32_t findBindingRow(BindingTable table, const char* name) {
  const RowSpan span = rowsOf(table);
  const std::string_view text(name, strnlen(name, sizeof ObjectRecord::name));
  for (int32_t i = 0; i < span.count; ++i)
    if (text.find(span.rows[i].fragment) != std::string_view::npos) return i;
  return -1;
}

void addNamedObject(ObjectRecord* obj) {
  if (!obj) return;
  for (Ptr32<ObjectRecord>& entry : namedObjectTable) {
    if (entry) continue;
    entry = obj;
    return;
  }
}

int32_t getWorldValue() { return truncToInt(*engineGlobalCell(kGlobalActiveSquadSlot)); }

ObjectRecord* parkObject(ObjectRecord* obj) {
  // A null object would take a place, or overwrite the last one, for nothing.
  if (!obj) return nullptr;
  for (int i = 0; i < kReserveTableSize - 1; ++i) {
    if (reserveTable[i]) continue;
    reserveTable[i] = obj;
    return obj;
  }
  reserveTable[kReserveTableSize - 1] = obj;
  return obj;
}

ObjectRecord* unparkObject(Addr position) {
  for (Ptr32<ObjectRecord>& entry : reserveTable) {
    ObjectRecord* obj = entry.get();
    if (!obj) continue;
    entry = nullptr;
    obj->x = cellF32(position);
    obj->y = cellF32(position + 4);
    obj->z = cellF32(position + 8);
    if (obj->params) obj->params->collisionRadius = kUnparkedCollisionRadius;
    uint16_t instance;
    if (liveInstanceOf(obj->instance, &instance)) scriptSendMessage(instance, kMessageUnparked);
    return obj;
  }
  return nullptr;
}

bool bindLevel4Object(ObjectRecord* obj) { return bindByTable(kLevel4Table, obj, 0); }

bool bindLevel1Object(ObjectRecord* obj, Addr cell) { return bindByTable(kLevel1Table, obj, cell); }

bool registerNamedObject(ObjectRecord* obj) {
  addNamedObject(obj);
  return false;
}

ObjectRecord* findNamedObject(const char* name) {
  if (!name) return nullptr;
  for (const Ptr32<ObjectRecord>& entry : namedObjectTable)
    if (entry && objectName(entry.get()) == name) return entry.get();
  return nullptr;
}

bool classifyObject(ObjectRecord* obj, Addr cell) {
  if (!obj) return true;
  const int32_t row = findBindingRow(kClassifyTable, obj->name);
  if (row < 0)
    bindInstance(obj, kPlainObjectClass, kNone);
  else
    applyBinding(kClassifyRows[row].action, obj, cell);
  return true;
}

void restartLevel() {
  clearOverlayGlyphs();
  lightClearAll();
  unloadAllHexes();
  setWeatherEnabled(0);
  if (restartGameReset) restartGameReset();
}

void setPaused(int32_t value) { frameSetPaused(value); }

void clearReserveAndNamedTables() {
  for (Ptr32<ObjectRecord>& entry : reserveTable) entry = nullptr;
  for (Ptr32<ObjectRecord>& entry : namedObjectTable) entry = nullptr;
}

void clearLevelSetupTables() {
  clearReserveAndNamedTables();
  for (Addr& model : g_turnedModels) model = 0;
  g_turnedModelCount = 0;
}

void forgetLevelSetupObjectsOfBlock(Addr start, Addr end, int32_t hex) {
  // Unparking, a name search or a later turn would otherwise write into or hand out the next file bytes there.
  for (Ptr32<ObjectRecord>& entry : reserveTable)
    if (worldObjectOfBlock(entry.get(), start, end, hex)) entry = nullptr;
  for (Ptr32<ObjectRecord>& entry : namedObjectTable)
    if (worldObjectOfBlock(entry.get(), start, end, hex)) entry = nullptr;
  int32_t kept = 0;
  for (int32_t i = 0; i < g_turnedModelCount; ++i)
    if (!inBlock(g_turnedModels[i], start, end)) g_turnedModels[kept++] = g_turnedModels[i];
  for (int32_t i = kept; i < g_turnedModelCount; ++i) g_turnedModels[i] = 0;
  g_turnedModelCount = kept;
}

int32_t turnedModelCount() { return g_turnedModelCount; }

void registerLevelSetupNatives() {
  registerNative(79, "parkObject", plainNative<parkObject>);
  registerNative(80, "unparkObject", plainNative<unparkObject>);
  registerNative(127, "bindLevel4Object", plainNative<bindLevel4Object>);
  registerNative(131, "registerNamedObject", plainNative<registerNamedObject>);
  registerNative(133, "findNamedObject", plainNative<findNamedObject>);
  registerNative(174, "bindLevel1Object", plainNative<bindLevel1Object>);
  registerNative(348, "classifyObject", plainNative<classifyObject>);
  registerNative(364, "restartLevel", plainNative<restartLevel>);
  registerNative(377, "setPaused", plainNative<setPaused>);
}
