// The sample tour's folder: a copy of the built sample folder whose program and level are the tour's
// (sample_tour.ksa and sample_tour_level.txt beside this file) in place of the mission's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program_runner.h"
#include "sample_saves.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"

// Makes the folder; an empty path (with the failure reported) when any step fails.
inline std::filesystem::path makeTourFolder(const std::string& tag) {
  const std::filesystem::path folder = makeTempFolder(tag);
  if (folder.empty()) {
    ADD_FAILURE() << "no temporary folder";
    return {};
  }
  std::filesystem::copy(builtProgram("sample"), folder, std::filesystem::copy_options::recursive);
  const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
  const KsbAssembly program = assemble(readText(here / "sample_tour.ksa"));
  krs::LevelDesc level;
  std::string error;
  if (!program.ok() || !krs::parseLevelText(readText(here / "sample_tour_level.txt"), &level, &error) ||
      !krs::writeFile((folder / "startup.ksb").string(), krs::Bytes(program.bytes.begin(), program.bytes.end())) ||
      !krs::writeFile((folder / "level.krs").string(), krs::buildKrs(level))) {
    ADD_FAILURE() << "the tour's folder: " << program.error << error;
    std::filesystem::remove_all(folder);
    return {};
  }
  return folder;
}
