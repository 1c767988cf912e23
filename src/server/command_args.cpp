/*
 * Stores command arguments as a vector of key and value pairs searched front to back, and builds
 * them from a form-encoded POST body. set replaces a value in place, so a repeated key keeps the
 * position of its first appearance. find, get, require and has all rest on that same linear
 * search.
 */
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

void CommandArgs::erase(std::string_view key) {
  std::erase_if(items_, [key](const Item& item) { return item.first == key; });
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
  std::size_t count = 0;
  // Items are taken as views of the body and each value decoded once into its own string:
  // a large argument costs its decoded size and nothing more.
  for (std::size_t start = 0; start <= body.size();) {
    std::size_t stop = body.find('&', start);
    if (stop == std::string_view::npos) stop = body.size();
    const std::string_view item = body.substr(start, stop - start);
    start = stop + 1;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (trim(item).empty()) continue;
      throw std::invalid_argument("argument without \"=\": " + std::string(item.substr(0, 100)));
    }
    // Every item with "=" counts towards the limit, repeats included, even though a repeat adds no
    // key.
    if (++count > kMaxArguments) {
      throw std::invalid_argument("more than " + std::to_string(kMaxArguments) +
                                  " arguments in one request");
    }
    args.set(std::string(item.substr(0, eq)), percentDecode(item.substr(eq + 1), true));
  }
  return args;
}

}  // namespace lemvara
