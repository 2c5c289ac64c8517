// What the fuzz targets share: a scratch folder of their own (in memory where the system has one) that the
// input is written into for readers that take a path, the engine's headless settings, and the sanitizers'
// defaults, so that a target run by hand reports as tools/fuzz does.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline std::string& scratchFolder() {
  static std::string folder;
  return folder;
}

inline void removeScratchFolder() {
  std::error_code ignored;
  if (!scratchFolder().empty()) std::filesystem::remove_all(scratchFolder(), ignored);
}

// Makes the scratch folder, points the settings store into it and runs headless. Called once, first.
inline void setUp(const char* target) {
  std::error_code ec;
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base, ec) || access(base.c_str(), W_OK) != 0)
    base = std::filesystem::temp_directory_path(ec);
  const std::filesystem::path folder = base / ("vantrel-fuzz-" + std::string(target) + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder, ec);
  scratchFolder() = folder.string();
  std::atexit(removeScratchFolder);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("VANTREL_REGISTRY", (folder / "registry").c_str(), 1);
}

inline std::string scratchPath(const std::string& name) { return scratchFolder() + "/" + name; }

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
  return std::fclose(f) == 0 && ok;
}

}  // namespace fuzz

// Every sanitizer report ends the run, so that libFuzzer keeps the input that caused it.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" VANTREL_FUZZ_SUPPRESSIONS;
}
