// What the annotator tests share: hand-written parse files in the stored format (tabs
// written as " | "), read back and converted to internal Mood trees under the internal
// "SFL-Mood" scheme in a temporary application folder; and ways to find nodes of the
// resulting trees.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "annotators/mood_annotator.h"
#include "core/encoding.h"
#include "scheme/network.h"
#include "store/project_manager.h"
#include "store/tree.h"
#include "support/temp_dir.h"

namespace lemvara::testing::fixtures {

// The path of a scheme the application ships in its internal scheme folder.
inline std::string internalScheme(const std::string& name) {
  return std::string(LEMVARA_SOURCE_DIR) + "/resources/Schemes/Internal/" + name + ".xml";
}

// The lexicon folder of a language in the temporary application folder "app".
inline std::string lexiconFolder(const std::string& language = "english") {
  return "app/Resources/Lexicons/" + language + "/";
}

// A sentence's text, its parse file lines (tabs written as " | ") and the lemmas of its
// tokens by start offset.
struct Sentence {
  std::string text;
  std::string parse;
  std::map<std::int64_t, std::string> lemmas;
};

// She seems happy.  An adjective after a copular verb, as an open clausal complement.
inline const Sentence kSheSeemsHappy{"She seems happy.",
                                     "6 | 0 | 16 | clause | 0 | root\n"
                                     "5 | 0 | 3 | NP | 6 | nsubj\n"
                                     "1 | 0 | 3 | pron:nom:fem:sing:3:prs | 5 | head\n"
                                     "2 | 4 | 9 | verb:ind:sing:3:pres:fin | 6 | head\n"
                                     "3 | 10 | 15 | adj:pos | 6 | xcomp\n"
                                     "4 | 15 | 16 | punct | 6 | punct\n",
                                     {{0, "she"}, {4, "seem"}, {10, "happy"}, {15, "."}}};

// Parse file lines written with " | " between the fields, as the stored format has them:
// each bar becomes a tab and the blanks beside it are dropped.
inline std::string parseLines(const std::string& lines) {
  std::string clean;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == ' ' &&
        ((i + 1 < lines.size() && lines[i + 1] == '|') || (i > 0 && lines[i - 1] == '|'))) {
      continue;
    }
    clean.push_back(lines[i] == '|' ? '\t' : lines[i]);
  }
  return clean;
}

// The trees of a parse file with the given contents, written into the folder.
inline std::vector<std::unique_ptr<Tree>> readTrees(const TempDir& dir,
                                                    const std::string& contents) {
  return readParseTrees(writeFile(dir, "UDParse.dat", contents));
}

// Visits every node of the trees in pre-order.
inline void forEachNode(const std::vector<std::unique_ptr<Tree>>& trees,
                        const std::function<void(Tree&)>& visit) {
  std::function<void(Tree&)> walk = [&](Tree& n) {
    visit(n);
    for (auto& child : n.children) walk(*child);
  };
  for (const auto& tree : trees) walk(*tree);
}

// The first node of the tree, in pre-order, for which `test` holds; nullptr when there is
// none.
inline Tree* firstNode(Tree& root, const std::function<bool(const Tree&)>& test) {
  if (test(root)) return &root;
  for (auto& child : root.children) {
    if (Tree* found = firstNode(*child, test)) return found;
  }
  return nullptr;
}

// The first node of the trees, in pre-order, for which `test` holds; nullptr when there is
// none.
inline Tree* firstNode(const std::vector<std::unique_ptr<Tree>>& trees,
                       const std::function<bool(const Tree&)>& test) {
  for (const auto& tree : trees) {
    if (Tree* found = firstNode(*tree, test)) return found;
  }
  return nullptr;
}

// Whether the node carries the feature.
inline bool hasFeature(const Tree& node, const std::string& feature) {
  for (const std::string& f : node.features) {
    if (f == feature) return true;
  }
  return false;
}

// The outermost node whose span is [start, end); nullptr when there is none.
inline Tree* nodeAt(const std::vector<std::unique_ptr<Tree>>& trees, std::int64_t start,
                    std::int64_t end) {
  return firstNode(trees, [&](const Tree& n) { return n.start == start && n.end == end; });
}

// The node with the id; nullptr when there is none.
inline Tree* nodeWithId(const std::vector<std::unique_ptr<Tree>>& trees, std::int64_t id) {
  return firstNode(trees, [&](const Tree& n) { return n.id == id; });
}

// Every feature name on the trees, in pre-order.
inline std::vector<std::string> allFeatures(const std::vector<std::unique_ptr<Tree>>& trees) {
  std::vector<std::string> out;
  forEachNode(trees, [&](Tree& n) { out.insert(out.end(), n.features.begin(), n.features.end()); });
  return out;
}

// The trees in a compact form: each node as "<role> <start>-<end>", its children in
// brackets.
inline std::string render(const Tree& node) {
  std::string out =
      node.role.value_or("-") + " " + std::to_string(node.start) + "-" + std::to_string(node.end);
  if (!node.children.empty()) {
    out += " (";
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i > 0) out += " ";
      out += render(*node.children[i]);
    }
    out += ")";
  }
  return out;
}

// A temporary project with its application folder "app", and the Mood annotator that
// converts hand-written parses to internal Mood trees under the internal "SFL-Mood"
// scheme, as the automatic layers do before their own conversions.
class MoodTreesFixture : public ::testing::Test {
 public:
  void SetUp() override {
    writeFile(dir_, "log/.keep", "");
    std::string error;
    moodScheme_ = Network::load(internalScheme("SFL-Mood"), error);
    ASSERT_NE(moodScheme_, nullptr) << error;
  }

  // Reads the sentence's parse lines and converts them to internal Mood trees, kept in
  // trees_ (with the text in text_); without lemmas, every word's lemma is left unset, as
  // for a document without token data.
  std::vector<std::unique_ptr<Tree>>& moodTrees(const Sentence& sentence, bool withLemmas = true,
                                                const Network* scheme = nullptr,
                                                const std::string& language = "english") {
    trees_ = readTrees(dir_, parseLines(sentence.parse));
    lemmas_ = {sentence.lemmas.begin(), sentence.lemmas.end()};
    text_ = std::make_shared<const std::u32string>(toU32(sentence.text));
    mood_.convertTrees(trees_, language, text_, withLemmas ? &lemmas_ : nullptr,
                       scheme != nullptr ? *scheme : *moodScheme_);
    return trees_;
  }

  // The outermost node of the trees whose span is [start, end), or nullptr.
  Tree* node(std::int64_t start, std::int64_t end) const { return nodeAt(trees_, start, end); }

  std::string log() const { return fileBytes(dir_ / "log/LOG.txt"); }

  TempDir dir_;
  ProjectManager project_{dir_ / "proj/proj.lv3", dir_ / "app", dir_ / "data", dir_ / "log"};
  MoodAnnotator mood_{project_};
  std::unique_ptr<Network> moodScheme_;
  std::vector<std::unique_ptr<Tree>> trees_;
  std::unordered_map<std::int64_t, std::string> lemmas_;
  std::shared_ptr<const std::u32string> text_;
};

}  // namespace lemvara::testing::fixtures
