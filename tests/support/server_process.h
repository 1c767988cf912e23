// The real build/lemvara as a child process for end-to-end tests: a fresh temporary
// XDG_DATA_HOME, no browser shell (unless a test gives one), a free port, and helpers that
// talk HTTP to it. The destructor stops it with SIGTERM and checks that it ends cleanly.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/http_client.h"
#include "support/temp_dir.h"

namespace lemvara::testing {

// Path of a program built beside lemvara in the build folder ("lemvara", "lemvara-cgi").
std::string builtProgram(std::string_view name);

struct ServerOptions {
  std::vector<std::string> args;  // command-line arguments after the program
  // Extra or replaced environment variables (LEMVARA_* of the test's own environment are
  // never passed on).
  std::vector<std::pair<std::string, std::string>> env;
  std::string shell = "none";           // LEMVARA_SHELL
  std::optional<int> port;              // LEMVARA_PORT; a free port when not given
  std::optional<std::string> dataHome;  // XDG_DATA_HOME; a fresh TempDir when not given
};

// A command's reply: the HTTP reply and the text in its envelope.
struct CommandReply {
  HttpReply http;
  std::string text;
};

class ServerProcess {
 public:
  // Starts the server and waits until it prints "OPEN ON PORT: "; throws (with the
  // server's output) when it ends first.
  explicit ServerProcess(ServerOptions options = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }  // the port the server announced
  pid_t pid() const { return pid_; }  // the server process
  const std::string& dataHome() const { return dataHome_; }
  std::string dataDir() const { return dataHome_ + "/Lemvara6Data"; }

  // POSTs a command with the argument text; the text is decoded from the envelope (empty
  // when the reply is no envelope).
  CommandReply post(std::string_view command, std::string_view body);
  HttpReply get(std::string_view path);
  // Sends exact bytes and parses the reply.
  HttpReply raw(std::string_view request);

  // Everything the server printed on standard output and error so far.
  std::string output() const;
  // Sends the signal (SIGTERM unless told) and waits; the exit status (exit code, or
  // 128 + signal).
  int stop(int signal = SIGTERM);
  // Waits for the server to end on its own; the exit status as for stop().
  int waitForExit();

 private:
  void readOutput(int fd);

  std::unique_ptr<TempDir> ownHome_;
  std::string dataHome_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool outputClosed_ = false;
};

// Runs a program to its end with the given arguments, extra environment and standard
// input; gives its exit status and standard output (standard error is the test's own).
// LEMVARA_* of the test's environment are not passed on.
struct ProgramResult {
  int status = -1;
  std::string out;
};
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         std::string_view input);

}  // namespace lemvara::testing
