#include "server/tickets.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>

#include "core/encoding.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"

namespace lemvara {

namespace {

constexpr std::string_view kNewline = "%NEWLINE";

std::string errnoText(int err) {
  return std::strerror(err);
}

// A name for a temporary file beside `path`, unique to this process and call.
std::string uniqueBeside(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Seconds since the file's status last changed (a rename counts), or nullopt.
std::optional<double> secondsSinceChange(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  struct timespec nowTime {};
  ::clock_gettime(CLOCK_REALTIME, &nowTime);
  return static_cast<double>(nowTime.tv_sec - st.st_ctim.tv_sec) +
         static_cast<double>(nowTime.tv_nsec - st.st_ctim.tv_nsec) / 1e9;
}

// Renames unless the target exists (then fails with EEXIST): taking the counter never
// overwrites a counter that someone else holds.
int renameNoReplace(const std::string& from, const std::string& to) {
  int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the flag: the closest plain form.
    if (::access(to.c_str(), F_OK) == 0) {
      errno = EEXIST;
      return -1;
    }
    return ::rename(from.c_str(), to.c_str());
  }
  return result;
}

}  // namespace

bool isTicket(std::string_view ticket) {
  if (ticket.empty() || ticket.size() > 8 || ticket[0] == '0') return false;
  long value = 0;
  for (char c : ticket) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= kLastTicketNumber;
}

std::string ticketFolder(std::string_view dataDir) {
  return std::string(dataDir) + "/_TICKETS";
}

std::string ticketFile(std::string_view dataDir, std::string_view ticket, std::string_view suffix) {
  return ticketFolder(dataDir) + "/" + std::string(ticket) + std::string(suffix);
}

namespace {

// The length of the line break at value[i], or 0 when there is none.
std::size_t lineBreakAt(std::string_view value, std::size_t i) {
  const char c = value[i];
  if (c == '\r') return i + 1 < value.size() && value[i + 1] == '\n' ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f' || c == '\x1c' || c == '\x1d' || c == '\x1e') return 1;
  if (c == '\xC2' && value.substr(i, 2) == "\xC2\x85") return 2;  // U+0085
  if (c == '\xE2' && (value.substr(i, 3) == "\xE2\x80\xA8" || value.substr(i, 3) == "\xE2\x80\xA9")) {
    return 3;  // U+2028, U+2029
  }
  return 0;
}

// Collects small pieces and hands them on in runs of about 64 KiB; large pieces go
// through as they are.
class PieceBuffer {
 public:
  explicit PieceBuffer(const std::function<void(std::string_view)>& out) : out_(out) {}
  ~PieceBuffer() = default;
  void add(std::string_view piece) {
    if (buffer_.size() + piece.size() > kSize) flush();
    if (piece.size() >= kSize) {
      out_(piece);
    } else {
      buffer_.append(piece);
    }
  }
  void flush() {
    if (!buffer_.empty()) out_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kSize = 65536;
  const std::function<void(std::string_view)>& out_;
  std::string buffer_;
};

}  // namespace

void encodeRequestValue(std::string_view value, const std::function<void(std::string_view)>& emit) {
  // The lines between breaks are handed on as they stand; the breaks since the last line
  // written are counted and become "%NEWLINE"s before the next non-empty line. A break at
  // the very end ends the last line and adds no empty one.
  std::size_t pending = 0;
  std::size_t runStart = 0;
  auto line = [&](std::size_t end) {
    if (end == runStart) return;
    for (; pending > 0; --pending) emit(kNewline);
    emit(value.substr(runStart, end - runStart));
  };
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t length = lineBreakAt(value, i);
    if (length == 0) {
      ++i;
      continue;
    }
    line(i);
    ++pending;
    i += length;
    runStart = i;
  }
  line(value.size());
  for (; pending > 1; --pending) emit(kNewline);
}

std::string encodeRequestValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  encodeRequestValue(value, [&](std::string_view piece) { out.append(piece); });
  return out;
}

std::string decodeRequestValue(std::string_view line) {
  return replaceAll(line, kNewline, "\n");
}

void encodeRequest(std::string_view command, const CommandArgs& args,
                   const std::function<void(std::string_view)>& out) {
  PieceBuffer buffer(out);
  auto add = [&](std::string_view piece) { buffer.add(piece); };
  buffer.add("cmd\t");
  encodeRequestValue(command, add);
  buffer.add("\n");
  for (const auto& [key, value] : args.items()) {
    // Keys are encoded too: a line break in a key would otherwise start a line of its own.
    encodeRequestValue(key, add);
    buffer.add("\t");
    encodeRequestValue(value, add);
    buffer.add("\n");
  }
  buffer.flush();
}

std::string encodeRequest(std::string_view command, const CommandArgs& args) {
  std::string text;
  encodeRequest(command, args, [&](std::string_view piece) { text.append(piece); });
  return text;
}

CommandArgs decodeRequest(std::string_view text) {
  // Lines are views of the text; only keys and values are made into strings, once.
  CommandArgs pairs;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    const std::string_view line = text.substr(start, stop - start);
    start = stop + 1;
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      throw std::invalid_argument("a request line without a tab: " +
                                  std::string(line.substr(0, 100)));
    }
    pairs.set(decodeRequestValue(line.substr(0, tab)), decodeRequestValue(line.substr(tab + 1)));
  }
  return pairs;
}

TicketFolder::TicketFolder(std::string dataDir, Options options)
    : dataDir_(std::move(dataDir)), options_(options) {}

std::optional<std::string> TicketFolder::openNewTicket() {
  lastError_.clear();
  const std::string folder = ticketFolder(dataDir_);
  // Only the ticket folder is made: a data folder that is missing (a hosted user without
  // an account) is not created here.
  std::error_code ec;
  fs::create_directory(toPath(folder), ec);
  if (ec || !isFolder(folder)) {
    lastError_ = "cannot create the ticket folder " + folder + ": " +
                 (ec ? ec.message() : std::string("not a folder"));
    return std::nullopt;
  }
  const std::string counter = folder + "/LASTTICKET";
  const std::string held = counter + ".tmp";
  if (!takeCounter(counter, held)) return std::nullopt;

  // The counter is ours until it is renamed back.
  auto giveBack = [&] { ::rename(held.c_str(), counter.c_str()); };
  std::string text;
  try {
    text = trim(readBytes(held));
  } catch (const std::exception& e) {
    lastError_ = std::string("cannot read the ticket counter: ") + e.what();
    giveBack();
    return std::nullopt;
  }
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    lastError_ = "the ticket counter " + counter + " holds no number: \"" + text + "\"";
    giveBack();
    return std::nullopt;
  }
  long last = std::stol(text);
  if (last > kLastTicketNumber - 1) last = 0;
  const std::string ticket = std::to_string(last + 1);
  try {
    // Written beside the held counter first, so a failed write leaves the old number whole.
    replaceFile(held, ticket, held + ".new");
  } catch (const std::exception& e) {
    lastError_ = std::string("cannot write the ticket counter: ") + e.what();
    giveBack();
    return std::nullopt;
  }
  if (::rename(held.c_str(), counter.c_str()) != 0) {
    lastError_ = "cannot give back the ticket counter " + counter + ": " + errnoText(errno);
    return std::nullopt;
  }
  return ticket;
}

bool TicketFolder::takeCounter(const std::string& counter, const std::string& held) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + options_.counterWait;
  for (;;) {
    if (renameNoReplace(counter, held) == 0) return true;
    const int err = errno;
    if (err != ENOENT && err != EEXIST) {
      lastError_ = "cannot take the ticket counter " + counter + ": " + errnoText(err);
      return false;
    }
    if (err == ENOENT && !exists(held)) {
      // No counter at all: start one at "0", made in the held state.
      std::optional<bool> created = createCounter(counter, held);
      if (!created) return false;
      if (*created) return true;
      continue;
    }
    recoverStaleCounter(counter, held);
    log1(" - failed to rename: " + counter);
    if (Clock::now() >= deadline) {
      lastError_ =
          "the ticket counter " + counter + " is held by another process; no ticket could be made";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<bool> TicketFolder::createCounter(const std::string& counter,
                                                const std::string& held) {
  const std::string fresh = uniqueBeside(counter);
  try {
    writeBytes(fresh, "0");
  } catch (const std::exception& e) {
    lastError_ = std::string("cannot create the ticket counter: ") + e.what();
    return std::nullopt;
  }
  // A hard link never replaces a counter that another creator holds.
  int linked = ::link(fresh.c_str(), held.c_str());
  int err = errno;
  if (linked != 0 && (err == EPERM || err == ENOSYS || err == EOPNOTSUPP)) {
    linked = renameNoReplace(fresh, held);  // a file system without links
    err = errno;
  }
  ::unlink(fresh.c_str());
  if (linked != 0) {
    if (err == EEXIST) return false;  // another creator was first
    lastError_ = "cannot create the ticket counter " + counter + ": " + errnoText(err);
    return std::nullopt;
  }
  // A creator that was holding the counter may have given it back just before: then
  // the counter exists and the new one is dropped. While the held name is ours nobody
  // else can take or make a counter, so the check cannot be overtaken.
  if (exists(counter)) {
    ::unlink(held.c_str());
    return false;
  }
  return true;
}

void TicketFolder::recoverStaleCounter(const std::string& counter, const std::string& held) {
  std::optional<double> age = secondsSinceChange(held);
  const double limit = std::chrono::duration<double>(options_.staleAfter).count();
  if (!age || *age < limit) return;
  if (exists(counter)) {
    // Both exist only when a creator died between making a counter and dropping it.
    if (::unlink(held.c_str()) == 0) log1(" - removed a stale ticket counter: " + held);
    return;
  }
  // Its holder ended without giving it back: the held file still has the last number.
  if (renameNoReplace(held, counter) == 0) {
    log1(" - took back the ticket counter left behind in: " + held);
  }
}

std::optional<std::string> TicketFolder::createTicket(const std::string& command,
                                                      const CommandArgs& args) {
  std::optional<std::string> ticket = openNewTicket();
  if (!ticket) return std::nullopt;
  const std::string state = ticketFile(dataDir_, *ticket, ".state");
  logTicket(*ticket, dataDir_, {"Creating ticket: " + command + " at path: " + state});
  try {
    write(state, "initiating");
    bool utf8 = isValidUtf8(command);
    for (const auto& [key, value] : args.items()) utf8 = utf8 && isValidUtf8(key) && isValidUtf8(value);
    if (!utf8) throw EncodingError("text to encode is not valid UTF-8");
    // The request goes to its file in pieces: a large argument is not copied whole again.
    const std::string request = ticketFile(dataDir_, *ticket, ".request");
    FileWriter file(request, request + ".tmp");
    encodeRequest(command, args, [&](std::string_view piece) { file.write(piece); });
    file.commit();
  } catch (const std::exception& e) {
    lastError_ = std::string("cannot write the ticket files: ") + e.what();
    return std::nullopt;
  }
  return ticket;
}

void logTicket(std::string_view ticket, std::string_view logDir,
               const std::vector<std::string>& messages) {
  const std::string path = std::string(logDir) + "/LogTickets.txt";
  if (!appendToFile(path, std::string(ticket) + ": CGISIDE: " + join(messages, ", ") + "\n")) {
    std::cerr << "ERROR in logTicket: cannot append to " << path << std::endl;
  }
}

std::optional<TicketSlot> TicketSlot::take(std::string_view dataDir, std::size_t most,
                                           std::string* error) {
  const std::string folder = ticketFolder(dataDir);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create the ticket folder " + folder + ": " + errnoText(errno);
    return std::nullopt;
  }
  for (std::size_t i = 0; i < most; ++i) {
    const std::string path = folder + "/RUNNING" + std::to_string(i);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      *error = "cannot open " + path + ": " + errnoText(errno);
      return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TicketSlot(fd);
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) {
      *error = "cannot lock " + path + ": " + errnoText(err);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

TicketSlot::~TicketSlot() {
  if (fd_ >= 0) ::close(fd_);
}

bool startTicketProcess(const std::string& program, const std::string& ticket,
                        const std::string& user, const std::string& outputFile,
                        std::string* error, int keepOpen) {
  // Everything the child needs is made before fork: between fork and exec only
  // async-signal-safe calls are allowed in a process that may have other threads.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(ticket.c_str()),
                             const_cast<char*>(user.c_str()), nullptr};
  int report[2];  // the grandchild writes its errno here when exec fails
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = "cannot make a pipe: " + errnoText(errno);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    *error = "cannot start a process: " + errnoText(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    if (::fork() != 0) ::_exit(0);  // the grandchild is adopted by init: no zombie here
    int err = 0;
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
      err = errno;
    } else {
      ::close(in);
      ::close(out);
      // The place among the user's running tickets goes with the program (see TicketSlot).
      if (keepOpen >= 0) ::fcntl(keepOpen, F_SETFD, 0);
      struct sigaction action {};
      action.sa_handler = SIG_DFL;
      ::sigaction(SIGPIPE, &action, nullptr);
      ::execv(program.c_str(), argv.data());
      err = errno;
    }
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    *error = "cannot start " + program + ": " + errnoText(err);
    return false;
  }
  return true;
}

int removeOldTickets(std::string_view dataDir, std::chrono::seconds maxAge) {
  const std::string folder = ticketFolder(dataDir);
  std::error_code ec;
  fs::directory_iterator it(toPath(folder), ec);
  if (ec) return 0;
  std::vector<std::string> finished;
  const auto cutoff = fs::file_time_type::clock::now() - maxAge;
  for (const fs::directory_entry& entry : it) {
    const std::string name = pathText(entry.path().filename());
    if (!endsWith(name, ".state")) continue;
    const std::string ticket = name.substr(0, name.size() - 6);
    if (!isTicket(ticket)) continue;
    std::error_code timeError;
    auto written = fs::last_write_time(entry.path(), timeError);
    if (timeError || written > cutoff) continue;
    std::string state;
    try {
      state = readBytes(pathText(entry.path()));
    } catch (const std::exception&) {
      continue;
    }
    if (state == "Done" || state == "Error") finished.push_back(ticket);
  }
  for (const std::string& ticket : finished) {
    // The state goes first: a ticket is never seen finished without its result.
    for (const char* suffix : {".state", ".request", ".result"}) {
      fs::remove(toPath(ticketFile(dataDir, ticket, suffix)), ec);
    }
  }
  return static_cast<int>(finished.size());
}

}  // namespace lemvara
