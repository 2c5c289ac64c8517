// The texture table file: the input is "level.ktf", read as loadTextureSet reads it, every name entered in
// the texture name table against a texture folder that holds a few textures, and announced to a controller
// that reads each name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/address_space.h"
#include "fuzz_support.h"
#include "render/render_backend.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "tools/fixtures/image_writer.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/texture_table.h"

namespace {

const char* kController = R"(
class 186 Controller
  on 3 idle
  on 347 named
method idle
  coreStubTrue()
method named
  debugPrintString(getParamRef(1))
)";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp("texture_table");
  registerAllNatives();
  const std::string folder = fuzz::scratchPath("tex");
  std::filesystem::create_directories(folder);
  const image::Bytes bmp = image::bmpFile(2, 2, {0xFFFFFF, 0, 0, 0xFFFFFF});
  for (const char* name : {"wall.bmp", "floor_.bmp", "Roof.BMP", "a.b.bmp"})
    image::writeFile(folder + "/" + name, bmp);
  // The folder text is kept, not copied: it lives where scripts' texts live.
  char* dir = static_cast<char*>(regionPlace(folder.size() + 1));
  std::memcpy(dir, folder.c_str(), folder.size() + 1);
  setTextureDir(dir);
  const KsbAssembly program = assemble(kController);
  const std::string path = fuzz::scratchPath("controller.ksb");
  if (!program.ok() || !fuzz::writeFile(path, program.bytes.data(), program.bytes.size()) ||
      !loadScriptProgram(path.c_str(), 186, 0)) {
    std::fprintf(stderr, "texture table fuzz: the controller does not load: %s\n", program.error.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string stem = fuzz::scratchPath("level");
  if (!fuzz::writeFile(stem + ".ktf", data, size)) return 0;
  clearTextureTable();
  loadTextureTableFile(stem.c_str());
  return 0;
}
