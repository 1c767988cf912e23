/*
 * Runs built programs as child processes through posix_spawn, with LEMVARA_* variables filtered
 * from the inherited environment and output read through a pipe. ServerProcess spawns the server
 * with stdout and stderr merged. A reader thread appends that output to output_ under mutex_ and
 * wakes changed_, and the constructor waits on changed_ until the port announcement has arrived;
 * post, get and raw then speak HTTP to that port. stop and waitForExit reap the child, cache
 * exitStatus_ and join the reader, and the destructor stops the server only when it has not been
 * reaped yet. runProgram runs a program to its end, feeding stdin from a writer thread while it
 * reads stdout.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "core/text.h"

// The calling process's environment, which childEnvironment copies as the base for each child.
extern char** environ;

namespace lemvara::testing {

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The test's environment without LEMVARA_* settings, with the given variables set.
std::vector<std::string> childEnvironment(const Env& env) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view item(*entry);
    std::string_view name = item.substr(0, item.find('='));
    // Only LEMVARA_* values that a test passes in env reach the child.
    if (startsWith(name, "LEMVARA_")) continue;
    bool replaced = false;
    // A name that also appears in env is dropped here and added once at the end with the given
    // value, so an env entry for PATH replaces the inherited PATH.
    for (const auto& [key, value] : env) replaced = replaced || key == name;
    if (!replaced) result.emplace_back(item);
  }
  for (const auto& [key, value] : env) result.push_back(key + "=" + value);
  return result;
}

// The null-terminated char* array that posix_spawn expects; it points into `strings`, which must
// outlive the call and must not be resized.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Maps a waitpid status to one number: the exit code, or 128 plus the signal number, so SIGTERM
// (15) gives 143; any other status gives -1.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Starts the program with stdout and stderr on one pipe (and stdin on another when
// inputFd is given); returns the pid and the read end of the output pipe.
std::pair<pid_t, int> spawn(const std::string& program, const std::vector<std::string>& args,
                            const Env& env, int* inputFd, bool mergeStderr) {
  int out[2], in[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe ends out of other spawned children; the ends this child needs are
  // copied by dup2, and the copy does not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (inputFd && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inputFd) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    // Without an input pipe the child reads /dev/null and sees end of input at once, instead of
    // sharing the test's stdin.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // When merged, both streams share one pipe in the order they are written; otherwise stderr stays
  // the test's own.
  if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = childEnvironment(env);
  auto argvp = pointers(argv), envpp = pointers(envp);
  pid_t pid = -1;
  // The program path is used as given and is not searched in PATH.
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argvp.data(), envpp.data());
  // The parent then closes its write end of the output pipe and the read end of the input pipe;
  // reading to end of file needs every write end closed.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (inputFd) {
    ::close(in[0]);
    *inputFd = in[1];
  }
  if (rc != 0) {
    ::close(out[0]);
    if (inputFd) ::close(in[1]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  return {pid, out[0]};
}

}  // namespace

std::string builtProgram(std::string_view name) {
  return std::string(LEMVARA_BUILD_DIR) + "/" + std::string(name);
}

ServerProcess::ServerProcess(ServerOptions options) {
  if (options.dataHome) {
    dataHome_ = *options.dataHome;
  } else {
    ownHome_ = std::make_unique<TempDir>();
    dataHome_ = ownHome_->path();
  }
  Env env = {{"XDG_DATA_HOME", dataHome_},
             {"LEMVARA_SHELL", options.shell},
             {"LEMVARA_PORT", std::to_string(options.port ? *options.port : freePort())}};
  env.insert(env.end(), options.env.begin(), options.env.end());
  auto [pid, fd] = spawn(builtProgram("lemvara"), options.args, env, nullptr, true);
  pid_ = pid;
  // The reader starts before the wait so output is drained while the constructor waits; fd = fd
  // copies the structured binding, which a lambda cannot capture directly before C++20.
  reader_ = std::thread([this, fd = fd] { readOutput(fd); });

  const std::string mark = "OPEN ON PORT: ";
  std::unique_lock lock(mutex_);
  // Waits up to 60 seconds until a newline follows the mark, so the whole port number has arrived,
  // or until the output pipe closes, as when the server ends.
  bool announced = changed_.wait_for(lock, std::chrono::seconds(60), [&] {
    std::size_t at = output_.find(mark);
    return outputClosed_ ||
           (at != std::string::npos && output_.find('\n', at) != std::string::npos);
  });
  std::size_t at = output_.find(mark);
  if (!announced || at == std::string::npos) {
    std::string seen = output_;
    lock.unlock();
    // The lock is released before stop() because stop joins the reader, which needs mutex_ to
    // append output and to set outputClosed_.
    stop();
    throw std::runtime_error("lemvara did not announce its port; output:\n" + seen);
  }
  // atoi reads the digits after the mark and stops at the newline: "OPEN ON PORT: 8123\n" gives
  // 8123.
  port_ = std::atoi(output_.c_str() + at + mark.size());
}

ServerProcess::~ServerProcess() {
  // A server already reaped by stop or waitForExit is not signalled again; otherwise any status
  // other than 0 after SIGTERM fails the test.
  if (!exitStatus_) {
    int status = stop();
    if (status != 0) {
      ADD_FAILURE() << "lemvara ended with status " << status << " after SIGTERM; output:\n"
                    << output();
    }
  }
  if (reader_.joinable()) reader_.join();
}

void ServerProcess::readOutput(int fd) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is retried; end of file or any other error ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    output_.append(chunk, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  // Tells the constructor's wait that no announcement can come any more.
  outputClosed_ = true;
  changed_.notify_all();
}

CommandReply ServerProcess::post(std::string_view command, std::string_view body) {
  CommandReply reply;
  reply.http = raw(postRequest(port_, command, body));
  // A reply whose body is no envelope keeps its HttpReply and gets empty text, so tests can still
  // check error replies.
  try {
    reply.text = envelopeText(reply.http.body);
  } catch (const std::exception&) {
    reply.text.clear();
  }
  return reply;
}

HttpReply ServerProcess::get(std::string_view path) {
  return raw(getRequest(port_, path));
}

HttpReply ServerProcess::raw(std::string_view request) {
  return parseReply(sendRaw(port_, request));
}

std::string ServerProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

int ServerProcess::stop(int signal) {
  // The signal is sent only while the child is unreaped, since after reaping the pid may belong to
  // another process.
  if (!exitStatus_ && pid_ > 0) ::kill(pid_, signal);
  return waitForExit();
}

int ServerProcess::waitForExit() {
  if (!exitStatus_ && pid_ > 0) {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    // exitStatus_ is set once, so later calls return the cached status without waiting.
    exitStatus_ = statusOf(raw);
  }
  // Joining the reader means output() holds everything it read once this returns.
  if (reader_.joinable()) reader_.join();
  return exitStatus_.value_or(-1);
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const Env& env, std::string_view input) {
  ::signal(SIGPIPE, SIG_IGN);  // a program that ignores its input must not end the test
  int inputFd = -1;
  auto [pid, fd] = spawn(program, args, env, &inputFd, false);
  // Input is written on its own thread while this thread reads output, so a child that fills its
  // output pipe before taking all its input does not stall both sides; closing inputFd gives the
  // child end of input.
  std::thread writer([inputFd, data = std::string(input)] {
    std::string_view rest = data;
    while (!rest.empty()) {
      ssize_t n = ::write(inputFd, rest.data(), rest.size());
      // A failed write, such as EPIPE once the child has closed its input (SIGPIPE is ignored
      // above), ends writing early.
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(inputFd);
  });
  ProgramResult result;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  writer.join();
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  result.status = statusOf(raw);
  return result;
}

}  // namespace lemvara::testing
