// Tickets: the numbers and files of background requests. A ticket is a decimal number
// from "1" to "10000000" (then the numbering starts again at 1) with three files in the
// data folder's _TICKETS folder: <ticket>.state ("initiating", then "Done" or "Error"),
// <ticket>.request (the command and its arguments) and <ticket>.result.
//
// The counter LASTTICKET is taken by renaming it to LASTTICKET.tmp (never over an existing
// one) and given back by renaming it again, so several processes (the hosted mode) can
// hand out numbers at once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/command_args.h"

namespace lemvara {

// The largest ticket number; the next one is 1 again.
inline constexpr long kLastTicketNumber = 10000000;

// True for a ticket as the system writes it: decimal digits without a leading zero, at
// most eight. Tickets that arrive in requests are checked with it before any file is named.
bool isTicket(std::string_view ticket);

// The ticket folder of a data folder: <dataDir>/_TICKETS.
std::string ticketFolder(std::string_view dataDir);
// <dataDir>/_TICKETS/<ticket><suffix>, for the suffixes ".state", ".request", ".result".
std::string ticketFile(std::string_view dataDir, std::string_view ticket, std::string_view suffix);

// A value as one line of a request file: split into lines at every line break (LF, CR,
// CR LF, VT, FF, the separators U+001C to U+001E, U+0085, U+2028, U+2029), a break at the
// very end dropped, the lines joined with "%NEWLINE".
std::string encodeRequestValue(std::string_view value);
// The same text handed to `emit` in pieces (the value's lines as they stand and the
// "%NEWLINE"s between them), without a copy of the value.
void encodeRequestValue(std::string_view value, const std::function<void(std::string_view)>& emit);
// The value read back: every "%NEWLINE" becomes a line feed.
std::string decodeRequestValue(std::string_view line);

// The text of a request file: "cmd", a tab and the command, then one line per argument
// (key, tab, encoded value), each line ended by a line feed.
std::string encodeRequest(std::string_view command, const CommandArgs& args);
// The same text handed to `out` in pieces of about 64 KiB (larger lines whole): a request
// file is written without the whole text in memory.
void encodeRequest(std::string_view command, const CommandArgs& args,
                   const std::function<void(std::string_view)>& out);
// The pairs of a request file, "cmd" among them; a later key replaces an earlier one.
// Throws std::invalid_argument for a line without a tab.
CommandArgs decodeRequest(std::string_view text);

// Hands out ticket numbers and creates tickets in one data folder.
class TicketFolder {
 public:
  struct Options {
    // How long to keep trying while another creator holds the counter.
    std::chrono::milliseconds counterWait{5000};
    // A counter that has been held this long, with LASTTICKET missing, belonged to a
    // creator that died holding it: it is taken back from LASTTICKET.tmp.
    std::chrono::milliseconds staleAfter{3000};
  };

  explicit TicketFolder(std::string dataDir) : TicketFolder(std::move(dataDir), Options()) {}
  TicketFolder(std::string dataDir, Options options);

  // Allocates the next number: creates _TICKETS and a LASTTICKET holding "0" when missing,
  // takes the counter, counts one up (after 10000000 from 1 again) and gives it back.
  // nullopt, with lastError(), when the counter cannot be taken in time or read or written.
  std::optional<std::string> openNewTicket();

  // Allocates a number, logs the creation, and writes the state "initiating" and the
  // request file. nullopt, with lastError(), when any of that fails.
  std::optional<std::string> createTicket(const std::string& command, const CommandArgs& args);

  const std::string& lastError() const { return lastError_; }

 private:
  bool takeCounter(const std::string& counter, const std::string& held);
  // Makes a counter holding "0" in the held state: true when it is now ours, false when
  // another creator was first, nullopt (with lastError_) on failure.
  std::optional<bool> createCounter(const std::string& counter, const std::string& held);
  void recoverStaleCounter(const std::string& counter, const std::string& held);

  std::string dataDir_;
  Options options_;
  std::string lastError_;
};

// Appends one line to <logDir>/LogTickets.txt: the ticket, ": CGISIDE: ", the messages
// joined by ", ". A failure is printed to standard error and otherwise ignored.
void logTicket(std::string_view ticket, std::string_view logDir,
               const std::vector<std::string>& messages);

// One of the places for the tickets of one hosted user that run at once: an exclusive
// flock on <dataDir>/_TICKETS/RUNNING<i>, i from 0 to the most less one. The ticket's
// process inherits the open file (startTicketProcess, `keepOpen`) and so holds the place
// until it ends, however it ends: a ticket process that crashed frees its place too.
class TicketSlot {
 public:
  // Takes a free place among `most`; nullopt when all are held, or, with the reason in
  // `error`, when the ticket folder or a place file cannot be made. The ticket folder
  // is made when missing, its data folder never.
  static std::optional<TicketSlot> take(std::string_view dataDir, std::size_t most,
                                        std::string* error);
  TicketSlot(TicketSlot&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TicketSlot& operator=(TicketSlot&&) = delete;
  TicketSlot(const TicketSlot&) = delete;
  ~TicketSlot();
  // The open place file (close-on-exec).
  int fd() const { return fd_; }

 private:
  explicit TicketSlot(int fd) : fd_(fd) {}
  int fd_;
};

// Starts the hosted ticket processor `program` with the arguments ticket and user as a
// process of its own (a new session, so it outlives the request that started it, and no
// zombie is left behind): standard input from /dev/null, standard output and error
// appended to `outputFile`; the file descriptor `keepOpen` (when not -1) stays open in it.
// Does not wait for it. False, with the reason in `error`, when the program cannot be
// started.
bool startTicketProcess(const std::string& program, const std::string& ticket,
                        const std::string& user, const std::string& outputFile, std::string* error,
                        int keepOpen = -1);

// Removes the files of finished tickets ("Done" or "Error") whose state was written more
// than maxAge ago. Tickets still "initiating" and the counter are kept; failures are
// ignored. The number of tickets removed.
int removeOldTickets(std::string_view dataDir,
                     std::chrono::seconds maxAge = std::chrono::hours(24));

}  // namespace lemvara
