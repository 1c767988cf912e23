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
  if (stream_ && !stream_->body && reply->size() >= kStreamedReplyBytes) {
    stream_->head += kStatus;
    stream_->body = [kept = *reply](const ReplyWriter& write) { writeEnvelope(kept, write); };
    return;
  }
  if (stream_ && stream_->body) throw std::logic_error("a streamed reply is already under way");
  std::string& out = reply_ ? *reply_ : stream_->head;
  out.reserve(out.size() + kStatus.size() + envelopeSize(reply->size()));
  out += kStatus;
  appendEnvelope(out, *reply);
}

namespace {

// A ticket's result file, mapped, after the reply's head; a file that is not valid UTF-8
// fails the command as reading it as text would.
Reply resultReply(std::string head, const std::string& path) {
  MappedFile result(path);
  if (!isValidUtf8(result.bytes())) throw EncodingError(path + ": bytes are not valid utf-8");
  return Reply(std::move(head), std::move(result));
}

}  // namespace

std::optional<Reply> DesktopResponder::checkTicket(const CommandArgs& args) {
  const std::string& ticket = args.require("ticket");
  // The ticket names files in the ticket folder: a number and nothing else.
  if (!isTicket(ticket)) throw std::invalid_argument("no such ticket: " + ticket);
  const std::string state = read(ticketFile(dataDir(), ticket, ".state"));
  logTicket(ticket, logDir(), {"Ticket Check result: " + state});
  if (state == "initiating") return "PROCESSING\t" + ticket;
  if (state == "Error") return resultReply("Error: ", ticketFile(dataDir(), ticket, ".result"));
  if (state == "Done") return resultReply("RESULT ", ticketFile(dataDir(), ticket, ".result"));
  return state;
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
