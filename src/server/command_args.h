// The decoded arguments of one command: keys in the order of their first appearance,
// each with the value of its last appearance.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lemvara {

// Thrown when a command lacks an argument it needs; the command then fails with the
// usual failure reply.
class MissingArgument : public std::invalid_argument {
 public:
  explicit MissingArgument(std::string_view key)
      : std::invalid_argument("missing argument: " + std::string(key)) {}
};

class CommandArgs {
 public:
  using Item = std::pair<std::string, std::string>;

  // Sets the key's value; a key already present keeps its position.
  void set(std::string key, std::string value);
  bool has(std::string_view key) const { return find(key) != nullptr; }
  // Removes the key and its value, if present; the other items keep their order.
  void erase(std::string_view key);
  // The key's value, or nullptr when absent.
  const std::string* find(std::string_view key) const;
  // The key's value, or `fallback` when absent.
  std::string get(std::string_view key, std::string_view fallback = "") const;
  // The key's value; throws MissingArgument when absent.
  const std::string& require(std::string_view key) const;
  const std::vector<Item>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<Item> items_;
};

// The most arguments one request may carry; a body of more fails the command (a request
// of the front end has a few dozen at most).
inline constexpr std::size_t kMaxArguments = 1000;

// Decodes a POST body: items separated by "&" (empty or blank items are skipped), each
// split at its first "="; values are form-decoded ("+" is a space, %XX escapes are UTF-8
// bytes, invalid sequences become U+FFFD), keys are kept as they stand. Throws
// std::invalid_argument for an item without "=" and for more than kMaxArguments items.
CommandArgs processPostArgs(std::string_view body);

}  // namespace lemvara
