// BasicSFLTreeMaker: what every converter that rewrites a document's constituency trees
// into a systemic-functional annotation tree shares (the Mood annotator first, and the
// converters that start from Mood trees). It holds the current document's text and id
// counter and each language's data, reads the ExtendedLexicons word lists, and supplies
// the tree surgery, the two traversals and the scheme-driven feature completion.
//
// Ownership during a conversion: nodes stay owned by their parents' children lists. A
// node taken out of the tree is kept alive by the tree maker (`retire`) until the next
// document, so that a traversal holding it in its snapshot can still visit it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/tree.h"

namespace lemvara {

class Network;
class ProjectManager;

// One entry of a function-to-feature table: a child with the entry's role adds
// `parentFeature` to its parent when it has `condition` (or always, when it is empty).
struct FunctEntry {
  std::string condition;
  std::string parentFeature;
};

// One language's data, keyed by name: single words ("toVerb"), word lists
// ("allAspectVerbs"), the raw-role switches and the function-to-feature table.
struct LangDat {
  std::string lang;
  std::unordered_map<std::string, std::string> words;
  std::unordered_map<std::string, std::set<std::string>> lists;
  std::unordered_map<std::string, std::string> switches;
  std::unordered_map<std::string, std::vector<FunctEntry>> functdat;

  // The word stored under `key`, or "" (which no word equals).
  const std::string& word(const std::string& key) const;
  // Whether `word` is in the list stored under `key`.
  bool inList(const std::string& key, const std::string& word) const;
};

class BasicSFLTreeMaker {
 public:
  using NodeFunction = std::function<void(Tree&)>;

  // `project` gives the application folder (word lists) and the project log; it must
  // outlive the tree maker.
  explicit BasicSFLTreeMaker(ProjectManager& project);
  virtual ~BasicSFLTreeMaker() = default;
  BasicSFLTreeMaker(const BasicSFLTreeMaker&) = delete;
  BasicSFLTreeMaker& operator=(const BasicSFLTreeMaker&) = delete;

  // ---- Set-up

  // Prepares for one document: its language, its text, and the largest id its trees
  // use (new nodes take the ids after it). Nodes retired for the previous document are
  // released.
  void setup(const std::string& language, std::shared_ptr<const std::u32string> text,
             std::int64_t maxSegID);
  // Makes the language current, creating its data on first use (initLanguage).
  void setLang(const std::string& language);
  const std::optional<std::string>& lang() const { return lang_; }
  const LangDat& currLangDat() const { return *currLangDat_; }
  std::int64_t maxSegID() const { return maxSegID_; }

  // ---- Word lists of Resources/Lexicons/<language>/ExtendedLexicons/

  // Adds a sense (`features` then the line's second field split at white space) to
  // lexDict for every non-blank line's word. False, with a log line, for a missing file.
  bool loadDict(const std::vector<std::string>& features, const std::string& fileName);
  // The words (first fields) of the file's non-blank lines; empty for a missing file.
  std::set<std::string> loadDict2(const std::string& fileName);
  // Whether the word (a node: its lower-cased text) has a sense holding `feature`.
  bool canHaveLexFeat(const Tree& node, const std::string& feature);
  bool canHaveLexFeat(const std::string& word, const std::string& feature) const;
  const std::unordered_map<std::string, std::vector<std::vector<std::string>>>& lexDict() const {
    return lexDict_;
  }

  // ---- Tree surgery (children stay in order of start)

  // A new node with the next id, appended to `parent`'s children; the parent widens to
  // cover it.
  Tree* addNode(std::int64_t start, std::int64_t end, std::string pos, Tree& parent,
                std::optional<std::string> role);
  // A new node between `node` and its parent, with the node's span and role.
  Tree* addNodeAbove(Tree& node, std::string pos);
  // A new node with the next id, attached nowhere.
  std::unique_ptr<Tree> getNewNode(std::int64_t start, std::int64_t end, std::string pos,
                                   std::optional<std::string> role);
  // Moves the node under `newParent`: the old parent's span shrinks to its remaining
  // children (a parent left childless keeps its span), the new parent widens.
  void swapParent(Tree& node, Tree& newParent);
  // Takes the node out of its parent and keeps it alive until the next document. With
  // `narrowParent` the parent's span shrinks to its remaining children; without it the
  // parent keeps the span of the words it stands for.
  void removeNode(Tree& node, bool narrowParent = true);
  // Keeps a node taken out of every tree alive until the next document.
  void retire(std::unique_ptr<Tree> node);
  // Widens the node, and its ancestors in turn, to include [start, end).
  static void adjustBorders(Tree& node, std::int64_t start, std::int64_t end);

  // ---- Navigation and text

  static Tree* nextConstituent(const Tree& node);
  static Tree* getRole(const Tree& node, std::string_view role) { return node.getConstituent(role); }
  // The document text of the node's span (cached in node.token).
  const std::string& getToken(Tree& node) const;
  // The text with outer white space removed and inner runs of white space made one blank.
  std::string getTokenStripped(Tree& node) const;
  static const std::optional<std::string>& getLemma(const Tree& node) { return node.lemma; }

  // ---- Traversals: each node's children are those it had when its visit began

  // Children first, then the node (post-order).
  static void applytFunctToTree(const NodeFunction& function, Tree& tree);
  // The words (nodes without children) only, in text order.
  static void applytFunctToLeaves(const NodeFunction& function, Tree& tree);

  // ---- Features

  static bool hasFeature(const Tree& node, std::string_view feature);
  static void removeFeature(Tree& node, std::string_view feature);
  // Adds the parent features of the node's role (functdat), plus "premodified-group" to
  // an "np" parent of a "PreMod".
  void recordParentFeatures(Tree& node);
  // The names `network` defines, with every feature on their paths up to the root;
  // unordered, no duplicates.
  std::vector<std::string> getFeaturesPath(const std::vector<std::string>& names);
  // The defaults of the first rank (in defaultFeats order) that the node carries.
  void addDefaultFeatures(Tree& node);
  void applyDefault(Tree& node, const std::string& feature);
  // Sorts the names by their place in `network`'s feature list (unknown names last).
  void sortByScheme(std::vector<std::string>& names) const;

 protected:
  // Fills a newly made language's data; runs once per language.
  virtual void initLanguage(LangDat& data) { (void)data; }
  // The scheme the converter works under; resets the per-scheme caches.
  void setNetwork(const Network* network);
  const Network* network() const { return network_; }
  // Writes one line to the project log.
  void logLine(const std::string& line) const;

  ProjectManager& project_;
  std::vector<std::pair<std::string, std::vector<std::string>>> defaultFeats_;

 private:
  std::string lexiconPath(const std::string& fileName) const;

  std::unordered_map<std::string, std::vector<std::vector<std::string>>> lexDict_;
  std::optional<std::string> lang_;
  std::map<std::string, std::unique_ptr<LangDat>> langModels_;
  LangDat* currLangDat_ = nullptr;
  std::shared_ptr<const std::u32string> text_;
  std::int64_t maxSegID_ = 0;
  const Network* network_ = nullptr;
  std::unordered_map<std::string, std::vector<std::string>> pathCache_;
  std::set<std::string> warnedDefaults_;
  std::vector<std::unique_ptr<Tree>> retired_;
};

}  // namespace lemvara
