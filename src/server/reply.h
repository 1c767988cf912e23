// A command's reply text as it goes into the envelope: a text in memory, optionally
// followed by a ticket's result file mapped into memory. "checkTicket" answers a large
// result this way, so its bytes go from the file into the envelope without being read
// into a string, converted or copied. Copies of a reply share the one mapping, so a reply
// can be kept until its envelope has been written to the connection.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/files.h"

namespace lemvara {

class Reply {
 public:
  Reply(std::string text) : head_(std::move(text)) {}  // NOLINT: a text is a reply
  Reply(const char* text) : head_(text) {}             // NOLINT
  // The head text followed by the file's bytes.
  Reply(std::string head, MappedFile file)
      : head_(std::move(head)), file_(std::make_shared<const MappedFile>(std::move(file))) {}

  std::string_view head() const { return head_; }
  // The part that follows the head: the mapped file's bytes, or nothing.
  std::string_view tail() const { return file_ ? file_->bytes() : std::string_view(); }
  std::size_t size() const { return head_.size() + tail().size(); }
  // The whole text as one string.
  std::string text() const { return head_ + std::string(tail()); }

 private:
  std::string head_;
  std::shared_ptr<const MappedFile> file_;
};

}  // namespace lemvara
