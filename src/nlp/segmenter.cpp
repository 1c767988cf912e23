/*
 * Turns a document into segment bounds of one named kind and, for a new layer, into spans coded
 * with the scheme's root name. getSegments hands the layer's segmentation to getSegmentBounds.
 * That first calls setLanguage, which rereads the abbreviation table only when the language
 * changes, then picks paragraph, sentence, token or Mood-tree bounds by the kind string. Mood-tree
 * bounds come through a source pointer that falls back to the owned noMoodTrees_ member.
 */
#include "nlp/segmenter.h"

#include <algorithm>

#include "nlp/paragraph_finder.h"
#include "nlp/sentence_breaker.h"
#include "nlp/tokeniser.h"
#include "store/codings_scheme.h"
#include "store/layer_spec.h"

namespace lemvara {

namespace {

// Pre-order: a node before its children, children in order.
void collectBounds(const MoodTreeNode& node, const std::string& feature,
                   std::vector<Bound>& bounds) {
  // A matching node adds its bound before its children are visited, so a clause nested in a clause
  // gives both bounds, the outer one first.
  if (std::find(node.features.begin(), node.features.end(), feature) != node.features.end()) {
    bounds.push_back({node.start, node.end});
  }
  for (const MoodTreeNode& child : node.children) collectBounds(child, feature, bounds);
}

}  // namespace

Segmenter::Segmenter(const std::string& applicationFolder, Tokeniser& tokeniser, LogSink log)
    : files_(applicationFolder),
      tokeniser_(tokeniser),
      log_(std::move(log)),
      moodTrees_(&noMoodTrees_) {}

void Segmenter::setMoodTreeSource(MoodTreeSource* source) {
  // Falling back to the member keeps moodTrees_ non-null, so moodTreeBounds dereferences it
  // without a check.
  moodTrees_ = source != nullptr ? source : &noMoodTrees_;
}

SegmentData Segmenter::getSegments(const SegmenterDocument& document, const LayerSpec& layer,
                                   const CodingsScheme& scheme) {
  SegmentData data;
  data.form = SegmentData::Form::kSpans;
  const std::string root = scheme.rootName();
  // A layer without a segmentation passes "", which matches no kind, so the store gets no spans.
  for (const Bound& bound : getSegmentBounds(document, layer.segmentation.value_or(""))) {
    SegmentItem item;
    item.start = static_cast<std::int64_t>(bound.start);
    item.end = static_cast<std::int64_t>(bound.end);
    item.features = {root};
    data.items.push_back(std::move(item));
  }
  return data;
}

std::vector<Bound> Segmenter::getSegmentBounds(const SegmenterDocument& document,
                                               std::string_view segtype) {
  // The language is set before dispatch so that sentence breaks, including the fallback for
  // "clause", use that language's abbreviation table.
  setLanguage(document.language);
  const std::u32string& text = document.text;
  if (segtype == "paragraph") return getParagraphBounds(text);
  if (segtype == "sentence") return getSentenceBounds(text);
  if (segtype == "word") return tokeniser_.getTokenBounds(text, document.language, false);
  if (segtype == "clause") {
    // A language outside haveParser's list gets sentence bounds instead of clauses.
    if (!haveParser(document.language)) return getSentenceBounds(text);
    return moodTreeBounds(document, "clause");
  }
  if (segtype == "np") return moodTreeBounds(document, "nominal-group");
  return {};
}

std::vector<Bound> Segmenter::moodTreeBounds(const SegmenterDocument& document,
                                             const std::string& feature) {
  std::vector<Bound> bounds;
  for (const MoodTreeNode& tree : moodTrees_->getSFLMoodTrees(document)) {
    collectBounds(tree, feature, bounds);
  }
  return bounds;
}

std::vector<Bound> Segmenter::getParagraphBounds(std::u32string_view text) const {
  return findParagraphBounds(text);
}

std::vector<Bound> Segmenter::getSentenceBounds(std::u32string_view text) const {
  return sentencesBetweenBreaks(text, getSentenceBreaks(text));
}

std::vector<std::size_t> Segmenter::getSentenceBreaks(std::u32string_view text) const {
  return findSentenceBreaks(text, table_);
}

void Segmenter::setLanguage(const std::string& lang) {
  // language_ starts empty, so the first call always reads a table.
  if (language_ && *language_ == lang) return;
  // The table is read into a local before either member changes, so if reading throws, the
  // previous language and table stay current and the next call tries again.
  AbbreviationTable table = files_.read(files_.sourceLanguage(lang), log_);
  language_ = lang;
  table_ = std::move(table);
}

bool Segmenter::haveParser(std::string_view lang) {
  // Names match exactly and case-sensitively: "English" gives false.
  return lang == "english" || lang == "german" || lang == "french" || lang == "chinese" ||
         lang == "portuguese";
}

}  // namespace lemvara
