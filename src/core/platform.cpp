#include "core/platform.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace lemvara {

namespace {

// Runs the opener with the path as its single argument, without a shell. The child is
// not waited for here; a detached thread reaps it so that no zombie is left behind.
bool runOpener(std::string_view path) {
  if (path.empty()) return false;
  std::string argument(path);
  // A relative name that begins with "-" would read as an option of the opener.
  if (argument.front() == '-') argument = "./" + argument;
  std::string program = "xdg-open";
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: wait here instead; the opener returns quickly.
    int status = 0;
    waitpid(pid, &status, 0);
  }
  return true;
}

}  // namespace

bool showFile(std::string_view path) {
  return runOpener(path);
}

bool showFolder(std::string_view folder) {
  return runOpener(folder);
}

void showMyMessage(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace lemvara
