// Tagging on demand through the real build/lemvara over real HTTP: English texts added
// through the server's own commands are tagged with the shipped model when a search first
// needs their token data, and the stored files are read back here byte by byte; texts
// whose language has no model, or whose model cannot be had, answer the tagger's error
// and get no files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace lemvara::testing {
namespace {

std::vector<std::vector<std::uint32_t>> records(const std::string& bytes, std::size_t width) {
  EXPECT_EQ(bytes.size() % (4 * width), 0u);
  std::vector<std::vector<std::uint32_t>> out;
  for (std::size_t at = 0; at + 4 * width <= bytes.size(); at += 4 * width) {
    std::vector<std::uint32_t> record;
    for (std::size_t field = 0; field < width; ++field) {
      std::uint32_t v = 0;
      for (int b = 3; b >= 0; --b) {
        v = (v << 8) |
            static_cast<unsigned char>(bytes[at + 4 * field + static_cast<std::size_t>(b)]);
      }
      record.push_back(v);
    }
    out.push_back(record);
  }
  return out;
}

class TaggingE2e : public ::testing::Test {
 protected:
  TaggingE2e() {
    EXPECT_EQ(post("addnewproject", "name=Demo&folder=" + form(files.path())), "Success");
  }

  static std::string form(const std::string& text) { return percentEncode(text, ""); }
  std::string post(const std::string& command, const std::string& body) {
    return server.post(command, "user=Standalone&" + body).text;
  }
  // Runs a ticket to its end; the final "checkTicket" answer.
  std::string run(const std::string& command, const std::string& body) {
    const std::string started = post(command, body);
    EXPECT_EQ(started.rfind("STARTED\t", 0), 0u) << started;
    const std::string ticket = started.substr(std::min(started.size(), std::size_t{8}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string answer;
    do {
      answer = post("checkTicket", "ticket=" + ticket);
      if (answer != "PROCESSING\t" + ticket) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "ticket " << ticket << " still processing";
    return answer;
  }
  void addText(const std::string& file, const std::string& text, const std::string& language) {
    ASSERT_EQ(post("sendData", "projectid=0&aspect=addFile&subcorp=S&fname=" + file +
                                   "&text=" + form(text) + "&lang=" + language),
              "Success");
  }
  std::string search(const std::string& query) {
    return run("getData", "projectid=0&aspect=getSearch&query=" + form(query));
  }
  std::string folder(const std::string& file) const {
    return files / ("Demo/Annotations/S/" + file);
  }
  // One row of a one-token query's table.
  static std::string row(const std::string& file, const std::string& text, std::size_t start,
                         std::size_t end) {
    return "S\t" + file + "\t" + prepareText(text.substr(0, start)) + "\t" +
           prepareText(text.substr(start, end - start)) + "\t" + prepareText(text.substr(end)) +
           "\n";
  }

  TempDir files;
  ServerProcess server;
};

const std::string kCat = "The cat is on the mat.";
const std::string kDogs = "Dogs were barking loudly.";

TEST_F(TaggingE2e, NewEnglishTextsAreTaggedForTheirFirstSearch) {
  addText("a.txt", kCat, "english");
  addText("b.txt", kDogs, "english");
  EXPECT_FALSE(isFile(folder("a.txt") + "/UDToken.tok"));

  EXPECT_EQ(search(R"([tag="noun.*"])"), "RESULT File\tPretext\t[tag=\"noun.*\"]\tPosttext\n" +
                                             row("a.txt", kCat, 4, 7) + row("a.txt", kCat, 18, 21) +
                                             row("b.txt", kDogs, 0, 4));
  EXPECT_EQ(search(R"([lemma="be"])"), "RESULT File\tPretext\t[lemma=\"be\"]\tPosttext\n" +
                                           row("a.txt", kCat, 8, 10) + row("b.txt", kDogs, 5, 9));

  // The stored files of a.txt, read back by hand.
  const std::string dir = folder("a.txt");
  const auto tokens = records(fileBytes(dir + "/UDToken.tok"), 4);
  const std::vector<std::string> tags = split(fileBytes(dir + "/UDToken.tok.tags"), "\n");
  const std::vector<std::string> lemmas = split(fileBytes(dir + "/UDToken.tok.lemmas"), "\n");
  std::vector<std::string> words;
  for (const auto& r : tokens) {
    ASSERT_LE(r[1], kCat.size());
    ASSERT_LT(r[2], tags.size());
    ASSERT_LT(r[3], lemmas.size());
    words.push_back(kCat.substr(r[0], r[1] - r[0]) + "/" + tags[r[2]] + "/" + lemmas[r[3]]);
  }
  EXPECT_EQ(words,
            (std::vector<std::string>{"The/det;def;art/the", "cat/noun;sing/cat",
                                      "is/aux;indm;sing;3p;pres;fin/be", "on/adp/on",
                                      "the/det;def;art/the", "mat/noun;sing/mat", "./punct/."}));
  EXPECT_EQ(lemmas.front(), "-");
  EXPECT_EQ(records(fileBytes(dir + "/sentence.dat"), 2),
            (std::vector<std::vector<std::uint32_t>>{{0, 22}}));
  const std::string parse = fileBytes(dir + "/UDParse.dat");
  ASSERT_FALSE(parse.empty());
  for (const std::string& line : splitLines(parse)) {
    EXPECT_EQ(split(line, "\t").size(), 6u) << line;
  }
  EXPECT_TRUE(isFile(folder("b.txt") + "/UDParse.dat"));
}

TEST_F(TaggingE2e, LanguagesWithoutAModelAnswerTheirErrorAndWriteNothing) {
  addText("k.txt", "Qapla' batlh!", "klingon");
  const auto before = snapshot(files / "Demo/Annotations");
  EXPECT_EQ(search(R"([tag="noun.*"])"),
            "Error: Error: No hits found; 1 document could not be searched: S/k.txt: Language not "
            "supported for auto-tagging: klingon");
  EXPECT_EQ(snapshot(files / "Demo/Annotations"), before);
}

TEST_F(TaggingE2e, AModelThatCannotBeFetchedAnswersTheDownloadError) {
  // The server runs without a model server, and no French model is shipped.
  addText("f.txt", "Le chat dort.", "french");
  const auto before = snapshot(files / "Demo/Annotations");
  EXPECT_EQ(search(R"([lemma="chat"])"),
            "Error: Error: No hits found; 1 document could not be searched: S/f.txt: Failed in "
            "downloading UDPIPE model: french-gsd-ud-2.5-191206.udpipe");
  EXPECT_EQ(snapshot(files / "Demo/Annotations"), before);
}

}  // namespace
}  // namespace lemvara::testing
