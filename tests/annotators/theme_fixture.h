// What the Theme and Berry theme converter tests share: the shared annotator fixture's
// internal Mood trees converted by the converter under its own internal scheme; small word
// lists of the tests' own in a temporary application folder; and ways to look at the
// result.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "annotators/annotator_fixtures.h"
#include "annotators/mood_annotator.h"
#include "core/encoding.h"
#include "scheme/network.h"
#include "store/project_manager.h"
#include "store/tree.h"
#include "support/temp_dir.h"

namespace lemvara::theme_test {

namespace fixtures = testing::fixtures;
using fixtures::internalScheme;
using fixtures::lexiconFolder;
using fixtures::render;
using fixtures::Sentence;

// The tests' theme lexicon: conjunctive adjuncts ("textual"), comment adjuncts (any other
// class), a subtype that no scheme defines, a blank line and fields with blanks around.
inline const char* const kThemeDict =
    "textual\tadversative\thowever\ton the other hand\n"
    "textual\ttemporal\tthen \t meanwhile\n"
    "\n"
    "textual\tcontinuative\twell\toh\n"
    "textual\tunlisted-subtype\tsomehow\n"
    "comment\tadmissive\tfrankly\tto be honest\n"
    "modal\tprobability\tprobably\n";
inline const char* const kConnectiveAdverbs = "consequently\nthus\n";
inline const char* const kModalAdverbs = "possibly\nperhaps\n";

template <typename Converter>
class ThemeFixture : public fixtures::MoodTreesFixture {
 protected:
  explicit ThemeFixture(std::string schemeName) : schemeName_(std::move(schemeName)) {}

  void SetUp() override {
    MoodTreesFixture::SetUp();
    writeLexicons();
    std::string error;
    scheme_ = Network::load(internalScheme(schemeName_), error);
    ASSERT_NE(scheme_, nullptr) << error;
  }

  void writeLexicons(bool themeDict = true, bool adverbs = true) {
    if (themeDict) testing::writeFile(dir_, lexiconFolder() + "ThemeDict.txt", kThemeDict);
    if (adverbs) {
      testing::writeFile(dir_, lexiconFolder() + "ExtendedLexicons/adverb-connective.txt",
                         kConnectiveAdverbs);
      testing::writeFile(dir_, lexiconFolder() + "ExtendedLexicons/adverb-modal.txt",
                         kModalAdverbs);
    }
  }

  // Reads the sentence's parse lines and converts them to internal Mood trees.
  std::vector<std::unique_ptr<Tree>> moodTrees(const Sentence& sentence) {
    return std::move(MoodTreesFixture::moodTrees(sentence));
  }

  static std::int64_t largestId(const std::vector<std::unique_ptr<Tree>>& trees) {
    std::int64_t largest = 0;
    for (const auto& tree : trees) largest = std::max(largest, tree->getMaxSegID());
    return largest;
  }

  // The whole calling sequence of the dispatcher on one document.
  std::vector<std::unique_ptr<Tree>>& convert(const Sentence& sentence) {
    trees_ = moodTrees(sentence);
    maxId_ = largestId(trees_);
    converter_.setup("english", text_, maxId_);
    converter_.setScheme(*scheme_);
    for (std::unique_ptr<Tree>& tree : trees_) tree = converter_.convertTree(std::move(tree));
    return trees_;
  }

  std::string rendered() const {
    std::string out;
    for (const auto& tree : trees_) out += (out.empty() ? "" : " | ") + render(*tree);
    return out;
  }

  // The first node, in pre-order, with the role (and the span, when given).
  Tree* find(const std::string& role, std::int64_t start = -1, std::int64_t end = -1) const {
    return fixtures::firstNode(trees_, [&](const Tree& n) {
      return n.role == role && (start < 0 || (n.start == start && n.end == end));
    });
  }

  std::vector<std::string> featuresOf(const std::string& role, std::int64_t start = -1,
                                      std::int64_t end = -1) const {
    Tree* node = find(role, start, end);
    return node != nullptr ? node->features : std::vector<std::string>{"<no " + role + ">"};
  }

  // Every feature name on the converted trees.
  std::vector<std::string> allFeatures() const { return fixtures::allFeatures(trees_); }

  // Converts each sentence and checks that every name on the converted trees is defined
  // by the scheme, and is a fixed name of the converter, a subtype of the lexicon or a
  // subtype's super type.
  void expectOnlyDefinedNames(const std::vector<Sentence>& sentences) {
    std::set<std::string> names;
    for (const Sentence& sentence : sentences) {
      convert(sentence);
      for (const std::string& name : allFeatures()) names.insert(name);
    }
    std::set<std::string> allowed;
    for (const std::string& name : converter_.fixedFeatureNames()) allowed.insert(name);
    for (const std::string& subtype : converter_.lexiconSubtypes()) {
      allowed.insert(subtype);
      if (const std::string* super = converter_.superType(subtype)) allowed.insert(*super);
    }
    for (const std::string& name : names) {
      EXPECT_NE(scheme_->getFeature(name), nullptr) << name;
      EXPECT_TRUE(allowed.count(name)) << name;
    }
  }

  std::string schemeName_;
  Converter converter_{project_};
  std::unique_ptr<Network> scheme_;
  std::int64_t maxId_ = 0;
};

using Strings = std::vector<std::string>;

// Group features: element, theme, theme-group, then the three types.
inline Strings group(const std::string& ideational, const std::string& interpersonal,
                     const std::string& textual) {
  return {"element", "theme", "theme-group", ideational, interpersonal, textual};
}

// Component features: element, theme, theme-component, then the metafunction (or role)
// and what follows from the component's type.
inline Strings component(const std::string& metafunction, Strings rest = {}) {
  Strings out = {"element", "theme", "theme-component", metafunction};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

inline const Strings kSentence = {"element", "sentence"};
inline const Strings kRheme = {"element", "rheme"};

// Checks that the scheme defines every fixed name the converter gives.
template <typename Converter>
void expectFixedNamesDefined(const std::string& schemeName) {
  std::unique_ptr<Network> scheme = Network::open(internalScheme(schemeName));
  testing::TempDir dir;
  ProjectManager project{dir / "p.lv3", dir / "app", dir / "data", ""};
  Converter converter(project);
  for (const std::string& name : converter.fixedFeatureNames()) {
    EXPECT_NE(scheme->getFeature(name), nullptr) << name;
  }
}

// Checks that the scheme defines each name.
inline void expectDefined(const std::string& schemeName, const std::vector<std::string>& names) {
  std::unique_ptr<Network> scheme = Network::open(internalScheme(schemeName));
  for (const std::string& name : names) {
    EXPECT_NE(scheme->getFeature(name), nullptr) << name;
  }
}

// The subtypes the theme lexicon may use, with the super type each has in the schemes
// ("textual-theme" and "textual-component" stand for the entry feature of the textual
// types, which differs between the two schemes).
struct Subtype {
  const char* name;
  const char* super;
};
inline const std::vector<Subtype> kLexiconSubtypes = {{"appositive", "elaborating"},
                                                      {"corrective", "elaborating"},
                                                      {"dismissive", "elaborating"},
                                                      {"summative", "elaborating"},
                                                      {"verificative", "elaborating"},
                                                      {"additive", "extending"},
                                                      {"adversative", "extending"},
                                                      {"variative", "extending"},
                                                      {"temporal", "enhancing"},
                                                      {"comparative", "enhancing"},
                                                      {"causal", "enhancing"},
                                                      {"conditional", "enhancing"},
                                                      {"concessive", "enhancing"},
                                                      {"respective", "enhancing"},
                                                      {"continuative", nullptr},
                                                      {"probability", "mood-adjunct"},
                                                      {"usuality", "mood-adjunct"},
                                                      {"typicality", "mood-adjunct"},
                                                      {"obviousness", "mood-adjunct"},
                                                      {"admissive", "comment-adjunct"},
                                                      {"assertive", "comment-adjunct"},
                                                      {"presumptive", "comment-adjunct"},
                                                      {"desiderative", "comment-adjunct"},
                                                      {"tentative", "comment-adjunct"},
                                                      {"validative", "comment-adjunct"},
                                                      {"evaluative", "comment-adjunct"},
                                                      {"predictive", "comment-adjunct"}};

// The subtypes of the application's own theme lexicon, when it is there (it may stand in
// the english folder or in its ExtendedLexicons folder); empty otherwise.
inline std::vector<std::string> shippedLexiconSubtypes() {
  const std::string folder = std::string(LEMVARA_SOURCE_DIR) + "/resources/Lexicons/english/";
  std::string bytes = testing::fileBytes(folder + "ThemeDict.txt");
  if (bytes.empty()) bytes = testing::fileBytes(folder + "ExtendedLexicons/ThemeDict.txt");
  std::vector<std::string> subtypes;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::size_t next = line.find('\t', tab + 1);
    std::string subtype =
        line.substr(tab + 1, next == std::string::npos ? std::string::npos : next - tab - 1);
    while (!subtype.empty() && (subtype.back() == ' ' || subtype.back() == '\r'))
      subtype.pop_back();
    while (!subtype.empty() && subtype.front() == ' ') subtype.erase(0, 1);
    if (!subtype.empty() &&
        std::find(subtypes.begin(), subtypes.end(), subtype) == subtypes.end()) {
      subtypes.push_back(subtype);
    }
  }
  return subtypes;
}

// Checks that the scheme defines every subtype of the tests' lexicon under its super type;
// a subtype without one stands under `textualEntry`.
inline void expectLexiconSubtypesUnder(const Network& scheme, const std::string& textualEntry) {
  for (const Subtype& subtype : kLexiconSubtypes) {
    SCOPED_TRACE(subtype.name);
    const Feature* feature = scheme.getFeature(subtype.name);
    ASSERT_NE(feature, nullptr);
    ASSERT_NE(feature->superFeature(), nullptr);
    EXPECT_EQ(feature->superFeature()->name,
              subtype.super != nullptr ? subtype.super : textualEntry);
  }
}

// ---- Sentences both converters are tested on

// He left.
inline const Sentence kHeLeft{"He left.",
                              "5 | 0 | 8 | clause | 0 | root\n"
                              "4 | 0 | 2 | NP | 5 | nsubj\n"
                              "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 4 | head\n"
                              "2 | 3 | 7 | verb:ind:past:fin | 5 | head\n"
                              "3 | 7 | 8 | punct | 5 | punct\n",
                              {{0, "he"}, {3, "leave"}, {7, "."}}};

// In the morning he left.  A fronted circumstance, then the Subject.
inline const Sentence kInTheMorning{
    "In the morning he left.",
    "10 | 0 | 23 | clause | 0 | root\n"
    "8 | 0 | 14 | PP | 10 | obl\n"
    "1 | 0 | 2 | adp | 8 | head\n"
    "7 | 3 | 14 | NP | 8 | PrepComp\n"
    "2 | 3 | 6 | det:def:art | 7 | det\n"
    "3 | 7 | 14 | noun:sing | 7 | head\n"
    "9 | 15 | 17 | NP | 10 | nsubj\n"
    "4 | 15 | 17 | pron:nom:masc:sing:3:prs | 9 | head\n"
    "5 | 18 | 22 | verb:ind:past:fin | 10 | head\n"
    "6 | 22 | 23 | punct | 10 | punct\n",
    {{0, "in"}, {3, "the"}, {7, "morning"}, {15, "he"}, {18, "leave"}, {22, "."}}};

// Did you see it?  The auxiliary comes before the Subject.
inline const Sentence kDidYouSeeIt{"Did you see it?",
                                   "7 | 0 | 15 | clause | 0 | root\n"
                                   "1 | 0 | 3 | verb:ind:past:fin | 7 | aux\n"
                                   "6 | 4 | 7 | NP | 7 | nsubj\n"
                                   "2 | 4 | 7 | pron:nom:2:prs | 6 | head\n"
                                   "3 | 8 | 11 | verb:inf | 7 | head\n"
                                   "4 | 12 | 14 | pron:acc:neut:sing:3:prs | 7 | obj\n"
                                   "5 | 14 | 15 | punct | 7 | punct\n",
                                   {{0, "do"}, {4, "you"}, {8, "see"}, {12, "it"}, {14, "?"}}};

// And then he left.  A coordinator the parse leaves beside the clause's head ("cc"), and a
// conjunctive adjunct.
inline const Sentence kAndThenHeLeft{"And then he left.",
                                     "7 | 0 | 17 | clause | 0 | root\n"
                                     "1 | 0 | 3 | cconj | 7 | cc\n"
                                     "2 | 4 | 8 | adv | 7 | advmod\n"
                                     "6 | 9 | 11 | NP | 7 | nsubj\n"
                                     "3 | 9 | 11 | pron:nom:masc:sing:3:prs | 6 | head\n"
                                     "4 | 12 | 16 | verb:ind:past:fin | 7 | head\n"
                                     "5 | 16 | 17 | punct | 7 | punct\n",
                                     {{0, "and"}, {4, "then"}, {9, "he"}, {12, "leave"}}};

// There is a cat.  The expletive stands in for an empty Subject.
inline const Sentence kThereIsACat{"There is a cat.",
                                   "7 | 0 | 15 | clause | 0 | root\n"
                                   "1 | 0 | 5 | ex | 7 | expl\n"
                                   "2 | 6 | 8 | verb:ind:sing:3:pres:fin | 7 | head\n"
                                   "6 | 9 | 14 | NP | 7 | nsubj\n"
                                   "3 | 9 | 10 | det:ind:sing:art | 6 | det\n"
                                   "4 | 11 | 14 | noun:sing | 6 | head\n"
                                   "5 | 14 | 15 | punct | 7 | punct\n",
                                   {{0, "there"}, {6, "be"}, {9, "a"}, {11, "cat"}}};

// This I know.  A fronted object.
inline const Sentence kThisIKnow{"This I know.",
                                 "6 | 0 | 12 | clause | 0 | root\n"
                                 "1 | 0 | 4 | pron:dem:sing | 6 | obj\n"
                                 "5 | 5 | 6 | NP | 6 | nsubj\n"
                                 "2 | 5 | 6 | pron:nom:sing:1:prs | 5 | head\n"
                                 "3 | 7 | 11 | verb:ind:pres:fin | 6 | head\n"
                                 "4 | 11 | 12 | punct | 6 | punct\n",
                                 {{0, "this"}, {5, "I"}, {7, "know"}}};

// Put it on the table.  An imperative without Subject.
inline const Sentence kPutItOnTheTable{
    "Put it on the table.",
    "9 | 0 | 20 | clause | 0 | root\n"
    "1 | 0 | 3 | verb:imp:fin | 9 | head\n"
    "2 | 4 | 6 | pron:acc:neut:sing:3:prs | 9 | obj\n"
    "8 | 7 | 19 | PP | 9 | obl\n"
    "3 | 7 | 9 | adp | 8 | head\n"
    "7 | 10 | 19 | NP | 8 | PrepComp\n"
    "4 | 10 | 13 | det:def:art | 7 | det\n"
    "5 | 14 | 19 | noun:sing | 7 | head\n"
    "6 | 19 | 20 | punct | 9 | punct\n",
    {{0, "put"}, {4, "it"}, {7, "on"}, {10, "the"}, {14, "table"}}};

// He stopped and started to run.  Two clauses coordinated; the second, with its Subject
// left out, begins with the coordinator and a phase verb.
inline const Sentence kStoppedAndStarted{
    "He stopped and started to run.",
    "12 | 0 | 30 | UNKN | 0 | root\n"
    "9 | 0 | 10 | clause | 12 | conj1\n"
    "8 | 0 | 2 | NP | 9 | nsubj\n"
    "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 8 | head\n"
    "2 | 3 | 10 | verb:ind:past:fin | 9 | head\n"
    "3 | 11 | 14 | cconj | 12 | head\n"
    "11 | 15 | 29 | clause | 12 | conj2\n"
    "4 | 15 | 22 | verb:ind:past:fin | 11 | head\n"
    "10 | 23 | 29 | clause | 11 | xcomp\n"
    "5 | 23 | 25 | part | 10 | mark\n"
    "6 | 26 | 29 | verb:inf | 10 | head\n"
    "7 | 29 | 30 | punct | 12 | punct\n",
    {{0, "he"}, {3, "stop"}, {11, "and"}, {15, "start"}, {23, "to"}, {26, "run"}, {29, "."}}};

// Each of the sentences above, then the ones given.
inline std::vector<Sentence> everySentenceAnd(const std::vector<Sentence>& more) {
  std::vector<Sentence> out = {kHeLeft,      kInTheMorning, kDidYouSeeIt,     kAndThenHeLeft,
                               kThereIsACat, kThisIKnow,    kPutItOnTheTable, kStoppedAndStarted};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// "<Word>, he left." with the first word's category and raw role given: for the tables of
// clause-initial adjuncts. Offsets follow from the word's length.
inline Sentence frontedWord(const std::string& word, const std::string& category,
                            const std::string& role) {
  const std::int64_t n = static_cast<std::int64_t>(word.size());
  auto at = [n](std::int64_t offset) { return std::to_string(n + offset); };
  Sentence s;
  s.text = word + ", he left.";
  s.parse = "7 | 0 | " + at(10) + " | clause | 0 | root\n" + "1 | 0 | " + at(0) + " | " + category +
            " | 7 | " + role + "\n" + "2 | " + at(0) + " | " + at(1) + " | punct | 7 | punct\n" +
            "6 | " + at(2) + " | " + at(4) + " | NP | 7 | nsubj\n" + "3 | " + at(2) + " | " +
            at(4) + " | pron:nom:masc:sing:3:prs | 6 | head\n" + "4 | " + at(5) + " | " + at(9) +
            " | verb:ind:past:fin | 7 | head\n" + "5 | " + at(9) + " | " + at(10) +
            " | punct | 7 | punct\n";
  std::string lower = word;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  s.lemmas = {{0, lower}, {n + 2, "he"}, {n + 5, "leave"}};
  return s;
}

// "Here comes the bus." with the first word's raw role given: a fronted element followed
// by the verb and then the Subject.
inline Sentence frontedBeforeVerb(const std::string& role) {
  return {"Here comes the bus.",
          "7 | 0 | 19 | clause | 0 | root\n"
          "1 | 0 | 4 | adv | 7 | " +
              role +
              "\n"
              "2 | 5 | 10 | verb:ind:sing:3:pres:fin | 7 | head\n"
              "6 | 11 | 18 | NP | 7 | nsubj\n"
              "3 | 11 | 14 | det:def:art | 6 | det\n"
              "4 | 15 | 18 | noun:sing | 6 | head\n"
              "5 | 18 | 19 | punct | 7 | punct\n",
          {{0, "here"}, {5, "come"}, {11, "the"}, {15, "bus"}}};
}

}  // namespace lemvara::theme_test
