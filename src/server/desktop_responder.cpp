/*
 * Turns command replies into HTTP/1.0 answers on the output set for the current request, and
 * starts background commands on ticket threads.
 */
#include "server/desktop_responder.h"

#include <stdexcept>
#include <thread>

#include "core/encoding.h"
#include "core/files.h"
#include "server/tickets.h"

namespace lemvara {

DesktopResponder::DesktopResponder(std::string appDir, std::string dataDir)
    : Responder(std::move(appDir), std::move(dataDir)) {}

void DesktopResponder::returnValue(const std::optional<Reply>& reply) {
  if (!reply) throw std::logic_error("the command gave no reply");
  if (!reply_ && !stream_) throw std::logic_error("no connection to answer on");
  logReturned(*reply);
  constexpr std::string_view kStatus = "HTTP/1.0 200 OK\n";
  // Only the first reply of a request can be streamed. E.g. a 300,000-byte reply text becomes a
  // body closure holding its own copy of the reply, while a 1,000-byte one is appended below.
  if (stream_ && !stream_->body && reply->size() >= kStreamedReplyBytes) {
    stream_->head += kStatus;
    stream_->body = [kept = *reply](const ReplyWriter& write) { writeEnvelope(kept, write); };
    return;
  }
  if (stream_ && stream_->body) throw std::logic_error("a streamed reply is already under way");
  std::string& out = reply_ ? *reply_ : stream_->head;
  // A single reserve covers the status and the whole envelope, so the appends do not reallocate.
  out.reserve(out.size() + kStatus.size() + envelopeSize(reply->size()));
  out += kStatus;
  appendEnvelope(out, *reply);
}

std::string DesktopResponder::initiateRequest(const std::string& user, const std::string& command,
                                              const CommandArgs& args) {
  TicketFolder tickets(dataDir());
  std::optional<std::string> ticket = tickets.createTicket(command, args);
  if (!ticket) return "Error: problem in initiateRequest: " + tickets.lastError();
  try {
    // The thread copies everything it needs: it shares nothing with the request thread.
    std::thread([ticket = *ticket, user, appDir = appDir(), dataDir = dataDir(),
                 factory = factory_] {
      processTicket(ticket, user, appDir, dataDir, factory);
    }).detach();
  } catch (const std::exception& e) {
    return "Error: problem in initiateRequest: " + std::string(e.what());
  }
  return "STARTED\t" + *ticket;
}

}  // namespace lemvara
