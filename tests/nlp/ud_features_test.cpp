// Feature names of words: every word class's rule, the lemma rules and the value tables,
// from the category texts the parse file holds.
#include "nlp/ud_features.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace lemvara {
namespace {

// One row of the table-driven tests: the category text and lemma put on a node, and what the node
// must hold after conversion.
struct Case {
  std::string pos;
  // std::nullopt stands for a node with no lemma; several rows check that conversion still gives
  // the category's default names then, e.g. "verb" converts the same with lemma "walk" or with
  // none.
  std::optional<std::string> lemma;
  std::string features;        // expected, joined by blanks
  std::string posAfter = "";   // "" when the category must stay as it was
  std::string roleAfter = "";  // "" when the role must stay "dep"
};

// Sets the node up from the case, converts it and returns the feature list joined by single
// blanks, so each case is compared as one string with the order of names kept.
std::string convert(const Case& c, Tree& node) {
  node.pos = c.pos;
  node.lemma = c.lemma;
  // The role starts as "dep" every time, so check can tell a role the conversion changed from one
  // it left alone.
  node.role = "dep";
  // No expected string contains this leftover entry, so any case that passes shows
  // convertUDFeatures replaces the list rather than adding to it.
  node.features = {"stale"};
  convertUDFeatures(node);
  return join(node.features, " ");
}

// Runs each case on a new node, so no category, lemma or role from one case carries into the next;
// a failure message names the category and lemma.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Tree node(1, 0, 3, "");
    const std::string label = c.pos + " / " + c.lemma.value_or("(no lemma)");
    EXPECT_EQ(convert(c, node), c.features) << label;
    // An empty posAfter means the category text must come out exactly as it went in; the "md" rows
    // show the conversion rewriting it.
    EXPECT_EQ(node.pos, c.posAfter.empty() ? c.pos : c.posAfter) << label;
    EXPECT_EQ(node.role, c.roleAfter.empty() ? "dep" : c.roleAfter) << label;
  }
}

// Order in the expected strings matters: a noun with an explicit number has the number name before
// common-noun, while a bare "noun" gets singular-noun after it.
TEST(ConvertUDFeatures, NounsAndDeterminers) {
  check({
      {"noun:plur", "cat", "word noun plural-noun common-noun"},
      {"noun:sing", "cat", "word noun singular-noun common-noun"},
      {"noun", "cat", "word noun common-noun singular-noun"},         // no number: singular
      {"noun:nom:plur", "cat", "word noun plural-noun common-noun"},  // "nom" dropped
      {"propn:sing", "Kim", "word noun singular-noun proper-noun"},
      {"propn", "Kim", "word noun proper-noun"},  // proper nouns get no default number
      {"quantdet:plur", "all", "word determiner plural-determiner quantifying-determiner"},
      {"det:def:art", "the",
       "word determiner definite-determiner article-determiner noninterrogative-determiner"},
      {"det:ind:art", "a",
       "word determiner article-determiner noninterrogative-determiner "
       "indefinite-determiner"},
      {"det:sing:dem", "this",
       "word determiner singular-determiner demonstrative-determiner "
       "noninterrogative-determiner"},
      {"det:int", "which", "word determiner interrgogative-determiner interrogative-determiner"},
  });
}

// Person digits become "1p", "2p" and "3p" names, and case values keep their place in the category
// text; the "yes" values are told apart by where they stand, not by a name.
TEST(ConvertUDFeatures, Pronouns) {
  check({
      {"pron:nom:sing:1:prs", "I",
       "word pronoun nominative-pronoun singular-pronoun 1p-pronoun personal-pronoun"},
      {"pron:acc:plur:2:prs", "you",
       "word pronoun acusative-pronoun plural-pronoun 2p-pronoun personal-pronoun"},
      // Reflex=Yes is the last value: reflexive; Poss=Yes stands before PronType.
      {"pron:acc:masc:sing:3:prs:yes", "himself",
       "word pronoun acusative-pronoun masculine-pronoun singular-pronoun 3p-pronoun "
       "personal-pronoun reflexive-pronoun"},
      {"pron:fem:sing:3:yes:prs", "her",
       "word pronoun feminine-pronoun singular-pronoun 3p-pronoun personal-pronoun "
       "possessive-pronoun"},
      // Only the first "yes" decides and goes.
      {"pron:yes:yes", "x", "word pronoun yes-pronoun possessive-pronoun"},
      {"pron:neut:dem", "that", "word pronoun neuter-pronoun demonstrative-pronoun"},
      {"pron:rel", "who", "word pronoun relative-pronoun"},
      {"pron:ind", "someone", "word pronoun indefinite-pronoun"},
      {"ex", "there", "word pronoun there-pronoun"},
  });
}

// A finite verb keeps at most one tense-like name: third person singular present gives only
// 3ps-verb, and a past form gives past-verb whatever its person. The lemmas must, could and would
// turn the category into "md" and report present-verb even from past forms; an "x" word with lemma
// "sha" also becomes "md" with role "aux", while other "x" words are "unkn".
TEST(ConvertUDFeatures, VerbFormsAndModals) {
  check({
      {"verb:ind:sing:3:pres:fin", "walk", "word verb 3ps-verb lexical-verb"},
      {"verb:ind:pres:fin", "walk", "word verb present-verb lexical-verb"},
      {"verb:ind:sing:3:past:fin", "be", "word verb past-verb lexical-verb"},  // "was"
      {"verb:ind:past:fin", "sit", "word verb past-verb lexical-verb"},
      {"verb:ind:sing:1:pres:fin", "be", "word verb singular-verb present-verb lexical-verb"},
      {"verb:pres:part", "walk", "word verb present-participle-verb lexical-verb"},
      {"verb:ger", "walk", "word verb present-participle-verb lexical-verb"},
      {"verb:past:part:pass", "walk", "word verb past-participle-verb lexical-verb"},
      {"verb:inf", "walk", "word verb infinitive-verb lexical-verb"},
      {"verb:imp:fin", "walk", "word verb infinitive-verb lexical-verb"},
      {"verb", "walk", "word verb present-verb lexical-verb"},
      {"verb", std::nullopt, "word verb present-verb lexical-verb"},
      {"verb:ind:pres:fin", "must", "word verb md-verb present-verb lexical-verb", "md"},
      {"verb:ind:past:fin", "could", "word verb md-verb present-verb lexical-verb", "md"},
      {"verb:ind:past:fin", "would", "word verb md-verb present-verb lexical-verb", "md"},
      {"md", "can", "word verb modal-verb"},
      {"x", "sha", "word verb modal-verb", "md", "aux"},
      {"x", "etc", "unkn"},
      {"x:foreign", std::nullopt, "unkn foreign"},
  });
}

// Adverbs always carry noninterrogative-adverb plus at most one class found from the lemma; "back"
// gets only place-adverb. A bare "num" converts like "num:card".
TEST(ConvertUDFeatures, AdjectivesAndAdverbs) {
  check({
      {"adj:pos", "big", "word adjective simple-adjective"},
      {"adj:cmp", "big", "word adjective comparative-adjective"},
      {"adj:sup", "big", "word adjective superlative-adjective"},
      {"adj:ord", "first", "word adjective ordinal-adjective"},
      {"num:card", "three", "word adjective cardinal-adjective"},
      {"num", "three", "word adjective cardinal-adjective"},
      {"adv", "quickly", "word adverb noninterrogative-adverb"},
      {"adv:cmp", "faster", "word adverb comparative-adverb noninterrogative-adverb"},
      {"adv", "now", "word adverb noninterrogative-adverb time-adverb"},
      {"adv", "there", "word adverb noninterrogative-adverb place-adverb"},
      {"adv", "back", "word adverb noninterrogative-adverb place-adverb"},  // also direction
      {"adv", "usuually", "word adverb noninterrogative-adverb frequency-adverb"},
      {"adv", "forward", "word adverb noninterrogative-adverb direction-adverb"},
      {"adv", "why", "word adverb noninterrogative-adverb interrogative-adverb"},
      {"adv", "very", "word adverb noninterrogative-adverb degree-adverb"},
      {"adv", "scarcely", "word adverb noninterrogative-adverb degree-adverb"},
      {"adv", "precisely", "word adverb noninterrogative-adverb sufficiency-adverb"},
      {"adv:int", "where", "word adverb interrgogative-adverb interrogative-adverb"},
      {"adv", std::nullopt, "word adverb noninterrogative-adverb"},
  });
}

// Some lemmas override the category: "not" as a particle becomes an adverb, "to" becomes a bare
// preposition even from verb:inf, and punctuation is named only for a few marks, so "(" gets no
// extra name.
TEST(ConvertUDFeatures, LinkersPunctuationAndOthers) {
  check({
      {"adp", "on", "word preposition"},
      {"sconj", "because", "word conjunction subordinating-conjunction"},
      {"cconj", "and", "word conjunction coordinating-conjunction"},
      {"sym", "%", "word symbol"},
      {"part", "not", "word adverb not-adverb"},
      {"part", "'s", "word part"},
      {"intj", "oh", "word intj"},
      {"np", std::nullopt, "word np"},
      {"punct", ".", "punctuation period"},
      {"punct", ",", "punctuation comma"},
      {"punct", "?", "punctuation question-mark"},
      {"punct", "-", "punctuation hyphen"},
      {"punct", "(", "punctuation"},
      {"punct", std::nullopt, "punctuation"},
      // The lemma "to" is a preposition with no values, whatever its category.
      {"part", "to", "word preposition"},
      {"adv", "to", "word preposition"},
      {"verb:inf", "to", "word preposition"},
  });
}

}  // namespace
}  // namespace lemvara
