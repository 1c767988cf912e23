// AuthResponsAnnotator: the authorial-responsibility annotator of the "authresponsmarkers"
// layer. It marks, in internal Mood trees, the places where the writer takes personal
// responsibility for a claim: first-person stance adjuncts ("in my opinion", "as I see
// it") and finite clauses whose Subject is "I" and whose Predicator reports agreement,
// disagreement, saying or believing ("I agree", "I doubt", "I argue", "I think"). Each
// place is a three-item record: start, end, one feature name of the internal scheme
// "AuthResponsMarkers". The English wordings and verbs are applied to every language.
//
// Every node of a tree is examined children before parents:
// 1. A stance adjunct: a node with the role "Adjunct" (or a prepositional group with the
//    role "Complem", which is what an adjunct right after a form of "be" becomes in a
//    Mood tree: "The result is, in my view, clear") whose text is one of the stance
//    wordings. The text is the node's span without punctuation words at its edges, lower
//    cased, with runs of white space read as one blank (so a wording broken over two
//    lines is found). The record spans that text.
// 2. Otherwise, a node with the feature "finite-clause" whose "Subj" constituent reads
//    "i" (in any case) and whose "Pred" constituent's lemma (lower-cased; its text when it
//    has no lemma) is in a verb class. The record runs from the clause's start (agree,
//    concur) or the Subject's start (the other classes) to the end of the Pred, or, when
//    the constituent after the Pred begins with the word "that", to the end of that word,
//    so that the complementiser is included ("I think that").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "annotators/basic_sfl_tree_maker.h"
#include "store/segment_producer.h"
#include "store/tree.h"

namespace lemvara {

class Document;

class AuthResponsAnnotator : public BasicSFLTreeMaker {
 public:
  // A stance wording in lower case, single-spaced, and the feature it is coded with.
  struct StanceWording {
    std::string_view wording;
    std::string_view feature;
  };
  // The lemmas of a class of verbs, their feature, and where a record starts: at the
  // clause's start, or at the Subject's start.
  struct VerbClass {
    std::vector<std::string_view> lemmas;
    std::string_view feature;
    bool fromClauseStart;
  };

  static const std::vector<StanceWording>& stanceWordings();
  static const std::vector<VerbClass>& verbClasses();
  // Every feature name a record can carry, each once, in table order.
  static std::vector<std::string> featureNames();

  // `project` gives the project log; it must outlive the annotator.
  explicit AuthResponsAnnotator(ProjectManager& project);

  // The records of one internal Mood tree, in the order of the walk. The tree's offsets
  // point into the text given to setup() (BasicSFLTreeMaker) or annotate().
  std::vector<SegmentItem> getSegments(Tree& tree);

  // Prepares for the document (its language and text) and returns the records of its
  // Mood trees, tree by tree.
  std::vector<SegmentItem> annotate(std::vector<std::unique_ptr<Tree>>& trees,
                                    const std::string& language,
                                    std::shared_ptr<const std::u32string> text);
  // The same with the document's language and text.
  std::vector<SegmentItem> annotate(std::vector<std::unique_ptr<Tree>>& trees, Document& document);

 private:
  void examine(Tree& node, std::vector<SegmentItem>& out);
  bool stanceAdjunct(Tree& node, std::vector<SegmentItem>& out);
  void firstPersonClause(Tree& clause, std::vector<SegmentItem>& out);
};

}  // namespace lemvara
