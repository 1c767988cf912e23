// The command handler. Decodes a command's arguments, answers the commands that need no
// long work (file text, echo, logs, hosted accounts), passes the rest on as tickets, and
// wraps every answer in the reply envelope.
//
// A plain Responder serves the hosted mode: one object per request, run through the CGI
// conventions, writing the envelope to its output stream, with each user's data in a
// folder under the users folder. DesktopResponder specialises it for the local server.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/log.h"
#include "server/command_args.h"
#include "server/reply.h"
#include "server/user_manager.h"

namespace lemvara {

class Responder {
 public:
  // A hosted handler: the application folder, the users folder (the storage root +
  // "/Users") and the stream that receives the reply envelope.
  Responder(std::string appDir, std::string usersDir, std::ostream* out);
  virtual ~Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // The envelope that carries a reply text: two header lines, an empty line and one body
  // line holding the base64 of the UTF-8 text between "b'" and "'".
  static std::string envelope(std::string_view reply);
  // The length in bytes of the envelope of a reply text of that many bytes.
  static std::size_t envelopeSize(std::size_t replyBytes);
  // Appends the envelope of the reply to `out`, which grows once, to its final size.
  static void appendEnvelope(std::string& out, const Reply& reply);
  // Writes the envelope of the reply to the stream, the base64 text in chunks.
  static void writeEnvelope(std::ostream& out, const Reply& reply);
  // Hands the envelope of the reply to `write` in pieces (the base64 text in chunks of
  // 64 KiB) and stops as soon as `write` gives false; false when it stopped early.
  static bool writeEnvelope(const Reply& reply, const std::function<bool(std::string_view)>& write);

  // The CGI entry. A method other than POST answers "Error: server called with GET", an
  // empty query "Error: server called with no query"; otherwise the query is the command
  // and the next contentLength bytes of `in` are its arguments (none when contentLength
  // is empty). A malformed or unfulfilled length gets an error reply.
  void handle(std::string_view method, std::string_view query, std::string_view contentLength,
              std::istream& in);

  // Decodes the argument text, runs the command and sends its reply in the envelope. Any
  // failure is logged and answered "Error in executing task: <command>: <failure>".
  void handlePost(const std::string& command, std::string_view body);

  // Runs one command with decoded arguments and gives its reply text; throws on failure.
  // On the hosted server every command but "echoPage" and the account commands
  // ("register", "login", "recoverpass") needs a session of its `user` (see
  // server/sessions.h): without one it is refused with "Error: not logged in ..." before
  // anything is run or written. The arguments are taken over (a hosted command's session
  // token is removed from them in place, so a large argument is never copied).
  Reply handlePost1(const std::string& command, CommandArgs args);

  // What a hosted request brings besides its command and arguments: the HTTP Cookie
  // header (HTTP_COOKIE), whether it came over HTTPS (the session cookie is then marked
  // Secure), and the client's address (REMOTE_ADDR, for the access log).
  void setRequestEnvironment(std::string cookieHeader, bool secure, std::string remoteAddress);

  // Sends a reply in the envelope, logging it first. The hosted handler answers a null
  // reply with an unencoded error body.
  virtual void returnValue(const std::optional<Reply>& reply);

  // The folder of a user: the users folder, "/", and the name with "@" made "_".
  std::string getUserDir(std::string_view user) const;
  // Where LOG.txt lives for the current user: the user's folder in the hosted mode.
  virtual std::string getLogDir() const;

  // Appends one line to LOG.txt in the log folder: each item followed by one space.
  // Nothing is written while no log folder is known; write failures are ignored.
  template <typename... Items>
  void log(const Items&... items) const {
    if (!logDir_.empty()) logTo(logDir_, items...);
  }
  // Logs a failure: "ERROR:", the text with ":" appended and the failure's message, then
  // "TRACEBACK: " with the failure's type (a C++ exception carries no stack trace).
  void reportError(std::string_view text, const std::exception& failure) const;

  bool standalone() const { return standalone_; }
  const std::string& appDir() const { return appDir_; }
  const std::string& dataDir() const { return dataDir_; }
  const std::string& logDir() const { return logDir_; }
  const std::string& currentUser() const { return uid_; }

 protected:
  // For DesktopResponder: the data and log folders are fixed to the data folder.
  Responder(std::string appDir, std::string dataDir);

  // The project commands answered at once, and the immediate "getData"/"sendData"
  // aspects (they need a project id). nullopt when the command is not one of them and
  // goes on to "checkTicket" or a ticket. A command carrying `projectid` (and `fid`)
  // has its project opened and its file id resolved here, also when it goes on as a
  // ticket: an id outside its list throws, which fails the command.
  virtual std::optional<std::string> answerProjectCommand(const std::string& command,
                                                          const CommandArgs& args);
  // "checkTicket" in the data folder's _TICKETS (on the hosted server the user's own):
  // "PROCESSING", a tab and the ticket while it is "initiating"; "RESULT " and the result
  // when "Done"; "Error: " and the result when "Error"; any other state as it stands. A
  // ticket that is no number or has no state file makes the command fail. The result file
  // is sent as it stands (mapped, not read into a string), once it is known to be UTF-8.
  virtual std::optional<Reply> checkTicket(const CommandArgs& args);
  // Passes a long command on as a ticket; the reply is "STARTED", a tab and the ticket,
  // or an error text. On the hosted server at most LEMVARA_MAX_TICKETS_PER_USER tickets of
  // one user run at once (TicketSlot); a further one is refused with nothing made.
  virtual std::string initiateRequest(const std::string& user, const std::string& command,
                                      const CommandArgs& args);

  // What the project registry of the current request takes from this handler.
  UserContext userContext() const;

  // The reply for a command whose handling is not part of this build.
  static std::string unavailable(const std::string& command, const CommandArgs& args);

  // Logs " ** RETURNED: " with the reply, or "[long value]" for 20 characters and more.
  void logReturned(const Reply& reply) const;

  std::ostream* out_ = nullptr;

 private:
  std::string fileText(const CommandArgs& args) const;
  std::optional<std::string> answerAccountCommand(const std::string& command,
                                                  const CommandArgs& args);
  // The hosted commands after the user check: accounts, the session check, then as on
  // the desktop.
  Reply handleHosted(const std::string& command, CommandArgs args);
  // The log, project and ticket commands, once the user and the folders are set.
  Reply dispatch(const std::string& command, const CommandArgs& args);
  std::string registerUser(const CommandArgs& args);
  std::string loginUser(const CommandArgs& args);
  // Opens a session of the current user: the reply text with a tab and the token after
  // it, and the cookie for the reply; an error text when no session can be opened.
  std::string openSession(const std::string& reply);
  // The token of a live session of the current user that the request carries (argument
  // `token`, else the session cookie); nullopt when it carries none.
  std::optional<std::string> liveSession(const CommandArgs& args);
  // Appends a line to LogAccess.txt in the storage root, which no user can read or clear.
  void logAccess(const std::string& message) const;
  std::optional<std::string> answerLogCommand(const std::string& command);
  std::string readLog(std::string_view name, bool fromLastLogin, std::string_view missing) const;
  void clearLog(std::string_view name) const;

  bool standalone_;
  std::string appDir_;
  std::string usersDir_;
  std::string dataDir_;
  std::string logDir_;
  std::string uid_;
  std::string cookieHeader_;
  bool secure_ = false;
  std::string remoteAddress_;
  // Header lines the reply carries before its empty line (the session cookie).
  std::string replyHeaders_;
};

}  // namespace lemvara
