#include "nlp/sentence_breaker.h"

#include <string>

#include "nlp/char_class.h"

namespace lemvara {

namespace {

// The text as the scan reads it: quotes and apostrophes in their ASCII forms, one
// character for one so that offsets stay valid.
std::u32string normaliseQuotes(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out) {
    switch (c) {
      case U'\u0092':
      case U'\u0093':
      case U'\u0094':
      case U'\u00B4':
      case U'\u2019':
        c = U'\'';
        break;
      case U'\u201C':
      case U'\u201D':
        c = U'"';
        break;
      default:
        break;
    }
  }
  return out;
}

bool isWordChar(char32_t c) {
  return isLetter(c) || c == U'_' || c == U'-' || c == U'.';
}

bool isCloser(char32_t c) {
  return c == U'"' || c == U'\'' || c == U')';
}

// A capitalised word: at least two characters, the first upper-case, and the rest
// lower-case (holding a lower-case letter and no upper-case one).
bool isCapitalised(std::u32string_view word) {
  if (word.size() < 2 || !isUpper(word[0])) return false;
  bool lower = false;
  for (char32_t c : word.substr(1)) {
    if (isUpper(c)) return false;
    if (isLower(c)) lower = true;
  }
  return lower;
}

class BreakReader {
 public:
  BreakReader(std::u32string_view text, const AbbreviationTable& abbreviations)
      : text_(normaliseQuotes(text)), abbreviations_(abbreviations) {}

  std::vector<std::size_t> read() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
      const char32_t c = text_[pos_];
      if (isWhite(c)) {
        readWhiteSpace();
        continue;
      }
      if (c == U'.') {
        if (pos_ + 1 == n) break;
        readPeriod();
      } else if (c == U'!' || c == U'?') {
        if (pos_ + 1 == n) break;
        readExclamationOrQuestion();
      } else {
        textSeen_ = true;
      }
      ++pos_;
    }
    return breaks_;
  }

 private:
  void addBreak(std::size_t at) {
    breaks_.push_back(at);
    textSeen_ = false;
  }

  // A paragraph gap ends the sentence when text was read since the last break.
  void readWhiteSpace() {
    std::size_t lineFeeds = 0;
    std::size_t end = pos_;
    while (end < text_.size() && isWhite(text_[end])) {
      if (text_[end] == U'\n') ++lineFeeds;
      ++end;
    }
    if (end < text_.size() && lineFeeds >= 2 && textSeen_) addBreak(end);
    pos_ = end;
  }

  // The period at pos_ is not the last character of the text.
  void readPeriod() {
    const char32_t next = text_[pos_ + 1];
    if (!isWhite(next) && !isCloser(next)) {
      std::size_t end = pos_ + 2;
      while (end < text_.size() && isWordChar(text_[end])) ++end;
      if (!isCapitalised(std::u32string_view(text_).substr(pos_ + 1, end - pos_ - 1))) return;
    }
    std::size_t wordStart = pos_;
    while (wordStart > 0 && isWordChar(text_[wordStart - 1])) --wordStart;
    const std::u32string word = text_.substr(wordStart, pos_ + 1 - wordStart);  // with "."
    if (isCloser(next)) ++pos_;  // the break falls after the closing quote or parenthesis
    if (word.size() == 2 && isUpper(word[0])) return;  // an initial: "J."
    const std::string* type = abbreviations_.type(word);
    if (type == nullptr || *type == "term") {
      addBreak(pos_ + 1);
    } else if (*type == "mixed" && nextWordIsCapitalised()) {
      addBreak(pos_ + 1);
    }
  }

  // The "!" or "?" at pos_ is not the last character of the text.
  void readExclamationOrQuestion() {
    const char32_t next = text_[pos_ + 1];
    if (isWhite(next)) {
      addBreak(pos_ + 1);
    } else if (next == U'"') {
      ++pos_;
      addBreak(pos_ + 1);
    }
  }

  // True when the first character after pos_ that is not white space is upper-case.
  bool nextWordIsCapitalised() const {
    std::size_t i = pos_ + 1;
    while (i < text_.size() && isWhite(text_[i])) ++i;
    return i < text_.size() && isUpper(text_[i]);
  }

  const std::u32string text_;
  const AbbreviationTable& abbreviations_;
  std::size_t pos_ = 0;
  bool textSeen_ = false;  // text other than white space and sentence ends since the last break
  std::vector<std::size_t> breaks_;
};

}  // namespace

std::vector<std::size_t> findSentenceBreaks(std::u32string_view text,
                                            const AbbreviationTable& abbreviations) {
  return BreakReader(text, abbreviations).read();
}

std::vector<Bound> sentencesBetweenBreaks(std::u32string_view text,
                                          const std::vector<std::size_t>& breaks) {
  std::vector<std::size_t> ends = breaks;
  if (ends.empty()) {
    ends.push_back(text.size());
  } else if (ends.back() < text.size()) {
    for (std::size_t i = ends.back(); i < text.size(); ++i) {
      if (!isWhite(text[i])) {
        ends.push_back(text.size());
        break;
      }
    }
  }
  std::vector<Bound> sentences;
  std::size_t previous = 0;
  for (std::size_t end : ends) {
    std::size_t start = previous;
    while (start < end && isWhite(text[start])) ++start;
    std::size_t stop = end;
    while (stop > start && isWhite(text[stop - 1])) --stop;
    if (stop > start) sentences.push_back({start, stop});
    previous = end;
  }
  return sentences;
}

}  // namespace lemvara
