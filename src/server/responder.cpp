#include "server/responder.h"

#include <cxxabi.h>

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
#include "server/tickets.h"
#include "server/project_commands.h"

namespace lemvara {

namespace {

std::string typeName(const std::exception& failure) {
  const char* mangled = typeid(failure).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

// Whether the path, with links and ".." resolved, lies inside the folder.
bool isInside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(toPath(path), ec);
  if (ec) return false;
  fs::path root = fs::weakly_canonical(toPath(folder), ec);
  if (ec) return false;
  std::string r = pathText(resolved), f = pathText(root);
  return r.size() > f.size() && startsWith(r, f) && r[f.size()] == '/';
}

}  // namespace

Responder::Responder(std::string appDir, std::string usersDir, std::ostream* out)
    : out_(out), standalone_(false), appDir_(std::move(appDir)), usersDir_(std::move(usersDir)) {}

Responder::Responder(std::string appDir, std::string dataDir)
    : standalone_(true), appDir_(std::move(appDir)), dataDir_(dataDir), logDir_(dataDir) {}

namespace {

constexpr std::string_view kEnvelopeHead =
    "Content-type: text/html\nAccess-Control-Allow-Origin: *\n\n<html><body>b'";
constexpr std::string_view kEnvelopeTail = "'</body></html>\n";

}  // namespace

std::string Responder::envelope(std::string_view reply) {
  std::string out;
  appendEnvelope(out, Reply(std::string(reply)));
  return out;
}

std::size_t Responder::envelopeSize(std::size_t replyBytes) {
  return kEnvelopeHead.size() + base64Length(replyBytes) + kEnvelopeTail.size();
}

void Responder::appendEnvelope(std::string& out, const Reply& reply) {
  out.reserve(out.size() + envelopeSize(reply.size()));
  out += kEnvelopeHead;
  base64EncodeChunks({reply.head(), reply.tail()}, [&](std::string_view chunk) { out += chunk; });
  out += kEnvelopeTail;
}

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

bool Responder::writeEnvelope(const Reply& reply,
                              const std::function<bool(std::string_view)>& write) {
  if (!write(kEnvelopeHead)) return false;
  try {
    base64EncodeChunks({reply.head(), reply.tail()}, [&](std::string_view chunk) {
      if (!write(chunk)) throw WriterStopped();
    });
  } catch (const WriterStopped&) {
    return false;
  }
  return write(kEnvelopeTail);
}

void Responder::handle(std::string_view method, std::string_view query,
                       std::string_view contentLength, std::istream& in) {
  if (method != "POST") return returnValue(std::string("Error: server called with GET"));
  if (query.empty()) return returnValue(std::string("Error: server called with no query"));
  std::string body;
  if (!contentLength.empty()) {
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
    body.reserve(wanted);
    char chunk[65536];

    while (body.size() < wanted && in) {
      in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, wanted - body.size())));
      body.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (body.size() < wanted) {
      return returnValue(std::string("Error: the request ended before its Content-Length"));
    }
  }
  // Valid UTF-8 is used as it stands, without a copy of the body.
  if (isValidUtf8(body)) return handlePost(std::string(query), body);
  handlePost(std::string(query), decodeLenient(body, "utf-8"));
}

void Responder::handlePost(const std::string& command, std::string_view body) {
  log1("\n******NEW POST: " + command);
  std::string failure;
  try {
    returnValue(handlePost1(command, processPostArgs(body)));
    return;
  } catch (const std::exception& e) {
    reportError("Some problem in handlePost for cmd: " + command, e);
    failure = e.what();
  } catch (...) {
    log("ERROR:", "Some problem in handlePost for cmd: " + command + ":", "unknown failure");
    failure = "unknown failure";
  }
  returnValue("Error in executing task: " + command + ": " + failure);
}

Reply Responder::handlePost1(const std::string& command, const CommandArgs& args) {
  if (command == "fileText") return fileText(args);
  if (command == "echoPage") return args.require("html");

  const std::string* user = args.find("user");
  if (!user) return "Error: no user specified for request: " + command;
  if (!standalone_ && !isSafeName(replaceAll(*user, "@", "_"))) {
    return "Error: invalid user name: " + *user;
  }
  uid_ = *user;
  // A hosted request logs to its user's folder from here on (nothing is written while that
  // folder does not exist), so that a login starts the log that "getlog" shows.
  if (!standalone_) logDir_ = getUserDir(uid_);
  if (command == "login" || (command == "getprojectlist" && uid_ == "Standalone")) {
    log("\n\n===========================================\nNEW LOGIN for User: " + uid_ + " at " +
        now());
  } else {
    log("\n ** " + now() + ": Cmd: " + command);
  }

  if (auto reply = answerAccountCommand(command, args)) return *reply;

  logDir_ = getLogDir();
  dataDir_ = logDir_;

  if (auto reply = answerLogCommand(command)) return *reply;
  if (auto reply = answerProjectCommand(command, args)) return *reply;
  if (command == "checkTicket") {
    if (auto reply = checkTicket(args)) return std::move(*reply);
  }
  return initiateRequest(uid_, command, args);
}

void Responder::returnValue(const std::optional<Reply>& reply) {
  if (!reply) {
    *out_ << "Content-type: text/html\nAccess-Control-Allow-Origin: *\n\n"
             "<html><body>Error: returnValue given null argument</body></html>\n";
    out_->flush();
    return;
  }
  logReturned(*reply);
  writeEnvelope(*out_, *reply);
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
  log("ERROR:", std::string(text) + ":", failure.what());
  log("TRACEBACK: " + typeName(failure));
}

std::string Responder::fileText(const CommandArgs& args) const {
  const std::string& path = args.require("fpath");
  const std::string& encoding = args.require("encoding");
  if (!standalone_) {
    // On a shared server a request may read only files in its own user's folder.
    const std::string& user = args.require("user");
    if (!isSafeName(replaceAll(user, "@", "_")) || !isInside(path, getUserDir(user))) {
      return "Error: access denied to file: " + txt2xml(path) + " ---";
    }
  }
  if (!exists(path)) return "Error: File not found: " + txt2xml(path) + " ---";
  try {
    return read(path, encoding);
  } catch (const std::exception&) {
    return "Error: Could not read file in encoding: " + encoding + " ---";
  }
}

std::optional<std::string> Responder::answerAccountCommand(const std::string& command,
                                                           const CommandArgs& args) {
  if (command != "register" && command != "recoverpass" && command != "login") {
    return std::nullopt;
  }
  if (standalone_)
    return "Error: the command " + command + " is only available on the hosted server";
  const std::string folder = getUserDir(uid_);
  const std::string passFile = folder + "/pass.txt";

  if (command == "register") {
    const std::string& password = args.require("passw");
    if (exists(folder)) return "Error:  account already exists for user: " + uid_;
    std::error_code ec;
    if (!fs::create_directory(toPath(folder), ec)) {
      std::system_error failure(ec ? ec : std::make_error_code(std::errc::io_error));
      reportError("Failed creating user folder", failure);
      return "Error:  Problem creating user folder: " + folder + " : " + failure.what();
    }
    // The folder holds the user's projects and password hash: its owner only.
    fs::permissions(toPath(folder), fs::perms::owner_all, fs::perm_options::replace, ec);
    std::optional<std::string> hash = hashPassword(trim(password));
    if (!hash) throw std::runtime_error("the password could not be hashed");
    replaceFile(passFile, *hash, passFile + ".tmp");
    return "success";
  }
  if (!isFolder(folder)) return "Error: no account for user: " + uid_;
  if (command == "recoverpass") {
    if (!exists(passFile)) return "Error: no password file for user: " + uid_;
    return "Error: passwords are stored encrypted and cannot be shown; only the administrator "
           "can reset the password for: " +
           uid_;
  }
  const std::string given = trim(args.require("passw"));
  if (sameSecret(given, settings::masterPassword())) return "Success";
  if (!exists(passFile)) return "Error: no password file for user: " + uid_;
  if (!verifyPassword(given, trim(read(passFile)))) {
    return "Error: password does not match for: " + uid_;
  }
  return "Success";
}

std::optional<std::string> Responder::answerLogCommand(const std::string& command) {
  if (command == "getlog") return readLog("LOG.txt", true, "Error: no log file");
  if (command == "getlog2") return readLog("LogStdOut.txt", false, "Error: no Stdout log file");
  if (command == "clearlog") {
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
    text = decodeLenient(readBytes(logDir_ + "/" + std::string(name)), "utf-8");
  } catch (const std::exception&) {
    return std::string(missing);
  }
  if (fromLastLogin) {
    std::size_t last = text.rfind("NEW LOGIN");
    if (last != std::string::npos && last != 0) text.erase(0, last);
  }
  return replaceAll(replaceAll(text, "<", "&lt;"), ">", "&gt;");
}

void Responder::clearLog(std::string_view name) const {
  const std::string path = logDir_ + "/" + std::string(name);
  replaceFile(path, "\n", path + ".tmp");
}

std::optional<std::string> Responder::answerProjectCommand(const std::string& command,
                                                           const CommandArgs& args) {
  UserManager users(userContext());
  ProjectCommands commands(users, logDir_);
  return commands.answer(command, args);
}

UserContext Responder::userContext() const {
  UserContext context;
  context.standalone = standalone_;
  context.dataDir = dataDir_;
  context.userDir = standalone_ ? std::string() : getUserDir(uid_);
  context.appDir = appDir_;
  context.logDir = logDir_;
  context.user = uid_;
  return context;
}

std::optional<Reply> Responder::checkTicket(const CommandArgs&) {
  return std::nullopt;
}

std::string Responder::initiateRequest(const std::string& user, const std::string& command,
                                       const CommandArgs& args) {
  // On the hosted server each ticket runs as a process of its own: lemvara-ticket beside
  // this program, given the ticket and the user; its output goes to the user's
  // LogStdOut.txt, which "getlog2" shows.
  TicketFolder tickets(dataDir_);
  std::optional<std::string> ticket = tickets.createTicket(command, args);
  if (!ticket) return "Error: problem in initiateRequest: " + tickets.lastError();
  std::string failure;
  if (!startTicketProcess(appDir_ + "/lemvara-ticket", *ticket, user, logDir_ + "/LogStdOut.txt",
                          &failure)) {
    return "Error: problem in initiateRequest: " + failure;
  }
  logTicket(*ticket, logDir_, {"Ticket processor started"});
  return "STARTED\t" + *ticket;
}

std::string Responder::unavailable(const std::string& command, const CommandArgs& args) {
  std::string what = "the command " + command;
  if ((command == "getData" || command == "sendData") && args.has("aspect")) {
    what += " with aspect " + args.get("aspect");
  }
  return "Error: " + what + " is not available in this version of Lemvara";
}

}  // namespace lemvara
