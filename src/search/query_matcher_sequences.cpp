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

bool QueryMatcher::addUnit(Units& units, HitElement unit, Run& run) const {
  if (units.size() >= limits_.maxUnitsPerHit) {
    ++run.unitStops;
    return false;
  }
  units.push_back(std::move(unit));
  return true;
}

void QueryMatcher::record(const Units& units, Run& run) {
  ++run.completions;
  if (units.empty()) return;  // only starts, ends and left-out elements: nothing to show
  if (run.out.size() >= run.maxHits) {
    cut_.hits = true;
    run.stopped = true;
    return;
  }
  run.out.push_back(units);
}

QueryMatcher::Run QueryMatcher::startRun(SearchQuery& query, std::size_t maxHits,
                                         std::size_t places, std::uint64_t states) const {
  Run run;
  run.maxHits = maxHits;
  for (const auto& element : query.elements) {
    run.segments.push_back(element->isSegment() ? static_cast<SegmentSpecification*>(element.get())
                                                : nullptr);
  }
  // Up to 8 MB of bits; beyond, the states that gave no match go in a set.
  constexpr std::uint64_t kMostBits = std::uint64_t{64} << 20;
  if (states <= kMostBits) run.deadBits.assign(static_cast<std::size_t>(states), false);
  if (limits_.maxUnitsPerHit != MatchLimits::kNone) {
    // 2 x units x elements x (places + 1), saturating.
    std::size_t bound = 2;
    for (std::size_t factor : {limits_.maxUnitsPerHit, query.elements.size(), places + 1}) {
      bound =
          factor != 0 && bound > MatchLimits::kNone / factor ? MatchLimits::kNone : bound * factor;
    }
    run.maxSteps = bound;
  }
  return run;
}

bool QueryMatcher::step(Run& run) {
  if (run.stopped) return false;
  if (++run.steps > run.maxSteps) {
    cut_.steps = true;
    run.stopped = true;
    return false;
  }
  return true;
}

std::vector<QueryMatcher::Units> QueryMatcher::finish(Run& run) {
  if (run.unitStops > 0) cut_.units = true;
  return std::move(run.out);
}

// ---------------------------------------------------------------- over tokens

std::vector<QueryMatcher::Units> QueryMatcher::findMatches(SearchQuery& query,
                                                           std::size_t maxHits) {
  const std::size_t count = doc_->tokens->size();
  Run run = startRun(query, maxHits, count,
                     static_cast<std::uint64_t>(count + 1) * query.elements.size());
  if (query.elements.empty() || static_cast<std::size_t>(query.minQueryLen) > count) return {};
  const std::size_t last = count - static_cast<std::size_t>(query.minQueryLen);
  Units units;
  for (std::size_t p = 0; p <= last && !run.stopped; ++p) matchFresh(query, 0, p, units, run);
  return finish(run);
}

// Matches elements[index..] from token `position`, the element with its own counts.
// Whether a match can follow from there does not depend on the units before it, so a
// place that gave none (and was not cut short by the unit bound) is not tried again.
void QueryMatcher::matchFresh(SearchQuery& query, std::size_t index, std::size_t position,
                              Units& units, Run& run) {
  const std::uint64_t key = static_cast<std::uint64_t>(position) * query.elements.size() + index;
  if (run.isDead(key)) return;
  const std::size_t completions = run.completions;
  const std::size_t unitStops = run.unitStops;
  const QueryElement& element = *query.elements[index];
  matchElements(query, index, element.minhits, element.maxhits, true, position, units, run);
  if (!run.stopped && run.completions == completions && run.unitStops == unitStops) {
    run.setDead(key);
  }
}

// Matches elements[index..] (the first with the counts minLeft..maxLeft) from token
// `position`, recording every match: longer repetitions first, then the match without
// the element where its minimum allows.
void QueryMatcher::matchElements(SearchQuery& query, std::size_t index, int minLeft, int maxLeft,
                                 bool fresh, std::size_t position, Units& units, Run& run) {
  if (!step(run)) return;
  const auto& elements = query.elements;
  const std::vector<TokenRecord>& tokens = *doc_->tokens;
  QueryElement& element = *elements[index];
  auto next = [&](std::size_t at) {
    if (run.stopped) return;
    if (index + 1 == elements.size()) {
      record(units, run);
    } else {
      matchFresh(query, index + 1, at, units, run);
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
      SegmentSpecification* segment = run.segments[i];
      const bool endsLast =
          segment != nullptr && segment->coverage == Coverage::kEnd && !tokens.empty() &&
          indexOf(*segment).endings.count(static_cast<std::int64_t>(tokens.back().end)) > 0;
      if (!endsLast) return;
    }
    record(units, run);
    return;
  }

  const TokenRecord& token = tokens[position];
  if (run.segments[index] != nullptr) {
    SegmentSpecification& segment = *run.segments[index];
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
        if (run.stopped || !addUnit(units, segmentUnit(segment, candidate), run)) break;
        // The first token at or after `position` that starts at or after the segment's end.
        const std::size_t after = static_cast<std::size_t>(
            std::lower_bound(doc_->tokenStarts.begin() + static_cast<std::ptrdiff_t>(position),
                             doc_->tokenStarts.end(), candidate->end) -
            doc_->tokenStarts.begin());
        if (maxLeft - 1 > 0) {
          matchElements(query, index, minLeft - 1, maxLeft - 1, false, after, units, run);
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
    if (addUnit(units, unit, run)) {
      if (maxLeft - 1 > 0) {
        matchElements(query, index, minLeft - 1, maxLeft - 1, false, position + 1, units, run);
      }
      if (minLeft - 1 < 1) next(position + 1);
      units.pop_back();
    }
  }
  // An optional element may be left out altogether.
  if (fresh && element.minhits <= 0) next(position);
}

// ---------------------------------------------------------------- over segments

std::vector<QueryMatcher::Units> QueryMatcher::findSegmentMatches(SearchQuery& query,
                                                                  std::size_t maxHits) {
  if (query.elements.empty()) return {};
  std::size_t places = 0;
  for (const auto& element : query.elements) {
    places += static_cast<const SegmentSpecification&>(*element).hits.size();
  }
  const std::uint64_t offsets = doc_->text->size() + 1;
  Run run = startRun(query, maxHits, places, offsets * query.elements.size() * 2);
  Units units;
  matchFreshSegments(query, 0, 0, true, units, run);
  return finish(run);
}

// As matchFresh, over segments from character `offset`.
void QueryMatcher::matchFreshSegments(SearchQuery& query, std::size_t index, std::int64_t offset,
                                      bool first, Units& units, Run& run) {
  const std::uint64_t key =
      (static_cast<std::uint64_t>(offset) * query.elements.size() + index) * 2 + (first ? 1 : 0);
  if (run.isDead(key)) return;
  const std::size_t completions = run.completions;
  const std::size_t unitStops = run.unitStops;
  const QueryElement& element = *query.elements[index];
  matchSegments(query, index, element.minhits, element.maxhits, true, offset, first, units, run);
  if (!run.stopped && run.completions == completions && run.unitStops == unitStops) {
    run.setDead(key);
  }
}

// Matches elements[index..] from character `offset`. Apart from the query's first
// element, each segment must follow the previous one with only white space between.
void QueryMatcher::matchSegments(SearchQuery& query, std::size_t index, int minLeft, int maxLeft,
                                 bool fresh, std::int64_t offset, bool first, Units& units,
                                 Run& run) {
  if (!step(run)) return;
  const auto& elements = query.elements;
  auto& element = static_cast<SegmentSpecification&>(*elements[index]);
  auto next = [&](std::int64_t at, bool stillFirst) {
    if (run.stopped) return;
    if (index + 1 == elements.size()) {
      record(units, run);
    } else {
      matchFreshSegments(query, index + 1, at, stillFirst, units, run);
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
  for (auto it = from; it != hits.end() && !run.stopped; ++it) {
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
      if (!addUnit(units, segmentUnit(element, segment), run)) break;
      reached = segment->end;
    }
    if (maxLeft - 1 > 0) {
      matchSegments(query, index, minLeft - 1, maxLeft - 1, false, reached, false, units, run);
    }
    if (minLeft - 1 < 1) next(reached, false);
    if (element.coverage == Coverage::kAll) units.pop_back();
  }
  if (optional) next(offset, first);
}

}  // namespace lemvara
