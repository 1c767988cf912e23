// Lexicons: the four line formats and their failures, subjectivity look-ups, the records
// the manager keeps per language, language names that must stay inside the lexicon
// folder, and the lists shipped in resources/.
#include "nlp/lexicon_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/files.h"
#include "core/text.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::TempDir;
using testing::writeFile;

// Runs `action`, expecting a LexiconError whose message holds every one of `parts`.
template <typename Action>
void expectLexiconError(Action action, std::initializer_list<std::string_view> parts) {
  // If the action returns normally, ADD_FAILURE records a failure and the test carries on; an
  // exception of any other type escapes this try and gtest reports it as thrown by the test.
  try {
    action();
    ADD_FAILURE() << "no LexiconError";
  } catch (const LexiconError& e) {
    std::string message = e.what();
    for (std::string_view part : parts) {
      // Each part is searched for on its own, so a failure names the missing part, and the order
      // of the parts in the message does not matter.
      EXPECT_NE(message.find(part), std::string::npos) << message << " lacks " << part;
    }
  }
}

TEST(ParseClosedClassList, EveryTrimmedLineIsAnEntry) {
  // Trace: splitting on line feeds gives "the\r", "  of ", "", "and", ""; trimming drops the
  // carriage return and the blanks, so five entries remain and two are empty. Unlike the other
  // parsers, this one keeps blank lines.
  ClosedClassList list = parseClosedClassList("the\r\n  of \n\nand\n");
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"the", "of", "", "and", ""}));
  EXPECT_TRUE(list.contains("of"));
  EXPECT_TRUE(list.contains(""));  // the final line feed leaves an empty entry
  EXPECT_FALSE(list.contains(" of "));
  EXPECT_FALSE(list.contains("The"));  // exact comparison: callers lower-case
  // Even empty input gives one empty entry, so contains("") holds for an empty file too.
  EXPECT_EQ(parseClosedClassList("").entries(), std::vector<std::string>{""});
}

TEST(ParsePronouns, ReadsWordAndPersonSkippingBlankLines) {
  // Trace: the blank line and the "  \r" line are skipped, " they \t 3 " has its fields trimmed to
  // "they" and "3", and the later "you\t3" replaces "you\t2". The last line has no line feed and
  // is still read.
  PronounTable table = parsePronouns("i\t1\n\n  \r\nyou\t2\r\n they \t 3 \nit\t4\nyou\t3", "p");
  EXPECT_EQ(table, (PronounTable{{"i", "1"}, {"you", "3"}, {"they", "3"}, {"it", "4"}}));
}

TEST(ParsePronouns, RefusesLinesWithoutExactlyTwoFields) {
  struct Case {
    const char* content;
    const char* line;
  } cases[] = {
      {"i 1\n", "line 1"},
      {"i\t1\n\nwe\t1\tplural\n", "line 3"},
      {"i\t1\nyou\n", "line 2"},
      {"he\t\t3\n", "line 1"},
  };
  for (const Case& c : cases) {
    expectLexiconError([&] { parsePronouns(c.content, "french/pronouns.txt"); },
                       {c.line, "french/pronouns.txt"});
  }
}

TEST(ParseSubjectivity, StoresStrengthAndPolarityPerPartOfSpeech) {
  // The trailing blanks and carriage return after "positive" are trimmed, blank lines are skipped,
  // and a repeated part of speech and lemma pair keeps the later line, so "good" as an adjective
  // ends up weak and both.
  SubjectivityTable table = parseSubjectivity(
      "good\tadjective\tstrong\tpositive  \r\n"
      "\n   \n"
      "well\tadverb\tweak\tpositive\n"
      "Love\tverb\tstrong\tpositive\n"
      "good\tadjective\tweak\tboth\n"  // replaces the first line
      "flaw\tnoun\tweak\tnegative\n"
      "fine\tanypos\tweak\tneutral",
      "s");
  // find takes the part of speech first and the lemma second, and returns a pointer into the
  // table, or null when there is no entry.
  const Subjectivity* good = table.find("adjective", "good");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(*good, (Subjectivity{"weak", "both"}));
  // The short names of tag strings reach the same tables.
  EXPECT_EQ(table.find("adj", "good"), good);
  EXPECT_EQ(table.find("adv", "well"), table.find("adverb", "well"));
  EXPECT_NE(table.find("adv", "well"), nullptr);
  EXPECT_EQ(*table.find("noun", "flaw"), (Subjectivity{"weak", "negative"}));
  EXPECT_EQ(*table.find("anypos", "fine"), (Subjectivity{"weak", "neutral"}));
  // Lemmas keep their case; a lemma is found only under its own part of speech.
  EXPECT_NE(table.find("verb", "Love"), nullptr);
  // Lemmas are compared with their case, so only "Love" is found.
  EXPECT_EQ(table.find("verb", "love"), nullptr);
  EXPECT_EQ(table.find("noun", "good"), nullptr);
  // A tag with no table of its own gives null rather than an error.
  EXPECT_EQ(table.find("pron", "good"), nullptr);
  // The repeated "good" line counts once, and the alias counts the same table.
  EXPECT_EQ(table.size("adjective"), 1u);
  EXPECT_EQ(table.size("adj"), 1u);
}

TEST(ParseSubjectivity, RefusesMalformedLinesAndUnknownPartsOfSpeech) {
  struct Case {
    const char* content;
    const char* line;
    const char* detail;
  } cases[] = {
      {"good\tadjective\tstrong\n", "line 1", "four"},
      {"good\tadjective\tstrong\tpositive\n\nbad\tadjective\tstrong\tnegative\textra\n", "line 3",
       "four"},
      {"good adjective strong positive\n", "line 1", "four"},
      // The short names are look-up aliases, not names a file may use.
      {"good\tadj\tstrong\tpositive\n", "line 1", "\"adj\""},
      {"good\tAdjective\tstrong\tpositive\n", "line 1", "\"Adjective\""},
      {"well\tadverb\tweak\tpositive\nhe\tpronoun\tweak\tneutral\n", "line 2", "\"pronoun\""},
  };
  // Each error must name the 1-based line, the reason and the file name passed in. A line split by
  // spaces is a single field, so it fails the four-field check. An unknown part of speech is
  // quoted in the message exactly as written, with its case.
  for (const Case& c : cases) {
    expectLexiconError([&] { parseSubjectivity(c.content, "english/Subjectivity2.txt"); },
                       {c.line, c.detail, "english/Subjectivity2.txt"});
  }
}

TEST(ParseAcademicWords, NonBlankLinesAreLevelsAndTheLaterLevelWins) {
  // Trace: only non-blank lines raise the level. "analyse  data\tmethod" is level 1, and its words
  // are split on any run of blanks or tabs. The "\t" line is blank. "hypothesis   data " is level
  // 2, which moves "data" from 1 to 2. " corpus" is level 3.
  AcademicList list =
      parseAcademicWords("\n  \nanalyse  data\tmethod\r\n\t\nhypothesis   data \n\n corpus\n");
  EXPECT_EQ(
      list,
      (AcademicList{{"analyse", 1}, {"method", 1}, {"data", 2}, {"hypothesis", 2}, {"corpus", 3}}));
  // Input with only blank lines gives an empty list, not a list with an empty word.
  EXPECT_TRUE(parseAcademicWords("\n\n").empty());
}

TEST(LanguageData, TokenSubjectivityFallsBackToAnyPartOfSpeech) {
  // The record is filled in by hand here, without a manager, so getTokenSubjectivity is tested on
  // its own.
  LanguageData data;
  data.language = "english";
  data.ccDat = parseClosedClassList("well\nthe\n");
  data.subjectivityDat = parseSubjectivity(
      "good\tadjective\tstrong\tpositive\n"
      "good\tanypos\tweak\tpositive\n"
      "well\tanypos\tweak\tpositive\n"
      "Well\tanypos\tstrong\tboth\n"
      "bad\tanypos\tweak\tnegative\n",
      "s");
  struct Case {
    const char* lemma;
    const char* pos;
    bool ignoreCC;
    std::optional<Subjectivity> expected;
  } cases[] = {
      {"good", "adj", false, Subjectivity{"strong", "positive"}},  // own table first
      {"good", "noun", false, Subjectivity{"weak", "positive"}},   // then "anypos"
      {"bad", "verb", false, Subjectivity{"weak", "negative"}},
      {"bad", "unknown-pos", false, Subjectivity{"weak", "negative"}},
      {"awful", "adj", false, std::nullopt},  // in no table
      {"BAD", "adj", false, std::nullopt},    // the lemma keeps its case
      {"well", "adv", false, Subjectivity{"weak", "positive"}},
      {"well", "adv", true, std::nullopt},  // a closed-class word
      {"Well", "adv", true, std::nullopt},  // compared lower-cased with the list
      {"Well", "adv", false, Subjectivity{"strong", "both"}},
      {"bad", "adj", true, Subjectivity{"weak", "negative"}},
  };
  // Traces: "good" with "adj" is found in the adjective table. "good" with "noun" misses the noun
  // table and falls back to "anypos". An unknown tag such as "unknown-pos" goes straight to
  // "anypos". With ignoreCC set, "Well" is lower-cased to "well", which is in the closed-class
  // list, so the result is nullopt even though "Well" has its own entry.
  for (const Case& c : cases) {
    EXPECT_EQ(data.getTokenSubjectivity(c.lemma, c.pos, c.ignoreCC), c.expected)
        << c.lemma << " " << c.pos << " " << c.ignoreCC;
  }

  LanguageData french;
  french.language = "french";
  // A record without a subjectivity table gives nullopt instead of failing. This call also relies
  // on ignoreCC having a default value.
  EXPECT_EQ(french.getTokenSubjectivity("bon", "adj"), std::nullopt);
}

class LexiconManagerTest : public ::testing::Test {
 protected:
  // Writes under Resources/Lexicons/<language>/ inside the temporary application folder and
  // returns the path that writeFile gives back.
  std::string write(std::string_view language, std::string_view file, std::string_view bytes) {
    return writeFile(app_, "Resources/Lexicons/" + std::string(language) + "/" + std::string(file),
                     bytes);
  }
  // English needs its subjectivity and academic files (see
  // MissingEnglishFilesFailAndLeaveNoRecord), so this writes all four.
  void writeEnglish() {
    write("english", "stopwords.txt", "the\nof\nwell\n");
    write("english", "pronouns.txt", "i\t1\nyou\t2\nthey\t3\n");
    write("english", "Subjectivity2.txt",
          "happy\tadjective\tstrong\tpositive\nwell\tanypos\tweak\tpositive\n");
    write("english", "AcademicWords.txt", "data method\ncorpus\n");
  }

  TempDir app_;
  // app_ is declared before manager_, so the folder exists before the manager is built from its
  // path.
  LexiconManager manager_{app_.path()};
};

TEST_F(LexiconManagerTest, EnglishRecordHoldsAllFourListsAndIsKept) {
  writeEnglish();
  const LanguageData& english = manager_.getLexiconData("english");
  EXPECT_EQ(english.language, "english");
  ASSERT_TRUE(english.ccDat && english.pronounDat && english.subjectivityDat &&
              english.academicDat);
  EXPECT_TRUE(english.ccDat->contains("of"));
  // Persons are stored as strings, not numbers.
  EXPECT_EQ(english.pronounDat->at("you"), "2");
  EXPECT_EQ(english.getTokenSubjectivity("happy", "adj"), (Subjectivity{"strong", "positive"}));
  // "corpus" is on the second non-blank line, so its level is 2.
  EXPECT_EQ(english.academicDat->at("corpus"), 2);

  // The files are read once: later changes to them do not reach the kept record.
  write("english", "stopwords.txt", "a\n");
  // Both files are rewritten with different content to show the kept record does not re-read them.
  write("english", "AcademicWords.txt", "corpus\n");
  const LanguageData& again = manager_.getLexiconData("english");
  // The equal addresses show the manager hands back the record it kept, not a rebuilt one.
  EXPECT_EQ(&again, &english);
  EXPECT_TRUE(again.ccDat->contains("of"));
  EXPECT_EQ(again.academicDat->at("corpus"), 2);
  // These getters take no language and return the tables of the English record itself.
  EXPECT_EQ(&manager_.getSubjectivityDat(), &*english.subjectivityDat);
  EXPECT_EQ(&manager_.getAcademicDat(), &*english.academicDat);
  EXPECT_TRUE(manager_.getCCList("english")->contains("of"));
}

TEST_F(LexiconManagerTest, OtherLanguagesHaveNoSubjectivityOrAcademicData) {
  // Without a trailing line feed, the closed-class list gets no empty last entry (compare
  // EveryTrimmedLineIsAnEntry).
  write("french", "stopwords.txt", "le\nde");
  write("french", "pronouns.txt", "je\t1\n");
  // English data that must not leak into another language's record.
  writeEnglish();
  const LanguageData& french = manager_.getLexiconData("french");
  ASSERT_TRUE(french.ccDat && french.pronounDat);
  EXPECT_EQ(french.ccDat->entries(), (std::vector<std::string>{"le", "de"}));
  EXPECT_EQ(*french.pronounDat, (PronounTable{{"je", "1"}}));
  // Only English gets subjectivity and academic tables, even though the English files are on disk.
  EXPECT_FALSE(french.subjectivityDat);
  EXPECT_FALSE(french.academicDat);

  // A language with neither file gets a record whose lists are both absent.
  const LanguageData& italian = manager_.getLexiconData("italian");
  // A non-English language with no files gives a record with empty lists, not an error.
  EXPECT_FALSE(italian.ccDat);
  EXPECT_FALSE(italian.pronounDat);
  EXPECT_FALSE(italian.subjectivityDat);
}

TEST_F(LexiconManagerTest, MissingListsAreLookedForAgainUntilFound) {
  // An absent list is not remembered as absent: once the files are written, the next call finds
  // them.
  EXPECT_EQ(manager_.getCCList("german"), nullptr);
  EXPECT_EQ(manager_.getPronounList("german"), nullptr);
  write("german", "stopwords.txt", "der\n");
  write("german", "pronouns.txt", "ich\t1\n");
  ASSERT_NE(manager_.getCCList("german"), nullptr);
  EXPECT_TRUE(manager_.getCCList("german")->contains("der"));
  ASSERT_NE(manager_.getPronounList("german"), nullptr);
  EXPECT_EQ(manager_.getPronounList("german")->at("ich"), "1");
}

TEST_F(LexiconManagerTest, MissingEnglishFilesFailAndLeaveNoRecord) {
  // Only the stop words are written. The first error names the subjectivity file, so it is checked
  // before the academic one. The missing pronoun file causes no error here or later.
  write("english", "stopwords.txt", "the\n");
  expectLexiconError([&] { manager_.getLexiconData("english"); },
                     {"subjectivity", "english/Subjectivity2.txt"});
  write("english", "Subjectivity2.txt", "happy\tadjective\tstrong\tpositive\n");
  expectLexiconError([&] { manager_.getLexiconData("english"); },
                     {"academic", "english/AcademicWords.txt"});
  // getSubjectivityDat goes through the English record, so it fails on the same missing academic
  // file.
  expectLexiconError([&] { manager_.getSubjectivityDat(); }, {"english/AcademicWords.txt"});

  // Once the files are there, the next request makes the record.
  write("english", "AcademicWords.txt", "data\n");
  // The failed requests kept nothing, so this call reads every file again and builds the record.
  const LanguageData& english = manager_.getLexiconData("english");
  ASSERT_TRUE(english.academicDat);
  EXPECT_EQ(english.academicDat->at("data"), 1);
  EXPECT_TRUE(english.ccDat->contains("the"));
}

TEST_F(LexiconManagerTest, BadFilesEndTheRequestWithTheirName) {
  write("spanish", "pronouns.txt", "yo\t1\ntú 2\n");
  expectLexiconError([&] { manager_.getLexiconData("spanish"); },
                     {"spanish/pronouns.txt", "line 2"});

  writeEnglish();
  write("english", "Subjectivity2.txt", "happy\tadjective\tstrong\tpositive\nnice\tadj\n");
  expectLexiconError([&] { manager_.getLexiconData("english"); },
                     {"english/Subjectivity2.txt", "line 2"});

  // Bytes that are not UTF-8 (a Latin-1 "é").
  write("english", "Subjectivity2.txt", "happy\tadjective\tstrong\tpositive\n");
  // The subjectivity file is made valid again first, so the academic file is the one that fails.
  // Its extra byte after "cliché" is not valid UTF-8.
  write("english", "AcademicWords.txt", "data\ncliché\xE9\n");
  expectLexiconError([&] { manager_.getLexiconData("english"); },
                     {"english/AcademicWords.txt", "not UTF-8"});
}

TEST_F(LexiconManagerTest, LanguageNamesStayInsideTheLexiconFolder) {
  // Files a crafted language name would reach if it were joined to the path as it stands.
  writeFile(app_, "Resources/stopwords.txt", "escaped\n");
  writeFile(app_, "Resources/pronouns.txt", "escaped\t1\n");
  writeFile(app_, "secret/stopwords.txt", "escaped\n");
  // Each name resolves to the lexicon folder itself, to a place outside it, or contains a
  // backslash. Every one must give null lists, a record with no lists, and an empty path.
  for (std::string lang : {"..", "../../secret", "", ".", "english/..", "..\\secret"}) {
    EXPECT_EQ(manager_.getCCList(lang), nullptr) << lang;
    EXPECT_EQ(manager_.getPronounList(lang), nullptr) << lang;
    // Refused names do not throw; they give a record with nothing in it.
    const LanguageData& data = manager_.getLexiconData(lang);
    EXPECT_FALSE(data.ccDat) << lang;
    EXPECT_FALSE(data.pronounDat) << lang;
    // pathOf gives the empty string for a refused name instead of a path.
    EXPECT_EQ(manager_.pathOf(lang, "stopwords.txt"), "") << lang;
  }
}

// The lists shipped with the application, read through an application folder whose
// Resources is the repository's resources/ folder.
class ShippedLexiconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The symlink makes app_/Resources point at the repository's resources folder, so the manager
    // reads the shipped files without copying them.
    std::filesystem::create_directory_symlink(LEMVARA_SOURCE_DIR "/resources",
                                              toPath(app_ / "Resources"));
  }
  TempDir app_;
  LexiconManager manager_{app_.path()};
};

TEST_F(ShippedLexiconTest, EnglishSubjectivityAndAcademicListsAreUsable) {
  const LanguageData& english = manager_.getLexiconData("english");
  ASSERT_TRUE(english.subjectivityDat && english.academicDat);
  const SubjectivityTable& table = *english.subjectivityDat;
  std::size_t total = 0;
  // Each part of speech must hold more than 50 entries, and together more than 3000.
  for (const char* pos : {"adjective", "noun", "verb", "adverb", "anypos"}) {
    EXPECT_GT(table.size(pos), 50u) << pos;
    total += table.size(pos);
  }
  EXPECT_GT(total, 3000u);

  struct Case {
    const char* lemma;
    const char* pos;
    Subjectivity expected;
  } cases[] = {
      {"happy", "adj", {"strong", "positive"}},  {"terrible", "adj", {"strong", "negative"}},
      {"ability", "noun", {"weak", "positive"}}, {"badly", "adv", {"strong", "negative"}},
      {"love", "verb", {"strong", "positive"}},  // "anypos": both noun and verb
  };
  for (const Case& c : cases) {
    // "love" has an "anypos" entry, which the verb look-up reaches through the fallback.
    EXPECT_EQ(english.getTokenSubjectivity(c.lemma, c.pos), c.expected) << c.lemma;
  }
  EXPECT_EQ(english.getTokenSubjectivity("table", "noun"), std::nullopt);

  // Levels run from 1 to 9, the range the academic measures count.
  std::set<int> levels;
  // Every level from 1 to 9 must occur, and no other level.
  for (const auto& [word, level] : *english.academicDat) {
    levels.insert(level);
    EXPECT_EQ(toLower(word), word);
  }
  EXPECT_EQ(levels, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(english.academicDat->at("analysis"), 1);
}

TEST_F(ShippedLexiconTest, StopWordAndPronounListsOfEachLanguage) {
  struct Case {
    const char* language;
    std::vector<std::string> closedClass;
    std::vector<std::pair<std::string, std::string>> pronouns;
  } cases[] = {
      {"english", {"the", "of", "and", "n't", "would"}, {{"i", "1"}, {"you", "2"}, {"they", "3"}}},
      {"french", {"le", "l'", "de", "et", "qu'"}, {{"je", "1"}, {"vous", "2"}, {"elle", "3"}}},
      {"german", {"der", "und", "nicht", "über"}, {{"ich", "1"}, {"du", "2"}, {"er", "3"}}},
      {"spanish", {"el", "de", "que", "más"}, {{"yo", "1"}, {"tú", "2"}, {"él", "3"}}},
  };
  for (const Case& c : cases) {
    const LanguageData& data = manager_.getLexiconData(c.language);
    ASSERT_TRUE(data.ccDat && data.pronounDat) << c.language;
    for (const std::string& word : c.closedClass) {
      EXPECT_TRUE(data.ccDat->contains(word)) << c.language << " " << word;
    }
    for (const auto& [word, person] : c.pronouns) {
      // count is checked before at(), so a missing word gives a readable failure instead of an
      // exception from at(); ASSERT ends the test there.
      ASSERT_EQ(data.pronounDat->count(word), 1u) << c.language << " " << word;
      EXPECT_EQ(data.pronounDat->at(word), person) << c.language << " " << word;
    }
    // Look-ups use lower-cased token texts, so every entry must be lower case, and only
    // persons 1 to 3 count.
    for (const std::string& word : data.ccDat->entries()) {
      EXPECT_EQ(toLower(word), word) << c.language;
      // An entry with a space could never equal a single token, so none may contain one.
      EXPECT_EQ(word.find(' '), std::string::npos) << c.language << " " << word;
    }
    for (const auto& [word, person] : *data.pronounDat) {
      EXPECT_EQ(toLower(word), word) << c.language;
      EXPECT_TRUE(person == "1" || person == "2" || person == "3") << c.language << " " << word;
    }
  }
}

}  // namespace
}  // namespace lemvara
