// What the sample folder's save slots hold, and the small checks the end-to-end runs that play it share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/fixtures/progress_writer.h"

// The save slots the sample's build writes into progress.dat (sample/CMakeLists.txt) and its seed.
inline const std::vector<progress::SlotDesc> kSampleSlots = {{0, 1, 2, 0}, {3, 2, 1, 1}, {5, 4, 3, 2}};
constexpr uint32_t kSampleSeed = 14;
constexpr int kSlotBytes = 132;

inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The caption the load menu shows for a slot.
inline std::string caption(const progress::SlotDesc& d) {
  if (d.mission == 0) return "New Game";
  const char* rank = d.rank == 0 ? "Private" : d.rank == 1 ? "Corporal" : "Sergeant";
  char text[64];
  std::snprintf(text, sizeof text, "Mission %d   Phase %d   %s", d.mission, d.phase, rank);
  return text;
}

// Expects every line in text, each after the one before it.
inline void expectLinesInOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << text;
    if (found != std::string::npos) at = found + line.size();
  }
}

// The offsets at which two files of one size differ.
inline std::vector<size_t> changedBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) changed.push_back(i);
  return changed;
}
