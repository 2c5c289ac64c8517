#include "script/engine_globals.h"

#include "base/preferences.h"
#include "base/services.h"
#include "frontend/hud_text.h"
#include "script/interpreter.h"
#include "script/pools.h"

namespace {

// 96 cells in the script address space, one per id; those of the reference ids, 4, 7 and 44 are not answered.
float* const g_cells = [] {
  float* c = regionPlace<float>(kEngineGlobalCount);
  c[78] = -1.0f;
  c[kGlobalMissionOne] = 1.0f;
  c[kGlobalMissionNoInstance] = 65535.0f;
  return c;
}();

// The texts of ids 53 and 54, in that order.
char* const g_texts = static_cast<char*>(regionPlace(2 * kEngineGlobalTextBytes));

// For a reference id, the id whose cell holds the record's address; 0 for every other id.
struct Holders {
  uint8_t of[kEngineGlobalCount] = {};
  constexpr Holders() {
    of[1] = 2;
    of[9] = 12;
    of[10] = 13;
    of[22] = 23;
    of[24] = 25;
    of[26] = 27;
    of[32] = 31;
    of[56] = 55;
    of[58] = 57;
  }
};
constexpr Holders kHolders;

// The ids that each mission starts with 0.0 in; the others keep what scripts or the engine left there.
constexpr uint8_t kMissionZeroIds[] = {
    2,  3,  5,  7,  8,  11, 14, 16, 17, 18, 19, 20, 21, 23, 25, 27, 28, 30, 31, 33, 34, 35, 40, 41, 42, 43,
    45, 46, 47, 48, 49, 50, 51, 52, 55, 57, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 88, 90,
    91, 94, 95};

void setGlobal(uint32_t id, float v) { storeF32(engineGlobalCell(id), v); }

}  // namespace

int resolveEngineGlobal(uint32_t id, Addr* out) {
  if (id >= kEngineGlobalCount) return 0;
  Addr a;
  if (const uint32_t holder = kHolders.of[id])
    a = loadU32(&g_cells[holder]);
  else if (id == kGlobalNotifyCount)
    a = addrOf(&notifyTable->count);
  else if (id == kGlobalScriptDataRecords)
    a = addrOf(scriptDataRecords);
  else if (char* text = engineGlobalText(id))
    a = addrOf(text);
  else if (id == kGlobalScopeOverlay)
    a = addrOf(&scopeOverlayTable->entries[0]);
  else
    a = addrOf(&g_cells[id]);
  *out = a;
  resultRegister = static_cast<int32_t>(a);
  return 1;
}

float* engineGlobalCell(uint32_t id) {
  if (id >= kEngineGlobalCount || kHolders.of[id] || id == kGlobalScriptDataRecords) return nullptr;
  if (id == kGlobalNotifyCount) return &notifyTable->count;
  if (char* text = engineGlobalText(id)) return reinterpret_cast<float*>(text);
  // The cell holds the picture's address: read and written through the cell helpers.
  if (id == kGlobalScopeOverlay) return reinterpret_cast<float*>(&scopeOverlayTable->entries[0]);
  return &g_cells[id];
}

char* engineGlobalText(uint32_t id) {
  if (id == kGlobalClockTextA) return g_texts;
  if (id == kGlobalClockTextB) return g_texts + kEngineGlobalTextBytes;
  return nullptr;
}

void clearMissionGlobals() {
  for (const uint8_t id : kMissionZeroIds) setGlobal(id, 0.0f);
  setGlobal(kGlobalMissionOne, 1.0f);
  setGlobal(kGlobalMissionReset, 1.0f);
  setGlobal(kGlobalMissionNoInstance, 65535.0f);
}

void storeGuardPreferences() {
  setGlobal(kGlobalTemplateGuardsOn,
            static_cast<float>(readPref(kPrefTemplateGuardsOn.name, kPrefTemplateGuardsOn.defaultValue)));
  setGlobal(kGlobalRandomGuardsOn,
            static_cast<float>(readPref(kPrefRandomGuardsOn.name, kPrefRandomGuardsOn.defaultValue)));
}

void resetMissionGlobals() {
  clearMissionGlobals();
  storeGuardPreferences();
}
