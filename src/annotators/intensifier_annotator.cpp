/*
 * Finds intensifying adverbs in the Mood trees and emits one segment per such word. dictionary
 * loads and caches each language's Intensifiers.txt through parseDictionary, and annotate fetches
 * it once. visit then recurses to the leaves, where isGroupPremodifier checks the word's place in
 * its group before the dictionary lookup, and groupOf maps the type found to its group feature.
 */
#include "annotators/intensifier_annotator.h"

#include <algorithm>
#include <array>
#include <utility>

#include "annotators/tree_text.h"
#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"

namespace lemvara {

namespace {

constexpr std::array<std::string_view, 4> kScaledTypes = {"complete", "high", "medium", "partial"};
constexpr std::array<std::string_view, 3> kRelativeTypes = {"above-expectation", "at-expectation",
                                                            "below-expectation"};

using tree_text::hasFeature;
using tree_text::isOneOf;
using tree_text::lowerText;

bool isAdverb(std::string_view pos) {
  // The word class is the part before the first colon, or the whole label when there is none:
  // "adv:sup" and "adv" pass, "adverb" does not.
  return pos.substr(0, pos.find(':')) == "adv";
}

// The tests on the word's place in its group, before the dictionary is asked.
bool isGroupPremodifier(const Tree& word) {
  if (!isAdverb(word.pos) || word.role != "PreMod") return false;
  const Tree* group = word.parent;
  if (group == nullptr) return false;
  if (!hasFeature(*group, "adverbial-group") && !hasFeature(*group, "adjectival-group"))
    return false;
  const Tree* head = group->getConstituent("Head");
  // A premodifier must modify some other word, so an adverb that is itself its group's Head is
  // rejected.
  return head != nullptr && head != &word;
}

}  // namespace

IntensifierAnnotator::IntensifierAnnotator(std::string applicationFolder, LogSink log)
    : lexiconFolder_(std::move(applicationFolder) + "/Resources/Lexicons/"), log_(std::move(log)) {}

std::string IntensifierAnnotator::groupOf(std::string_view type) {
  if (isOneOf(type, kScaledTypes)) return "scaled";
  if (isOneOf(type, kRelativeTypes)) return "relative";
  // Any type outside the two lists lands here, including an unlisted or misspelt one.
  return "comparative";
}

IntensifierDictionary IntensifierAnnotator::parseDictionary(std::string_view bytes) {
  std::string utf8;
  if (auto bom = getEncodingFromBom(bytes)) {
    // bom->first names the encoding and bom->second is the mark's length in bytes, so the mark is
    // not decoded into the first word.
    utf8 = decodeLenient(bytes.substr(bom->second), bom->first);
  } else {
    utf8 = decodeLenient(bytes, "utf-8");
  }
  IntensifierDictionary dictionary;
  for (const std::string& rawLine : split(utf8, "\n")) {
    // Right-trimming also removes trailing tabs, so a line "word\t" has no tab left and is skipped
    // as having no type.
    const std::string line = trimEnd(rawLine);
    const std::size_t tab = line.find('\t');
    if (line.empty() || tab == std::string::npos) continue;
    std::vector<std::string> tags = split(std::string_view(line).substr(tab + 1), "\t");
    if (tags.front().empty()) continue;
    // This is an assignment rather than an insertion, so a word listed twice keeps the tags of its
    // later line.
    dictionary[toLower(line.substr(0, tab))] = std::move(tags);
  }
  return dictionary;
}

const IntensifierDictionary& IntensifierAnnotator::dictionary(std::string_view language) {
  const std::string lang = toLower(language);
  auto found = dictionaries_.find(lang);
  if (found != dictionaries_.end()) return found->second;
  const std::string path = lexiconFolder_ + lang + "/Intensifiers.txt";
  IntensifierDictionary dictionary;
  // A missing file is cached as an empty dictionary, so it is not looked for again during the
  // annotator's life.
  if (isFile(path)) dictionary = parseDictionary(readBytes(path));
  // The returned reference stays valid as more languages are added, because rehashing an
  // unordered_map does not move its elements.
  return dictionaries_.emplace(lang, std::move(dictionary)).first->second;
}

std::vector<SegmentItem> IntensifierAnnotator::annotate(
    const std::vector<std::unique_ptr<Tree>>& trees, std::u32string_view text,
    std::string_view language) {
  const IntensifierDictionary& words = dictionary(language);
  std::vector<SegmentItem> out;
  for (const std::unique_ptr<Tree>& tree : trees) visit(*tree, text, words, out);
  return out;
}

void IntensifierAnnotator::visit(const Tree& node, std::u32string_view text,
                                 const IntensifierDictionary& dictionary,
                                 std::vector<SegmentItem>& out) const {
  // Only leaves are tested. An inner node is never a candidate, even if its pos is an adverb.
  if (node.children.empty()) {
    if (!isGroupPremodifier(node)) return;
    const std::string word = lowerText(node, text);
    auto entry = dictionary.find(word);
    if (entry == dictionary.end()) {
      if (log_) log_("UNKNOWN PREMOD " + word);
      return;
    }
    const std::string& type = entry->second.front();
    SegmentItem item;
    item.start = node.start;
    item.end = node.end;
    // For example, a word listed with type high gives the features intensifiers, scaled, high.
    item.features = {"intensifiers", groupOf(type), type};
    out.push_back(std::move(item));
    return;
  }
  for (const std::unique_ptr<Tree>& child : node.children) visit(*child, text, dictionary, out);
}

}  // namespace lemvara
