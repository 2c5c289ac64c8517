// Runs one of the built programs in a folder, headless, and collects its standard error and exit status.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

struct ProgramRun {
  std::string stderrText;
  int exitStatus = -1;  // exit code, or -signal when killed by a signal
  bool timedOut = false;
};

inline std::filesystem::path builtProgram(const char* name) {
  const char* dir = std::getenv("VANTREL_BUILD_DIR");
  return std::filesystem::path(dir ? dir : ".") / name;
}

// A fresh empty folder under the temporary directory.
inline std::filesystem::path makeTempFolder(const std::string& tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("vantrel-" + tag + "-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  return made ? std::filesystem::path(made) : std::filesystem::path();
}

// Starts the program in folder with the extra environment; after waitMs (when signalNumber is not 0) sends it
// that signal; gives up and kills it after timeoutMs.
inline ProgramRun runProgramIn(const std::filesystem::path& program, const std::filesystem::path& folder,
                               const std::vector<std::string>& env, int signalNumber = 0, int waitMs = 0,
                               int timeoutMs = 20000) {
  ProgramRun run;
  std::filesystem::path errPath = folder / ".stderr.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto start = std::chrono::steady_clock::now();
  bool signalled = false;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (signalNumber && !signalled && ms >= waitMs) {
      kill(pid, signalNumber);
      signalled = true;
    }
    if (ms >= timeoutMs) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.exitStatus = -WTERMSIG(status);
  FILE* f = std::fopen(errPath.c_str(), "r");
  if (f) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) run.stderrText.append(buf, n);
    std::fclose(f);
  }
  std::filesystem::remove(errPath);
  return run;
}
