// The compiled script file: the input is "startup.ksb", loaded into an image and bound as the start-up does,
// then every class's handlers are looked up the way messages and states find them.
#include "fuzz_support.h"
#include "script/controller_script.h"
#include "script/interpreter.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/resolvers.h"
#include "script/script_instances.h"

namespace {

// Each class's own handler ids, then the created and destroyed messages, through the class and its parents.
void findEveryHandler() {
  const ScriptLayout& L = scriptLayout;
  for (uint32_t cls = 0; cls < L.classCount && cls < 4096; ++cls) {
    ScriptClassEntry ce;
    std::memcpy(&ce, g_regionBase + L.classTable + 8 * cls, sizeof ce);
    for (uint32_t i = 0; i < ce.handlerCount && i < 64; ++i) {
      const uint16_t id = loadU16(g_regionBase + L.handlerMap + 4u * (ce.firstHandler + i));
      uint16_t owner = static_cast<uint16_t>(cls);
      const uint16_t h = findHandler(&owner, id);
      if (h == kNoHandler) continue;
      ScriptClassEntry oe;
      std::memcpy(&oe, g_regionBase + L.classTable + 8u * owner, sizeof oe);
      const uint16_t method = loadU16(g_regionBase + L.handlerMap + 4u * (oe.firstHandler + h) + 2);
      MethodEntry me;
      std::memcpy(&me, g_regionBase + L.methodTable + 12u * method, sizeof me);
      // What a call checks first: the method's first code word and its local offsets.
      (void)cellU32(L.code + 4u * me.codeOffset);
      for (uint32_t j = 0; j < me.frameSize && me.firstLocal + j < L.localCount; ++j)
        (void)loadU16(g_regionBase + L.localOffsets + 2u * (me.firstLocal + j));
    }
    for (uint16_t id : {kMessageCreated, kMessageDestroyed}) {
      uint16_t owner = static_cast<uint16_t>(cls);
      (void)findHandler(&owner, id);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp("ksb");
  registerAllNatives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratchPath("startup.ksb");
  if (!fuzz::writeFile(path, data, size)) return 0;
  const int32_t bytes = scriptFileSize(path.c_str());
  if (bytes <= 0) return 0;
  const Addr image = regionAlloc(static_cast<size_t>(bytes));
  Addr globals = 0, classes = 0, methods = 0;
  if (scriptLoadFile(path.c_str(), image, bytes, &globals, &classes, &methods) &&
      scriptInit(globals, classes, methods, getControllerContext(), resolveControllerVar)) {
    findEveryHandler();
    scriptShutdown();
  }
  scriptLayout = ScriptLayout{};
  regionFree(image);
  return 0;
}
