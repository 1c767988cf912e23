/*
 * Scores a system's parse against a gold parse of the same text. unitsOf flattens each file's
 * sentences into one character stream with no white space, plus token, sentence and word spans
 * over it. run refuses files whose streams differ, scores tokens and sentences by exact span
 * matches, aligns words with alignWords, and then counts for each word-level metric the aligned
 * pairs that agree. Words inside a multiword token share their token's span, so alignWords matches
 * those by form within a region rather than by span. The scores stay in the Evaluation until the
 * next run, which clears them first.
 */
#include "nlp/engine/evaluation.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/encoding.h"
#include "core/text.h"

namespace lemvara::engine {

namespace {

// A half-open range [start, end) of positions in a FileUnits character stream.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// A word of one file with its place in the character stream and in the file.
struct EvalWord {
  const Word* word = nullptr;
  Span span;
  bool multiword = false;
  int sentenceBase = 0;  // index of the sentence's first word in the word list
  // Filled only for words inside a multiword token; alignWords lower-cases the other forms itself.
  std::string lowerForm;
};

struct FileUnits {
  std::vector<Span> tokens;
  std::vector<Span> sentences;
  std::vector<EvalWord> words;
  std::u32string characters;  // every character of the tokens, white space left out
};

// Drops spaces, tabs, line breaks and the no-break space (0xA0), so a form written with inner
// spaces still lines up with the same characters in the other file.
std::u32string withoutSpaces(const std::string& form) {
  std::u32string out;
  for (char32_t c : toU32(form)) {
    if (c != U' ' && c != U'\t' && c != U'\n' && c != U'\r' && c != 0xA0) out += c;
  }
  return out;
}

// Multiword tokens are taken in list order through the cursor mwt: one is consumed when the
// current word's id equals its first id.
FileUnits unitsOf(const std::vector<Sentence>& sentences) {
  FileUnits units;
  for (const Sentence& sentence : sentences) {
    int base = static_cast<int>(units.words.size());
    std::size_t sentenceStart = units.characters.size();
    std::size_t mwt = 0;
    for (std::size_t i = 0; i < sentence.words.size(); ++i) {
      const Word& word = sentence.words[i];
      // A multiword token starts here: the token's own form goes into the stream, and every word
      // from its first to its last id gets the token's span.
      if (mwt < sentence.multiwordTokens.size() && sentence.multiwordTokens[mwt].first == word.id) {
        const MultiwordToken& token = sentence.multiwordTokens[mwt++];
        std::u32string chars = withoutSpaces(token.form);
        Span span{units.characters.size(), units.characters.size() + chars.size()};
        units.characters += chars;
        units.tokens.push_back(span);
        for (; i < sentence.words.size() && sentence.words[i].id <= token.last; ++i) {
          units.words.push_back(
              {&sentence.words[i], span, true, base, toLower(sentence.words[i].form)});
        }
        // The inner loop stopped one past the token's last word; stepping back keeps the outer ++i
        // from skipping the word after the token.
        --i;
        continue;
      }
      std::u32string chars = withoutSpaces(word.form);
      Span span{units.characters.size(), units.characters.size() + chars.size()};
      units.characters += chars;
      units.tokens.push_back(span);
      units.words.push_back({&word, span, false, base, ""});
    }
    // An empty sentence adds no span, so it can neither match nor be counted.
    if (!sentence.words.empty()) {
      units.sentences.push_back({sentenceStart, units.characters.size()});
    }
  }
  return units;
}

// Matches spans with equal start and end; both lists are in text order.
int matchingSpans(const std::vector<Span>& gold, const std::vector<Span>& system) {
  int correct = 0;
  std::size_t gi = 0, si = 0;
  // This is a merge of two sorted lists: the side with the smaller start moves on, and equal
  // starts count only when the ends also agree. Example: gold {0,3},{3,5} against system
  // {0,3},{3,4} gives 1.
  while (gi < gold.size() && si < system.size()) {
    if (system[si].start < gold[gi].start) {
      ++si;
    } else if (gold[gi].start < system[si].start) {
      ++gi;
    } else {
      correct += gold[gi].end == system[si].end;
      ++gi;
      ++si;
    }
  }
  return correct;
}

// Decides whether word i lies outside a region ending at `end`. A multiword word is outside once
// its token starts at or after the end, because its token may still widen the region. A plain word
// is outside once it ends past the end. Past the list's end is outside.
bool beyondEnd(const std::vector<EvalWord>& words, std::size_t i, std::size_t end) {
  if (i >= words.size()) return true;
  if (words[i].multiword) return words[i].span.start >= end;
  return words[i].span.end > end;
}

// A multiword word pulls the region's end out to its token's end; a plain word leaves the end as
// it is.
std::size_t extendEnd(const EvalWord& word, std::size_t end) {
  return word.multiword && word.span.end > end ? word.span.end : end;
}

// For every gold word, the index of its aligned system word or -1.
std::vector<int> alignWords(const std::vector<EvalWord>& gold, const std::vector<EvalWord>& sys) {
  std::vector<int> aligned(gold.size(), -1);
  std::size_t gi = 0, si = 0;
  while (gi < gold.size() && si < sys.size()) {
    // At least one side is inside a multiword token, so words of both files are gathered up to an
    // end that no token crosses and then aligned by form. A plain word of the other file that
    // starts before the token is passed over unaligned.
    if (gold[gi].multiword || sys[si].multiword) {
      // The smallest region of both files that holds whole multiword tokens.
      std::size_t end;
      if (gold[gi].multiword) {
        end = gold[gi].span.end;
        if (!sys[si].multiword && sys[si].span.start < gold[gi].span.start) ++si;
      } else {
        end = sys[si].span.end;
        if (!gold[gi].multiword && gold[gi].span.start < sys[si].span.start) ++gi;
      }
      std::size_t gs = gi, ss = si;
      // Takes words from both lists in start order, gold first on a tie, until both lie past the
      // end.
      while (!beyondEnd(gold, gi, end) || !beyondEnd(sys, si, end)) {
        if (gi < gold.size() && (si >= sys.size() || gold[gi].span.start <= sys[si].span.start)) {
          end = extendEnd(gold[gi], end);
          ++gi;
        } else {
          end = extendEnd(sys[si], end);
          ++si;
        }
      }
      std::size_t gn = gi - gs, sn = si - ss;
      // If one side contributed no word, nothing in the region can be aligned.
      if (gn == 0 || sn == 0) continue;
      auto lower = [](const EvalWord& w) {
        return w.multiword ? w.lowerForm : toLower(w.word->form);
      };
      std::vector<std::string> gf, sf;
      for (std::size_t g = 0; g < gn; ++g) gf.push_back(lower(gold[gs + g]));
      for (std::size_t s = 0; s < sn; ++s) sf.push_back(lower(sys[ss + s]));
      // lcs[g][s] is the length of the longest common subsequence of gf from g on and sf from s
      // on, filled from the ends backward.
      std::vector<std::vector<int>> lcs(gn, std::vector<int>(sn, 0));
      for (std::size_t g = gn; g-- > 0;) {
        for (std::size_t s = sn; s-- > 0;) {
          int best = 0;
          if (gf[g] == sf[s]) best = 1 + (g + 1 < gn && s + 1 < sn ? lcs[g + 1][s + 1] : 0);
          if (g + 1 < gn) best = std::max(best, lcs[g + 1][s]);
          if (s + 1 < sn) best = std::max(best, lcs[g][s + 1]);
          lcs[g][s] = best;
        }
      }
      // Walks the table forward: equal forms are aligned, otherwise the side whose skip keeps the
      // best length moves on. Example: gold "de","el" from the token "del" against a single system
      // word "del" share no form, so none of the three is aligned.
      std::size_t g = 0, s = 0;
      while (g < gn && s < sn) {
        if (gf[g] == sf[s]) {
          aligned[gs + g] = static_cast<int>(ss + s);
          ++g;
          ++s;
        } else if (lcs[g][s] == (g + 1 < gn ? lcs[g + 1][s] : 0)) {
          ++g;
        } else {
          ++s;
        }
      }
    } else if (gold[gi].span.start == sys[si].span.start && gold[gi].span.end == sys[si].span.end) {
      // When both words are plain they align only on identical spans; otherwise the one starting
      // earlier is passed over, gold on a tie.
      aligned[gi++] = static_cast<int>(si++);
    } else if (gold[gi].span.start <= sys[si].span.start) {
      ++gi;
    } else {
      ++si;
    }
  }
  return aligned;
}

const std::set<std::string>& universalFeatures() {
  static const std::set<std::string> names = {
      "PronType", "NumType", "Poss",  "Reflex",   "Foreign",  "Abbr",     "Gender",
      "Animacy",  "Number",  "Case",  "Definite", "Degree",   "VerbForm", "Mood",
      "Tense",    "Aspect",  "Voice", "Evident",  "Polarity", "Person",   "Polite"};
  return names;
}

// Keeps only features whose name is in universalFeatures and sorts them, so feature order and
// extra features do not matter. Example: "Typo=Yes|Number=Sing|Case=Nom" becomes
// "Case=Nom|Number=Sing", and "_" keeps no feature.
std::string universalFeats(const std::string& feats) {
  std::vector<std::string> kept;
  if (feats != "_") {
    for (const std::string& item : split(feats, "|")) {
      if (universalFeatures().count(item.substr(0, item.find('=')))) kept.push_back(item);
    }
  }
  std::sort(kept.begin(), kept.end());
  return join(kept, "|");
}

// Example: "nsubj:pass" becomes "nsubj"; a relation without a colon is kept whole.
std::string universalRelation(const std::string& deprel) {
  return deprel.substr(0, deprel.find(':'));
}

// Precision divides by the system count and recall by the gold count, and F1 is
// 2·correct/(gold+system); a zero denominator gives 0. Example: gold 10, system 8 and correct 6
// give 0.75, 0.6 and 12/18 ≈ 0.667.
Score spanScore(const std::string& metric, int gold, int system, int correct) {
  Score score;
  score.metric = metric;
  score.precision = system ? double(correct) / system : 0;
  score.recall = gold ? double(correct) / gold : 0;
  score.f1 = gold + system ? 2.0 * correct / (gold + system) : 0;
  return score;
}

}  // namespace

bool Evaluation::run(const std::vector<Sentence>& gold, const std::vector<Sentence>& system) {
  scores_.clear();
  error_.clear();
  FileUnits g = unitsOf(gold);
  FileUnits s = unitsOf(system);
  // Spans are positions in the streams, so they can only be compared when both streams spell the
  // same characters.
  if (g.characters != s.characters) {
    // at becomes the first differing position, and the message shows up to 20 characters from
    // there in each file.
    std::size_t at = 0;
    while (at < g.characters.size() && at < s.characters.size() &&
           g.characters[at] == s.characters[at]) {
      ++at;
    }
    auto around = [&](const std::u32string& chars) {
      return toUtf8(chars.substr(at, std::min<std::size_t>(20, chars.size() - at)));
    };
    error_ = "the tokens of the gold and the system file spell different texts from character " +
             std::to_string(at) + ": \"" + around(g.characters) + "\" against \"" +
             around(s.characters) + "\"";
    return false;
  }
  std::vector<int> aligned = alignWords(g.words, s.words);
  // Map system words back to gold words for the heads.
  std::vector<int> goldOfSystem(s.words.size(), -1);
  // goldOfSystem inverts the alignment, so a system head, which is a system word index, can be
  // compared with a gold word index.
  int alignedCount = 0;
  for (std::size_t i = 0; i < aligned.size(); ++i) {
    if (aligned[i] >= 0) {
      goldOfSystem[aligned[i]] = static_cast<int>(i);
      ++alignedCount;
    }
  }
  int gn = static_cast<int>(g.words.size()), sn = static_cast<int>(s.words.size());
  scores_.push_back(spanScore("Tokens", static_cast<int>(g.tokens.size()),
                              static_cast<int>(s.tokens.size()),
                              matchingSpans(g.tokens, s.tokens)));
  scores_.push_back(spanScore("Sentences", static_cast<int>(g.sentences.size()),
                              static_cast<int>(s.sentences.size()),
                              matchingSpans(g.sentences, s.sentences)));
  scores_.push_back(spanScore("Words", gn, sn, alignedCount));

  // Heads are 1-based positions in the sentence, with 0 or less meaning the root, and sentenceBase
  // turns them into list indices. Example: base 10 and head 3 give word 12. A system head becomes
  // its aligned gold word, or -1. A gold root agrees only with a system head of exactly 0.
  auto headAgrees = [&](std::size_t gi) {
    const EvalWord& gw = g.words[gi];
    const EvalWord& sw = s.words[aligned[gi]];
    int goldHead = gw.word->head <= 0 ? -1 : gw.sentenceBase + gw.word->head - 1;
    int sysHead = sw.word->head <= 0 ? -1 : goldOfSystem[sw.sentenceBase + sw.word->head - 1];
    if (goldHead < 0 || sw.word->head <= 0) return goldHead < 0 && sw.word->head == 0;
    return sysHead == goldHead;
  };
  struct Metric {
    const char* name;
    bool (*agrees)(const Word&, const Word&);
    bool needsHead;
  };
  // Lemmas count a gold lemma of "_" as right. UAS and LAS first require the head to agree, and
  // LAS then compares relations without their subtypes.
  const Metric metrics[] = {
      {"UPOS", [](const Word& a, const Word& b) { return a.upos == b.upos; }, false},
      {"XPOS", [](const Word& a, const Word& b) { return a.xpos == b.xpos; }, false},
      {"UFeats",
       [](const Word& a, const Word& b) {
         return universalFeats(a.feats) == universalFeats(b.feats);
       },
       false},
      {"AllTags",
       [](const Word& a, const Word& b) {
         return a.upos == b.upos && a.xpos == b.xpos &&
                universalFeats(a.feats) == universalFeats(b.feats);
       },
       false},
      {"Lemmas", [](const Word& a, const Word& b) { return a.lemma == "_" || a.lemma == b.lemma; },
       false},
      {"UAS", [](const Word&, const Word&) { return true; }, true},
      {"LAS",
       [](const Word& a, const Word& b) {
         return universalRelation(a.deprel) == universalRelation(b.deprel);
       },
       true},
  };
  // Each metric counts only aligned pairs but divides by all gold and all system words, so
  // unaligned words lower precision and recall. alignedAccuracy divides by the aligned pairs
  // alone.
  for (const Metric& metric : metrics) {
    int correct = 0;
    for (std::size_t gi = 0; gi < aligned.size(); ++gi) {
      if (aligned[gi] < 0) continue;
      const Word& gw = *g.words[gi].word;
      const Word& sw = *s.words[aligned[gi]].word;
      if (metric.needsHead && !headAgrees(gi)) continue;
      if (metric.agrees(gw, sw)) ++correct;
    }
    Score score = spanScore(metric.name, gn, sn, correct);
    score.alignedAccuracy = alignedCount ? double(correct) / alignedCount : 0;
    scores_.push_back(score);
  }
  return true;
}

// This is a linear search. An unknown name gets a Score with only the metric set: zeros, and
// alignedAccuracy -1.
Score Evaluation::score(const std::string& metric) const {
  for (const Score& score : scores_) {
    if (score.metric == metric) return score;
  }
  return Score{metric};
}

// Columns are percentages with two decimals. Span scores, whose alignedAccuracy stays -1, leave
// the last column blank.
std::string Evaluation::table() const {
  std::string out =
      "Metric     | Precision |    Recall |  F1 Score | AligndAcc\n"
      "-----------+-----------+-----------+-----------+-----------\n";
  char line[128];
  for (const Score& score : scores_) {
    std::string aligned = "";
    if (score.alignedAccuracy >= 0) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%10.2f", 100 * score.alignedAccuracy);
      aligned = buf;
    }
    std::snprintf(line, sizeof line, "%-11s|%10.2f |%10.2f |%10.2f |%s\n", score.metric.c_str(),
                  100 * score.precision, 100 * score.recall, 100 * score.f1, aligned.c_str());
    out += line;
  }
  return out;
}

}  // namespace lemvara::engine
