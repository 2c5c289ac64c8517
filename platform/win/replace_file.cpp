#include "platform/win/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The rename is only durable once the folder's entry is on disk too. Some file systems cannot flush a folder;
// the contents are in place by then either way, so that is not a failure.
void syncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int replaceFileContents(const char* path, const void* data, size_t size) {
  if (!path || !*path || (size > 0 && !data)) return 0;
  struct stat old;
  if (stat(path, &old) != 0 || !S_ISREG(old.st_mode)) return 0;
  const mode_t bits = old.st_mode & 07777;
  const std::string temp = std::string(path) + ".new";
  // A "<path>.new" file left by an earlier kill goes first; anything else of that name (a folder) stays and
  // makes the write fail.
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
  if (fd < 0) return 0;
  // The creation mask may have taken bits away.
  bool ok = fchmod(fd, bits) == 0;
  ok = ok && writeAll(fd, data, size);
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), path) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return 0;
  }
  syncFolderOf(path);
  return 1;
}
