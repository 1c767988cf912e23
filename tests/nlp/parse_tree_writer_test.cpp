// Parse trees: dependency parses of hand-made sentences turned into the lines of the parse
// file, through every restructuring pass, and the parse file written in one step.
#include "nlp/parse_tree_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "core/text.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using engine::Sentence;
using engine::Word;

// Builds a word whose form is the same as its lemma, with the given span in characters.
Word word(int id, std::string lemma, std::string upos, std::string feats, int head,
          std::string deprel, std::size_t start, std::size_t end) {
  Word w;
  w.id = id;
  // form copies lemma before lemma is moved from; the other order would leave form empty.
  w.form = lemma;
  w.lemma = std::move(lemma);
  w.upos = std::move(upos);
  w.feats = std::move(feats);
  w.head = head;
  w.deprel = std::move(deprel);
  w.start = start;
  w.end = end;
  return w;
}

Sentence sentence(std::vector<Word> words) {
  Sentence s;
  s.words = std::move(words);
  return s;
}

// Expected lines written with single blanks between the fields, as tab-separated lines.
std::string lines(std::initializer_list<std::string_view> rows) {
  std::string out;
  // Blanks become tabs, so the expected fields can never contain blanks of their own.
  for (std::string_view row : rows) out += replaceAll(row, " ", "\t") + "\n";
  return out;
}

const char* kDef = "Definite=Def|PronType=Art";
const char* kSing = "Number=Sing";

// The cat example: "The big cat sat on the mat."
Sentence bigCatSentence() {
  return sentence({
      word(1, "the", "DET", kDef, 3, "det", 0, 3),
      word(2, "big", "ADJ", "Degree=Pos", 3, "amod", 4, 7),
      word(3, "cat", "NOUN", kSing, 4, "nsubj", 8, 11),
      word(4, "sit", "VERB", "Mood=Ind|Tense=Past|VerbForm=Fin", 0, "root", 12, 15),
      word(5, "on", "ADP", "_", 7, "case", 16, 18),
      word(6, "the", "DET", kDef, 7, "det", 19, 22),
      word(7, "mat", "NOUN", kSing, 4, "obl", 23, 26),
      word(8, ".", "PUNCT", "_", 4, "punct", 26, 27),
  });
}

// The columns are id, start, end, category, parent and role, in pre-order. The words keep their
// ids 1 to 8, and the phrases are numbered after them: 9 is the NP "the big cat", 10 the NP "the
// mat", 11 the PP, and 12 the clause. Each head has the role "head", and its phrase takes over the
// head's relation, such as nsubj. The object of the preposition has the role "PrepComp", and the
// full stop hangs from the clause directly.
const std::string kBigCatLines = lines({
    "12 0 27 clause 0 root",
    "9 0 11 NP 12 nsubj",
    "1 0 3 det:def:art 9 det",
    "2 4 7 adj:pos 9 amod",
    "3 8 11 noun:sing 9 head",
    "4 12 15 verb:ind:past:fin 12 head",
    "11 16 26 PP 12 obl",
    "5 16 18 adp 11 head",
    "10 19 26 NP 11 PrepComp",
    "6 19 22 det:def:art 10 det",
    "7 23 26 noun:sing 10 head",
    "8 26 27 punct 12 punct",
});

// The fields are in a different order from the columns: parent is column 5, category column 4.
struct Line {
  int id, start, end, parent;
  std::string category, role;
};

// Reads the lines back and checks that they form trees listed in pre-order: six fields,
// unique ids, and every parent a node listed earlier (0 for a top node).
std::vector<Line> readTrees(const std::string& text) {
  std::vector<Line> out;
  std::set<int> seen;
  for (const std::string& row : splitLines(text)) {
    std::vector<std::string> fields = split(row, "\t");
    EXPECT_EQ(fields.size(), 6u) << row;
    // A bad row is reported, then skipped so that stoi never reads a field that is not there.
    if (fields.size() != 6) continue;
    Line line{std::stoi(fields[0]),
              std::stoi(fields[1]),
              std::stoi(fields[2]),
              std::stoi(fields[4]),
              fields[3],
              fields[5]};
    EXPECT_TRUE(seen.insert(line.id).second) << "id listed twice: " << row;
    // A parent listed earlier means the rows are in pre-order, and it also rules out cycles.
    EXPECT_TRUE(line.parent == 0 || seen.count(line.parent) != 0) << "parent not above: " << row;
    out.push_back(line);
  }
  return out;
}

// The category is the lower-cased tag followed by the lower-cased values of the features, in the
// order given, joined by ':'. AUX becomes "verb", and "_" or an empty string adds nothing. Lemma
// lists override this: "all", "both" and "most" give "quantdet:plur" under any tag, and "neither"
// gives "quantdet:sing". "can" and "won't" give "md", but only as AUX. "there" gives "ex", but
// only as PRON.
TEST(GetSynCat, CategoryFromLemmaTagAndFeatures) {
  struct Case {
    const char* lemma;
    const char* upos;
    const char* feats;
    const char* expected;
  } cases[] = {
      {"cat", "NOUN", "Number=Sing", "noun:sing"},
      {"be", "AUX", "Mood=Ind|Number=Sing|Person=3|Tense=Pres|VerbForm=Fin",
       "verb:ind:sing:3:pres:fin"},
      {"the", "DET", "Definite=Def|PronType=Art", "det:def:art"},
      {"on", "ADP", "_", "adp"},
      {"on", "ADP", "", "adp"},
      {"all", "DET", "_", "quantdet:plur"},
      {"both", "CCONJ", "_", "quantdet:plur"},  // the lemma lists hold for every tag
      {"most", "ADJ", "Degree=Sup", "quantdet:plur"},
      {"neither", "PRON", "_", "quantdet:sing"},
      {"can", "AUX", "VerbForm=Fin", "md"},
      {"won't", "AUX", "_", "md"},
      {"can", "VERB", "VerbForm=Inf", "verb:inf"},  // a main verb is no modal
      {"must", "AUX", "VerbForm=Fin", "verb:fin"},  // not a modal in the list
      {"there", "PRON", "PronType=Dem", "ex"},
      {"there", "ADV", "PronType=Dem", "adv:dem"},
      {"she", "PRON", "Case=Nom|Gender=Fem|Number=Sing|Person=3|PronType=Prs",
       "pron:nom:fem:sing:3:prs"},
      {"London", "PROPN", "Number=Sing", "propn:sing"},
      {"Paris", "PROPN", "Number=Sing|Foreign=Yes", "propn:sing:yes"},
      {"x", "X", "Abbr=Yes", "x:yes"},
  };
  for (const Case& c : cases) {
    // Each word is the root of a sentence of one word; only lemma, tag and features vary.
    EXPECT_EQ(getSynCat(word(1, c.lemma, c.upos, c.feats, 0, "root", 0, 1)), c.expected)
        << c.lemma << " " << c.upos << " " << c.feats;
  }
}

TEST(GetPhraseCategory, FromTheHeadsCategory) {
  // This is not a prefix rule: "adp" gives PP but "adp:x" gives UNKN, and "adv" gives ADVP but
  // "adv:sup" gives UNKN. A modal heads a clause the same way a verb does.
  std::pair<const char*, const char*> cases[] = {
      {"noun:sing", "NP"},    {"adj:pos", "ADJP"}, {"adp", "PP"},
      {"adp:x", "UNKN"},      {"adv", "ADVP"},     {"adv:sup", "UNKN"},
      {"verb:fin", "clause"}, {"md", "clause"},    {"pron:prs", "UNKN"},
      {"propn:sing", "UNKN"}, {"cconj", "UNKN"},   {"quantdet:plur", "UNKN"},
  };
  for (const auto& [synCat, phrase] : cases) EXPECT_EQ(getPhraseCategory(synCat), phrase) << synCat;
}

TEST(ParseTreeWriter, CatSentenceGivesItsTwelveLines) {
  ParseTreeWriter writer;
  EXPECT_EQ(writer.sentenceLines(bigCatSentence()), kBigCatLines);
  // The offset is the highest id used so far, here the clause's 12.
  EXPECT_EQ(writer.idOffset(), 12);
}

TEST(ParseTreeWriter, IdsContinueAcrossSentencesUntilReset) {
  ParseTreeWriter writer;
  Sentence second = sentence({
      word(1, "it", "PRON", "_", 2, "expl", 0, 2),
      word(2, "rain", "VERB", "Tense=Past", 0, "root", 3, 9),
      word(3, ".", "PUNCT", "_", 2, "punct", 9, 10),
  });
  writer.sentenceLines(bigCatSentence());
  // Numbering goes on from 12: the words become 13 to 15 and the clause 16.
  EXPECT_EQ(writer.sentenceLines(second), lines({
                                              "16 0 10 clause 0 root",
                                              "13 0 2 pron 16 expl",
                                              "14 3 9 verb:past 16 head",
                                              "15 9 10 punct 16 punct",
                                          }));
  EXPECT_EQ(writer.idOffset(), 16);
  writer.reset();
  // reset sets numbering back to the start, so the same sentence gives the same lines again.
  EXPECT_EQ(writer.sentenceLines(bigCatSentence()), kBigCatLines);
}

TEST(ParseTreeWriter, OneWordAndEmptySentences) {
  ParseTreeWriter writer;
  // A single word gets no phrase around it; it is the top node, with its own relation as its role.
  EXPECT_EQ(writer.sentenceLines(sentence({word(1, "yes", "INTJ", "_", 0, "root", 0, 3)})),
            lines({"1 0 3 intj 0 root"}));
  // An empty sentence writes nothing and uses no id, so the offset stays at 1.
  EXPECT_EQ(writer.sentenceLines(sentence({})), "");
  EXPECT_EQ(writer.idOffset(), 1);
  // A word without a relation is written with the role "null".
  EXPECT_EQ(writer.sentenceLines(sentence({word(1, "oh", "INTJ", "_", 0, "", 4, 6)})),
            lines({"2 4 6 intj 0 null"}));
}

TEST(ParseTreeWriter, CoordinatorHeadsTheConjuncts) {
  // the cat and the dog
  Sentence s = sentence({
      word(1, "the", "DET", kDef, 2, "det", 0, 3),
      word(2, "cat", "NOUN", kSing, 0, "root", 4, 7),
      word(3, "and", "CCONJ", "_", 5, "cc", 8, 11),
      word(4, "the", "DET", kDef, 5, "det", 12, 15),
      word(5, "dog", "NOUN", kSing, 2, "conj", 16, 19),
  });
  // The coordinator heads an UNKN phrase (a cconj head, see GetPhraseCategory). The conjuncts,
  // each wrapped in an NP with its determiner, get the roles conj1 and conj2. The ids are 6 and 7
  // for the NPs and 8 for the coordination.
  EXPECT_EQ(ParseTreeWriter().sentenceLines(s), lines({
                                                    "8 0 19 UNKN 0 root",
                                                    "6 0 7 NP 8 conj1",
                                                    "1 0 3 det:def:art 6 det",
                                                    "2 4 7 noun:sing 6 head",
                                                    "3 8 11 cconj 8 head",
                                                    "7 12 19 NP 8 conj2",
                                                    "4 12 15 det:def:art 7 det",
                                                    "5 16 19 noun:sing 7 head",
                                                }));
}

TEST(ParseTreeWriter, CoordinationTakesTheDependantsBetweenAndAfterTheConjuncts) {
  // the cats, and dogs here: "," and "and" hang from "dogs", and the comma, before the
  // coordinator, moves up to it; "here", a dependant of "cats" after the coordinator,
  // moves to it too; "the", before it, stays with "cats".
  Sentence s = sentence({
      word(1, "the", "DET", kDef, 2, "det", 0, 3),
      word(2, "cat", "NOUN", "Number=Plur", 0, "root", 4, 8),
      word(3, ",", "PUNCT", "_", 5, "punct", 8, 9),
      word(4, "and", "CCONJ", "_", 5, "cc", 10, 13),
      word(5, "dog", "NOUN", "Number=Plur", 2, "conj", 14, 18),
      word(6, "here", "ADV", "_", 2, "advmod", 19, 23),
  });
  // Trace: "the" stays with "cats" in NP 7. The comma, "and" and "here" all move to the
  // coordination 8. "dogs" has no dependants left, so it gets no NP and is a bare conj2 word.
  EXPECT_EQ(ParseTreeWriter().sentenceLines(s), lines({
                                                    "8 0 23 UNKN 0 root",
                                                    "7 0 8 NP 8 conj1",
                                                    "1 0 3 det:def:art 7 det",
                                                    "2 4 8 noun:plur 7 head",
                                                    "3 8 9 punct 8 punct",
                                                    "4 10 13 cconj 8 head",
                                                    "5 14 18 noun:plur 8 conj2",
                                                    "6 19 23 adv 8 advmod",
                                                }));
}

TEST(ParseTreeWriter, PrepositionHeadsAPrepositionalPhrase) {
  // in the house
  Sentence s = sentence({
      word(1, "in", "ADP", "_", 3, "case", 0, 2),
      word(2, "the", "DET", kDef, 3, "det", 3, 6),
      word(3, "house", "NOUN", kSing, 0, "root", 7, 12),
  });
  // The root noun's phrase becomes a PP headed by the preposition. The NP that remains ("the
  // house", id 4) becomes its "PrepComp".
  EXPECT_EQ(ParseTreeWriter().sentenceLines(s), lines({
                                                    "5 0 12 PP 0 root",
                                                    "1 0 2 adp 5 head",
                                                    "4 3 12 NP 5 PrepComp",
                                                    "2 3 6 det:def:art 4 det",
                                                    "3 7 12 noun:sing 4 head",
                                                }));
}

TEST(ParseTreeWriter, CopulaHeadsTheClauseAndThePredicateKeepsItsGroup) {
  // These features give "verb:ind:sing:3:pres:fin" for the copula in every case.
  const char* kIs = "Mood=Ind|Number=Sing|Person=3|Tense=Pres|VerbForm=Fin";
  // She is very happy now.
  Sentence happy = sentence({
      word(1, "she", "PRON", "Case=Nom|PronType=Prs", 4, "nsubj", 0, 3),
      word(2, "be", "AUX", kIs, 4, "cop", 4, 6),
      word(3, "very", "ADV", "_", 4, "advmod", 7, 11),
      word(4, "happy", "ADJ", "Degree=Pos", 0, "root", 12, 17),
      word(5, "now", "ADV", "_", 4, "advmod", 18, 21),
      word(6, ".", "PUNCT", "_", 4, "punct", 21, 22),
  });
  // It is a big cat of hers.
  Sentence cat = sentence({
      word(1, "it", "PRON", "_", 5, "nsubj", 0, 2),
      word(2, "be", "AUX", kIs, 5, "cop", 3, 5),
      word(3, "a", "DET", "_", 5, "det", 6, 7),
      word(4, "big", "ADJ", "Degree=Pos", 5, "amod", 8, 11),
      word(5, "cat", "NOUN", kSing, 0, "root", 12, 15),
      word(6, "hers", "PRON", "_", 5, "nmod:poss", 16, 20),
      word(7, ".", "PUNCT", "_", 5, "punct", 20, 21),
  });
  struct Case {
    const char* name;
    Sentence sentence;
    std::unordered_set<std::string> intensifiers;
    std::string expected;
  } cases[] = {
      {"listed intensifier stays with the predicate",
       happy,
       {"very", "so"},
       lines({
           "9 0 22 clause 0 root",
           "7 0 3 NP 9 nsubj",
           "1 0 3 pron:nom:prs 7 head",
           "2 4 6 verb:ind:sing:3:pres:fin 9 head",
           "8 7 17 ADJP 9 Complem",
           "3 7 11 adv 8 advmod",
           "4 12 17 adj:pos 8 head",
           "5 18 21 adv 9 advmod",
           "6 21 22 punct 9 punct",
       })},
      {"unlisted adverbs move to the copula",
       happy,
       {"so"},
       lines({
           "8 0 22 clause 0 root",
           "7 0 3 NP 8 nsubj",
           "1 0 3 pron:nom:prs 7 head",
           "2 4 6 verb:ind:sing:3:pres:fin 8 head",
           "3 7 11 adv 8 advmod",
           "4 12 17 adj:pos 8 Complem",
           "5 18 21 adv 8 advmod",
           "6 21 22 punct 8 punct",
       })},
      {"determiner, adjective and possessor stay with a nominal predicate",
       cat,
       {},
       lines({
           "10 0 21 clause 0 root",
           "8 0 2 NP 10 nsubj",
           "1 0 2 pron 8 head",
           "2 3 5 verb:ind:sing:3:pres:fin 10 head",
           "9 6 20 NP 10 Complem",
           "3 6 7 det 9 det",
           "4 8 11 adj:pos 9 amod",
           "5 12 15 noun:sing 9 head",
           "6 16 20 pron 9 nmod:poss",
           "7 20 21 punct 10 punct",
       })},
  };
  for (const Case& c : cases) {
    // The intensifier list is passed to the constructor. With "very" listed, "very happy" forms
    // ADJP 8 and nine ids are used. Without it, "very" goes to the clause and "happy" is left
    // bare, so only ids 7 and 8 are new.
    EXPECT_EQ(ParseTreeWriter(c.intensifiers).sentenceLines(c.sentence), c.expected) << c.name;
  }
}

TEST(ParseTreeWriter, OnlyTheListedRolesWrapAChildlessWordInAnNP) {
  // She saw him: the subject is wrapped; the object only under the older relation names.
  struct Case {
    const char* role;
    bool wrapped;
  } cases[] = {{"obj", false}, {"nsubj:pass", false}, {"dobj", true},     {"iobj", true},
               {"pobj", true}, {"dative", true},      {"nsubjpass", true}};
  // The subject is always wrapped (NP 4). An object is wrapped only under the roles marked true,
  // which adds NP 5 and moves the clause to 6. Under "obj" or "nsubj:pass" the pronoun stays a
  // bare word.
  for (const Case& c : cases) {
    Sentence s = sentence({
        word(1, "she", "PRON", "_", 2, "nsubj", 0, 3),
        word(2, "see", "VERB", "Tense=Past", 0, "root", 4, 7),
        word(3, "he", "PRON", "_", 2, c.role, 8, 11),
    });
    std::string role = c.role;
    std::string expected =
        c.wrapped ? lines({"6 0 11 clause 0 root", "4 0 3 NP 6 nsubj", "1 0 3 pron 4 head",
                           "2 4 7 verb:past 6 head", "5 8 11 NP 6 " + role, "3 8 11 pron 5 head"})
                  : lines({"5 0 11 clause 0 root", "4 0 3 NP 5 nsubj", "1 0 3 pron 4 head",
                           "2 4 7 verb:past 5 head", "3 8 11 pron 5 " + role});
    EXPECT_EQ(ParseTreeWriter().sentenceLines(s), expected) << role;
  }
}

TEST(ParseTreeWriter, DependantInsideASiblingsSpanMovesIntoIt) {
  // went man quickly tall: "tall" belongs to "man", so "quickly", between them, joins
  // the man's phrase; placed after "tall" it stays with the verb.
  auto build = [](std::size_t quickStart) {
    return sentence({
        word(1, "go", "VERB", "_", 0, "root", 0, 4),
        word(2, "man", "NOUN", "_", 1, "nsubj", 5, 8),
        word(3, "quickly", "ADV", "_", 1, "advmod", quickStart, quickStart + 7),
        word(4, "tall", "ADJ", "_", 2, "amod", 17, 21),
    });
  };
  // Trace: "man" at 5-8 with "tall" at 17-21 spans 5-21, and "quickly" at 9-16 lies inside that
  // span, so it moves into NP 5.
  EXPECT_EQ(ParseTreeWriter().sentenceLines(build(9)), lines({
                                                           "6 0 21 clause 0 root",
                                                           "1 0 4 verb 6 head",
                                                           "5 5 21 NP 6 nsubj",
                                                           "2 5 8 noun 5 head",
                                                           "3 9 16 adv 5 advmod",
                                                           "4 17 21 adj 5 amod",
                                                       }));
  // At 22-29, "quickly" is outside the NP, so it stays with the verb, and the clause grows to end
  // at 29.
  EXPECT_EQ(ParseTreeWriter().sentenceLines(build(22)), lines({
                                                            "6 0 29 clause 0 root",
                                                            "1 0 4 verb 6 head",
                                                            "5 5 21 NP 6 nsubj",
                                                            "2 5 8 noun 5 head",
                                                            "4 17 21 adj 5 amod",
                                                            "3 22 29 adv 6 advmod",
                                                        }));
}

TEST(ParseTreeWriter, NoWordIsLostFromAMalformedParse) {
  // Parses that are not one tree: every word still appears once, under the sentence's
  // first root (or its first word when nothing hangs from the root).
  struct Case {
    const char* name;
    std::vector<int> heads;
    int top;
  } cases[] = {
      {"two roots", {2, 0, 2, 0}, 2},      {"head outside the sentence", {2, 0, 9, -1}, 2},
      {"own head", {2, 0, 3, 2}, 2},       {"cycle away from the root", {2, 0, 4, 3}, 2},
      {"no root at all", {2, 1, 4, 3}, 1},
  };
  // heads[i] is the head of word i+1. In "no root at all", 1 and 2 head each other, as do 3 and 4,
  // so word 1 is chosen as the top.
  for (const Case& c : cases) {
    std::vector<Word> words;
    for (std::size_t i = 0; i < c.heads.size(); ++i) {
      int id = static_cast<int>(i) + 1;
      // The spans 2i to 2i+1 never overlap, so no word is moved into a sibling's span.
      words.push_back(word(id, "w", "NOUN", "_", c.heads[i], "dep", 2 * i, 2 * i + 1));
    }
    std::string out = ParseTreeWriter().sentenceLines(sentence(words));
    std::vector<Line> read = readTrees(out);
    std::set<int> wordIds;
    int tops = 0;
    for (const Line& line : read) {
      // Word lines have the category "noun" (NOUN with no features); phrase lines have NP, UNKN or
      // clause.
      if (line.category == "noun") wordIds.insert(line.id);
      if (line.parent == 0) ++tops;
    }
    EXPECT_EQ(wordIds, (std::set<int>{1, 2, 3, 4})) << c.name << "\n" << out;
    // Exactly one line with parent 0, so all the fragments end up in one tree.
    EXPECT_EQ(tops, 1) << c.name;
    // The top phrase is headed by the chosen word.
    for (const Line& line : read) {
      if (line.id == c.top) {
        EXPECT_EQ(line.role, "head") << c.name << "\n" << out;
      }
    }
  }
}

TEST(ParseTreeWriter, LongerSentenceGivesOneTreeWithEveryWord) {
  // The man who came from the school and the girl are happy .
  Sentence s = sentence({
      word(1, "the", "DET", kDef, 2, "det", 0, 3),
      word(2, "man", "NOUN", kSing, 12, "nsubj", 4, 7),
      word(3, "who", "PRON", "PronType=Rel", 4, "nsubj", 8, 11),
      word(4, "come", "VERB", "Tense=Past", 2, "acl:relcl", 12, 16),
      word(5, "from", "ADP", "_", 7, "case", 17, 21),
      word(6, "the", "DET", kDef, 7, "det", 22, 25),
      word(7, "school", "NOUN", kSing, 4, "obl", 26, 32),
      word(8, "and", "CCONJ", "_", 10, "cc", 33, 36),
      word(9, "the", "DET", kDef, 10, "det", 37, 40),
      word(10, "girl", "NOUN", kSing, 2, "conj", 41, 45),
      word(11, "be", "AUX", "Tense=Pres", 12, "cop", 46, 49),
      word(12, "happy", "ADJ", "Degree=Pos", 0, "root", 50, 55),
      word(13, ".", "PUNCT", "_", 12, "punct", 56, 57),
  });
  ParseTreeWriter writer;
  std::string out = writer.sentenceLines(s);
  std::vector<Line> read = readTrees(out);
  std::set<int> wordIds;
  int phrases = 0;
  for (const Line& line : read) {
    // Phrase ids are numbered after the last word, so any id up to 13 is a word.
    if (line.id <= 13) wordIds.insert(line.id);
    if (line.id > 13) ++phrases;
  }
  EXPECT_EQ(wordIds.size(), 13u) << out;
  // The offset counts every word and every phrase of this first sentence.
  EXPECT_EQ(writer.idOffset(), 13 + phrases);
  ASSERT_FALSE(read.empty());
  EXPECT_EQ(read.front().parent, 0);
  // The copula "be" makes the root's phrase a clause, which spans the whole sentence from 0 to 57.
  EXPECT_EQ(read.front().category, "clause");
  EXPECT_EQ(read.front().start, 0);
  EXPECT_EQ(read.front().end, 57);
}

TEST(ParseTreeWriter, EveryPhraseCoversItsMembers) {
  // The cat is on my mat . — the preposition heads the predicate, and the copula's clause
  // lands inside the prepositional phrase although it starts before the preposition.
  Sentence s = sentence({
      word(1, "the", "DET", kDef, 2, "det", 0, 3),
      word(2, "cat", "NOUN", kSing, 6, "nsubj", 4, 7),
      word(3, "be", "AUX", "Mood=Ind|Tense=Pres|VerbForm=Fin", 6, "cop", 8, 10),
      word(4, "on", "ADP", "_", 6, "case", 11, 13),
      word(5, "my", "PRON", "Poss=Yes|PronType=Prs", 6, "nmod:poss", 14, 16),
      word(6, "mat", "NOUN", kSing, 0, "root", 17, 20),
      word(7, ".", "PUNCT", "_", 6, "punct", 20, 21),
  });
  std::string out = ParseTreeWriter().sentenceLines(s);
  std::vector<Line> read = readTrees(out);
  ASSERT_FALSE(read.empty());
  EXPECT_EQ(read.front().start, 0) << out;
  EXPECT_EQ(read.front().end, 21) << out;
  std::map<int, const Line*> byId;
  for (const Line& line : read) byId[line.id] = &line;
  for (const Line& line : read) {
    if (line.parent == 0) continue;
    // byId holds pointers into read, which is not changed after this point, so they stay valid.
    const Line& parent = *byId.at(line.parent);
    EXPECT_LE(parent.start, line.start) << out;
    EXPECT_GE(parent.end, line.end) << out;
  }
}

TEST(ParseTreeWriterFile, SavesEverySentenceInOneStep) {
  testing::TempDir dir;
  std::string dest = dir / "UDParse.dat";
  testing::writeFile(dir, "UDParse.dat", "old\n");
  Sentence one = sentence({word(1, "yes", "INTJ", "_", 0, "root", 28, 31)});
  ParseTreeWriter writer;
  // This call uses ids 1 to 12. saveParsing starts numbering afresh, so bigCat is again 1 to 12
  // and "yes" gets 13.
  writer.sentenceLines(one);  // saving starts its numbering afresh
  std::string error;
  ASSERT_TRUE(writer.saveParsing({bigCatSentence(), one}, dest, error)) << error;
  // The old "old\n" content is replaced, not appended to, and the lone word is written as a top
  // node with the role root.
  EXPECT_EQ(testing::fileBytes(dest), kBigCatLines + lines({"13 28 31 intj 0 root"}));
  // No temporary file may remain once the save has succeeded.
  EXPECT_FALSE(testing::existsWithPrefix(dest + ".tmp"));
  ASSERT_TRUE(writer.saveParsing({}, dest, error)) << error;
  // An empty list of sentences writes an empty file.
  EXPECT_EQ(testing::fileBytes(dest), "");
}

TEST(ParseTreeWriterFile, FailureKeepsTheOldFileAndSaysWhy) {
  testing::TempDir dir;
  // The written temporary file cannot be renamed over a folder that is not empty.
  std::string dest = dir / "UDParse.dat";
  // The destination path is a folder that is not empty, so the rename at the end of the save
  // cannot succeed.
  std::string inside = testing::writeFile(dir, "UDParse.dat/keep.txt", "old\n");
  ParseTreeWriter writer;
  std::string error;
  EXPECT_FALSE(writer.saveParsing({bigCatSentence()}, dest, error));
  EXPECT_NE(error.find("UDParse.dat"), std::string::npos) << error;
  // The failed save leaves the existing content as it was and removes its temporary file.
  EXPECT_EQ(testing::fileBytes(inside), "old\n");
  EXPECT_FALSE(testing::existsWithPrefix(dest + ".tmp"));

  error.clear();
  std::string missing = dir / "no-folder/UDParse.dat";
  EXPECT_FALSE(writer.saveParsing({bigCatSentence()}, missing, error));
  EXPECT_NE(error.find("no-folder"), std::string::npos) << error;
  // The save does not create a missing parent folder; it fails with the folder's name in the
  // error.
  EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
}

}  // namespace
}  // namespace lemvara
