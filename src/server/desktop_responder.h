// The command handler of the desktop server: one object answers every request of the
// run, one at a time. Its data and log folders are both the data folder; its replies go
// to the current connection as an HTTP/1.0 status line followed by the envelope. A large
// reply given to a streamed output is not built: its envelope is written to the
// connection chunk by chunk.
#pragma once

#include <string>

#include "server/http_server.h"
#include "server/request_processor.h"
#include "server/responder.h"

namespace lemvara {

class DesktopResponder : public Responder {
 public:
  DesktopResponder(std::string appDir, std::string dataDir);

  // Reply texts of this many bytes and more are streamed to a streamed output.
  static constexpr std::size_t kStreamedReplyBytes = 256 * 1024;

  // The request handler sets where the next reply goes before each request: a string
  // that receives the whole reply, or a streamed reply (one of the two, or neither).
  void setOutput(std::string* reply) {
    reply_ = reply;
    stream_ = nullptr;
  }
  void setStreamedOutput(StreamedReply* reply) {
    stream_ = reply;
    reply_ = nullptr;
  }

  std::string getLogDir() const override { return dataDir(); }
  // Appends "HTTP/1.0 200 OK" and the envelope to the current reply; a null reply is a
  // failure of the command (throws). A streamed output takes a reply text of
  // kStreamedReplyBytes or more as the status line and a body that writes its envelope,
  // keeping the reply (and the result file it maps) until it has been written; a smaller
  // one is appended to its head whole.
  void returnValue(const std::optional<Reply>& reply) override;

  // The commands that ticket threads run (makeBackgroundCommands when none is set).
  void setBackgroundCommands(BackgroundCommandsFactory factory) { factory_ = std::move(factory); }

 protected:
  // Creates the ticket in the data folder and runs it on a new detached thread; the reply
  // is "STARTED", a tab and the ticket, or "Error: problem in initiateRequest: " and why.
  std::string initiateRequest(const std::string& user, const std::string& command,
                              const CommandArgs& args) override;

 private:
  std::string* reply_ = nullptr;
  StreamedReply* stream_ = nullptr;
  BackgroundCommandsFactory factory_;
};

}  // namespace lemvara
