// The desktop server's request handler. It refuses requests meant for other web sites,
// serves the front-end pages as static files from the application folder, answers
// "defaultFolder" itself and hands every other POSTed command, and every GET of a
// cgi-bin path, to the single DesktopResponder.
//
// The HTTP server calls it from several connection threads at once. The responder keeps
// per-request state (where the reply goes, the current user, the log folder), so commands
// take turns on it under one lock; static files and the checks before a command do not
// wait for that lock, and a streamed reply is written after the lock is released (its
// body holds only the reply it writes).
#pragma once

#include <mutex>
#include <string>

#include "server/desktop_responder.h"
#include "server/http_server.h"

namespace lemvara {

class LemvaraRequestHandler {
 public:
  LemvaraRequestHandler(DesktopResponder& responder, std::string appDir, int port);

  // The reply to one request as the HTTP server writes it: a large command reply comes
  // as its status line and a body that writes the envelope to the connection in chunks.
  // Empty to close without a reply (a POST whose path has no "?").
  StreamedReply respond(const HttpRequest& request);
  // The raw reply bytes for one request, built as one string (the bytes respond gives).
  std::string handle(const HttpRequest& request) { return answer(request, false).head; }

  // The user's desktop folder with a trailing "/", or the error text that says why there
  // is none.
  static std::string defaultFolder();

 private:
  // Only pages of this server may talk to it: the Host must be this server's own
  // address, and a POST's Origin, when sent, must be this server's origin.
  bool isOwnHost(const HttpRequest& request) const;
  bool isOwnOrigin(const HttpRequest& request) const;
  std::string staticFile(const std::string& target);
  // The reply, streamed or, when `stream` is false, built whole in its head.
  StreamedReply answer(const HttpRequest& request, bool stream);
  // Runs the responder with a streamed output, or one string, and gives what it wrote.
  template <typename Run>
  StreamedReply withResponder(bool stream, const Run& run);
  std::string envelopeReply(const std::string& reply);
  // "checkTicket" only reads the ticket's files and appends to the logs, so it needs none
  // of the shared responder's per-request state: it runs on a responder of its own (the
  // same class, over the same folders) without waiting for the command in hand. Polls
  // are most of what a busy front end sends, and a ticket's creation holding the lock
  // must not hold them up.
  StreamedReply checkTicket(const HttpRequest& request, bool stream);

  DesktopResponder& responder_;
  std::mutex commandMutex_;  // one command at a time on the responder
  std::string appDir_;
  std::string dataDir_;  // the responder's, read once: it never changes in the desktop
  int port_;
};

// The Content-Type of a static file, by its extension.
std::string contentTypeFor(const std::string& path);

}  // namespace lemvara
