// The script assembler: turns script assembly source (README.md in this folder) into a compiled script file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KsbAssembly {
  std::vector<uint8_t> bytes;  // the compiled file, empty after an error
  std::string error;           // "line N: what is wrong", empty on success
  int errorLine = 0;           // the line of the error (1-based), 0 on success
  bool ok() const { return error.empty(); }
};

// Assembles a whole source text. Native names are looked up in the engine's own native table.
KsbAssembly assemble(const std::string& source);
