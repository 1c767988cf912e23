// Automatic layers through the real build/lemvara over real HTTP: layers made with the
// layer form ("sendData" aspect "createLayer") on freshly added texts, whose codings are
// made on first access by the annotators and read back with the annotations listing
// ("getData" aspect "annotations"). The checks are on the segments that the Mood rules and
// the annotators' rules determine for the shipped English model's analysis of the texts,
// not on whole listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <ostream>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "e2e/layer_listing_e2e.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace lemvara::testing {
namespace {

// Sentences whose analysis exercises tense and aspect, phase, a nominal coordination, a
// question, a clause coordination with two agreement errors, a modal with a contracted
// negation and a modal of intention.
const std::string kEnglish =
    "She has been singing all day. They started to run when the very big dog barked. Cats "
    "and dogs sleep. Is he here? These book is mine and you was late. I can't swim, but I "
    "will try.";

Span in(std::string_view context, std::string_view part = {}) {
  return inText(kEnglish, context, part);
}

// A scheme file: each system's entry condition and its features with their glosses.
struct SchemeSystem {
  std::string entry;
  std::vector<std::pair<std::string, std::string>> features;  // name, gloss

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& feature : features) out.push_back(feature.first);
    return out;
  }
};

std::map<std::string, SchemeSystem> readSystems(const std::string& path) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
  EXPECT_TRUE(parsed) << path << ": " << parsed.description();
  std::map<std::string, SchemeSystem> systems;
  for (pugi::xml_node system : doc.child("NETWORK").child("SYSTEMS").children("SYSTEM")) {
    SchemeSystem& entry = systems[system.child_value("NAME")];
    entry.entry = trim(system.child_value("EC"));
    for (pugi::xml_node feature : system.child("FEATURES").children("FEATURE")) {
      entry.features.emplace_back(feature.child_value("NAME"), feature.child_value("GLOSS"));
    }
  }
  return systems;
}

// Every feature name of a scheme file, the root included, with the number of times it is
// defined.
std::map<std::string, int> featureCounts(const std::string& path) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(path.c_str())) << path;
  std::map<std::string, int> counts;
  for (pugi::xpath_node feature : doc.select_nodes("//FEATURE/NAME")) {
    ++counts[feature.node().child_value()];
  }
  return counts;
}

class AnnotatorsE2e : public AutomaticLayersE2e {};

// A clause of the Mood analysis: features it must and must not carry, and the roles of
// some of its constituents (the segment of that span whose parent is the clause).
struct ClauseCase {
  std::string clause;
  std::vector<std::string> features;
  std::vector<std::string> absent;
  std::vector<std::pair<std::string, std::string>> roles;  // constituent text, role
};

TEST_F(AnnotatorsE2e, MoodLayersGiveClausesTheirRolesTenseAspectAndMood) {
  addText("S", "e.txt", kEnglish);
  createLayer("Mood", "parse-type=sfl-mood");
  createLayer("Extended", "parse-type=sfl-mood-extended");

  const Listing mood = listing("Mood", true);
  ASSERT_FALSE(mood.rows.empty());
  // The six sentences, each laid out on its own.
  std::vector<std::string> sentences;
  for (std::string_view sentence :
       {"She has been singing all day.", "They started to run when the very big dog barked.",
        "Cats and dogs sleep.", "Is he here?", "These book is mine and you was late.",
        "I can't swim, but I will try."}) {
    const Span span = in(sentence);
    sentences.push_back(std::to_string(span.start) + "," + std::to_string(span.end));
  }
  EXPECT_EQ(mood.bounds, join(sentences, "\t"));

  const std::vector<ClauseCase> clauses = {
      // "has" is the first verb (present); "has" is Perf, "been" Prog.
      {"She has been singing all day.",
       {"clause", "finite-clause", "declarative-clause", "present-clause", "perfect-aspect",
        "progressive-aspect", "present-progressive-perfect"},
       {"nonfinite-clause", "not-perfect-aspect", "not-progressive-aspect", "modal-clause"},
       {{"She", "Subj"}, {"has", "Perf"}, {"been", "Prog"}, {"singing", "Pred"}}},
      // The "to" complement of an aspect verb is merged into its clause as a phase.
      {"They started to run when the very big dog barked.",
       {"clause", "finite-clause", "past-clause", "simple-past", "phased-clause"},
       {"not-phased-clause", "nonfinite-clause"},
       {{"They", "Subj"}, {"started", "Phase"}, {"to", "-"}, {"run", "Pred"}}},
      {"Cats and dogs sleep.",
       {"clause", "finite-clause", "declarative-clause", "present-clause", "simple-present"},
       {"interrogative-clause"},
       {{"Cats and dogs", "Subj"}, {"sleep", "Pred"}}},
      // The question mark makes the finite clause interrogative.
      {"Is he here?",
       {"clause", "finite-clause", "interrogative-clause", "present-clause", "simple-present"},
       {"declarative-clause"},
       {{"Is", "Pred"}, {"he", "Subj"}, {"?", "Punct"}}},
      {"I can't swim",
       {"clause", "finite-clause", "modal-clause", "true-modal-clause", "simple-modal",
        "negative-clause"},
       {"future-clause", "positive-clause", "nonmodal-clause"},
       {{"I", "Subj"}, {"ca", "Mod"}, {"n't", "Neg"}, {"swim", "Pred"}}},
      // The coordinating conjunction of two clauses moves into the second one.
      {"but I will try",
       {"clause", "finite-clause", "modal-clause", "future-clause", "simple-future"},
       {"true-modal-clause", "nonmodal-clause"},
       {{"but", "Conj"}, {"I", "Subj"}, {"will", "Mod"}, {"try", "Pred"}}},
  };
  for (const ClauseCase& c : clauses) {
    SCOPED_TRACE(c.clause);
    const Row* clause = mood.only(in(c.clause));
    ASSERT_NE(clause, nullptr);
    for (const std::string& feature : c.features) EXPECT_TRUE(clause->has(feature)) << feature;
    for (const std::string& feature : c.absent) EXPECT_FALSE(clause->has(feature)) << feature;
    for (const auto& [text, role] : c.roles) {
      EXPECT_EQ(mood.roleOf(*clause, in(c.clause, text)), role) << text;
    }
  }

  // Coordinations: two nominal conjuncts make an np-complex, two clauses a clause-complex;
  // the conjuncts are 1 and 2, the conjunction Conj.
  const Row* nominal = mood.only(in("Cats and dogs"));
  ASSERT_NE(nominal, nullptr);
  EXPECT_TRUE(nominal->has("complex"));
  EXPECT_TRUE(nominal->has("np-complex"));
  EXPECT_FALSE(nominal->has("nominal-group"));
  EXPECT_EQ(mood.roleOf(*nominal, in("Cats and dogs", "Cats")), "1");
  EXPECT_EQ(mood.roleOf(*nominal, in("Cats and dogs", "and")), "Conj");
  EXPECT_EQ(mood.roleOf(*nominal, in("Cats and dogs", "dogs")), "2");
  for (const auto& [sentence, first, second] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"These book is mine and you was late.", "These book is mine", "and you was late"},
           {"I can't swim, but I will try.", "I can't swim", "but I will try"}}) {
    SCOPED_TRACE(sentence);
    const Row* complex = mood.only(in(sentence));
    ASSERT_NE(complex, nullptr);
    EXPECT_TRUE(complex->has("clause-complex"));
    EXPECT_FALSE(complex->has("clause"));
    EXPECT_EQ(mood.roleOf(*complex, in(sentence, first)), "1");
    EXPECT_EQ(mood.roleOf(*complex, in(sentence, second)), "2");
  }
  // Words carry their lemma as a field.
  const Row* clause = mood.only(in("Cats and dogs sleep."));
  ASSERT_NE(clause, nullptr);
  const Row* sleep = mood.child(*clause, in("sleep"));
  ASSERT_NE(sleep, nullptr);
  EXPECT_EQ(sleep->fields, "lemma=sleep");
  EXPECT_TRUE(sleep->has("word"));

  // The extended layer is the same analysis under the extended scheme: the same segments,
  // roles and parents, and words with the features that only that scheme defines.
  const Listing extended = listing("Extended", true);
  ASSERT_EQ(extended.rows.size(), mood.rows.size());
  for (std::size_t i = 0; i < mood.rows.size(); ++i) {
    const Row& a = mood.rows[i];
    const Row& b = extended.rows[i];
    EXPECT_TRUE(a.id == b.id && a.span == b.span && a.role == b.role && a.parent == b.parent)
        << a << " / " << b;
    EXPECT_EQ(a.active, "True") << a;
  }
  const std::map<std::string, int> simpleScheme = featureCounts(scheme("Mood"));
  const std::map<std::string, int> extendedScheme = featureCounts(scheme("Extended"));
  for (const auto& [context, word, feature] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"She has", "She", "nominative-pronoun"},
           {"They started", "They", "nominative-pronoun"},
           {"you was", "you", "nominative-pronoun"},
           {"Is he here", "he", "masculine-pronoun"}}) {
    SCOPED_TRACE(context);
    EXPECT_EQ(simpleScheme.count(feature), 0u) << feature;
    EXPECT_EQ(extendedScheme.count(feature), 1u) << feature;
    std::vector<const Row*> simpleRows = mood.at(in(context, word));
    std::vector<const Row*> extendedRows = extended.at(in(context, word));
    ASSERT_FALSE(extendedRows.empty());
    ASSERT_FALSE(simpleRows.empty());
    // The word is the innermost segment of its span, listed after its group.
    EXPECT_TRUE(extendedRows.back()->has("word"));
    EXPECT_TRUE(extendedRows.back()->has(feature)) << *extendedRows.back();
    EXPECT_FALSE(simpleRows.back()->has(feature)) << *simpleRows.back();
  }
}

TEST_F(AnnotatorsE2e, WordLayersGiveWordClassesOpennessAndModality) {
  addText("S", "e.txt", kEnglish);
  createLayer("Pos", "extended-pos=simple");
  createLayer("Open", "extended-pos=extended");
  createLayer("Modality", "other-type=modality");

  // One flat segment per token, with the token's lemma; the extended layer has the same
  // segments and lemmas.
  const Listing pos = listing("Pos", false);
  const Listing open = listing("Open", false);
  ASSERT_FALSE(pos.rows.empty());
  ASSERT_EQ(open.rows.size(), pos.rows.size());
  for (std::size_t i = 0; i < pos.rows.size(); ++i) {
    EXPECT_EQ(open.rows[i].span, pos.rows[i].span);
    EXPECT_EQ(open.rows[i].fields, pos.rows[i].fields);
    EXPECT_EQ(pos.rows[i].parent, "");
    EXPECT_FALSE(pos.rows[i].has("open-class") || pos.rows[i].has("closed-class")) << pos.rows[i];
  }
  for (const auto& [context, word, lemma] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"Cats and", "Cats", "cat"},
           {"has been", "has", "have"},
           {"dog barked", "dog", "dog"}}) {
    const Row* row = pos.only(in(context, word));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->has("word"));
    EXPECT_EQ(row->fields, "lemma=" + lemma);
  }
  // Punctuation is not a word: its tag list and the name of its mark.
  const Row* comma = pos.only(in("swim, but", ","));
  ASSERT_NE(comma, nullptr);
  EXPECT_TRUE(comma->has("punct") && comma->has("comma")) << *comma;
  EXPECT_FALSE(comma->has("word"));

  // Every word of the extended layer is open or closed class (stop words closed); open-class
  // words are subjective or of unknown subjectivity; punctuation gets neither.
  for (const Row& row : open.rows) {
    if (!row.has("word")) {
      EXPECT_FALSE(row.has("open-class") || row.has("closed-class")) << row;
      continue;
    }
    EXPECT_NE(row.has("open-class"), row.has("closed-class")) << row;
    if (row.has("open-class")) {
      EXPECT_NE(row.has("subjective"), row.has("unknown-subjectivity")) << row;
    } else {
      EXPECT_FALSE(row.has("subjective") || row.has("unknown-subjectivity")) << row;
    }
  }
  for (const auto& [context, word, openness] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"She has", "She", "closed-class"},
           {"the very", "the", "closed-class"},
           {"Cats and", "and", "closed-class"},
           {"big dog", "dog", "open-class"},
           {"dogs sleep", "sleep", "open-class"},
           {"Cats and", "Cats", "open-class"}}) {
    const Row* row = open.only(in(context, word));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->has(openness)) << *row;
  }
  // The extended layer's scheme has been given the openness and subjectivity systems; the
  // simple layer's has not.
  const std::map<std::string, SchemeSystem> systems = readSystems(scheme("Open"));
  for (const auto& [name, entry, features] :
       std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>{
           {"OPENNESS", "word", {"open-class", "closed-class"}},
           {"SUBJECTIVITY", "open-class", {"subjective", "unknown-subjectivity"}},
           {"POSITIVITY", "subjective", {"positive", "negative", "neutral"}},
           {"SUBJ-STRENGTH", "subjective", {"weak", "strong"}}}) {
    ASSERT_EQ(systems.count(name), 1u) << name;
    EXPECT_EQ(systems.at(name).entry, entry) << name;
    EXPECT_EQ(systems.at(name).names(), features) << name;
  }
  EXPECT_EQ(readSystems(scheme("Pos")).count("OPENNESS"), 0u);

  // Modality: "can't" (tokens "ca" and "n't") is one record, typed as ability after "I";
  // "will" after "I" is intention. "has" (a semi-modal "have") is not followed by "to".
  const Listing modality = listing("Modality", false);
  EXPECT_EQ(modality.spans(), (std::vector<Span>{in("can't"), in("I will", "will")}));
  for (const auto& [span, type, replaced] : std::vector<std::tuple<Span, std::string, std::string>>{
           {in("can't"), "ability", "possibility"},
           {in("I will", "will"), "intention", "probability"}}) {
    const Row* row = modality.only(span);
    ASSERT_NE(row, nullptr);
    for (const std::string& feature : {std::string("modal-marker"), std::string("verbal-modality"),
                                       std::string("modal-auxilliary"), type}) {
      EXPECT_TRUE(row->has(feature)) << *row << " lacks " << feature;
    }
    EXPECT_FALSE(row->has(replaced)) << *row;
  }
}

TEST_F(AnnotatorsE2e, LayersBuiltOnTheMoodAnalysisFollowItsClausesAndGroups) {
  addText("S", "e.txt", kEnglish);
  createLayer("Mood", "parse-type=sfl-mood");
  createLayer("Events", "other-type=" + form("event semantics"));
  createLayer("Errors", "other-type=autoerror");
  createLayer("Intensifiers", "other-type=intensifiers");
  createLayer("Clauses", "segmentation-type=clauses");
  createLayer("Groups", "segmentation-type=nps");

  const Listing mood = listing("Mood", true);
  const std::vector<Span> clauses = mood.spansWith("clause");
  const std::vector<Span> groups = mood.spansWith("nominal-group");
  ASSERT_EQ(clauses.size(), 9u);

  // Event semantics: one flat record per clause, nested clauses included.
  const Listing events = listing("Events", false);
  EXPECT_EQ(events.spans(), clauses);
  for (const Row& row : events.rows) {
    EXPECT_TRUE(row.parent.empty() && row.role.empty()) << row;
    EXPECT_TRUE(row.has("process")) << row;
    EXPECT_NE(row.has("realis"), row.has("irrealis")) << row;
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> processes = {
      {"She has been singing all day.",
       {"event", "realis", "ongoing-process", "present-progressive-perfect"}},
      {"They started to run when the very big dog barked.",
       {"event", "realis", "completed-process", "simple-past"}},
      {"Is he here?", {"state", "realis", "ongoing-process", "queried-process"}},
      {"These book is mine", {"state", "realis", "ongoing-process", "simple-present"}},
      {"and you was late", {"state", "realis", "completed-process", "simple-past"}},
      {"I can't swim", {"event", "irrealis", "potential-process"}},
      {"but I will try", {"event", "irrealis", "predicted-process"}},
  };
  for (const auto& [clause, features] : processes) {
    const Row* row = events.only(in(clause));
    ASSERT_NE(row, nullptr) << clause;
    for (const std::string& feature : features) {
      EXPECT_TRUE(row->has(feature)) << *row << " lacks " << feature;
    }
  }

  // Agreement errors: a plural determiner with a singular head, and "you" with "was". The
  // subjects that agree with their verbs ("She has", "Cats and dogs sleep", "Is he",
  // "These book is", "I can't", "I will") give nothing.
  const Listing errors = listing("Errors", false);
  const Row* determiner = errors.only(in("These book"));
  ASSERT_NE(determiner, nullptr);
  EXPECT_TRUE(determiner->has("plur-det-sing-head")) << *determiner;
  std::vector<Span> agreement;
  for (const Row& row : errors.rows) {
    EXPECT_FALSE(row.has("sing-det-plur-head")) << row;
    if (row.has("subject-finite-agreement")) agreement.push_back(row.span);
  }
  EXPECT_EQ(agreement, std::vector<Span>{in("you was", "was")});

  // Intensifiers: "very" pre-modifying the adjective "big".
  const Listing intensifiers = listing("Intensifiers", false);
  ASSERT_EQ(intensifiers.spans(), std::vector<Span>{in("very")});
  for (const char* feature : {"intensifiers", "scaled", "high"}) {
    EXPECT_TRUE(intensifiers.rows.front().has(feature)) << intensifiers.rows.front();
  }

  // Segmentation into clauses and nominal groups: the Mood analysis's clauses and groups,
  // each coded with the layer's root feature alone. Both conjunct clauses are clauses; a
  // nominal coordination is a complex, not a group.
  const Listing clauseLayer = listing("Clauses", false);
  EXPECT_EQ(clauseLayer.spans(), clauses);
  EXPECT_NE(std::find(clauses.begin(), clauses.end(), in("I can't swim")), clauses.end());
  EXPECT_NE(std::find(clauses.begin(), clauses.end(), in("but I will try")), clauses.end());
  const Listing groupLayer = listing("Groups", false);
  EXPECT_EQ(groupLayer.spans(), groups);
  for (std::string_view group : {"the very big dog", "These book", "all day"}) {
    EXPECT_NE(std::find(groups.begin(), groups.end(), in(group)), groups.end()) << group;
  }
  EXPECT_EQ(std::find(groups.begin(), groups.end(), in("Cats and dogs")), groups.end());
  for (const Listing* layer : {&clauseLayer, &groupLayer}) {
    for (const Row& row : layer->rows) {
      EXPECT_EQ(row.features.size(), 1u) << row;
      EXPECT_EQ(row.features, layer->rows.front().features) << row;
    }
  }
}

// A small scheme of constituents that knows phrases, words and clauses, and no word class.
const std::string kConstituentScheme = R"(<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT><FEATURE><NAME>constituent</NAME><STATE>active</STATE></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>UNIT-TYPE</NAME>
      <EC>constituent</EC>
      <FEATURES>
        <FEATURE><NAME>phrase</NAME><STATE>active</STATE></FEATURE>
        <FEATURE><NAME>word</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
    <SYSTEM>
      <NAME>PHRASE-TYPE</NAME>
      <EC>phrase</EC>
      <FEATURES>
        <FEATURE><NAME>clause</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
  </SYSTEMS>
</NETWORK>
)";

TEST_F(AnnotatorsE2e, ParseLayerAddsTheLabelsItsSchemeLacksUnderUnknown) {
  // The coordination spans a line break.
  const std::string text = "Cats and\ndogs sleep.";
  addText("S", "n.txt", text);
  const std::string fresh = writeFile(files, "Constituents.xml", kConstituentScheme);
  createLayer("Parse", "parse-type=udparse&scheme=" + form(fresh));

  const Listing parse = parseListing(annotations("S", "n.txt", "Parse"));
  EXPECT_EQ(parse.head, "S\tn.txt\tParse\ttrue\tenglish");
  ASSERT_FALSE(parse.rows.empty());

  // The labels of the stored parse, by segment id.
  std::map<std::string, std::string> labels;
  for (const std::string& line :
       splitLines(fileBytes(annotationFolder("S", "n.txt") + "/UDParse.dat"))) {
    const std::vector<std::string> fields = split(line, "\t");
    ASSERT_EQ(fields.size(), 6u) << line;
    labels[fields[0]] = toLower(fields[3]);
  }
  // Each segment is coded with its label and the label's path: "clause" is the scheme's
  // own, every other label hangs under "unknown".
  std::set<std::string> unknown;
  ASSERT_EQ(parse.rows.size(), labels.size());
  for (const Row& row : parse.rows) {
    ASSERT_EQ(labels.count(row.id), 1u) << row;
    const std::string& label = labels[row.id];
    const std::set<std::string> path =
        label == "clause" ? std::set<std::string>{"constituent", "phrase", "clause"}
                          : std::set<std::string>{"constituent", "unknown", label};
    EXPECT_EQ(std::set<std::string>(row.features.begin(), row.features.end()), path) << row;
    if (label != "clause") unknown.insert(label);
  }
  const Row* top = parse.only(inText(text, text));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->role, "root");

  // The scheme file: "unknown" joins the root's first system and enters a system that holds
  // each unknown label once, glossed with the text of the first segment that carried it
  // (line breaks as blanks).
  const std::map<std::string, SchemeSystem> systems = readSystems(scheme("Parse"));
  ASSERT_EQ(systems.count("UNIT-TYPE"), 1u);
  EXPECT_EQ(systems.at("UNIT-TYPE").names(),
            (std::vector<std::string>{"phrase", "word", "unknown"}));
  const SchemeSystem* under = nullptr;
  for (const auto& [name, system] : systems) {
    if (system.entry == "unknown") under = &system;
  }
  ASSERT_NE(under, nullptr);
  const std::vector<std::string> added = under->names();
  EXPECT_EQ(std::set<std::string>(added.begin(), added.end()), unknown);
  for (const auto& [name, count] : featureCounts(scheme("Parse"))) {
    EXPECT_EQ(count, 1) << name;
  }
  std::map<std::string, std::string> glosses(under->features.begin(), under->features.end());
  for (const auto& [part, gloss] : std::vector<std::pair<std::string, std::string>>{
           {"Cats", "e.g., 'Cats'"},
           {"and", "e.g., 'and'"},
           {".", "e.g., '.'"},
           {"Cats and\ndogs", "e.g., 'Cats and dogs'"}}) {
    const Row* row = parse.only(inText(text, part));
    ASSERT_NE(row, nullptr) << part;
    EXPECT_EQ(glosses[labels[row->id]], gloss) << part;
  }

  // A scheme without the feature "word" cannot take the layer's lemma field: a clear error,
  // and no codings file.
  std::string bare = kConstituentScheme;
  bare.replace(bare.find("<FEATURE><NAME>word</NAME><STATE>active</STATE></FEATURE>"),
               std::string("<FEATURE><NAME>word</NAME><STATE>active</STATE></FEATURE>").size(), "");
  createLayer("Bare", "parse-type=udparse&scheme=" + form(writeFile(files, "Bare.xml", bare)));
  const std::string answer = annotations("S", "n.txt", "Bare");
  EXPECT_TRUE(startsWith(answer, "Error: ")) << answer;
  EXPECT_NE(answer.find("Bare"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\"word\""), std::string::npos) << answer;
  EXPECT_FALSE(isFile(annotationFolder("S", "n.txt") + "/Bare.idx"));
}

TEST_F(AnnotatorsE2e, OtherLanguagesGetTheirErrorOrAnEmptyStoreAndTheServerGoesOn) {
  // No French or German model is shipped and the server has no model server, so those
  // texts cannot be tagged; Klingon is no tagger language at all.
  namespace fs = std::filesystem;
  for (const auto& model : fs::directory_iterator(fs::path(builtProgram("Resources")) / "Models")) {
    const std::string name = model.path().filename().string();
    ASSERT_FALSE(startsWith(name, "french") || startsWith(name, "german"))
        << name << " is shipped now: check the Mood layer of the French text here instead";
  }
  addText("S", "f.txt", "Le chat dort. Il a mangé la souris.", "french");
  addText("S", "g.txt", "Die Katze schläft. Der Hund bellt.", "german");
  addText("S", "k.txt", "Qapla' batlh!", "klingon");
  createLayer("Mood", "parse-type=sfl-mood");
  createLayer("Pos", "extended-pos=simple");
  createLayer("Errors", "other-type=autoerror");
  createLayer("Events", "other-type=" + form("event semantics"));
  createLayer("Modality", "other-type=modality");
  createLayer("Clauses", "segmentation-type=clauses");

  // Layers that need the text's analysis answer the tagger's error and write nothing.
  const std::vector<std::tuple<std::string, std::string, std::string>> failures = {
      {"f.txt", "Mood", "Failed in downloading UDPIPE model: french-gsd-ud-2.5-191206.udpipe"},
      {"f.txt", "Pos", "Failed in downloading UDPIPE model: french-gsd-ud-2.5-191206.udpipe"},
      {"g.txt", "Mood", "Failed in downloading UDPIPE model: german-gsd-ud-2.5-191206.udpipe"},
      {"k.txt", "Mood", "No parser available"},
      {"k.txt", "Pos", "Language not supported for auto-tagging: klingon"},
  };
  for (const auto& [file, layer, error] : failures) {
    EXPECT_EQ(annotations("S", file, layer), "Error: Error: " + error) << file << " " << layer;
    EXPECT_FALSE(isFile(annotationFolder("S", file) + "/" + layer + ".idx")) << file << layer;
  }
  for (const std::string file : {"f.txt", "g.txt", "k.txt"}) {
    EXPECT_FALSE(isFile(annotationFolder("S", file) + "/UDToken.tok")) << file;
  }

  // The English-only layers give other languages an empty store, without trying to tag.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"f.txt", "french"}, {"g.txt", "german"}, {"k.txt", "klingon"}};
  for (const auto& [file, language] : texts) {
    for (const std::string layer : {"Errors", "Events", "Modality"}) {
      SCOPED_TRACE(file + " " + layer);
      const Listing empty = parseListing(annotations("S", file, layer));
      EXPECT_EQ(empty.head, "S\t" + file + "\t" + layer + "\tfalse\t" + language);
      EXPECT_TRUE(empty.rows.empty());
      EXPECT_TRUE(isFile(annotationFolder("S", file) + "/" + layer + ".idx"));
    }
  }
  // Clauses of a language without a parser are its sentences.
  const Listing klingonClauses = parseListing(annotations("S", "k.txt", "Clauses"));
  EXPECT_EQ(klingonClauses.spans(), (std::vector<Span>{{0, 13}}));

  // The server still answers, and an English text added now gets its Mood layer.
  const std::string english = "Cats and dogs sleep.";
  addText("S", "e.txt", english);
  const Listing mood = listing("Mood", true);
  const Row* clause = mood.only(inText(english, english));
  ASSERT_NE(clause, nullptr);
  EXPECT_TRUE(clause->has("finite-clause") && clause->has("present-clause")) << *clause;
}

}  // namespace
}  // namespace lemvara::testing
