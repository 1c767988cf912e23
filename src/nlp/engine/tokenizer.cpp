/*
 * Trains and runs the tokenizer's two binary perceptrons and its multiword lexicon. Training turns
 * each sentence into chunks (the lower-case characters of tokens written without a space between
 * them, with a boundary label at each inner position) for the split perceptron, and into
 * per-document token sequences with sentence-end labels for the end perceptron; both train for the
 * same number of epochs, and each keeps its averaged weights. At run time rawTokens cuts the text
 * at white space, asks the split model at every inner position and records what white space
 * follows each token. tokenize then asks the end model after each token, forces ends at blank
 * lines and at kMaxSentenceTokens, and expands multiword tokens. save and load write the split
 * model, the end model and the sorted lexicon, in that order.
 */
#include "nlp/engine/tokenizer.h"

#include <algorithm>
#include <map>

#include "core/encoding.h"
#include "nlp/engine/char_info.h"
#include "nlp/engine/conllu.h"

namespace lemvara::engine {

namespace {

// What separates a token from the next one.
enum Gap : std::uint64_t { kNoSpace = 0, kSpace = 1, kLineBreak = 2, kBlankLine = 3 };

constexpr std::uint64_t kEdge = 0x45444745ULL;

// Clamps both ends to the string, so callers may pass a negative start or an end past the size:
// with J = 2, slice(s, J - 6, J) gives the first two characters. An empty or inverted range gives
// an empty view.
std::u32string_view slice(const std::u32string& s, std::ptrdiff_t from, std::ptrdiff_t to) {
  from = std::max<std::ptrdiff_t>(from, 0);
  to = std::min<std::ptrdiff_t>(to, static_cast<std::ptrdiff_t>(s.size()));
  return from < to ? std::u32string_view(s).substr(from, to - from) : std::u32string_view();
}

// Counts 0 to 5 keep their own value; 6-9 give 6, 10-19 give 7, 20-39 give 8, 40 and more give 9
// (12 gives 7).
std::uint64_t bucket(int n) {
  if (n < 6) return static_cast<std::uint64_t>(n);
  if (n < 10) return 6;
  if (n < 20) return 7;
  if (n < 40) return 8;
  return 9;
}

// A tie goes to class 0 (no boundary, no end), so all-zero scores never split a chunk and never
// end a sentence.
int argmax2(const float* s) {
  return s[1] > s[0] ? 1 : 0;
}

}  // namespace

// start and end are offsets in char32 units into the text given to rawTokens. firstClass is the
// character class of the first character, but lastClass holds the last character itself.
struct Tokenizer::RawToken {
  std::size_t start = 0, end = 0;
  std::u32string form;
  std::uint64_t lowerH = 0, shapeH = 0, lastClass = 0, firstClass = 0;
  std::uint64_t gap = kSpace;  // after this token
};

// What kind of chunk it is: an e-mail address or a web address keep their punctuation.
std::uint64_t Tokenizer::chunkKind(const std::u32string& lower) {
  std::u32string_view v(lower);
  std::uint64_t kind = 0;
  if (v.find(U'@') != v.npos) kind |= 1;
  if (v.find(U"://") != v.npos || v.starts_with(U"www.")) kind |= 2;
  if (v.ends_with(U".com") || v.ends_with(U".org") || v.ends_with(U".net") ||
      v.find(U".com/") != v.npos || v.find(U".html") != v.npos) {
    kind |= 4;
  }
  return kind;
}

// Features for a boundary before lower[j], that is, between lower[j-1] and lower[j]. Offsets
// outside the chunk read as kEdge. Templates are numbered 1, 2, ... in call order and the number
// goes into each key, so inserting a template renumbers every later one.
void Tokenizer::splitFeatures(const std::u32string& lower, std::size_t j, std::uint64_t kind,
                              std::vector<std::uint64_t>& out) const {
  out.clear();
  auto ch = [&](std::ptrdiff_t k) -> std::uint64_t {
    std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j) + k;
    return at < 0 || at >= static_cast<std::ptrdiff_t>(lower.size()) ? kEdge : lower[at];
  };
  auto cls = [&](std::ptrdiff_t k) -> std::uint64_t {
    std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j) + k;
    return at < 0 || at >= static_cast<std::ptrdiff_t>(lower.size())
               ? kEdge
               : static_cast<std::uint64_t>(charClass(lower[at]));
  };
  std::ptrdiff_t J = static_cast<std::ptrdiff_t>(j);
  std::uint64_t t = 0;
  auto f = [&](auto... parts) {
    FeatureKey key(++t);
    (key(parts), ...);
    out.push_back(key.key());
  };
  // The template with no parts acts as a bias.
  f();
  f(ch(-1));
  f(ch(0));
  f(ch(-1), ch(0));
  f(ch(-2), ch(-1));
  f(ch(0), ch(1));
  f(ch(-2), ch(-1), ch(0));
  f(ch(-1), ch(0), ch(1));
  f(ch(-3), ch(-2), ch(-1));
  f(ch(0), ch(1), ch(2));
  f(ch(-2), ch(-1), ch(0), ch(1));
  f(cls(-1), cls(0));
  f(cls(-2), cls(-1), cls(0), cls(1));
  f(cls(-1), cls(0), ch(-1), ch(0));
  f(hashText(slice(lower, J - 6, J)));
  f(hashText(slice(lower, J, J + 6)));
  f(hashText(slice(lower, J - 3, J)), hashText(slice(lower, J, J + 3)));
  std::u32string_view left = slice(lower, 0, J), right = slice(lower, J, lower.size());
  // The whole left part, the whole right part and the whole chunk are used only when short; this
  // lets the model learn, for example, the split of a short chunk such as "don't" at j = 2.
  if (left.size() <= 12) f(hashText(left), cls(0));
  if (right.size() <= 12) f(hashText(right), cls(-1));
  if (lower.size() <= 16) f(hashText(lower), static_cast<std::uint64_t>(j));
  // The distances from both ends, bucketed: in a 5-character chunk, j = 2 gives 2 and 3.
  f(bucket(static_cast<int>(j)), bucket(static_cast<int>(lower.size() - j)), cls(-1), cls(0));
  if (kind) {
    f(kind, cls(-1), cls(0));
    f(kind, ch(-1), ch(0));
  }
}

// Features for whether the sentence ends after tokens[i]. The numbers start at 101, so these
// templates never share a number with splitFeatures. A neighbour past either end of the sequence
// reads as kEdge.
void Tokenizer::endFeatures(const std::vector<RawToken>& tokens, std::size_t i, int sentenceLength,
                            std::vector<std::uint64_t>& out) const {
  out.clear();
  const RawToken& t = tokens[i];
  const RawToken* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
  const RawToken* prev = i > 0 ? &tokens[i - 1] : nullptr;
  std::uint64_t nw = next ? next->lowerH : kEdge, ns = next ? next->shapeH : kEdge;
  std::uint64_t nf = next ? next->firstClass : kEdge;
  std::uint64_t pw = prev ? prev->lowerH : kEdge;
  // kLineBreak and kBlankLine both become kSpace here. Only the last template still tells a line
  // break apart. Training only ever sets kSpace or kNoSpace.
  std::uint64_t gap = std::min<std::uint64_t>(t.gap, kSpace);  // a line break counts as a space
  // sentenceLength counts the tokens since the last end, this one included.
  std::uint64_t len = bucket(sentenceLength);
  std::uint64_t k = 0;
  auto f = [&](auto... parts) {
    FeatureKey key(++k + 100);
    (key(parts), ...);
    out.push_back(key.key());
  };
  f();
  f(t.lowerH);
  f(nw);
  f(pw);
  f(t.shapeH);
  f(ns);
  f(gap);
  f(t.lowerH, ns);
  f(t.lowerH, gap);
  f(t.shapeH, ns, gap);
  f(t.lowerH, nw);
  f(t.lastClass, nf, gap);
  f(pw, t.lowerH);
  f(len);
  f(len, t.lowerH);
  f(len, t.lastClass, nf);
  f(t.lowerH, nf);
  f(nw, gap);
  f(t.gap == kLineBreak, t.lastClass, nf);
}

namespace {

// One training chunk: its lower-case characters and the places where tokens meet.
struct TrainingChunk {
  std::u32string lower;
  // boundary[j-1] is 1 when a token starts at lower[j].
  std::vector<char> boundary;  // per position 1..size-1
};

// The written tokens of a sentence with their forms and whether a space follows.
std::vector<std::pair<std::string, bool>> writtenTokens(const Sentence& s) {
  std::vector<std::pair<std::string, bool>> out;
  for (std::size_t i = 0; i < s.words.size(); ++i) {
    const Word& w = s.words[i];
    if (const MultiwordToken* token = s.tokenOf(w.id)) {
      out.emplace_back(token->form, spaceAfter(token->misc));
      while (i + 1 < s.words.size() && s.words[i + 1].id <= token->last) ++i;
      continue;
    }
    out.emplace_back(w.form, spaceAfter(w.misc));
  }
  return out;
}

}  // namespace

void Tokenizer::train(const std::vector<Sentence>& train, const TokenizerOptions& options,
                      const TrainingLog& log) {
  // Multiword tokens that the treebank splits more often than it leaves whole.
  multiword_.clear();
  // Lower-case form -> (times written as a multiword token, the lower-case words of its first
  // occurrence). Word ids past the sentence's end are skipped.
  std::map<std::string, std::pair<int, std::vector<std::string>>> asMultiword;
  std::map<std::string, int> asWord;
  for (const Sentence& s : train) {
    for (const MultiwordToken& token : s.multiwordTokens) {
      auto& entry = asMultiword[toUtf8(lowerText(toU32(token.form)))];
      ++entry.first;
      if (entry.second.empty()) {
        for (int id = token.first; id <= token.last && id <= static_cast<int>(s.words.size());
             ++id) {
          entry.second.push_back(toUtf8(lowerText(toU32(s.words[id - 1].form))));
        }
      }
    }
  }
  // Counts the same forms written as plain words; this is done only when there are multiword
  // tokens to compare against.
  if (!asMultiword.empty()) {
    for (const Sentence& s : train) {
      for (const Word& w : s.words) {
        if (!s.tokenOf(w.id)) ++asWord[toUtf8(lowerText(toU32(w.form)))];
      }
    }
  }
  for (const auto& [form, entry] : asMultiword) {
    // A form is kept only when it is split strictly more often than left whole: 3 splits against 3
    // whole words drop it.
    if (entry.first > asWord[form] && !entry.second.empty()) multiword_[form] = entry.second;
  }

  // Chunks and documents.
  std::vector<TrainingChunk> chunks;
  std::vector<std::vector<RawToken>> documents;
  std::vector<std::vector<char>> ends;
  for (const Sentence& s : train) {
    // A new document starts at the first sentence and at each sentence marked newDocument.
    if (s.newDocument || documents.empty()) {
      documents.emplace_back();
      ends.emplace_back();
    }
    std::vector<std::pair<std::string, bool>> tokens = writtenTokens(s);
    TrainingChunk chunk;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      std::u32string form = toU32(tokens[i].first);
      // A token containing white space never enters a chunk, and it closes the chunk in hand.
      bool spaced = std::any_of(form.begin(), form.end(), isSpaceChar);
      bool last = i + 1 == tokens.size();
      if (!spaced) {
        std::u32string lower = lowerText(form);
        // Between two tokens joined without a space the boundary is 1; inside a token every place
        // is 0.
        if (!chunk.lower.empty()) chunk.boundary.push_back(1);
        for (std::size_t k = 0; k < lower.size(); ++k) {
          if (k > 0) chunk.boundary.push_back(0);
          chunk.lower += lower[k];
        }
      }
      if (tokens[i].second || last || spaced) {
        // A one-character chunk has no inner place to learn from, so it is dropped.
        if (chunk.lower.size() > 1) chunks.push_back(std::move(chunk));
        chunk = TrainingChunk();
      }
      RawToken raw;
      raw.form = form;
      raw.lowerH = hashText(lowerText(form));
      raw.shapeH = hashText(wordShape(form));
      raw.firstClass = form.empty() ? kEdge : static_cast<std::uint64_t>(charClass(form[0]));
      raw.lastClass = form.empty() ? kEdge : form.back();
      // A sentence's last token always counts as followed by a space, whatever its SpaceAfter
      // says.
      raw.gap = tokens[i].second || last ? kSpace : kNoSpace;
      documents.back().push_back(raw);
      // ends[d][i] is 1 exactly for each sentence's last token.
      ends.back().push_back(last ? 1 : 0);
    }
  }

  // Both trainings draw from this one state, so the end model's order depends on how many shuffles
  // the split training used.
  std::uint64_t state = options.seed;
  std::vector<std::uint64_t> feats;
  float scores[2];
  {
    PerceptronTrainer trainer(2);
    std::vector<std::size_t> order(chunks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int epoch = 1; epoch <= options.epochs; ++epoch) {
      shuffleOrder(order, state);
      std::size_t wrong = 0, total = 0;
      for (std::size_t c : order) {
        const TrainingChunk& chunk = chunks[c];
        std::uint64_t kind = chunkKind(chunk.lower);
        for (std::size_t j = 1; j < chunk.lower.size(); ++j) {
          splitFeatures(chunk.lower, j, kind, feats);
          scores[0] = scores[1] = 0;
          trainer.score(feats.data(), feats.size(), scores);
          // Weights change only on a wrong guess, while every decision ticks, so averaging weighs
          // each example.
          int guess = argmax2(scores), right = chunk.boundary[j - 1];
          if (guess != right) {
            trainer.update(feats.data(), feats.size(), right, guess);
            ++wrong;
          }
          trainer.tick();
          ++total;
        }
      }
      if (log) {
        log("tokenizer epoch " + std::to_string(epoch) + ": " + std::to_string(wrong) +
            " wrong of " + std::to_string(total) + " places inside chunks");
      }
    }
    splits_ = trainer.averaged();
  }
  {
    PerceptronTrainer trainer(2);
    std::vector<std::size_t> order(documents.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int epoch = 1; epoch <= options.epochs; ++epoch) {
      shuffleOrder(order, state);
      std::size_t wrong = 0, total = 0;
      for (std::size_t d : order) {
        const std::vector<RawToken>& tokens = documents[d];
        int length = 0;
        // The last token of each document is never scored; at run time the text's last token
        // always ends a sentence (see rawTokens).
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
          ++length;
          endFeatures(tokens, i, length, feats);
          scores[0] = scores[1] = 0;
          trainer.score(feats.data(), feats.size(), scores);
          int guess = argmax2(scores), right = ends[d][i];
          if (guess != right) {
            trainer.update(feats.data(), feats.size(), right, guess);
            ++wrong;
          }
          trainer.tick();
          ++total;
          // The length restarts on the model's own guess, not on the gold end, matching what
          // tokenize does.
          if (guess) length = 0;
        }
      }
      if (log) {
        log("sentence splitter epoch " + std::to_string(epoch) + ": " + std::to_string(wrong) +
            " wrong of " + std::to_string(total) + " token ends");
      }
    }
    sentences_ = trainer.averaged();
  }
}

std::vector<Tokenizer::RawToken> Tokenizer::rawTokens(std::u32string_view text) const {
  std::vector<RawToken> tokens;
  std::vector<std::uint64_t> feats;
  std::size_t i = 0;
  while (i < text.size()) {
    if (isSpaceChar(text[i])) {
      // Counts '\n' and U+2029 in the run: two or more make a blank line, one a line break, none a
      // plain space. White space before the first token is skipped.
      int lines = 0;
      while (i < text.size() && isSpaceChar(text[i])) {
        if (text[i] == U'\n' || text[i] == 0x2029) ++lines;
        ++i;
      }
      if (!tokens.empty())
        tokens.back().gap = lines >= 2 ? kBlankLine : lines == 1 ? kLineBreak : kSpace;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && !isSpaceChar(text[i])) ++i;
    std::u32string chunk(text.substr(start, i - start));
    // The chunk as the perceptrons read it: a combining mark belongs to the character
    // before it and is read composed with it where Unicode has one character for both
    // ("e" and U+0301 as "é"); others are not read. No token boundary falls before a
    // mark. read[k] begins at chunk[place(k)]. Most chunks have no marks and are read as
    // they stand.
    const bool marked =
        chunk.size() > 1 && std::any_of(chunk.begin() + 1, chunk.end(), isCombiningMark);
    std::u32string composed;
    std::vector<std::size_t> at;  // with marks: where each character read begins, then the end
    if (marked) {
      for (std::size_t k = 0; k < chunk.size(); ++k) {
        if (k > 0 && isCombiningMark(chunk[k])) {
          // A mark with no composed form is left out of what is read but stays in the token's
          // form, which is cut from chunk.
          if (char32_t both = composedPair(composed.back(), chunk[k])) composed.back() = both;
          continue;
        }
        composed.push_back(chunk[k]);
        at.push_back(k);
      }
      at.push_back(chunk.size());
    }
    const std::u32string& read = marked ? composed : chunk;
    // Maps a position in what is read to a position in the chunk.
    auto place = [&](std::size_t k) { return marked ? at[k] : k; };
    std::u32string lower = lowerText(read);
    std::size_t from = 0;
    // Emits read[from, to) as a token. `to` is always greater than `from`, so seen[0] exists.
    auto emit = [&](std::size_t to) {
      RawToken raw;
      raw.start = start + place(from);
      raw.end = start + place(to);
      raw.form = chunk.substr(place(from), place(to) - place(from));
      std::u32string_view seen = std::u32string_view(read).substr(from, to - from);
      raw.lowerH = hashText(std::u32string_view(lower).substr(from, to - from));
      raw.shapeH = hashText(wordShape(seen));
      raw.firstClass = static_cast<std::uint64_t>(charClass(seen[0]));
      raw.lastClass = seen.back();
      raw.gap = kNoSpace;
      tokens.push_back(std::move(raw));
      from = to;
    };
    std::uint64_t kind = chunkKind(lower);
    for (std::size_t j = 1; j < read.size(); ++j) {
      splitFeatures(lower, j, kind, feats);
      float scores[2] = {0, 0};
      splits_.score(feats.data(), feats.size(), scores);
      if (argmax2(scores)) emit(j);
    }
    emit(read.size());
    // The white space loop sets the real gap once it has seen what follows.
    tokens.back().gap = kSpace;  // until the white space after it is seen
  }
  // Forces an end after the text's last token.
  if (!tokens.empty()) tokens.back().gap = kBlankLine;
  return tokens;
}

std::vector<Sentence> Tokenizer::tokenize(std::u32string_view text) const {
  std::vector<RawToken> tokens = rawTokens(text);
  std::vector<Sentence> sentences;
  std::vector<std::uint64_t> feats;
  bool newParagraph = true;
  // The sentence of tokens first..last.
  auto emit = [&](std::size_t first, std::size_t last) {
    Sentence s;
    // True for the first sentence and after a sentence that ended at a blank line.
    s.newDocument = newParagraph;
    if (newParagraph) s.comments.push_back("# newpar");
    s.comments.push_back("# sent_id = " + std::to_string(sentences.size() + 1));
    // The text from the first token's start to the last one's end. Each white space character
    // becomes one space, so a run of them stays a run.
    std::u32string own(text.substr(tokens[first].start, tokens[last].end - tokens[first].start));
    for (char32_t& c : own) {
      if (isSpaceChar(c)) c = U' ';
    }
    s.comments.push_back("# text = " + toUtf8(own));
    for (std::size_t k = first; k <= last; ++k) {
      const RawToken& t = tokens[k];
      std::string form = toUtf8(t.form);
      std::string misc = t.gap == kNoSpace ? "SpaceAfter=No" : "_";
      auto found = multiword_.find(toUtf8(lowerText(t.form)));
      if (found != multiword_.end()) {
        MultiwordToken token;
        token.first = static_cast<int>(s.words.size()) + 1;
        token.last = token.first + static_cast<int>(found->second.size()) - 1;
        token.form = form;
        token.misc = misc;
        token.start = t.start;
        token.end = t.end;
        // The lexicon is lower-case, so a capitalised token gets its first word capitalised again:
        // "Don't" gives "Do" "n't". The words get no misc or offsets; the token carries them.
        bool capital = isUpperChar(t.form[0]);
        for (const std::string& part : found->second) {
          Word w;
          w.id = static_cast<int>(s.words.size()) + 1;
          std::u32string p = toU32(part);
          if (capital && w.id == token.first && !p.empty()) {
            p[0] = upperChar(p[0]);
          }
          w.form = toUtf8(p);
          s.words.push_back(std::move(w));
        }
        s.multiwordTokens.push_back(std::move(token));
        continue;
      }
      Word w;
      w.id = static_cast<int>(s.words.size()) + 1;
      w.form = form;
      w.misc = misc;
      w.start = t.start;
      w.end = t.end;
      s.words.push_back(std::move(w));
    }
    sentences.push_back(std::move(s));
    newParagraph = tokens[last].gap == kBlankLine;
  };
  std::size_t first = 0;
  int length = 0;
  // How near each token of the sentence in hand came to ending it (end score minus
  // go-on score), for where to cut a sentence that grows too long.
  std::vector<float> margins;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    ++length;
    // A blank line ends the sentence without asking the model and adds no margin.
    bool end = tokens[i].gap == kBlankLine;
    if (!end) {
      endFeatures(tokens, i, length, feats);
      float scores[2] = {0, 0};
      sentences_.score(feats.data(), feats.size(), scores);
      end = argmax2(scores) == 1;
      margins.push_back(scores[1] - scores[0]);
    }
    std::size_t last = i;
    if (!end) {
      if (static_cast<std::size_t>(length) < kMaxSentenceTokens) continue;
      // Too long: the sentence ends after the token of its second half that came nearest
      // to ending it (the last such), and the tokens after that are read again as the
      // start of the next sentence.
      std::size_t best = margins.size() - 1;
      // best starts at the last token, and k walks down from the one before it to index size/2.
      // With 250 margins that checks indices 248 to 125. A strict > keeps the later token on ties.
      // margins[k] belongs to token first + k.
      for (std::size_t k = margins.size() - 1; k-- > margins.size() / 2;) {
        if (margins[k] > margins[best]) best = k;
      }
      last = first + best;
    }
    emit(first, last);
    first = last + 1;
    length = 0;
    margins.clear();
    // The loop's ++i resumes just after the cut, so the tokens after the cut are scored again with
    // the length starting over.
    i = last;
  }
  return sentences;
}

void Tokenizer::save(ByteWriter& out) const {
  splits_.save(out);
  sentences_.save(out);
  // Copies into a std::map so the lexicon is written in sorted order, whatever the hash table's
  // order.
  std::map<std::string, std::vector<std::string>> multiword(multiword_.begin(), multiword_.end());
  out.u32(static_cast<std::uint32_t>(multiword.size()));
  for (const auto& [form, words] : multiword) {
    out.str(form);
    out.u32(static_cast<std::uint32_t>(words.size()));
    for (const std::string& w : words) out.str(w);
  }
}

bool Tokenizer::load(ByteReader& in) {
  multiword_.clear();
  if (!splits_.load(in) || !sentences_.load(in)) return false;
  // A model without exactly two classes marks the reader failed, and the final in.ok() then
  // returns false.
  if (splits_.classes() != 2 || sentences_.classes() != 2) in.fail();
  std::uint32_t n = in.count(8);
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
    std::string form = in.str();
    std::uint32_t m = in.count(4);
    std::vector<std::string> words;
    for (std::uint32_t j = 0; j < m && in.ok(); ++j) words.push_back(in.str());
    // An entry with no words fails the load.
    if (words.empty()) in.fail();
    multiword_[form] = std::move(words);
  }
  return in.ok();
}

}  // namespace lemvara::engine
