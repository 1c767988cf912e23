// The parse file "UDParse.dat" of a document: every dependency parse that the tagger
// produced, turned into the constituency tree (clauses, nominal groups, prepositional
// phrases) that the automatic annotators read back.
//
// Each sentence becomes a dependency tree of its words; four passes reshape it toward a
// constituency analysis (coordinators head their conjuncts, prepositions head their
// complements, copulas head their predicates, and words that hang outside the span of
// their head's phrase move into the sibling whose span holds them); then every word with
// dependants becomes a phrase that holds it (role "head") and its dependants' phrases.
//
// One line per node, in pre-order (a node, then each of its children with its subtree,
// children in order of start): id, start, end, category, parent id (0 for the top of a
// sentence) and role, joined by single tabs and ended by "\n". A node without a role is
// written with the role "null". Ids are unique in the file and without gaps: the words
// of a sentence keep their ids shifted by the offset, its phrases take the numbers after
// its last word, and the next sentence starts after the last number used.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "nlp/engine/sentence.h"

namespace lemvara {

// The syntactic category of a word: "quantdet:plur" / "quantdet:sing" for the lemmas of
// quantifying determiners (any part of speech), "md" for modal auxiliaries, "ex" for the
// pronoun "there", else the lower-cased universal tag ("aux" read as "verb") followed by
// ":" and each feature value in lower case, in the model's order ("noun:sing",
// "verb:ind:past:fin", "adp").
std::string getSynCat(const engine::Word& word);

// The phrase category of a word that heads a phrase: "NP", "ADJP", "PP", "ADVP", "clause"
// or "UNKN", from its syntactic category.
std::string getPhraseCategory(const std::string& synCat);

class ParseTreeWriter {
 public:
  // One node of a sentence's tree while it is converted. Nodes are owned by the
  // writer's per-sentence arena; parent and children only point into it.
  struct Node {
    int id = 0;
    std::string text;  // the word's lemma; empty for phrases
    std::size_t start = 0;
    std::size_t end = 0;
    std::string category;
    Node* parent = nullptr;  // null for the top node
    std::string role;
    std::vector<Node*> children;
  };

  // `intensifiers` are the lemmas of adverbs that stay with a copula's predicate.
  explicit ParseTreeWriter(std::unordered_set<std::string> intensifiers = {});

  // The lines of one sentence; ids continue from the previous call (or from 0 after
  // construction or reset). A sentence without words gives no lines.
  std::string sentenceLines(const engine::Sentence& sentence);

  // Puts the id offset back to 0.
  void reset();

  // Writes the parse file of a document: resets, writes a temporary file beside it
  // (destfile + ".tmp" and replaceFile's own suffix), flushes it and
  // renames it over destfile, so the old file stays whole until the new one is complete.
  // False with `error` set on a file-system failure.
  bool saveParsing(const std::vector<engine::Sentence>& sentences, const std::string& destfile,
                   std::string& error);

  // The last id used so far (the offset of the next sentence).
  int idOffset() const { return offset_; }

 private:
  Node* newNode();

  // The words as a dependency tree; returns its top node (null without words).
  Node* makeDepTree(const engine::Sentence& sentence);
  // The restructuring passes; each returns the node that takes the given node's place.
  Node* fixDependencies(Node* top);
  Node* fixCCs(Node* node);
  Node* fixPrepHeads(Node* node);
  Node* fixCopulas(Node* node);
  void fixDiscontinousAttachments(Node* node);
  // Words with dependants become phrases; childless subjects and objects get an NP.
  Node* dep2constit(Node* node);

  void writeNode(const Node& node, std::string& out) const;

  std::unordered_set<std::string> intensifiers_;
  std::deque<Node> arena_;  // the nodes of the sentence in hand
  int offset_ = 0;          // the last id used by the previous sentences
  int nextId_ = 1;          // the next id for a phrase of the sentence in hand
};

}  // namespace lemvara
