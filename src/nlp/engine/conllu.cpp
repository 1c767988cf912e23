/*
 * Parses CoNLL-U text into Sentence values, writes them back, and rebuilds the plain text a run of
 * sentences stands for. readConllu requires word ids to run 1, 2, 3 and each multiword token to
 * start at the next word, which writeConllu and tokensOf rely on when they walk words and tokens
 * side by side. documentText sets the start and end offsets that writeConllu, with ranges on,
 * turns into TokenRange items. The MISC helpers read and replace single "Name=value" items of the
 * bar-separated column.
 */
#include "nlp/engine/conllu.h"

#include <charconv>

#include "core/encoding.h"

namespace lemvara::engine {

// Linear scan: the first multiword token whose first..last range holds the id, or nullptr for a
// word that stands alone.
const MultiwordToken* Sentence::tokenOf(int id) const {
  for (const MultiwordToken& token : multiwordTokens) {
    if (id >= token.first && id <= token.last) return &token;
  }
  return nullptr;
}

// An item matches only as "name=" at its start, so "SpaceAfterX=1" never matches "SpaceAfter"; an
// absent item, the "_" column and "SpaceAfter=" all give "".
std::string miscValue(const std::string& misc, const std::string& name) {
  std::string_view rest(misc);
  while (!rest.empty()) {
    std::size_t bar = rest.find('|');
    std::string_view item = rest.substr(0, bar);
    if (item.size() > name.size() && item.substr(0, name.size()) == name &&
        item[name.size()] == '=') {
      return std::string(item.substr(name.size() + 1));
    }
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return "";
}

// Drops every item of that name and every empty item, then appends the new one; an empty value
// just removes it. "SpaceAfter=No|TokenRange=1:3" with TokenRange "4:7" gives
// "SpaceAfter=No|TokenRange=4:7".
std::string withMisc(const std::string& misc, const std::string& name, const std::string& value) {
  std::string out;
  std::string_view rest(misc == "_" ? std::string_view() : std::string_view(misc));
  while (!rest.empty()) {
    std::size_t bar = rest.find('|');
    std::string_view item = rest.substr(0, bar);
    bool same = item.size() > name.size() && item.substr(0, name.size()) == name &&
                item[name.size()] == '=';
    if (!same && !item.empty()) {
      if (!out.empty()) out += '|';
      out += item;
    }
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  if (!value.empty()) {
    if (!out.empty()) out += '|';
    out += name + "=" + value;
  }
  return out.empty() ? "_" : out;
}

bool spaceAfter(const std::string& misc) {
  // Only the exact value "No" means no space; a missing item or any other value counts as a space.
  return miscValue(misc, "SpaceAfter") != "No";
}

namespace {

// The whole text must be consumed, so "12a" and "" fail; from_chars takes a leading "-" but no "+"
// or white space.
bool parseInt(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Always gives at least one part: "a\t\tb" gives "a", "" and "b", and a trailing tab adds an empty
// last part.
std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    std::size_t tab = line.find('\t', from);
    parts.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
    if (tab == std::string_view::npos) break;
    from = tab + 1;
  }
  return parts;
}

}  // namespace

bool readConllu(std::string_view text, std::vector<Sentence>& out, std::string& error) {
  Sentence current;
  bool open = false;
  std::size_t lineNumber = 0;
  auto fail = [&](const std::string& message) {
    error = "line " + std::to_string(lineNumber) + ": " + message;
    return false;
  };
  auto finish = [&]() {
    if (open && !current.words.empty()) out.push_back(std::move(current));
    current = Sentence();
    open = false;
  };
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t eol = text.find('\n', from);
    std::string_view line =
        text.substr(from, eol == std::string_view::npos ? std::string_view::npos : eol - from);
    from = eol == std::string_view::npos ? text.size() : eol + 1;
    ++lineNumber;
    // The carriage return of CRLF text is dropped so that blank lines and the last column read as
    // in LF text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      // A blank line after comments but no words is an error; a run of blank lines is not, as open
      // is false between them.
      if (open && current.words.empty()) return fail("a sentence without words");
      finish();
      continue;
    }
    open = true;
    if (line[0] == '#') {
      if (!current.words.empty()) return fail("a comment inside a sentence");
      // Both "# newdoc" and "# newpar" mark a new block, which documentText sets apart with a
      // blank line.
      if (line.starts_with("# newdoc") || line.starts_with("# newpar")) {
        current.newDocument = true;
      }
      current.comments.emplace_back(line);
      continue;
    }
    std::vector<std::string_view> cols = splitTabs(line);
    if (cols.size() != 10) {
      return fail("expected 10 tab-separated columns, found " + std::to_string(cols.size()));
    }
    std::string_view id = cols[0];
    // Empty nodes must still have ten columns, and they do not count toward the expected id.
    if (id.find('.') != std::string_view::npos) continue;  // empty node
    // Ids run 1, 2, 3 with no gaps; a multiword token must start at the next word's id, so "3-4"
    // is accepted only after words 1 and 2.
    int expected = static_cast<int>(current.words.size()) + 1;
    std::size_t dash = id.find('-');
    if (dash != std::string_view::npos) {
      MultiwordToken token;
      if (!parseInt(id.substr(0, dash), token.first) ||
          !parseInt(id.substr(dash + 1), token.last) || token.first != expected ||
          token.last < token.first) {
        return fail("bad multiword token id \"" + std::string(id) + "\"");
      }
      token.form = cols[1];
      token.misc = cols[9];
      current.multiwordTokens.push_back(std::move(token));
      continue;
    }
    Word word;
    if (!parseInt(id, word.id) || word.id != expected) {
      return fail("word id \"" + std::string(id) + "\" out of order (expected " +
                  std::to_string(expected) + ")");
    }
    word.form = cols[1];
    word.lemma = cols[2];
    word.upos = cols[3];
    word.xpos = cols[4];
    word.feats = cols[5];
    // "_" is stored as -1, no head; 0 stays the root and a negative number fails.
    if (cols[6] == "_") {
      word.head = -1;
    } else if (!parseInt(cols[6], word.head) || word.head < 0) {
      return fail("bad head \"" + std::string(cols[6]) + "\"");
    }
    word.deprel = cols[7];
    word.deps = cols[8];
    word.misc = cols[9];
    current.words.push_back(std::move(word));
  }
  if (open && current.words.empty() && !current.comments.empty()) {
    return fail("a sentence without words");
  }
  finish();
  // Heads may point at later words, so the upper bound is checked only once every sentence is
  // read; this message carries no line number.
  for (const Sentence& sentence : out) {
    for (const Word& word : sentence.words) {
      if (word.head > static_cast<int>(sentence.words.size())) {
        error = "head " + std::to_string(word.head) + " of word " + std::to_string(word.id) +
                " lies outside its sentence";
        return false;
      }
    }
  }
  return true;
}

std::string writeConllu(const std::vector<Sentence>& sentences, bool withRanges) {
  std::string out;
  // Adds a TokenRange only when the start offset is set, not kNoOffset.
  auto range = [&](std::string misc, std::size_t start, std::size_t end) {
    if (withRanges && start != kNoOffset) {
      misc = withMisc(misc, "TokenRange", std::to_string(start) + ":" + std::to_string(end));
    }
    return misc;
  };
  for (const Sentence& sentence : sentences) {
    for (const std::string& comment : sentence.comments) out += comment + "\n";
    std::size_t nextToken = 0;
    for (const Word& word : sentence.words) {
      // Tokens are walked in order beside the words; each token's line goes just before its first
      // word.
      while (nextToken < sentence.multiwordTokens.size() &&
             sentence.multiwordTokens[nextToken].first <= word.id) {
        const MultiwordToken& token = sentence.multiwordTokens[nextToken++];
        if (token.first == word.id) {
          out += std::to_string(token.first) + "-" + std::to_string(token.last) + "\t" +
                 token.form + "\t_\t_\t_\t_\t_\t_\t_\t" +
                 range(token.misc, token.start, token.end) + "\n";
        }
      }
      // A word inside a multiword token keeps its MISC unchanged, since the range goes on the
      // token line.
      bool inToken = sentence.tokenOf(word.id) != nullptr;
      out += std::to_string(word.id) + "\t" + word.form + "\t" + word.lemma + "\t" + word.upos +
             "\t" + word.xpos + "\t" + word.feats + "\t" +
             (word.head < 0 ? std::string("_") : std::to_string(word.head)) + "\t" + word.deprel +
             "\t" + word.deps + "\t" +
             (inToken ? word.misc : range(word.misc, word.start, word.end)) + "\n";
    }
    out += "\n";
  }
  return out;
}

namespace {

// One written token of a sentence: its form and where its range is to be stored.
struct TokenRef {
  std::u32string form;
  // Point into the sentence's word and multiword-token vectors, so they hold only while those
  // vectors keep their size; documentText writes through them right after tokensOf.
  std::size_t* start;
  std::size_t* end;
  bool space;
};

// A multiword token is one written token for all its words, so the words with ids up to its last
// are skipped; tokens must come in id order, as the reader gives them.
std::vector<TokenRef> tokensOf(Sentence& sentence) {
  std::vector<TokenRef> tokens;
  std::size_t mwt = 0;
  for (std::size_t i = 0; i < sentence.words.size(); ++i) {
    Word& word = sentence.words[i];
    if (mwt < sentence.multiwordTokens.size() && sentence.multiwordTokens[mwt].first == word.id) {
      MultiwordToken& token = sentence.multiwordTokens[mwt++];
      tokens.push_back({toU32(token.form), &token.start, &token.end, spaceAfter(token.misc)});
      std::size_t last = static_cast<std::size_t>(token.last);
      while (i + 1 < sentence.words.size() && sentence.words[i + 1].id <= static_cast<int>(last)) {
        ++i;
      }
      continue;
    }
    tokens.push_back({toU32(word.form), &word.start, &word.end, spaceAfter(word.misc)});
  }
  return tokens;
}

bool isSpace(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

}  // namespace

std::u32string documentText(std::vector<Sentence>& sentences) {
  std::u32string text;
  bool first = true;
  for (Sentence& sentence : sentences) {
    // No separator before the first sentence; "\n\n" before one that starts a new document, one
    // space otherwise.
    if (!first) text += sentence.newDocument ? U"\n\n" : U" ";
    first = false;
    // Offset of this sentence in the whole text; the ranges below are relative to it until base is
    // added.
    std::size_t base = text.size();
    std::vector<TokenRef> tokens = tokensOf(sentence);
    std::u32string given;
    for (const std::string& comment : sentence.comments) {
      if (comment.starts_with("# text = ")) given = toU32(comment.substr(9));
    }
    // Align the tokens with the sentence's own text when it has one.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    bool aligned = !given.empty();
    std::size_t at = 0;
    for (const TokenRef& token : tokens) {
      if (!aligned) break;
      while (at < given.size() && isSpace(given[at])) ++at;
      // Each form must come next in the given text after skipped spaces, exactly as written: "Hi,
      // you." with tokens "Hi", ",", "you", "." gives 0-2, 2-3, 4-7, 7-8.
      if (given.compare(at, token.form.size(), token.form) != 0) {
        aligned = false;
        break;
      }
      ranges.emplace_back(at, at + token.form.size());
      at += token.form.size();
    }
    std::u32string own;
    if (aligned) {
      own = given;
    } else {
      // Fallback: forms are joined with a space after each token whose SpaceAfter is not "No",
      // except the last; "Hi" with SpaceAfter=No, ",", "you" gives "Hi, you".
      ranges.clear();
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        ranges.emplace_back(own.size(), own.size() + tokens[i].form.size());
        own += tokens[i].form;
        if (tokens[i].space && i + 1 < tokens.size()) own += U' ';
      }
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      *tokens[i].start = base + ranges[i].first;
      *tokens[i].end = base + ranges[i].second;
    }
    text += own;
  }
  return text;
}

}  // namespace lemvara::engine
