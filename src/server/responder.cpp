/*
 * Answers one POST request to the server and writes the reply. handle reads the body within a size
 * limit and makes it valid UTF-8. handlePost parses the arguments and handlePost1 routes them:
 * hosted requests pass account commands and a session check in handleHosted, desktop requests go
 * straight on. dispatch then tries the log commands, the project commands and ticket checks, and
 * starts a ticket process for any other command. The routing leaves uid_, logDir_, dataDir_ and
 * replyHeaders_ set for returnValue and the helpers that run after it. Every reply goes out
 * base64-encoded in an HTML envelope.
 */
#include "server/responder.h"

#include <cxxabi.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <memory>
#include <typeinfo>

#include "core/encoding.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/xml.h"
#include "server/password_hash.h"
#include "server/project_commands.h"
#include "server/sessions.h"
#include "server/tickets.h"
#include "server/user_paths.h"

namespace lemvara {

namespace {

// Gets the dynamic type's name for the traceback log line. The demangled buffer is allocated by
// the runtime and freed through std::free; status 0 means demangling worked, and otherwise the
// mangled name is returned.
std::string typeName(const std::exception& failure) {
  const char* mangled = typeid(failure).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

// A ticket's result file, mapped, after the reply's head; a file that is not valid UTF-8
// fails the command as reading it as text would.
Reply resultReply(std::string head, const std::string& path) {
  // The reply keeps the mapped file as its tail after the text head, so the encoders write "Error:
  // " or "RESULT " followed by the file's bytes.
  MappedFile result(path);
  if (!isValidUtf8(result.bytes())) throw EncodingError(path + ": bytes are not valid utf-8");
  return Reply(std::move(head), std::move(result));
}

}  // namespace

// Hosted mode: dataDir_ and logDir_ stay empty until a request names its user and handleHosted or
// an account command sets them.
Responder::Responder(std::string appDir, std::string usersDir, std::ostream* out)
    : out_(out), standalone_(false), appDir_(std::move(appDir)), usersDir_(std::move(usersDir)) {}

// Desktop mode: the given folder is both the data folder and the log folder until handlePost1
// replaces them.
Responder::Responder(std::string appDir, std::string dataDir)
    : standalone_(true), appDir_(std::move(appDir)), dataDir_(dataDir), logDir_(dataDir) {}

namespace {

// The header lines, the empty line and the opening of the body that every envelope starts with.
constexpr std::string_view kEnvelopeHead =
    "Content-type: text/html\nAccess-Control-Allow-Origin: *\n\n<html><body>b'";
// The same head in two parts, for further header lines between them.
constexpr std::string_view kHeaderLines =
    "Content-type: text/html\nAccess-Control-Allow-Origin: *\n";
// kHeaderLines followed by kBodyHead gives exactly kEnvelopeHead, so returnValue can put
// replyHeaders_ between them.
constexpr std::string_view kBodyHead = "\n<html><body>b'";
constexpr std::string_view kEnvelopeTail = "'</body></html>\n";

}  // namespace

// Builds a whole envelope in memory from a plain text reply.
std::string Responder::envelope(std::string_view reply) {
  std::string out;
  appendEnvelope(out, Reply(std::string(reply)));
  return out;
}

// The exact envelope length for a reply of the given size: both fixed parts plus the base64 length
// of the reply's bytes.
std::size_t Responder::envelopeSize(std::size_t replyBytes) {
  return kEnvelopeHead.size() + base64Length(replyBytes) + kEnvelopeTail.size();
}

// Reserving once with envelopeSize keeps the string from growing step by step while the chunks are
// appended. The head and the tail are encoded together in one call.
void Responder::appendEnvelope(std::string& out, const Reply& reply) {
  out.reserve(out.size() + envelopeSize(reply.size()));
  out += kEnvelopeHead;
  base64EncodeChunks({reply.head(), reply.tail()}, [&](std::string_view chunk) { out += chunk; });
  out += kEnvelopeTail;
}

// Streams the envelope without building it in memory.
void Responder::writeEnvelope(std::ostream& out, const Reply& reply) {
  out << kEnvelopeHead;
  base64EncodeChunks({reply.head(), reply.tail()}, [&](std::string_view chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  });
  out << kEnvelopeTail;
}

namespace {

// Unwinds the encoding of an envelope whose reader is gone.
struct WriterStopped {};

}  // namespace

// True only when every piece is accepted. The first refused piece stops the output, and nothing
// more is written after it.
bool Responder::writeEnvelope(const Reply& reply,
                              const std::function<bool(std::string_view)>& write) {
  if (!write(kEnvelopeHead)) return false;
  try {
    // The chunk callback cannot return a value, so a refused write throws WriterStopped to leave
    // base64EncodeChunks early.
    base64EncodeChunks({reply.head(), reply.tail()}, [&](std::string_view chunk) {
      if (!write(chunk)) throw WriterStopped();
    });
  } catch (const WriterStopped&) {
    return false;
  }
  return write(kEnvelopeTail);
}

// Every outcome here ends in exactly one returnValue, either an error reply or the one written by
// handlePost.
void Responder::handle(std::string_view method, std::string_view query,
                       std::string_view contentLength, std::istream& in) {
  if (method != "POST") return returnValue(std::string("Error: server called with GET"));
  if (query.empty()) return returnValue(std::string("Error: server called with no query"));
  std::string body;
  if (!contentLength.empty()) {
    // Only digits, at most 12 of them, so stoull can neither throw nor overflow. The largest
    // accepted value is 999,999,999,999.
    if (contentLength.size() > 12 ||
        contentLength.find_first_not_of("0123456789") != std::string_view::npos) {
      return returnValue("Error: malformed Content-Length: " + std::string(contentLength));
    }
    std::size_t wanted = std::stoull(std::string(contentLength));
    // A body over the limit is refused from its length alone, before a byte of it is read.
    const std::size_t limit = settings::maxRequestBytes();
    if (wanted > limit) {
      return returnValue("Error: the request body of " + std::to_string(wanted) +
                         " bytes is larger than the limit of " + std::to_string(limit) +
                         " bytes (LEMVARA_MAX_REQUEST_BYTES)");
    }
    // The reserve is safe because wanted has already passed the limit check.
    body.reserve(wanted);
    char chunk[65536];
    while (body.size() < wanted && in) {
      // Reads at most the bytes still missing. For a length of 100000 it reads 65536 bytes, then
      // 34464.
      in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, wanted - body.size())));
      body.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // The stream failed or ended before the announced length.
    if (body.size() < wanted) {
      return returnValue(std::string("Error: the request ended before its Content-Length"));
    }
  }
  // Valid UTF-8 is used as it stands, without a copy of the body.
  if (isValidUtf8(body)) return handlePost(std::string(query), body);
  // A body that is not valid UTF-8 is decoded leniently into a new string.
  handlePost(std::string(query), decodeLenient(body, "utf-8"));
}

// Any exception from parsing or handling becomes an "Error in executing task: <command>:
// <message>" reply. It is also logged with the exception's type name.
void Responder::handlePost(const std::string& command, std::string_view body) {
  log1("\n******NEW POST: " + command);
  std::string failure;
  try {
    returnValue(handlePost1(command, processPostArgs(body)));
    return;
  } catch (const std::exception& e) {
    reportError("Some problem in handlePost for cmd: " + command, e);
    failure = e.what();
    // A hosted reply names a file by its path inside the user's own folder (a missing
    // ticket file is "_TICKETS/<n>.state"), never by where that folder lies on the server.
    if (!standalone_ && !dataDir_.empty()) failure = replaceAll(failure, dataDir_ + "/", "");
  } catch (...) {
    log("ERROR:", "Some problem in handlePost for cmd: " + command + ":", "unknown failure");
    failure = "unknown failure";
  }
  returnValue("Error in executing task: " + command + ": " + failure);
}

Reply Responder::handlePost1(const std::string& command, CommandArgs args) {
  // fileText is answered before any user check only on the desktop. Hosted, it waits for
  // handleHosted, where reads are confined to the user's folder.
  if (command == "fileText" && standalone_) return fileText(args);
  if (command == "echoPage") return args.require("html");

  const std::string* user = args.find("user");
  if (!user) return "Error: no user specified for request: " + command;
  // The name, with "@" made "_", becomes a folder name under the users folder, so it must pass
  // isSafeName first.
  if (!standalone_ && !isSafeName(replaceAll(*user, "@", "_"))) {
    return "Error: invalid user name: " + *user;
  }
  uid_ = *user;
  if (!standalone_) return handleHosted(command, std::move(args));

  // These commands start a new "NEW LOGIN" section in the log, which readLog with fromLastLogin
  // cuts at.
  if (command == "login" || (command == "getprojectlist" && uid_ == "Standalone")) {
    log("\n\n===========================================\nNEW LOGIN for User: " + uid_ + " at " +
        now());
  } else {
    log("\n ** " + now() + ": Cmd: " + command);
  }
  // On the desktop answerAccountCommand only refuses these commands. The data and log folders are
  // set only after that check.
  if (auto reply = answerAccountCommand(command, args)) return *reply;
  logDir_ = getLogDir();
  dataDir_ = logDir_;
  return dispatch(command, args);
}

Reply Responder::handleHosted(const std::string& command, CommandArgs args) {
  // The account commands need no session; they write into the user's folder only once
  // the account is known (a failed login leaves its trace in the access log instead).
  if (auto reply = answerAccountCommand(command, args)) return *reply;

  const std::optional<std::string> token = liveSession(args);
  if (!token) {
    return "Error: not logged in as " + uid_ +
           ": please log in (a session ends after " +
           std::to_string(settings::sessionIdleMinutes()) + " minutes without a request)";
  }
  // From here on, logs and ticket files go to the user's own folder.
  logDir_ = getLogDir();
  dataDir_ = logDir_;
  log("\n ** " + now() + ": Cmd: " + command);
  if (command == "logout") {
    // Closes only the session that passed the check, then clears the cookie by sending it with an
    // empty value.
    SessionStore(getUserDir(uid_), std::chrono::minutes(settings::sessionIdleMinutes()))
        .close(*token);
    // returnValue puts this header line before the body.
    replyHeaders_ = sessionCookieHeader("", secure_) + "\n";
    return std::string("Success");
  }
  if (command == "defaultFolder") {
    return "Error: the command defaultFolder is only available in the desktop version of "
           "Lemvara";
  }
  // The session token is never written anywhere (ticket requests, project files) in the
  // clear; it is removed in place, without copying the other arguments.
  args.erase("token");
  if (command == "fileText") return fileText(args);
  return dispatch(command, args);
}

// The order decides which handler answers a command name. Any command that no handler claims
// becomes a ticket. This includes a checkTicket whose answer is empty.
Reply Responder::dispatch(const std::string& command, const CommandArgs& args) {
  if (auto reply = answerLogCommand(command)) return *reply;
  if (auto reply = answerProjectCommand(command, args)) return *reply;
  if (command == "checkTicket") {
    if (auto reply = checkTicket(args)) return std::move(*reply);
  }
  return initiateRequest(uid_, command, args);
}

// Must be called before handle, because liveSession reads the cookies, the cookie headers use the
// secure flag and logAccess adds the address.
void Responder::setRequestEnvironment(std::string cookieHeader, bool secure,
                                      std::string remoteAddress) {
  cookieHeader_ = std::move(cookieHeader);
  secure_ = secure;
  remoteAddress_ = std::move(remoteAddress);
}

// The token argument is tried first, then each session cookie. The first token the store accepts
// is returned so that logout can close that same session.
std::optional<std::string> Responder::liveSession(const CommandArgs& args) {
  std::vector<std::string> candidates;
  if (const std::string* token = args.find("token")) candidates.push_back(*token);
  for (std::string& value : cookieValues(cookieHeader_, kSessionCookie)) {
    candidates.push_back(std::move(value));
  }
  const std::string folder = getUserDir(uid_);
  // No account, no session: and nothing below may make the folder.
  if (candidates.empty() || !isFolder(folder)) return std::nullopt;
  SessionStore sessions(folder, std::chrono::minutes(settings::sessionIdleMinutes()));
  for (const std::string& token : candidates) {
    if (sessions.check(token)) return token;
  }
  return std::nullopt;
}

// On success the reply text gets a tab and the new token appended, and the token is also sent as a
// cookie. For example "Success" becomes "Success\t<token>".
std::string Responder::openSession(const std::string& reply) {
  SessionStore sessions(getUserDir(uid_), std::chrono::minutes(settings::sessionIdleMinutes()));
  std::optional<std::string> token = sessions.open();
  if (!token) return "Error: could not start a session for " + uid_ + ": " + sessions.lastError();
  replyHeaders_ = sessionCookieHeader(*token, secure_) + "\n";
  return reply + "\t" + *token;
}

void Responder::logAccess(const std::string& message) const {
  // The access log lies in the parent of the users folder, not in any user's folder.
  const std::string root = pathText(toPath(usersDir_).parent_path());
  std::string line = now() + " " + message;
  if (!remoteAddress_.empty()) line += " from " + remoteAddress_;
  appendToFile(root + "/LogAccess.txt", line + "\n");
}

void Responder::returnValue(const std::optional<Reply>& reply) {
  if (!reply) {
    *out_ << "Content-type: text/html\nAccess-Control-Allow-Origin: *\n\n"
             "<html><body>Error: returnValue given null argument</body></html>\n";
    out_->flush();
    return;
  }
  logReturned(*reply);
  // With header lines waiting, the envelope is written piece by piece so they come before the
  // empty line. replyHeaders_ ends in a newline for this.
  if (replyHeaders_.empty()) {
    writeEnvelope(*out_, *reply);
  } else {
    // The envelope with further header lines before its empty line.
    *out_ << kHeaderLines << replyHeaders_ << kBodyHead;
    base64EncodeChunks({reply->head(), reply->tail()}, [&](std::string_view chunk) {
      out_->write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    });
    *out_ << kEnvelopeTail;
  }
  out_->flush();
}

void Responder::logReturned(const Reply& reply) const {
  // A character takes at most four bytes: only a reply shorter than 80 bytes can be
  // shorter than 20 characters, and only such a one is counted.
  if (reply.size() < 80 && toU32(reply.text()).size() < 20) {
    log(" ** RETURNED: " + reply.text());
  } else {
    log(" ** RETURNED: [long value]");
  }
}

std::string Responder::getUserDir(std::string_view user) const {
  return usersDir_ + "/" + replaceAll(user, "@", "_");
}

std::string Responder::getLogDir() const {
  return getUserDir(uid_);
}

void Responder::reportError(std::string_view text, const std::exception& failure) const {
  // Writes two log lines: the message with the exception's text, then its dynamic type.
  log("ERROR:", std::string(text) + ":", failure.what());
  log("TRACEBACK: " + typeName(failure));
}

std::string Responder::fileText(const CommandArgs& args) const {
  const std::string& path = args.require("fpath");
  const std::string& encoding = args.require("encoding");
  std::string readable = path;
  if (!standalone_) {
    // On a shared server a request may read only files in its own user's folder.
    std::optional<std::string> inside = resolveInside(path, getUserDir(uid_));
    if (!inside || isAccountFile(*inside, getUserDir(uid_))) {
      // txt2xml escapes the path before it is echoed in the reply.
      return "Error: access denied to file: " + txt2xml(path) + " ---";
    }
    readable = *inside;
  }
  if (!exists(readable)) return "Error: File not found: " + txt2xml(path) + " ---";
  try {
    // Any read or decoding failure becomes the encoding error reply.
    return read(readable, encoding);
  } catch (const std::exception&) {
    return "Error: Could not read file in encoding: " + encoding + " ---";
  }
}

std::optional<std::string> Responder::answerAccountCommand(const std::string& command,
                                                           const CommandArgs& args) {
  // For any other command this returns nothing, and the caller goes on routing.
  if (command != "register" && command != "recoverpass" && command != "login") {
    return std::nullopt;
  }
  if (standalone_)
    return "Error: the command " + command + " is only available on the hosted server";
  if (command == "register") return registerUser(args);
  if (command == "login") return loginUser(args);
  // recoverpass never returns a password. It answers with an error that names the cause.
  const std::string folder = getUserDir(uid_);
  if (!isFolder(folder)) return "Error: no account for user: " + uid_;
  // Only a hash of the password is kept: it cannot be sent back.
  if (!exists(folder + "/pass.txt")) return "Error: no password file for user: " + uid_;
  return "Error: passwords are stored encrypted and cannot be shown; only the administrator "
         "can reset the password for: " +
         uid_;
}

std::string Responder::registerUser(const CommandArgs& args) {
  const std::string& password = args.require("passw");
  const std::string folder = getUserDir(uid_);
  const std::string passFile = folder + "/pass.txt";
  std::error_code ec;
  // create_directory returns false without an error code when the folder already exists. An
  // existing folder is taken only while it has no pass.txt.
  if (!fs::create_directory(toPath(folder), ec)) {
    if (!ec) {
      // A folder without a password file (left by an older version, or made by the
      // administrator) is an account nobody holds yet: registering takes it.
      if (exists(passFile)) return "Error:  account already exists for user: " + uid_;
    } else {
      std::system_error failure(ec);
      reportError("Failed creating user folder", failure);
      return "Error:  Problem creating user folder: " + folder + " : " + failure.what();
    }
  }
  // The folder holds the user's projects, sessions and password hash: its owner only.
  fs::permissions(toPath(folder), fs::perms::owner_all, fs::perm_options::replace, ec);
  std::optional<std::string> hash = hashPassword(trim(password));
  if (!hash) throw std::runtime_error("the password could not be hashed");
  // The password file is put in place by a link, which never replaces one that a
  // register of the same name made meanwhile.
  const std::string fresh = uniqueTemporaryPath(passFile + ".tmp");
  writeBytes(fresh, *hash);
  const int linked = ::link(fresh.c_str(), passFile.c_str());
  ::unlink(fresh.c_str());
  if (linked != 0) {
    if (errno == EEXIST) return "Error:  account already exists for user: " + uid_;
    throw std::runtime_error("cannot write the password file: " + passFile);
  }
  logDir_ = folder;
  log("\n ** " + now() + ": Cmd: register");
  // A successful register logs into the new folder and opens a session, so the reply is
  // "success\t<token>".
  return openSession("success");
}

std::string Responder::loginUser(const CommandArgs& args) {
  const std::string folder = getUserDir(uid_);
  const std::string passFile = folder + "/pass.txt";
  if (!isFolder(folder)) return "Error: no account for user: " + uid_;
  const std::string given = trim(args.require("passw"));
  const std::string masterHash = settings::masterPasswordHash();
  // With no master hash configured, the settings check decides. Otherwise the given password is
  // verified against the trimmed hash.
  const bool master = masterHash.empty() ? settings::isMasterPassword(given)
                                         : verifyPassword(given, trim(masterHash));
  // A master password login needs no pass.txt and skips the user's own hash.
  if (!master) {
    if (!exists(passFile)) return "Error: no password file for user: " + uid_;
    if (!verifyPassword(given, trim(read(passFile)))) {
      // A failed password goes to the access log, because the user's own log is not selected yet.
      logAccess("failed login for user " + uid_);
      return "Error: password does not match for: " + uid_;
    }
  }
  logDir_ = folder;
  log("\n\n===========================================\nNEW LOGIN for User: " + uid_ + " at " +
      now());
  if (master) {
    logAccess("master password login for user " + uid_);
    log("(logged in with the master password)");
  }
  return openSession("Success");
}

std::optional<std::string> Responder::answerLogCommand(const std::string& command) {
  // getlog shows LOG.txt from its last login on, while getlog2 shows the whole LogStdOut.txt.
  if (command == "getlog") return readLog("LOG.txt", true, "Error: no log file");
  if (command == "getlog2") return readLog("LogStdOut.txt", false, "Error: no Stdout log file");
  if (command == "clearlog") {
    // Clearing leaves a file holding one newline.
    clearLog("LOG.txt");
    return "Success";
  }
  if (command == "clearlog2") {
    clearLog("LogStdOut.txt");
    return "Success";
  }
  return std::nullopt;
}

std::string Responder::readLog(std::string_view name, bool fromLastLogin,
                               std::string_view missing) const {
  std::string text;
  try {
    // An unreadable or missing file gives the `missing` text.
    text = decodeLenient(readBytes(logDir_ + "/" + std::string(name)), "utf-8");
  } catch (const std::exception&) {
    return std::string(missing);
  }
  if (fromLastLogin) {
    std::size_t last = text.rfind("NEW LOGIN");
    // Keeps the text from the last "NEW LOGIN" on. With two logins, only the second section is
    // returned. When the last one is already at the start, nothing is cut.
    if (last != std::string::npos && last != 0) text.erase(0, last);
  }
  // Turns angle brackets into entities.
  return replaceAll(replaceAll(text, "<", "&lt;"), ">", "&gt;");
}

void Responder::clearLog(std::string_view name) const {
  const std::string path = logDir_ + "/" + std::string(name);
  // The new content is written through the ".tmp" path beside the log.
  replaceFile(path, "\n", path + ".tmp");
}

std::optional<std::string> Responder::answerProjectCommand(const std::string& command,
                                                           const CommandArgs& args) {
  // A fresh registry and command set are built for each request from the folders set so far. The
  // reply is empty when the command is not a project command.
  UserManager users(userContext());
  ProjectCommands commands(users, logDir_);
  return commands.answer(command, args);
}

UserContext Responder::userContext() const {
  UserContext context;
  context.standalone = standalone_;
  context.dataDir = dataDir_;
  // The desktop has no user folder, so it gets an empty string.
  context.userDir = standalone_ ? std::string() : getUserDir(uid_);
  context.appDir = appDir_;
  context.logDir = logDir_;
  context.user = uid_;
  return context;
}

std::optional<Reply> Responder::checkTicket(const CommandArgs& args) {
  const std::string& ticket = args.require("ticket");
  // The ticket names files in the ticket folder: a number and nothing else.
  if (!isTicket(ticket)) throw std::invalid_argument("no such ticket: " + ticket);
  // A missing state file throws, and handlePost turns that into the error reply.
  const std::string state = read(ticketFile(dataDir_, ticket, ".state"));
  logTicket(ticket, logDir_, {"Ticket Check result: " + state});
  if (state == "initiating") return "PROCESSING\t" + ticket;
  // The ticket's result is written before its final state, so "Error" or "Done" means the result
  // file is complete.
  if (state == "Error") return resultReply("Error: ", ticketFile(dataDir_, ticket, ".result"));
  if (state == "Done") return resultReply("RESULT ", ticketFile(dataDir_, ticket, ".result"));
  // Any other state text is returned as it stands.
  return state;
}

std::string Responder::initiateRequest(const std::string& user, const std::string& command,
                                       const CommandArgs& args) {
  // On the hosted server each ticket runs as a process of its own: lemvara-ticket beside
  // this program, given the ticket and the user; its output goes to the user's
  // LogStdOut.txt, which "getlog2" shows.
  std::string failure;
  const std::size_t most = settings::maxTicketsPerUser();
  // With no slot, a non-empty failure text means an error happened. An empty one means the user
  // already has `most` tickets running.
  std::optional<TicketSlot> slot = TicketSlot::take(dataDir_, most, &failure);
  if (!slot) {
    if (!failure.empty()) return "Error: problem in initiateRequest: " + failure;
    return "Error: too many tickets running: at most " + std::to_string(most) +
           " of one user run at once; please wait until one has finished and try again";
  }
  TicketFolder tickets(dataDir_);
  std::optional<std::string> ticket = tickets.createTicket(command, args);
  if (!ticket) return "Error: problem in initiateRequest: " + tickets.lastError();
  // The ticket process gets the ticket, the user, the stdout log path and the slot's descriptor.
  if (!startTicketProcess(appDir_ + "/lemvara-ticket", *ticket, user, logDir_ + "/LogStdOut.txt",
                          &failure, slot->fd())) {
    return "Error: problem in initiateRequest: " + failure;
  }
  logTicket(*ticket, logDir_, {"Ticket processor started"});
  // The reply names the ticket that checkTicket is later polled with.
  return "STARTED\t" + *ticket;
}

std::string Responder::unavailable(const std::string& command, const CommandArgs& args) {
  std::string what = "the command " + command;
  // For example, getData with aspect "x" gives "Error: the command getData with aspect x is not
  // available in this version of Lemvara".
  if ((command == "getData" || command == "sendData") && args.has("aspect")) {
    what += " with aspect " + args.get("aspect");
  }
  return "Error: " + what + " is not available in this version of Lemvara";
}

}  // namespace lemvara
