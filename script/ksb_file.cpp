#include "script/ksb_file.h"

#include <cstdio>
#include <cstring>

#include "base/services.h"
#include "characters/combat_sequencer.h"
#include "characters/groups.h"
#include "frontend/menus.h"
#include "platform/input/mouse_device.h"
#include "render/lights.h"
#include "render/overlay.h"
#include "script/controller_script.h"
#include "script/interpreter.h"
#include "script/kri_errors.h"
#include "script/script_instances.h"
#include "sound/sound_layer.h"
#include "world/hex_streaming.h"
#include "world/level_file.h"

namespace {

bool g_initialized = false;
Addr g_programImage = 0;  // the bound program's block

// The image that scriptLoadFile read and validated last; scriptInit binds only sections inside it.
Addr g_validatedImage = 0;
uint32_t g_validatedSize = 0;

// Every count, table and index of the file checked against the file's own size, so that nothing the
// loader or the interpreter derives from it can point outside the image.
bool validateImage(const uint8_t* p, uint64_t size) {
  if (size < sizeof(KsbHeader)) return false;
  const uint64_t A = loadU32(p + 4), B = loadU32(p + 8);
  if (20 + A + B > size) return false;

  // Globals.
  if (A < 4) return false;
  const uint64_t g = loadU32(p + 20);
  if (4 + 2 * g > A) return false;
  const uint64_t valueBytes = A - 4 - 2 * g;
  for (uint64_t i = 0; i < g; ++i) {
    const uint64_t off = 4ull * loadU16(p + 24 + 2 * i);
    // A text may end short of a whole cell; its first cell must still lie inside the image.
    if (off >= valueBytes || 24 + 2 * g + off + 4 > size) return false;
  }

  // Classes and the handler map.
  const uint8_t* cs = p + 20 + A;
  if (B < 4) return false;
  const uint64_t c = loadU32(cs);
  if (4 + 8 * c > B) return false;
  const uint64_t handlers = (B - 4 - 8 * c) / 4;

  // Methods, local offsets and the code area.
  const uint64_t methodsAt = 20 + A + B;
  const uint64_t rest = size - methodsAt;
  const uint8_t* ms = p + methodsAt;
  if (rest < 8) return false;
  const uint64_t m = loadU32(ms);
  if (8 + 12 * m > rest) return false;
  const uint64_t l = loadU32(ms + 4 + 12 * m);
  if (8 + 12 * m + 2 * l > rest) return false;
  const uint64_t codeBytes = rest - 8 - 12 * m - 2 * l;

  for (uint64_t i = 0; i < c; ++i) {
    ScriptClassEntry e;
    std::memcpy(&e, cs + 4 + 8 * i, sizeof e);
    if (e.resolver != 0xFFFF && e.resolver >= kInstanceVarResolverCount) return false;
    if (e.parent != 0xFFFF && e.parent >= c) return false;
    if (static_cast<uint64_t>(e.firstHandler) + e.handlerCount > handlers) return false;
  }
  // A parent chain that loops would make every handler search endless.
  for (uint64_t i = 0; i < c; ++i) {
    uint64_t cls = i, steps = 0;
    while (cls != 0xFFFF && steps <= c) {
      cls = loadU16(cs + 4 + 8 * cls + 2);
      ++steps;
    }
    if (cls != 0xFFFF) return false;
  }
  for (uint64_t i = 0; i < handlers; ++i)
    if (loadU16(cs + 4 + 8 * c + 4 * i + 2) >= m) return false;
  for (uint64_t i = 0; i < m; ++i) {
    MethodEntry e;
    std::memcpy(&e, ms + 4 + 12 * i, sizeof e);
    if (4ull * e.codeOffset + 4 > codeBytes) return false;
    if (e.firstLocal > l) return false;
  }
  const uint8_t* locals = ms + 8 + 12 * m;
  for (uint64_t i = 0; i < l; ++i)
    if (loadU16(locals + 2 * i) >= kSlotAreaCells) return false;
  return true;
}

}  // namespace

bool scriptIsInitialized() { return g_initialized; }
void scriptMarkUninitialized() { g_initialized = false; }

int32_t scriptFileSize(const char* path) {
  FILE* f = openFile(path, "rb");
  if (!f) {
    scriptRaiseError(kKriFileOpen);
    return -1;
  }
  const int32_t size = fileSize(f);
  closeFile(f);
  return size;
}

int scriptLoadFile(const char* path, Addr image, int32_t size, Addr* globals, Addr* classes, Addr* methods) {
  g_validatedImage = 0;
  g_validatedSize = 0;
  FILE* f = openFile(path, "rb");
  if (!f) {
    scriptRaiseError(kKriFileOpen);
    return 0;
  }
  uint8_t* p = toPtr<uint8_t>(image);
  const int32_t got = p && size > 0 ? readBlock(p, size, f) : 0;
  closeFile(f);
  // A short image cannot be trusted to hold what its header claims.
  if (got != size || size <= 0) {
    scriptRaiseError(kKriKsbRead);
    return 0;
  }
  if (static_cast<uint32_t>(size) < sizeof(KsbHeader)) {
    scriptRaiseError(kKriKsbRead);
    return 0;
  }
  if (loadU32(p + 16) != kKsbVersionStamp) {
    scriptRaiseError(kKriVersion);
    return 0;
  }
  if (!validateImage(p, static_cast<uint64_t>(size))) {
    scriptRaiseError(kKriScriptBody);
    return 0;
  }
  const uint32_t A = loadU32(p + 4), B = loadU32(p + 8);
  *globals = image + 20;
  *classes = *globals + A;
  *methods = *classes + B;
  g_validatedImage = image;
  g_validatedSize = static_cast<uint32_t>(size);
  return -1;
}

int scriptInit(Addr globals, Addr classes, Addr methods, Addr globalContext, GlobalResolver globalResolver) {
  if (g_initialized || !classes || !methods) return 0;
  const Addr image = g_validatedImage;
  const Addr end = image + g_validatedSize;
  if (!image || globals != image + 20 || classes < globals || methods < classes || methods >= end) return 0;

  ScriptLayout L;
  L.classCount = cellU32(classes);
  L.classTable = classes + 4;
  L.handlerMap = L.classTable + 8 * L.classCount;
  L.handlerCount = (methods - L.handlerMap) / 4;
  L.methodCount = cellU32(methods);
  L.methodTable = methods + 4;
  L.localCount = cellU32(L.methodTable + 12 * L.methodCount);
  L.localOffsets = L.methodTable + 12 * L.methodCount + 4;
  L.code = L.localOffsets + 2 * L.localCount;
  L.codeEnd = end;
  L.globalResolver = globalResolver;
  L.globalCount = cellU32(globals);
  L.globalOffsets = globals + 4;
  L.valueArea = globals + 4 + 2 * L.globalCount;
  L.globalContext = globalContext;
  scriptLayout = L;

  resetInstances();
  interpreterReset();
  prepareProgram();
  g_initialized = true;
  return -1;
}

int loadScriptProgram(const char* path, uint16_t classId, Addr object) {
  // What belongs to the previous program's world goes first.
  clearOverlayGlyphs();
  lightClearAll();
  unloadAllHexes();
  clearOverlayGlyphs();
  if (mouseExists()) mouseAcquire();
  int loaded = 0;
  const int32_t size = scriptFileSize(path);
  // An empty file is a read that came up short of the header, not whatever was recorded last.
  if (size == 0) scriptSetLastError(kKriKsbRead);
  if (size <= 0) {
    scriptShowLastError();
  } else {
    const Addr image = regionAlloc(static_cast<size_t>(size));
    if (!image) {
      std::snprintf(messageBuffer, kMessageBufferSize, "Script: Failed to allocate %ld bytes of memory!",
                    static_cast<long>(size));
      fatalMessage(messageBuffer);
    } else {
      Addr globals = 0, classes = 0, methods = 0;
      if (!scriptLoadFile(path, image, size, &globals, &classes, &methods)) {
        scriptShowLastError();
        regionFree(image);
      } else if (!scriptInit(globals, classes, methods, getControllerContext(), controllerResolverAddr())) {
        scriptShowLastError();
        regionFree(image);  // never bound: the program already loaded keeps its own image
      } else {
        g_programImage = image;
        loaded = 1;
      }
      g_validatedImage = 0;
      g_validatedSize = 0;
    }
  }
  scriptCreateInstance(classId, object, nullptr);
  return loaded;
}

void unloadScriptProgram() {
  scriptShutdown();
  unloadLevel();
  resetSoundLayer();  // the sound tables name texts of the image freed below
  resetMenus();       // and so do the menu's title and entries
  cmbtClearTables();  // and so do the sequencer's
  if (g_programImage) {
    forgetGroupLinksInBlock(g_programImage, g_programImage + static_cast<Addr>(regionBlockSize(g_programImage)));
    regionFree(g_programImage);
    g_programImage = 0;
  }
  scriptLayout = ScriptLayout{};
  interpreterReset();  // nothing prepared stays from the freed image
}
