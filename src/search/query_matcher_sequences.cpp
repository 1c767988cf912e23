// The two sequence matchers of QueryMatcher: over the document's tokens, and directly
// over the segments of the elements' layers.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "nlp/char_class.h"
#include "search/query_matcher.h"

namespace lemvara {

QueryMatcher::SegmentIndex& QueryMatcher::indexOf(SegmentSpecification& element) {
  std::unique_ptr<SegmentIndex>& index = indexes_[&element];
  if (index == nullptr) {
    index = std::make_unique<SegmentIndex>();
    for (Segment* segment : element.hits) {
      index->startingAt[segment->start].push_back(segment);
      index->endings.insert(segment->end);
      index->starts.insert(segment->start);
    }
  }
  return *index;
}

HitElement QueryMatcher::segmentUnit(SegmentSpecification& element, Segment* segment) const {
  segment->order = element.order;
  HitElement unit;
  unit.start = segment->start;
  unit.end = segment->end;
  unit.order = element.order;
  // Shares ownership of the store, so the segment lives as long as the hit.
  unit.segment = std::shared_ptr<const Segment>(element.codings, segment);
  return unit;
}

// ---------------------------------------------------------------- over tokens

std::vector<QueryMatcher::Units> QueryMatcher::findMatches(SearchQuery& query) {
  std::vector<Units> out;
  const std::size_t count = doc_->tokens->size();
  if (query.elements.empty() || static_cast<std::size_t>(query.minQueryLen) > count) return out;
  const std::size_t last = count - static_cast<std::size_t>(query.minQueryLen);
  const QueryElement& first = *query.elements.front();
  Units units;
  for (std::size_t p = 0; p <= last; ++p) {
    matchElements(query, 0, first.minhits, first.maxhits, true, p, units, out);
  }
  return out;
}

// Matches elements[index..] (the first with the counts minLeft..maxLeft) from token
// `position`, appending every match to `out`: longer repetitions first, then the match
// without the element where its minimum allows.
void QueryMatcher::matchElements(SearchQuery& query, std::size_t index, int minLeft, int maxLeft,
                                 bool fresh, std::size_t position, Units& units,
                                 std::vector<Units>& out) {
  const auto& elements = query.elements;
  if (index == elements.size()) {
    out.push_back(units);
    return;
  }
  const std::vector<TokenRecord>& tokens = *doc_->tokens;
  QueryElement& element = *elements[index];
  auto next = [&](std::size_t at) {
    if (index + 1 == elements.size()) {
      out.push_back(units);
    } else {
      const QueryElement& following = *elements[index + 1];
      matchElements(query, index + 1, following.minhits, following.maxhits, true, at, units, out);
    }
  };

  if (position >= tokens.size()) {
    // A repetition in progress adds nothing here: the match that ends it at this
    // position is made by the call that counted the last repetition.
    if (!fresh) return;
    // Past the last token: what is left must be optional, or end where the text's
    // last token ends.
    for (std::size_t i = index; i < elements.size(); ++i) {
      const QueryElement& rest = *elements[i];
      const int minimum = i == index ? minLeft : rest.minhits;
      if (minimum <= 0) continue;
      const bool endsLast =
          rest.isSegment() &&
          static_cast<const SegmentSpecification&>(rest).coverage == Coverage::kEnd &&
          !tokens.empty() &&
          indexOf(static_cast<SegmentSpecification&>(*elements[i]))
                  .endings.count(static_cast<std::int64_t>(tokens.back().end)) > 0;
      if (!endsLast) return;
    }
    out.push_back(units);
    return;
  }

  const TokenRecord& token = tokens[position];
  if (element.isSegment()) {
    auto& segment = static_cast<SegmentSpecification&>(element);
    if (segment.coverage != Coverage::kAll) {
      const SegmentIndex& lookup = indexOf(segment);
      const bool found =
          segment.coverage == Coverage::kEnd
              ? position > 0 &&
                    lookup.endings.count(static_cast<std::int64_t>(tokens[position - 1].end)) > 0
              : lookup.starts.count(static_cast<std::int64_t>(token.start)) > 0;
      if (found || (fresh && element.minhits <= 0)) next(position);
      return;
    }
    auto candidates = indexOf(segment).startingAt.find(static_cast<std::int64_t>(token.start));
    if (candidates != indexOf(segment).startingAt.end()) {
      for (Segment* candidate : candidates->second) {
        units.push_back(segmentUnit(segment, candidate));
        // The first token at or after `position` that starts at or after the segment's end.
        const std::size_t after = static_cast<std::size_t>(
            std::lower_bound(doc_->tokenStarts.begin() + static_cast<std::ptrdiff_t>(position),
                             doc_->tokenStarts.end(), candidate->end) -
            doc_->tokenStarts.begin());
        if (maxLeft - 1 > 0) {
          matchElements(query, index, minLeft - 1, maxLeft - 1, false, after, units, out);
        }
        if (minLeft - 1 < 1) next(after);
        units.pop_back();
      }
    }
  } else if (element.attributes == nullptr || matchToken(*element.attributes, position)) {
    HitElement unit;
    unit.start = static_cast<std::int64_t>(token.start);
    unit.end = static_cast<std::int64_t>(token.end);
    unit.order = element.order;
    unit.tokid = static_cast<std::int64_t>(position);
    units.push_back(unit);
    if (maxLeft - 1 > 0) {
      matchElements(query, index, minLeft - 1, maxLeft - 1, false, position + 1, units, out);
    }
    if (minLeft - 1 < 1) next(position + 1);
    units.pop_back();
  }
  // An optional element may be left out altogether.
  if (fresh && element.minhits <= 0) next(position);
}

// ---------------------------------------------------------------- over segments

std::vector<QueryMatcher::Units> QueryMatcher::findSegmentMatches(SearchQuery& query) {
  std::vector<Units> out;
  if (query.elements.empty()) return out;
  const QueryElement& first = *query.elements.front();
  Units units;
  matchSegments(query, 0, first.minhits, first.maxhits, true, 0, true, units, out);
  return out;
}

// Matches elements[index..] from character `offset`. Apart from the query's first
// element, each segment must follow the previous one with only white space between.
void QueryMatcher::matchSegments(SearchQuery& query, std::size_t index, int minLeft, int maxLeft,
                                 bool fresh, std::int64_t offset, bool first, Units& units,
                                 std::vector<Units>& out) {
  const auto& elements = query.elements;
  auto& element = static_cast<SegmentSpecification&>(*elements[index]);
  auto next = [&](std::int64_t at, bool stillFirst) {
    if (index + 1 == elements.size()) {
      out.push_back(units);
    } else {
      const QueryElement& following = *elements[index + 1];
      matchSegments(query, index + 1, following.minhits, following.maxhits, true, at, stillFirst,
                    units, out);
    }
  };
  const bool optional = fresh && element.minhits <= 0;

  if (element.coverage == Coverage::kEnd) {
    if ((offset > 0 && indexOf(element).endings.count(offset) > 0) || optional) next(offset, first);
    return;
  }
  const std::u32string& text = *doc_->text;
  const std::int64_t textEnd = static_cast<std::int64_t>(text.size());
  const auto& hits = element.hits;
  auto from = std::lower_bound(hits.begin(), hits.end(), offset,
                               [](const Segment* s, std::int64_t at) { return s->start < at; });
  for (auto it = from; it != hits.end(); ++it) {
    Segment* segment = *it;
    if (element.coverage == Coverage::kAll && segment->end > textEnd) continue;
    if (!first) {
      bool white = true;
      for (std::int64_t i = offset; i < segment->start && white; ++i) {
        white = i < textEnd && isWhite(text[static_cast<std::size_t>(i)]);
      }
      if (!white) break;
    }
    std::int64_t reached = segment->start;
    if (element.coverage == Coverage::kAll) {
      units.push_back(segmentUnit(element, segment));
      reached = segment->end;
    }
    if (maxLeft - 1 > 0) {
      matchSegments(query, index, minLeft - 1, maxLeft - 1, false, reached, false, units, out);
    }
    if (minLeft - 1 < 1) next(reached, false);
    if (element.coverage == Coverage::kAll) units.pop_back();
  }
  if (optional) next(offset, first);
}

}  // namespace lemvara
