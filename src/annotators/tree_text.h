// Small helpers the annotators share for looking at a node of a tree: its features and
// its text in the document.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/encoding.h"
#include "core/text.h"
#include "store/tree.h"

namespace lemvara::tree_text {

// Whether the node carries the feature.
inline bool hasFeature(const Tree& node, std::string_view name) {
  return std::find(node.features.begin(), node.features.end(), name) != node.features.end();
}

// Whether the word is one of the list.
template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The node's span of the text, in UTF-8; a span reaching outside the text is cut to it.
inline std::string nodeText(const Tree& node, std::u32string_view text) {
  const auto size = static_cast<std::int64_t>(text.size());
  const std::int64_t start = std::clamp<std::int64_t>(node.start, 0, size);
  const std::int64_t end = std::clamp<std::int64_t>(node.end, start, size);
  return toUtf8(
      text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// The node's text in lower case.
inline std::string lowerText(const Tree& node, std::u32string_view text) {
  return toLower(nodeText(node, text));
}

}  // namespace lemvara::tree_text
