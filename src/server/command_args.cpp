#include "server/command_args.h"

#include "core/text.h"

namespace lemvara {

void CommandArgs::set(std::string key, std::string value) {
  for (Item& item : items_) {
    if (item.first == key) {
      item.second = std::move(value);
      return;
    }
  }
  items_.emplace_back(std::move(key), std::move(value));
}

const std::string* CommandArgs::find(std::string_view key) const {
  for (const Item& item : items_) {
    if (item.first == key) return &item.second;
  }
  return nullptr;
}

std::string CommandArgs::get(std::string_view key, std::string_view fallback) const {
  const std::string* value = find(key);
  return value ? *value : std::string(fallback);
}

const std::string& CommandArgs::require(std::string_view key) const {
  const std::string* value = find(key);
  if (!value) throw MissingArgument(key);
  return *value;
}

CommandArgs processPostArgs(std::string_view body) {
  CommandArgs args;
  for (const std::string& item : split(body, "&")) {
    if (trim(item).empty()) continue;
    std::size_t eq = item.find('=');
    if (eq == std::string::npos) {
      throw std::invalid_argument("argument without \"=\": " + item.substr(0, 100));
    }
    args.set(item.substr(0, eq), percentDecode(std::string_view(item).substr(eq + 1), true));
  }
  return args;
}

}  // namespace lemvara
