#include "platform/win/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The entry of folder dir whose name equals name without regard to case, or "" when there is none.
std::string findCaseless(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::string resolveGamePath(const char* path) {
  if (!path) return "";
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  // "c:/x" and "c:x" are relative to the game folder.
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    p.erase(0, 2);
    while (!p.empty() && p[0] == '/') p.erase(0, 1);
  }
  if (p.empty() || exists(p)) return p;

  // Walk the components, keeping exact names that exist and matching the others without regard to case.
  std::string out;
  bool absolute = p[0] == '/';
  if (absolute) out = "/";
  size_t i = absolute ? 1 : 0;
  bool lost = false;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string dir = out;
    std::string candidate = out.empty() || out == "/" ? out + comp : out + "/" + comp;
    if (!lost && !exists(candidate) && comp != "." && comp != "..") {
      std::string match = findCaseless(dir.empty() ? "." : dir, comp);
      if (!match.empty())
        candidate = out.empty() || out == "/" ? out + match : out + "/" + match;
      else
        lost = true;  // the rest cannot exist either; keep the names as given
    }
    out = candidate;
  }
  return out;
}
