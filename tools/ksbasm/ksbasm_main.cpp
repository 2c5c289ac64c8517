// ksbasm IN.ksa [MORE.ksa ...] OUT.ksb: assembles one program from one or more script sources. The sources are
// read one after another as if they were one file, so a game can keep each role in a file of its own; an error
// names the file and its own line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ksbasm/ksbasm.h"

namespace {

// Turns "line N: what" of the joined text into "FILE: line M: what", M counted in that file.
std::string placeError(const std::string& error, const std::vector<std::string>& files,
                       const std::vector<int>& firstLines) {
  if (error.rfind("line ", 0) != 0) return error;
  const int line = std::atoi(error.c_str() + 5);
  size_t file = 0;
  while (file + 1 < files.size() && firstLines[file + 1] <= line) ++file;
  const size_t colon = error.find(':');
  const std::string rest = colon == std::string::npos ? error : error.substr(colon);
  return files[file] + ": line " + std::to_string(line - firstLines[file] + 1) + rest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ksbasm IN.ksa [MORE.ksa ...] OUT.ksb\n");
    return 2;
  }
  std::vector<std::string> files;
  std::vector<int> firstLines;
  std::string joined;
  int lines = 0;
  for (int i = 1; i < argc - 1; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "ksbasm: cannot read %s\n", argv[i]);
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    if (!source.empty() && source.back() != '\n') source += '\n';
    files.push_back(argv[i]);
    firstLines.push_back(lines + 1);
    for (char c : source) lines += c == '\n';
    joined += source;
  }
  const KsbAssembly result = assemble(joined);
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", placeError(result.error, files, firstLines).c_str());
    return 1;
  }
  const char* outPath = argv[argc - 1];
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(result.bytes.data()), static_cast<std::streamsize>(result.bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "ksbasm: cannot write %s\n", outPath);
    std::remove(outPath);
    return 1;
  }
  return 0;
}
