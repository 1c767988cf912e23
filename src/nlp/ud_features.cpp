#include "nlp/ud_features.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"

namespace lemvara {

namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

// Values of every word class, replaced last (the misspelling is a scheme feature name).
constexpr std::array<Replacement, 6> kReplacements = {{
    {"sing", "singular"},
    {"plur", "plural"},
    {"int", "interrgogative"},
    {"art", "article"},
    {"dem", "demonstrative"},
    {"def", "definite"},
}};

// Values of pronouns (the misspelling is a scheme feature name).
constexpr std::array<Replacement, 12> kPronounReplacements = {{
    {"nom", "nominative"},
    {"acc", "acusative"},
    {"dem", "demonstrative"},
    {"prs", "personal"},
    {"masc", "masculine"},
    {"fem", "feminine"},
    {"neut", "neuter"},
    {"1", "1p"},
    {"2", "2p"},
    {"3", "3p"},
    {"rel", "relative"},
    {"ind", "indefinite"},
}};

// Values of adjectives and adverbs.
constexpr std::array<Replacement, 5> kAdjectiveReplacements = {{
    {"pos", "simple"},
    {"cmp", "comparative"},
    {"sup", "superlative"},
    {"card", "cardinal"},
    {"ord", "ordinal"},
}};

// Punctuation names, keyed by the lemma.
constexpr std::array<Replacement, 7> kPunctuationNames = {{
    {".", "period"},
    {",", "comma"},
    {"!", "exclamation-mark"},
    {"?", "question-mark"},
    {":", "colon"},
    {";", "semicolon"},
    {"-", "hyphen"},
}};

// Adverb classes, keyed by the lemma; the first list holding the lemma decides, so
// "back" is a place adverb. The misspellings are kept: they are the lists as shipped.
constexpr std::array<Replacement, 7> kAdverbClasses = {{
    {"time", "now then yesterday today tomorrow earlier later soon yet still recently lately"},
    {"place",
     "here there home inside outside elsewhere anywhere nowhere somewhere everywhere behind "
     "away under over above below foward back near far"},
    {"frequency",
     "often frequently infrequently rarely sometimes never always generally normally "
     "regularly usuually everyday ever occasionally fortnightly daily hourly weekly monthly "
     "yearly"},
    {"direction",
     "in out north south east west northeast northwest southeast southwest forward back "
     "downward upward backward homeward heavenward hitherward thitherward across along down "
     "up past through to towards"},
    {"interrogative", "where when how why"},
    {"degree",
     "very extremely absolutely quite too enough fairly largely pretty quite rather really "
     "scarcely"},
    {"sufficiency", "just almost exactly overly completely fully partially somewhat precisely"},
}};

// Verbs that are modals in the schemes though UD tags them as auxiliaries of their own.
constexpr std::array<std::string_view, 3> kModalVerbs = {"must", "could", "would"};

// Whether `word` is one of the blank-separated words of `list`.
bool inWordList(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    std::size_t blank = list.find(' ');
    if (list.substr(0, blank) == word) return true;
    if (blank == std::string_view::npos) break;
    list.remove_prefix(blank + 1);
  }
  return false;
}

template <std::size_t N>
const std::string_view* lookUp(const std::array<Replacement, N>& table, std::string_view key) {
  for (const Replacement& entry : table) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

template <std::size_t N>
void replaceEach(std::vector<std::string>& values, const std::array<Replacement, N>& table) {
  for (std::string& value : values) {
    if (const std::string_view* to = lookUp(table, value)) value = std::string(*to);
  }
}

bool has(const std::vector<std::string>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Removes the first occurrence of `value`; false when there is none.
bool removeFirst(std::vector<std::string>& values, std::string_view value) {
  auto it = std::find(values.begin(), values.end(), value);
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

bool lemmaIs(const Tree& node, std::string_view lemma) {
  return node.lemma && *node.lemma == lemma;
}

// Tense and verb form of a verb: the first rule that matches rewrites its values.
void convertVerbValues(std::vector<std::string>& v) {
  removeFirst(v, "pass");
  removeFirst(v, "ind");
  removeFirst(v, "fin");
  if (has(v, "pres") && has(v, "part")) {
    removeFirst(v, "pres");
    removeFirst(v, "part");
    v.emplace_back("present-participle");
  } else if (removeFirst(v, "ger")) {
    v.emplace_back("present-participle");
  } else if (removeFirst(v, "3")) {
    removeFirst(v, "sing");
    // "was" carries person 3 too, but its form is the simple past, not the 3ps present:
    // a "3ps" beside "past" would make every "he was" clause a present one.
    if (!has(v, "past")) {
      removeFirst(v, "pres");
      v.emplace_back("3ps");
    }
  } else if (has(v, "past") && has(v, "part")) {
    removeFirst(v, "past");
    removeFirst(v, "part");
    v.emplace_back("past-participle");
  } else if (removeFirst(v, "pres")) {
    v.emplace_back("present");
  } else if (has(v, "past")) {
    // a simple past keeps its value
  } else if (removeFirst(v, "inf") || removeFirst(v, "imp")) {
    v.emplace_back("infinitive");
  } else {
    v.emplace_back("present");
  }
  removeFirst(v, "1");
  v.emplace_back("lexical");
}

}  // namespace

void convertUDFeatures(Tree& node) {
  std::vector<std::string> v = split(node.pos, ":");
  std::string c = v.front();
  v.erase(v.begin());

  if (c != "pron") removeFirst(v, "nom");

  if (c == "noun") {
    v.emplace_back("common");
    if (!has(v, "sing") && !has(v, "plur")) v.emplace_back("singular");
  } else if (c == "propn") {
    c = "noun";
    v.emplace_back("proper");
  } else if (c == "quantdet") {
    c = "determiner";
    v.emplace_back("quantifying");
  } else if (c == "det") {
    c = "determiner";
    v.emplace_back(has(v, "int") ? "interrogative" : "noninterrogative");
    if (removeFirst(v, "ind")) v.emplace_back("indefinite");
  } else if (c == "pron") {
    c = "pronoun";
    replaceEach(v, kPronounReplacements);
    auto yes = std::find(v.begin(), v.end(), "yes");
    if (yes != v.end()) v.emplace_back(yes + 1 == v.end() ? "reflexive" : "possessive");
  } else if (c == "verb") {
    if (std::any_of(kModalVerbs.begin(), kModalVerbs.end(),
                    [&node](std::string_view modal) { return lemmaIs(node, modal); })) {
      node.pos = "md";
      v = {"md"};
    }
    convertVerbValues(v);
  } else if (c == "ex") {
    v.emplace_back("there");
    c = "pronoun";
  } else if (c == "punct") {
    c = "punctuation";
    if (node.lemma) {
      if (const std::string_view* name = lookUp(kPunctuationNames, *node.lemma)) {
        v.emplace_back(*name);
      }
    }
  } else if (c == "x") {
    if (lemmaIs(node, "sha")) {
      node.pos = "md";
      c = "verb";
      v.emplace_back("modal");
      node.role = "aux";
    } else {
      c = "unkn";
    }
  } else if (c == "md") {
    c = "verb";
    v.emplace_back("modal");
  } else if (c == "adj") {
    c = "adjective";
    replaceEach(v, kAdjectiveReplacements);
  } else if (c == "num") {
    c = "adjective";
    v.emplace_back("cardinal");
    removeFirst(v, "card");
  } else if (c == "adv") {
    c = "adverb";
    if (!has(v, "int")) v.emplace_back("noninterrogative");
    replaceEach(v, kAdjectiveReplacements);
    if (node.lemma) {
      for (const auto& [adverbClass, words] : kAdverbClasses) {
        if (inWordList(words, *node.lemma)) {
          v.emplace_back(adverbClass);
          break;
        }
      }
    }
  } else if (c == "adp") {
    c = "preposition";
  } else if (c == "sconj") {
    c = "conjunction";
    v.emplace_back("subordinating");
  } else if (c == "cconj") {
    c = "conjunction";
    v.emplace_back("coordinating");
  } else if (c == "sym") {
    c = "symbol";
  } else if (c == "part" && lemmaIs(node, "not")) {
    c = "adverb";
    v.emplace_back("not");
  }

  if (lemmaIs(node, "to")) {
    c = "preposition";
    v.clear();
  }
  removeFirst(v, "yes");
  replaceEach(v, kReplacements);

  const bool isWord = c != "punctuation" && c != "unkn";
  std::vector<std::string> features;
  features.reserve(v.size() + 2);
  if (isWord) features.emplace_back("word");
  features.push_back(c);
  for (std::string& value : v) features.push_back(isWord ? value + "-" + c : std::move(value));
  node.features = std::move(features);
}

}  // namespace lemvara
