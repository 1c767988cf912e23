// The browser shell that shows the front end: a child program started with the single
// option "--url=<start page>", whose console output is appended to the data folder's
// LOG<port>.txt, and whose exit ends the server.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lemvara {

// The shell program to start: the setting LEMVARA_SHELL when given ("none" means no
// shell), else the program "nw" of the nwjs folder inside the application folder or beside
// it, where one exists. nullopt when no shell is to be started.
std::optional<std::string> findShellProgram(const std::string& appDir);

class BrowserShell {
 public:
  BrowserShell() = default;
  ~BrowserShell();
  BrowserShell(const BrowserShell&) = delete;
  BrowserShell& operator=(const BrowserShell&) = delete;

  // Starts the program (looked up in PATH when it holds no "/") with the argument
  // "--url=" + url, its standard input a pipe and its standard output and error appended
  // to logPath. False leaves the reason in error().
  bool start(const std::string& program, const std::string& url, const std::string& logPath);

  // Waits for the shell on a watcher thread and calls onExit there once it has ended.
  void watch(std::function<void()> onExit);

  // Ends a shell that is still running (SIGTERM) and waits for it and the watcher.
  void stop();

  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int stdinPipe_ = -1;
  bool exited_ = false;  // set, under mutex_, just before the shell is reaped
  std::mutex mutex_;
  std::thread watcher_;
  std::string error_;
};

}  // namespace lemvara
