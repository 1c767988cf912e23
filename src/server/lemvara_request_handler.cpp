/*
 * Routes each request by method and path, for all requests: own-host check first, then GET of a
 * cgi-bin path or a static file, then POST commands after an origin check. Shared-responder
 * commands run through withResponder under commandMutex_, which points the responder's output at a
 * fresh reply, runs the command and detaches it again. "checkTicket" runs on a DesktopResponder of
 * its own without the lock, and static files take the lock only to log a read failure. handle and
 * respond share answer and differ only in whether the reply is built whole or left with a
 * streaming body.
 */
#include "server/lemvara_request_handler.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"

namespace lemvara {

namespace {

std::string forbidden(std::string_view why) {
  return plainReply(403, "Forbidden", std::string(why) + "\n");
}

std::string notFound() {
  return plainReply(404, "Not Found", "not found\n");
}

}  // namespace

LemvaraRequestHandler::LemvaraRequestHandler(DesktopResponder& responder, std::string appDir,
                                             int port)
    : responder_(responder), appDir_(std::move(appDir)), dataDir_(responder.dataDir()),
      port_(port) {}

bool LemvaraRequestHandler::isOwnHost(const HttpRequest& request) const {
  const std::string* host = request.header("host");
  if (!host) return false;
  const std::string port = ":" + std::to_string(port_);
  return *host == "127.0.0.1" + port || toLower(*host) == "localhost" + port;
}

bool LemvaraRequestHandler::isOwnOrigin(const HttpRequest& request) const {
  const std::string* origin = request.header("origin");
  if (!origin) return true;
  const std::string port = ":" + std::to_string(port_);
  return *origin == "http://127.0.0.1" + port || *origin == "http://localhost" + port;
}

template <typename Run>
StreamedReply LemvaraRequestHandler::withResponder(bool stream, const Run& run) {
  // The lock covers only setting the output, running the command and detaching it; a streamed body
  // is written later by the server, after this returns.
  std::lock_guard lock(commandMutex_);
  StreamedReply reply;
  if (stream) {
    responder_.setStreamedOutput(&reply);
  } else {
    responder_.setOutput(&reply.head);
  }
  try {
    run();
  } catch (...) {
    // The output is detached on both paths so the responder holds no pointer to this local reply
    // once it has been returned or the exception has left.
    responder_.setOutput(nullptr);
    throw;
  }
  responder_.setOutput(nullptr);
  return reply;
}

StreamedReply LemvaraRequestHandler::respond(const HttpRequest& request) {
  return answer(request, true);
}

StreamedReply LemvaraRequestHandler::answer(const HttpRequest& request, bool stream) {
  if (!isOwnHost(request)) return forbidden("this server answers only its own pages");
  const std::string& target = request.target;
  std::size_t mark = target.find('?');

  if (request.method == "GET") {
    // "cgi-bin" anywhere in the target sends it to the responder, with the text after the first
    // "?" as its query ("" when there is none).
    if (target.find("cgi-bin") != std::string::npos) {
      std::string query = mark == std::string::npos ? "" : target.substr(mark + 1);
      return withResponder(stream, [&] {
        std::istringstream noBody;
        responder_.handle("GET", query, "", noBody);
      });
    }
    return staticFile(target);
  }
  if (request.method != "POST") {
    return plainReply(405, "Method Not Allowed", "only GET and POST are answered\n");
  }
  if (!isOwnOrigin(request)) return forbidden("this server answers only its own pages");
  // An empty reply makes the server close the connection without an answer.
  if (mark == std::string::npos) return "";
  const std::string command = target.substr(mark + 1);
  // The folder text goes through the shared responder's returnValue, so it is wrapped the same way
  // as any other command reply.
  if (command == "defaultFolder") return envelopeReply(defaultFolder());
  if (command == "checkTicket") return checkTicket(request, stream);

  // Valid UTF-8 is used as it stands, without a copy of the body.
  return withResponder(stream, [&] {
    if (isValidUtf8(request.body)) {
      responder_.handlePost(command, request.body);
    } else {
      responder_.handlePost(command, decodeLenient(request.body, "utf-8"));
    }
  });
}

StreamedReply LemvaraRequestHandler::checkTicket(const HttpRequest& request, bool stream) {
  DesktopResponder own(appDir_, dataDir_);
  StreamedReply reply;
  if (stream) {
    // The same setup as withResponder, but on the local responder and without commandMutex_.
    own.setStreamedOutput(&reply);
  } else {
    own.setOutput(&reply.head);
  }
  own.handlePost("checkTicket", decodeLenient(request.body, "utf-8"));
  return reply;
}

std::string LemvaraRequestHandler::envelopeReply(const std::string& reply) {
  std::lock_guard lock(commandMutex_);
  std::string out;
  responder_.setOutput(&out);
  responder_.returnValue(reply);
  responder_.setOutput(nullptr);
  return out;
}

std::string LemvaraRequestHandler::defaultFolder() {
  std::string home;
  // An empty HOME counts as unset, so the password entry of the current user is tried next.
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
    home = entry->pw_dir;
  }
  if (home.empty()) return "Error: problem getting desktop folder: the home folder is unknown";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  const std::string desktop = home + "/Desktop/";
  if (!isFolder(desktop)) {
    return "Error: problem getting desktop folder: there is no folder " + desktop;
  }
  return desktop;
}

std::string LemvaraRequestHandler::staticFile(const std::string& target) {
  // The query or fragment is cut before decoding, so "/a.html?x#y" gives "/a.html" and an encoded
  // "%3F" stays in the path.
  std::string path = target.substr(0, target.find_first_of("?#"));
  if (path.empty() || path[0] != '/') return forbidden("bad path");
  path = percentDecode(path);
  // The decoded path must name a file below the application folder: no "..", no
  // backslashes or NULs, and (checked again after resolving links) nothing outside it.
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) {
    return forbidden("bad path");
  }
  for (const std::string& part : split(path.substr(1), "/")) {
    if (part == "..") return forbidden("bad path");
  }
  std::error_code ec;
  fs::path root = fs::canonical(toPath(appDir_), ec);
  if (ec) return notFound();
  // weakly_canonical resolves links in the part that exists, so a link inside the folder that
  // points outside it fails the prefix check below.
  fs::path file = fs::weakly_canonical(toPath(appDir_ + path), ec);
  if (ec) return notFound();
  std::string rootText = pathText(root), fileText = pathText(file);
  // A path that resolves to the application folder itself, such as "/", is not a file and answers
  // 404.
  if (fileText == rootText) return notFound();
  if (!startsWith(fileText, rootText + "/")) return forbidden("bad path");
  if (!fs::is_regular_file(file, ec)) return notFound();
  try {
    return plainReply(200, "OK", readBytes(fileText), contentTypeFor(fileText));
  } catch (const std::exception& e) {
    std::lock_guard lock(commandMutex_);
    responder_.log("Error in getting file: " + std::string(e.what()));
    return notFound();
  }
}

std::string contentTypeFor(const std::string& path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".pdf", "application/pdf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
  };
  // The extension is compared in lower case, so "logo.PNG" gets "image/png"; only the last
  // extension counts, so "a.tar.gz" and a name without one get "application/octet-stream".
  std::string ext = toLower(pathText(toPath(path).extension()));
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace lemvara
