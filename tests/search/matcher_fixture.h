// A small tagged and coded project on disk for the matching and search manager tests.
//
// Layers: clause (manual; clause -> FINITENESS: finite, nonfinite; finite -> MOOD:
// declarative, interrogative), group (manual; group -> TYPE: nominal, pronominal) and
// doc (document layer). The text sub/a.txt is
//
//   The big cat sat on the mat. Did it sleep?
//   0   4   8   12  16 19  23 2628  32 35   40
//
// with one token per word and per punctuation mark, and these segments:
//   clause 1 (0,27)  finite declarative      clause 2 (28,41) finite interrogative
//   group 1 (0,11)   nominal, role Subj, lemma=cat, comment "the subject"
//   group 2 (19,26)  nominal, lemma=mat      group 3 (32,34) pronominal
//   group 4 (12,15)  nominal, ignored
// After the stores were saved, the clause scheme gained the feature "subordinate", so
// the stores' feature lists lack it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "search/cql_parser.h"
#include "search/query_matcher.h"
#include "store/codings.h"
#include "store/document.h"
#include "store/project_manager.h"
#include "support/temp_dir.h"

namespace lemvara::testing {

// Builds one <layer> entry for the project file. The scheme path is the layer name plus ".xml", so
// the layer "clause" reads Schemes/clause.xml, which the constructor writes.
inline std::string matcherLayer(const std::string& name, const std::string& segtype) {
  return "  <layer version='3'>\n    <name>" + name + "</name>\n    <segtype>" + segtype +
         "</segtype>\n    <segmentation>None</segmentation>\n    <autocode>None</autocode>\n"
         "    <special>None</special>\n    <scheme>" +
         name + ".xml</scheme>\n  </layer>\n";
}

// With withSubordinate the scheme gains a RANK system under clause, holding subordinate and main.
// The constructor writes the false form before the stores are saved and the true form afterwards.
inline std::string clauseScheme(bool withSubordinate) {
  return std::string(R"(<NETWORK>
  <ROOT><FEATURE><NAME>clause</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>FINITENESS</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>finite</NAME></FEATURE>
      <FEATURE><NAME>nonfinite</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>MOOD</NAME><EC>finite</EC><FEATURES>
      <FEATURE><NAME>declarative</NAME></FEATURE>
      <FEATURE><NAME>interrogative</NAME></FEATURE>
    </FEATURES></SYSTEM>)") +
         (withSubordinate ? R"(
    <SYSTEM><NAME>RANK</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>subordinate</NAME></FEATURE>
      <FEATURE><NAME>main</NAME></FEATURE>
    </FEATURES></SYSTEM>)"
                          : "") +
         R"(
  </SYSTEMS>
</NETWORK>)";
}

// Group scheme with a single TYPE system under the root feature group.
inline constexpr const char* kGroupScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>group</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>TYPE</NAME><EC>group</EC><FEATURES>
      <FEATURE><NAME>nominal</NAME></FEATURE>
      <FEATURE><NAME>pronominal</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// One token of a token file: its span, tag string and lemma ("-" for none).
struct TokenSpec {
  // Character offsets into the text, with end exclusive; "cat" in kText is 8 to 11.
  std::uint32_t start, end;
  std::string tag, lemma;
};

class MatcherProject {
 public:
  static constexpr const char* kText = "The big cat sat on the mat. Did it sleep?";

  // The order of steps matters. Project file and schemes come first, then the text, its tokens and
  // the saved codings, and last the rewritten clause scheme. That last step is why the saved
  // clause features never list "subordinate".
  MatcherProject() {
    writeFile(dir_, "proj/proj.lv3",
              "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" +
                  matcherLayer("clause", "segment") + matcherLayer("group", "segment") +
                  matcherLayer("doc", "document") + "</project>");
    writeFile(dir_, "proj/Schemes/clause.xml", clauseScheme(false));
    writeFile(dir_, "proj/Schemes/group.xml", kGroupScheme);
    writeFile(dir_, "proj/Schemes/doc.xml", dummySchemeText("document"));
    writeFile(dir_, "log/.keep", "");
    addText("sub", "a.txt", kText, "english");
    writeTokens("sub", "a.txt",
                {{0, 3, "det;def;art", "the"},
                 {4, 7, "adj;pos", "big"},
                 {8, 11, "noun;sing", "cat"},
                 {12, 15, "verb;past", "sit"},
                 {16, 18, "adp", "on"},
                 {19, 22, "det;def;art", "the"},
                 {23, 26, "noun;sing", "mat"},
                 {26, 27, "punct", "-"},
                 {28, 31, "aux;past", "do"},
                 {32, 34, "pron;3p", "it"},
                 {35, 40, "verb;inf", "sleep"},
                 {40, 41, "punct", "-"}});
    {
      // The block ends the life of both stores before clause.xml is rewritten below.
      auto clause = codings("sub", "a.txt", "clause");
      add(*clause, 1, 0, 27, {"clause", "finite", "declarative"});
      add(*clause, 2, 28, 41, {"clause", "finite", "interrogative"});
      save(*clause);
      auto group = codings("sub", "a.txt", "group");
      add(*group, 1, 0, 11, {"group", "nominal"});
      // Segment 1 is the group spanning "The big cat" (0,11).
      group->changeRole(1, "Subj");
      group->setField(1, "lemma", "cat");
      group->changeComment(1, "the subject");
      add(*group, 2, 19, 26, {"group", "nominal"});
      group->setField(2, "lemma", "mat");
      add(*group, 3, 32, 34, {"group", "pronominal"});
      // Group 4 covers "sat" (12,15) and is marked ignored next, so matchers have to skip it.
      add(*group, 4, 12, 15, {"group", "nominal"});
      group->ignoreSegment(4);
      save(*group);
    }
    // Rewritten only after both saves, so the scheme now offers a feature that no stored segment
    // carries.
    writeFile(dir_, "proj/Schemes/clause.xml", clauseScheme(true));
  }

  ProjectManager& project() { return project_; }
  const TempDir& dir() const { return dir_; }
  // Reads LOG.txt from the log folder that project_ was given.
  std::string log() const { return fileBytes(dir_ / "log/LOG.txt"); }

  // Writes and incorporates a text with its metadata language.
  void addText(const std::string& subcorpus, const std::string& file, const std::string& text,
               const std::string& language) {
    writeFile(dir_, "proj/Corpus/" + subcorpus + "/" + file, text);
    // The file is incorporated before its metadata is written, with utf-8 encoding and the given
    // language.
    project_.incorporateFile(subcorpus, file);
    project_.writeMetadata(subcorpus, file, language, "utf-8", "Arial", "14");
  }

  // Writes UDToken.tok and its companions for a text.
  void writeTokens(const std::string& subcorpus, const std::string& file,
                   const std::vector<TokenSpec>& tokens) {
    // lemmas starts with "-" so that index 0 means "no lemma". tags has no such entry, so the
    // first distinct tag gets index 0.
    std::vector<std::string> tags, lemmas = {"-"};
    std::string records;
    // Returns the first index of value, appending it when absent, so repeated strings share one
    // index. Both "det;def;art" tokens get 0, and the two "punct" tokens get 5.
    auto indexOf = [](std::vector<std::string>& list, const std::string& value) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == value) return static_cast<std::uint32_t>(i);
      }
      list.push_back(value);
      return static_cast<std::uint32_t>(list.size() - 1);
    };
    for (const TokenSpec& t : tokens) {
      // Each token becomes four uint32 values (start, end, tag index, lemma index), which makes 16
      // bytes per record. Tokens with lemma "-" store 0.
      const std::uint32_t values[] = {t.start, t.end, indexOf(tags, t.tag),
                                      t.lemma == "-" ? 0 : indexOf(lemmas, t.lemma)};
      for (std::uint32_t v : values) {
        // Low byte first: the end value 26 is written as the bytes 26, 0, 0, 0.
        for (int shift = 0; shift < 32; shift += 8)
          records.push_back(static_cast<char>(v >> shift));
      }
    }
    const std::string folder = "proj/Annotations/" + subcorpus + "/" + file + "/";
    writeFile(dir_, folder + "UDToken.tok", records);
    std::string tagText, lemmaText;
    // Joined with newlines and no trailing one, so line i holds the string for index i. In this
    // fixture the tags run from "det;def;art" at 0 to "verb;inf" at 8.
    for (const auto& tag : tags) tagText += (tagText.empty() ? "" : "\n") + tag;
    for (const auto& lemma : lemmas) lemmaText += (lemmaText.empty() ? "" : "\n") + lemma;
    writeFile(dir_, folder + "UDToken.tok.tags", tagText);
    writeFile(dir_, folder + "UDToken.tok.lemmas", lemmaText);
  }

  std::unique_ptr<Codings> codings(const std::string& subcorpus, const std::string& file,
                                   const std::string& layer) {
    Document doc(subcorpus, file, project_);
    // An EXPECT failure is recorded without stopping the test, and the pointer is returned either
    // way.
    std::unique_ptr<Codings> store = doc.getCodings(layer, nullptr, true);
    EXPECT_TRUE(store != nullptr && !store->error());
    return store;
  }
  static void add(Codings& store, std::int64_t sid, std::int64_t start, std::int64_t end,
                  std::vector<std::string> features) {
    // Takes features by value so they can be moved into the store.
    EXPECT_TRUE(store.addSegment(sid, start, end, std::move(features)));
  }
  // On failure the store's lastError text is appended to the test message.
  static void save(Codings& store) { EXPECT_TRUE(store.saveCodings()) << store.lastError(); }

  // Builds a new Document on each call. The default arguments name the fixture text.
  std::shared_ptr<Document> document(const std::string& subcorpus = "sub",
                                     const std::string& file = "a.txt") {
    return std::make_shared<Document>(subcorpus, file, project_);
  }

 private:
  // dir_ is declared before project_, so it is constructed first. project_'s initializer depends
  // on this because it builds its paths from dir_.
  TempDir dir_;
  // The project file, application, data and log folders all lie inside the temporary directory.
  ProjectManager project_{dir_ / "proj/proj.lv3", dir_ / "app", dir_ / "data", dir_ / "log"};
};

// The text each hit covers, in hit order.
inline std::vector<std::string> hitTexts(const std::vector<Hit>& hits) {
  std::vector<std::string> texts;
  for (const Hit& hit : hits) {
    // hit.start and hit.end index the UTF-32 text, so substr counts code points before conversion
    // back to UTF-8. A hit of (0,11) gives "The big cat", and one of (26,27) gives ".".
    std::shared_ptr<const std::u32string> text = hit.doc->getText32();
    texts.push_back(toUtf8(text->substr(static_cast<std::size_t>(hit.start),
                                        static_cast<std::size_t>(hit.end - hit.start))));
  }
  return texts;
}

}  // namespace lemvara::testing
