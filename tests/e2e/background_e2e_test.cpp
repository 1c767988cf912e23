// The "getData" and "sendData" aspects that run as tickets, through the real build/lemvara
// over real HTTP: coding changes, the annotations listing, layers segmented on first
// access, scheme edits, failures as "Error: " texts, many changes of one document at
// once; and the hosted project archive through lemvara-cgi and its ticket process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/encoding.h"
#include "core/text.h"
#include "core/zip_archive.h"
#include "e2e/demo_project_e2e.h"
#include "support/server_process.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polls until the condition holds; false when the generous deadline passes first.
template <typename Condition>
bool pollUntil(Condition condition) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The desktop server with the project Demo (id 0) and a folder for it.
class BackgroundE2e : public DemoProjectE2e {
 protected:
  // Starts a ticket; its number.
  std::string start(const std::string& command, const std::string& body) {
    // The reply must begin with "STARTED" and a tab, and the rest of it is the ticket. std::min
    // keeps substr from throwing on a short reply: for example, "Error" (5 characters) gives
    // substr(5), which is empty, so the failed expectation is reported instead of an out_of_range
    // exception.
    const std::string reply = post(command, body);
    EXPECT_EQ(reply.rfind("STARTED\t", 0), 0u) << reply;
    return reply.substr(std::min(reply.size(), std::string("STARTED\t").size()));
  }
  // Polls "checkTicket" until the ticket has ended; the final answer. Every answer before
  // it must be "PROCESSING", a tab and the ticket.
  std::string finish(const std::string& ticket) {
    std::string answer;
    // Only the exact text "PROCESSING", a tab and this ticket keeps polling. Any other answer ends
    // the wait, including an error or an answer naming another ticket. answer keeps the last
    // reply, and that reply is returned even after a timeout.
    const bool ended = pollUntil([&] {
      answer = post("checkTicket", "ticket=" + ticket);
      if (answer == "PROCESSING\t" + ticket) return false;
      return true;
    });
    EXPECT_TRUE(ended) << "ticket " << ticket << " still processing";
    return answer;
  }
  void addLayer(const std::string& body) {
    // ASSERT_EQ in a void helper returns only from the helper, so the calling test goes on after a
    // failed layer creation.
    ASSERT_EQ(post("sendData", "projectid=0&aspect=createLayer&" + body), "Success");
  }
  std::string changeCodings(const std::string& file, const std::string& layer,
                            const std::string& changes) {
    // Only changes goes through form. file and layer are pasted in as they are, so they must not
    // hold characters such as '&' that would split the body.
    return run("sendData", "projectid=0&aspect=changeCodings&subcorp=S&fname=" + file +
                               "&layer=" + layer + "&changes=" + form(changes));
  }
  std::string annotations(const std::string& file, const std::string& layer) {
    return run("getData",
               "projectid=0&aspect=annotations&subcorp=S&fname=" + file + "&layer=" + layer);
  }
  // The texts of the segments of a layer's annotations listing, in listing order.
  std::vector<std::string> segmentTexts(const std::string& file, const std::string& layer,
                                        const std::string& text) {
    // The layer is tagged before it is read. This reply is "success" in lower case, unlike the
    // "Success" of the change commands.
    EXPECT_EQ(run("getData",
                  "projectid=0&aspect=tagAnnotations&subcorp=S&fname=" + file + "&layer=" + layer),
              "RESULT success");
    const std::string listing = annotations(file, layer);
    EXPECT_EQ(listing.rfind("RESULT S\t" + file + "\t" + layer + "\tfalse\t", 0), 0u) << listing;
    const std::u32string chars = toU32(text);
    std::vector<std::string> texts;
    const std::vector<std::string> lines = splitLines(listing);
    // Starting at 2 skips the header line and the line after it, which is a sentence range such as
    // "0,37". Fields 1 and 2 are offsets into the u32string, so each curly quote counts as one
    // character: "He left." at 0..8 becomes substr(0, 8).
    for (std::size_t i = 2; i < lines.size(); ++i) {
      const std::vector<std::string> fields = split(lines[i], "\t");
      // A line without exactly nine fields is reported and skipped, so the returned list is also
      // shorter than expected.
      if (fields.size() != 9) {
        ADD_FAILURE() << "not a segment line: " << lines[i];
        continue;
      }
      const std::size_t begin = std::stoul(fields[1]);
      const std::size_t end = std::stoul(fields[2]);
      texts.push_back(toUtf8(chars.substr(begin, end - begin)));
    }
    return texts;
  }
};

TEST_F(BackgroundE2e, CodingChangesLandAndTheAnnotationsListThem) {
  addText("S", "text1.txt", "The cat sat on the mat. It was happy.");
  addLayer("layername=Mood&schemetext=" + form(kMoodScheme));

  // Two addSeg lines go in one change body. Segment 7 (10..25) lies inside segment 3 (0..30).
  const std::string ticket =
      start("sendData",
            "projectid=0&aspect=changeCodings&subcorp=S&fname=text1.txt&layer=Mood&changes=" +
                form("addSeg\t3\t0\t30\tclause\t\t\t\tfalse\ttrue\n"
                     "addSeg\t7\t10\t25\tdeclarative;clause\t\t\tsee%20note\tlemma=run\ttrue\n"));
  // The final checkTicket answer carries the command's own reply after "RESULT ".
  EXPECT_EQ(finish(ticket), "RESULT Success");
  EXPECT_TRUE(fs::exists(files / "Demo/Annotations/S/text1.txt/Mood.idx"));

  // Sentences (0,23) and (24,37); segment 3 runs across both, so they merge.
  EXPECT_EQ(annotations("text1.txt", "Mood"),
            "RESULT S\ttext1.txt\tMood\tfalse\tenglish\n"
            "0,37\n"
            "3\t0\t30\tclause\t\t\t\t\tTrue\n"
            "7\t10\t25\tclause;declarative\t\t3\tsee%20note\tlemma=run\tTrue\n");
  // sentence.dat exists once the listing has been read, after the coding change.
  EXPECT_TRUE(fs::exists(files / "Demo/Annotations/S/text1.txt/sentence.dat"));
  const std::string log = fileBytes(server.dataDir() + "/LOG.txt");
  // The log must show the annotations request with the exact spacing given.
  EXPECT_NE(log.find("    - RP:   - ASPECT: annotations \n"), std::string::npos) << log;
}

TEST_F(BackgroundE2e, FailingTicketsEndWithTheirErrors) {
  addText("S", "text1.txt", "The cat sat on the mat.");
  addLayer("layername=Mood&schemetext=" + form(kMoodScheme));
  ASSERT_EQ(changeCodings("text1.txt", "Mood", "addSeg\t1\t0\t7\tclause\t\t\t\tfalse\ttrue"),
            "RESULT Success");
  const std::string idx = files / "Demo/Annotations/S/text1.txt/Mood.idx";
  const std::string before = fileBytes(idx);

  // A valid addSeg is paired with a changeParent on id 99, which no segment has.
  const std::string failed = changeCodings(
      "text1.txt", "Mood", "addSeg\t2\t8\t11\tclause\t\t\t\tfalse\ttrue\nchangeParent\t99\t1\n");
  EXPECT_EQ(failed.rfind("Error: Error: change coding failed", 0), 0u) << failed;
  // The idx file is byte for byte as before, so the valid addSeg of the failing body did not land
  // either: the whole body fails together.
  EXPECT_EQ(fileBytes(idx), before);

  struct Case {
    const char* command;
    const char* body;
    const char* answer;
  };
  // Each case pairs a command and body with its exact error text, which carries "Error: " twice.
  // The %26 in the last body is an '&' kept inside the change value.
  const Case cases[] = {
      {"getData", "projectid=0&aspect=bogus", "Error: Error: unknown getdata request: bogus"},
      {"sendData", "projectid=0&aspect=bogus", "Error: Error: No such sendData command: bogus"},
      {"getData", "projectid=0&aspect=annotations&subcorp=S&fname=text1.txt",
       "Error: Error: some problem with getData: missing argument: layer"},
      {"sendData", "projectid=0&aspect=changeScheme&layer=Nope&change=renameFeature%26a%26b",
       "Error: Error: no layer of name: Nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(run(c.command, c.body), c.answer);
  }
  // For an unknown layer, only the prefix and the presence of some message after it are checked.
  const std::string unknownLayer = annotations("text1.txt", "Nope");
  EXPECT_EQ(unknownLayer.rfind("Error: Error: ", 0), 0u) << unknownLayer;
  EXPECT_GT(unknownLayer.size(), std::string("Error: Error: ").size());
}

TEST_F(BackgroundE2e, SchemeEditsChangeTheLayersScheme) {
  addLayer("layername=Mood&schemetext=" + form(kMoodScheme));
  // form encodes the '&' separators of the change, so the change stays one value in the body.
  EXPECT_EQ(run("sendData", "projectid=0&aspect=changeScheme&layer=Mood&change=" +
                                form("renameFeature&interrogative&question")),
            "RESULT Success");
  // The scheme is read with post, and the expected answer has no "RESULT " prefix.
  EXPECT_EQ(post("getData", "projectid=0&aspect=scheme&layer=Mood"),
            "defmetadata\tMood\tclause\ndefsystem\tMOOD\tclause\tdeclarative\tquestion\n");
  // "interrogative" was renamed above, so a second rename of it fails. The expected text is exact,
  // its spelling included.
  EXPECT_EQ(run("sendData", "projectid=0&aspect=changeScheme&layer=Mood&change=" +
                                form("renameFeature&interrogative&again")),
            "Error: Error: uknown feature: interrogative");
}

TEST_F(BackgroundE2e, SentenceLayersAreMadeOnFirstAccess) {
  // The text holds abbreviations (Dr., p.m., e.g.), initials, a decimal, a quoted question, a
  // title between blank lines, and "end.The" with no space. As expected below, only some of these
  // full stops end a sentence.
  const std::string text =
      "He left. She stayed. He met Dr. Brown. He left at 5 p.m. Then he ate. See J. Smith. "
      "He asked \u201cWhy?\u201d Then he left.\n\nA title\n\nend.The 3.5 e.g. fine. X";
  addText("S", "s.txt", text);
  // The layer is created with a segmentation type and no scheme text.
  addLayer("layername=Sentences&segmentation-type=Sentences");
  EXPECT_EQ(
      segmentTexts("s.txt", "Sentences", text),
      (std::vector<std::string>{"He left.", "She stayed.", "He met Dr. Brown.", "He left at 5 p.m.",
                                "Then he ate.", "See J. Smith.", "He asked \u201cWhy?\u201d",
                                "Then he left.", "A title", "end.", "The 3.5 e.g. fine.", "X"}));
  // A title followed by a single line feed runs into the next sentence.
  const std::string runOn = "A title\r\nThe text goes on.\r\n\r\nTitle two\r\n\r\nLast one.";
  addText("S", "t.txt", runOn);
  EXPECT_EQ(segmentTexts("t.txt", "Sentences", runOn),
            (std::vector<std::string>{"A title\r\nThe text goes on.", "Title two", "Last one."}));
}

TEST_F(BackgroundE2e, ParagraphAndWordLayersAreMadeOnFirstAccess) {
  addLayer("layername=Paragraphs&segmentation-type=Paragraphs");
  addLayer("layername=Words&segmentation-type=Words");

  // A single line feed stays inside a paragraph, while a blank line, in LF or CRLF form, splits
  // it. The leading spaces of "  Second para." are not part of its segment.
  const std::string blankLines = "First line\nstill first.\n\n  Second para.\r\n\r\nThird.\n";
  addText("S", "p.txt", blankLines);
  EXPECT_EQ(segmentTexts("p.txt", "Paragraphs", blankLines),
            (std::vector<std::string>{"First line\nstill first.", "Second para.", "Third."}));
  // With 90-character lines, the first two become separate paragraphs even though only one line
  // feed lies between them, unlike "First line\nstill first." above.
  const std::string line(90, 'x');
  const std::string longLines = line + "\n" + line + "\n\n" + line;
  addText("S", "q.txt", longLines);
  EXPECT_EQ(segmentTexts("q.txt", "Paragraphs", longLines),
            (std::vector<std::string>{line, line, line}));

  // As expected below, apostrophes split "don't" and "O'Brien's" differently. Brackets and the
  // final stop are dropped, "e.g." loses its last dot, and "$5.50", "3.5" and "50%" stay whole.
  const std::string words = "I don't know O'Brien's 3.5 e.g. $5.50 (50% off).";
  addText("S", "w.txt", words);
  EXPECT_EQ(segmentTexts("w.txt", "Words", words),
            (std::vector<std::string>{"I", "don", "t", "know", "O'Brien", "s", "3.5", "e.g",
                                      "$5.50", "50%", "off"}));
  const std::string french = "l'homme aujourd'hui O'Brien";
  // The fourth argument gives the text a language. In French, "l'" and "O'" keep their apostrophe
  // as separate words, while "aujourd'hui" stays one word.
  addText("S", "f.txt", french, "french");
  EXPECT_EQ(segmentTexts("f.txt", "Words", french),
            (std::vector<std::string>{"l'", "homme", "aujourd'hui", "O'", "Brien"}));
  const std::string listing = annotations("f.txt", "Words");
  EXPECT_EQ(listing.rfind("RESULT S\tf.txt\tWords\tfalse\tfrench\n", 0), 0u) << listing;
}

TEST_F(BackgroundE2e, TwentyChangesOfOneDocumentAtOnceAllLand) {
  addText("S", "text1.txt", "The cat sat on the mat. It was happy.");
  addLayer("layername=Mood&schemetext=" + form(kMoodScheme));
  std::vector<std::string> tickets;
  // All twenty tickets are started before any is polled, so they can run against one document at
  // the same time. Segment i spans i..i+1, so i = 20 gives 20..21, inside the 37-character text.
  for (int i = 1; i <= 20; ++i) {
    const std::string change = "addSeg\t" + std::to_string(i) + "\t" + std::to_string(i) + "\t" +
                               std::to_string(i + 1) + "\tclause\t\t\t\tfalse\ttrue";
    tickets.push_back(start("sendData",
                            "projectid=0&aspect=changeCodings&subcorp=S&fname=text1.txt&layer=Mood"
                            "&changes=" +
                                form(change)));
  }
  for (const std::string& ticket : tickets) {
    SCOPED_TRACE(ticket);
    EXPECT_EQ(finish(ticket), "RESULT Success");
  }
  const std::vector<std::string> lines = splitLines(annotations("text1.txt", "Mood"));
  // std::min keeps the start iterator valid if the listing has fewer than two lines. The set
  // comparison ignores the order of the segments.
  std::set<std::string> segments(lines.begin() + std::min<std::size_t>(2, lines.size()),
                                 lines.end());
  std::set<std::string> expected;
  for (int i = 1; i <= 20; ++i) {
    const std::string n = std::to_string(i);
    // For i = 1, the expected line is "1", "1", "2", "clause", four empty fields, and "True".
    expected.insert(n + "\t" + n + "\t" + std::to_string(i + 1) + "\tclause\t\t\t\t\tTrue");
  }
  EXPECT_EQ(segments, expected);
}

// The hosted entry: the archive of a project goes to a folder of its ticket in the user's
// own temporary folder, which only the user's account can read; a second archive of the
// same project does not replace the first, and archives older than a day go at the next
// export.
TEST(HostedBackgroundE2e, AProjectIsArchivedIntoTheUsersOwnTemporaryFolder) {
  TempDir storage;
  fs::create_directory(storage / "Users");
  // A server that keeps sessions answers the registration with a token after a tab, which
  // the later requests carry.
  std::string token;
  // Each request runs lemvara-cgi once, as a CGI POST: the command goes in QUERY_STRING, the
  // storage folder in LEMVARA_STORAGE, and the body length in bytes in CONTENT_LENGTH. Once the
  // token is set, it is appended to every body.
  auto post = [&](const std::string& command, const std::string& text) {
    const std::string body = text + token;
    ProgramResult result = runProgram(builtProgram("lemvara-cgi"), {},
                                      {{"REQUEST_METHOD", "POST"},
                                       {"QUERY_STRING", command},
                                       {"LEMVARA_STORAGE", storage.path()},
                                       {"CONTENT_LENGTH", std::to_string(body.size())}},
                                      body);
    EXPECT_EQ(result.status, 0);
    // The headers end at the first blank line, and the envelope starts two characters after it.
    const std::size_t headEnd = result.out.find("\n\n");
    EXPECT_NE(headEnd, std::string::npos) << result.out;
    return envelopeText(std::string_view(result.out).substr(headEnd + 2));
  };
  const std::string user = storage / "Users/eve_uni.org";
  auto finished = [&](const std::string& ticket) {
    std::string state;
    // Polling stops once the state file holds text other than "initiating". The result file holds
    // a path relative to the user's folder.
    EXPECT_TRUE(pollUntil([&] {
      state = fileBytes(user + "/_TICKETS/" + ticket + ".state");
      return state != "initiating" && !state.empty();
    }));
    EXPECT_EQ(state, "Done") << fileBytes(user + "/_TICKETS/" + ticket + ".result");
    return fileBytes(user + "/_TICKETS/" + ticket + ".result");
  };
  const std::string registered = post("register", "user=eve%40uni.org&passw=pa55");
  // When the reply has no tab, the whole reply must be "success" and no token is sent.
  ASSERT_EQ(registered.substr(0, registered.find('\t')), "success");
  if (registered.find('\t') != std::string::npos) {
    token = "&token=" + registered.substr(registered.find('\t') + 1);
  }
  ASSERT_EQ(post("addnewproject", "user=eve%40uni.org&name=Demo"), "Success");
  ASSERT_EQ(post("sendData",
                 "user=eve%40uni.org&projectid=0&aspect=addFile&subcorp=S&fname=a.txt&text=Hi.&"
                 "lang=english"),
            "Success");
  // An archive left from two days ago.
  const std::string temp = user + "/temp";
  writeFile(storage, "Users/eve_uni.org/temp/old/Demo.zip", "old archive");
  // Both the archive and its folder are dated 48 hours back, past the one-day limit.
  const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(temp + "/old/Demo.zip", twoDaysAgo);
  fs::last_write_time(temp + "/old", twoDaysAgo);

  // Tickets are numbered 1, 2 and 3 in the order the exports start, and each archive goes into the
  // folder of its own ticket.
  ASSERT_EQ(post("archiveProject", "user=eve%40uni.org&projectid=0"), "STARTED\t1");
  EXPECT_EQ(finished("1"), "temp/1/Demo.zip");
  ASSERT_EQ(post("archiveProject", "user=eve%40uni.org&projectid=0"), "STARTED\t2");
  EXPECT_EQ(finished("2"), "temp/2/Demo.zip");
  ASSERT_EQ(post("sendData", "user=eve%40uni.org&projectid=0&aspect=createLayer&layername=Notes"),
            "Success");
  ASSERT_EQ(post("layer2xml", "user=eve%40uni.org&projectid=0&layer=Notes"), "STARTED\t3");
  EXPECT_EQ(finished("3"), "temp/3/Notes.zip");
  // The layer export holds a single entry.
  EXPECT_EQ(ZipReader::open(temp + "/3/Notes.zip").entries().size(), 1u);

  EXPECT_FALSE(fs::exists(temp + "/old")) << "an archive older than a day is removed";
  EXPECT_FALSE(fs::exists(storage / "temp"));
  for (const std::string& path : {temp, temp + "/1", temp + "/2", temp + "/3"}) {
    // After masking off the special bits, each folder must be exactly owner_all, which is 0700.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all) << path;
  }
  for (const std::string ticket : {"1", "2"}) {
    const std::string archive = temp + "/" + ticket + "/Demo.zip";
    // Each archive must be exactly owner read and write, which is 0600. Both the first and the
    // second archive still exist.
    EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << archive;
    ZipReader zip = ZipReader::open(archive);
    std::set<std::string> names;
    for (const ZipEntry& entry : zip.entries()) {
      EXPECT_EQ(entry.name.rfind("Demo/", 0), 0u) << entry.name;
      names.insert(entry.name);
    }
    EXPECT_TRUE(names.count("Demo/Demo.lv3")) << names.size();
    EXPECT_EQ(zip.read("Demo/Corpus/S/a.txt"), "Hi.");
    // No file starting with the archive name and ".tmp" is left behind.
    EXPECT_FALSE(existsWithPrefix(archive + ".tmp"));
  }
}

}  // namespace
}  // namespace lemvara::testing
