/*
 * Drives getProjectData and sendProjectData through a ProjectWorld fixture whose project file
 * declares manual, segmented, tagger and document layers, and checks both the reply strings and
 * the files left on disk. The fixture helpers turn literal key/value lists into CommandArgs, so
 * each test reads as the request a client would send. change posts tab-separated coding edits and
 * annotations fetches the listing, both for a.txt in subcorpus sub. The tests cover the listing
 * format, segmentation on first use, error replies, all-or-nothing saves, scheme edits, text
 * archives, data streams, and one ticket run through processTicket.
 */
#include "server/background_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/files.h"
#include "core/text.h"
#include "core/zip_archive.h"
#include "server/tickets.h"
#include "services/services_fixtures.h"
#include "store/codings.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;

// Builds the argument set in list order with set, so the helpers can pass literal pairs instead of
// a parsed POST body.
CommandArgs argsOf(std::initializer_list<std::pair<std::string, std::string>> items) {
  CommandArgs args;
  for (const auto& [key, value] : items) args.set(key, value);
  return args;
}

// The services world (text "The cat sat.  Did the dog run?\n\nA new paragraph.", sentences
// (0,12), (14,30), (32,48)) with a whole-document layer "Doc" added to its layers.
class BackgroundCommandsTest : public ::testing::Test {
 protected:
  BackgroundCommandsTest() {
    // The project file names six layers: Tags points at the udtagger and Doc is a document layer,
    // and Doc gets kClauseScheme written as its scheme. This lets the tests reach the tagger path
    // and the whole-document path.
    writeFile(world.dir, "proj/proj.lv3",
              "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" + layerXml("Manual") +
                  layerXml("Sentences", "segment", "sentence") +
                  layerXml("Paragraphs", "segment", "paragraph") +
                  layerXml("Words", "segment", "word") +
                  layerXml("Tags", "segment", "None", "udtagger") + layerXml("Doc", "document") +
                  "</project>");
    writeFile(world.dir, "proj/Schemes/Doc.xml", kClauseScheme);
  }

  std::string get(std::initializer_list<std::pair<std::string, std::string>> items) {
    return getProjectData(*world.project(), argsOf(items));
  }
  std::string send(std::initializer_list<std::pair<std::string, std::string>> items) {
    return sendProjectData(*world.project(), argsOf(items));
  }
  // Each line of changes is one tab-separated operation, such as addSeg, whose first fields are
  // id, start, end and features (as the listings show). The reply is "Success" or an error string.
  std::string change(const std::string& layer, const std::string& changes) {
    return send({{"aspect", "changeCodings"},
                 {"subcorp", "sub"},
                 {"fname", "a.txt"},
                 {"layer", layer},
                 {"changes", changes}});
  }
  // As the tests check it, the listing has three parts. It opens with a header of subcorpus, file,
  // layer, whether role data is present, and the language in lower case. A line of start,end
  // sentence bounds follows, then one line per segment.
  std::string annotations(const std::string& layer) {
    return get(
        {{"aspect", "annotations"}, {"subcorp", "sub"}, {"fname", "a.txt"}, {"layer", layer}});
  }

  ProjectWorld world;
};

// Feature lists come back sorted, so declarative;clause becomes clause;declarative. Comments are
// re-encoded: a%2Fb+%C3%A9&%25 turns into a/b%20%C3%A9%26%25, with the slash decoded and both "+"
// and "&" escaped. The final flag prints as True or False.
TEST_F(BackgroundCommandsTest, TheAnnotationsListingHasItsExactLines) {
  ASSERT_EQ(change("Manual",
                   "addSeg\t3\t0\t40\tclause\t\t\t\tfalse\ttrue\n"
                   "addSeg\t7\t10\t25\tdeclarative;clause\t\t\tsee%20note\tlemma=run\ttrue\n"
                   "addSeg\t9\t33\t36\tclause;negative;interrogative\t\t\ta%2Fb+%C3%A9&%25\t"
                   "lemma=be&gloss=x y\tfalse\n"),
            "Success");
  // Segment 3 runs across the first two sentences and into the third: they merge. The
  // parents come from containment, as the store has no role data.
  EXPECT_EQ(annotations("Manual"),
            "sub\ta.txt\tManual\tfalse\tenglish\n"
            "0,48\n"
            "3\t0\t40\tclause\t\t\t\t\tTrue\n"
            "7\t10\t25\tclause;declarative\t\t3\tsee%20note\tlemma=run\tTrue\n"
            "9\t33\t36\tclause;interrogative;negative\t\t3\ta/b%20%C3%A9%26%25\tlemma=be&gloss=x "
            "y\tFalse\n");
}

// The metadata sets French, which the header shows in lower case. Segment 2 carries role Subj and
// parent 1. The listing keeps the parents from the file as they are, and the three sentence bounds
// stay apart because no segment crosses them.
TEST_F(BackgroundCommandsTest, RolesAndParentsFromTheStoreAndTheDocumentsLanguage) {
  world.project()->writeMetadata("sub", "a.txt", "French", "utf-8", "Arial", "14");
  ASSERT_EQ(change("Manual",
                   "addSeg\t1\t0\t12\tclause\t\t\t\tfalse\ttrue\n"
                   "addSeg\t2\t4\t7\tclause\tSubj\t1\t\tfalse\ttrue\n"
                   "addSeg\t5\t14\t17\tclause\t\t\t\tfalse\ttrue\n"),
            "Success");
  // Role data in the file: parents are what the file says, none computed.
  EXPECT_EQ(annotations("Manual"),
            "sub\ta.txt\tManual\ttrue\tfrench\n"
            "0,12\t14,30\t32,48\n"
            "1\t0\t12\tclause\t\t\t\t\tTrue\n"
            "2\t4\t7\tclause\tSubj\t1\t\t\tTrue\n"
            "5\t14\t17\tclause\t\t\t\t\tTrue\n");
}

// With no coding at all, the Doc listing still has one segment over the whole text, 0 to 48. Its
// sentence line keeps all three sentences. A Manual segment over 0..48 instead merges them into
// the single bound 0,48.
TEST_F(BackgroundCommandsTest, ADocumentLayerListsTheSentenceBoundsUnadjusted) {
  const std::string listing = annotations("Doc");
  const std::vector<std::string> lines = split(listing, "\n");
  ASSERT_EQ(lines.size(), 4u) << listing;
  EXPECT_EQ(lines[0], "sub\ta.txt\tDoc\tfalse\tenglish");
  EXPECT_EQ(lines[1], "0,12\t14,30\t32,48");
  EXPECT_EQ(lines[2].rfind("1\t0\t48\tclause\t", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "");
  // The same bounds, adjusted, for a layer with a segment over the whole text.
  ASSERT_EQ(change("Manual", "addSeg\t1\t0\t48\tclause\t\t\t\tfalse\ttrue"), "Success");
  EXPECT_EQ(split(annotations("Manual"), "\n")[1], "0,48");
}

// Asking tagAnnotations of a segment layer creates that layer's store on disk. The Sentences and
// Paragraphs listings then hold one segment per unit, numbered from 1. The paragraphs (0,30) and
// (32,48) each span whole sentences.
TEST_F(BackgroundCommandsTest, SegmentedLayersAreMadeOnFirstAccess) {
  EXPECT_EQ(get({{"aspect", "tagAnnotations"},
                 {"subcorp", "sub"},
                 {"fname", "a.txt"},
                 {"layer", "Paragraphs"}}),
            "success");
  EXPECT_TRUE(fs::exists(world.idxPath("Paragraphs")));
  EXPECT_EQ(annotations("Sentences"),
            "sub\ta.txt\tSentences\tfalse\tenglish\n"
            "0,12\t14,30\t32,48\n"
            "1\t0\t12\tclause\t\t\t\t\tTrue\n"
            "2\t14\t30\tclause\t\t\t\t\tTrue\n"
            "3\t32\t48\tclause\t\t\t\t\tTrue\n");
  EXPECT_EQ(annotations("Paragraphs"),
            "sub\ta.txt\tParagraphs\tfalse\tenglish\n"
            "0,30\t32,48\n"
            "1\t0\t30\tclause\t\t\t\t\tTrue\n"
            "2\t32\t48\tclause\t\t\t\t\tTrue\n");
}

// Each reply must begin with its prefix and be longer than the bare "Error: " (7 characters).
// Three inputs fail: a tagger that cannot fetch its model, an unknown layer, and a subcorpus of
// "..". Afterwards no store and no sentence file has been created.
TEST_F(BackgroundCommandsTest, StoresThatCannotBeOpenedAnswerTheirError) {
  struct Case {
    const char* aspect;
    const char* subcorp;
    const char* layer;
    const char* begins;
  };
  const Case cases[] = {
      {"tagAnnotations", "sub", "Tags", "Error: Failed in downloading UDPIPE model"},
      {"annotations", "sub", "Tags", "Error: Failed in downloading UDPIPE model"},
      {"tagAnnotations", "sub", "Nope", "Error: "},
      {"annotations", "..", "Manual", "Error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.aspect) + " " + c.layer);
    const std::string reply =
        get({{"aspect", c.aspect}, {"subcorp", c.subcorp}, {"fname", "a.txt"}, {"layer", c.layer}});
    EXPECT_EQ(reply.rfind(c.begins, 0), 0u) << reply;
    EXPECT_GT(reply.size(), 7u) << "the error names its reason";
  }
  EXPECT_FALSE(fs::exists(world.idxPath("Tags")));
  EXPECT_FALSE(fs::exists(world.idxPath("Nope")));
  EXPECT_FALSE(fs::exists(world.dir / "proj/Annotations/sub/a.txt/sentence.dat"));
}

// A 5-byte sentence file is not a multiple of 8 bytes, so the listing throws runtime_error instead
// of answering without sentence bounds.
TEST_F(BackgroundCommandsTest, ADamagedSentenceFileFailsTheListing) {
  writeBytes(world.dir / "proj/Annotations/sub/a.txt/sentence.dat", "12345");
  try {
    annotations("Manual");
    FAIL() << "the listing went on without sentence bounds";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not a whole number of 8-byte records"), std::string::npos)
        << e.what();
  }
}

// Unknown aspects get different replies from get and from send, and filelist is not a sendData
// command. A getStats describe with a stray unit token reports the query error. An annotations
// request without a layer throws MissingArgument instead of replying.
TEST_F(BackgroundCommandsTest, AspectsThatAreNotThereAnswerClearErrors) {
  struct Case {
    bool send;
    const char* aspect;
    const char* reply;
  };
  const Case cases[] = {
      {false, "keywordDat", "Error: unknown Explore option: "},
      {false, "bogus", "Error: unknown getdata request: bogus"},
      {true, "bogus", "Error: No such sendData command: bogus"},
      {true, "filelist", "Error: No such sendData command: filelist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aspect);
    EXPECT_EQ(c.send ? send({{"aspect", c.aspect}}) : get({{"aspect", c.aspect}}), c.reply);
  }
  EXPECT_EQ(get({{"aspect", "getStats"}, {"type", "describe"}, {"unit", "x"}}),
            "Error: Invalid tokens at end of query: 'x'");
  EXPECT_THROW(get({{"aspect", "annotations"}, {"subcorp", "sub"}, {"fname", "a.txt"}}),
               MissingArgument);
}

// The comparison looks for a .lv3 file in the project's Answers folder. Copying the coded project
// there makes the answers equal, so the HTML reply reports a match, and no Results folder is
// written.
TEST_F(BackgroundCommandsTest, ProjectComparisonUsesTheAnswersProject) {
  const auto compare = [this] {
    return get({{"aspect", "compareProject"},
                {"layer", "Manual"},
                {"subjcorp", "sub"},
                {"fname", "a.txt"},
                {"target", "default"}});
  };
  EXPECT_EQ(compare(), "Error: no project file (.lv3) in the Answers folder of this project");
  ASSERT_EQ(change("Manual", "addSeg\t1\t0\t12\tclause\t\t\t\tfalse\ttrue"), "Success");
  // The answers project is a copy of the project with the same coding.
  fs::copy(world.dir / "proj", world.dir / "copy", fs::copy_options::recursive);
  // Copying to a sibling first and then renaming keeps the recursive copy from copying the project
  // folder into itself.
  fs::rename(world.dir / "copy", world.dir / "proj/Answers");
  const std::string reply = compare();
  EXPECT_EQ(reply.rfind("<html>", 0), 0u) << reply;
  EXPECT_NE(reply.find(" Your coding matches the example!"), std::string::npos);
  EXPECT_FALSE(fs::exists(world.dir / "proj/Results"));
}

// The second batch adds segment 2 and then changes the parent of segment 99, which does not exist.
// The whole batch fails and the store keeps its earlier bytes, so segment 2 is not saved either.
TEST_F(BackgroundCommandsTest, CodingChangesAreSavedAllOrNothing) {
  ASSERT_EQ(change("Manual", "addSeg\t1\t0\t12\tclause\t\t\t\tfalse\ttrue"), "Success");
  const std::string before = fileBytes(world.idxPath("Manual"));
  const std::string reply = change("Manual",
                                   "addSeg\t2\t14\t30\tclause\t\t\t\tfalse\ttrue\n"
                                   "changeParent\t99\t1\n");
  EXPECT_EQ(reply.rfind("Error: change coding failed", 0), 0u) << reply;
  EXPECT_EQ(fileBytes(world.idxPath("Manual")), before);
}

// Resegmenting deletes the layer's store, so it is made again on the next access. A layer name of
// ../../proj is refused with a stated reason, and the project file survives.
TEST_F(BackgroundCommandsTest, ResegmentingClearsTheLayersStore) {
  ASSERT_EQ(get({{"aspect", "tagAnnotations"},
                 {"subcorp", "sub"},
                 {"fname", "a.txt"},
                 {"layer", "Words"}}),
            "success");
  ASSERT_TRUE(fs::exists(world.idxPath("Words")));
  EXPECT_EQ(send({{"aspect", "resegmentDocument"},
                  {"subcorp", "sub"},
                  {"fname", "a.txt"},
                  {"layer", "Words"}}),
            "Success");
  EXPECT_FALSE(fs::exists(world.idxPath("Words")));
  const std::string refused = send({{"aspect", "resegmentDocument"},
                                    {"subcorp", "sub"},
                                    {"fname", "a.txt"},
                                    {"layer", "../../proj"}});
  EXPECT_EQ(refused.rfind("Error: problem while resegmenting file: ", 0), 0u) << refused;
  EXPECT_GT(refused.size(), std::string("Error: problem while resegmenting file: ").size());
  EXPECT_TRUE(fs::exists(world.dir / "proj/proj.lv3"));
}

// renameFeature rewrites both the scheme file and the feature names held in the layer's store.
// moveFeatureDown answers Success and writes a not-handled line to the log. Unknown operators and
// feature names are refused without touching the scheme, and an unknown layer gets no scheme file.
TEST_F(BackgroundCommandsTest, SchemeEditsAreSavedAndCarriedIntoTheStores) {
  const std::string scheme = world.dir / "proj/Schemes/Manual.xml";
  ASSERT_EQ(change("Manual", "addSeg\t3\t0\t12\tclause;declarative\t\t\t\tfalse\ttrue"), "Success");
  EXPECT_EQ(send({{"aspect", "changeScheme"},
                  {"layer", "Manual"},
                  {"change", "renameFeature&declarative&statement"}}),
            "Success");
  EXPECT_NE(fileBytes(scheme).find("<NAME>statement</NAME>"), std::string::npos);
  EXPECT_EQ(fileBytes(scheme).find("declarative"), std::string::npos);
  // The rename reaches the stored feature names of the layer's store.
  const std::string stored = fileBytes(world.idxPath("Manual"));
  EXPECT_NE(stored.find("statement"), std::string::npos);
  EXPECT_EQ(stored.find("declarative"), std::string::npos);

  EXPECT_EQ(send({{"aspect", "changeScheme"},
                  {"layer", "Manual"},
                  {"change", "moveFeatureDown&statement"}}),
            "Success");
  EXPECT_NE(world.log().find(" - CHANGESCHEME OP NOT HANDLED moveFeatureDown \n"),
            std::string::npos)
      << world.log();

  // Kept so the check below can show that the refused edits leave the scheme byte for byte as it
  // was.
  const std::string edited = fileBytes(scheme);
  EXPECT_EQ(send({{"aspect", "changeScheme"}, {"layer", "Manual"}, {"change", "shuffle&x"}}),
            "Error: unknown operator: shuffle");
  EXPECT_EQ(send({{"aspect", "changeScheme"},
                  {"layer", "Manual"},
                  {"change", "renameFeature&nothing&else"}}),
            "Error: uknown feature: nothing");
  EXPECT_EQ(fileBytes(scheme), edited);
  EXPECT_EQ(
      send({{"aspect", "changeScheme"}, {"layer", "Nope"}, {"change", "renameFeature&nope&x"}}),
      "Error: no layer of name: Nope");
  EXPECT_FALSE(fs::exists(world.dir / "proj/Schemes/Nope.xml"));
}

// The archive arrives base64-encoded, and its files land in a corpus folder named after the
// archive without ".zip".
TEST_F(BackgroundCommandsTest, TextArchivesGoIntoTheCorpus) {
  ZipWriter zip;
  zip.add("b.txt", "Another text.");
  EXPECT_EQ(send({{"aspect", "storeTextArchive"},
                  {"name", "Letters.zip"},
                  {"data", base64Encode(zip.toBytes())}}),
            "Success");
  EXPECT_EQ(fileBytes(world.corpus() + "/Letters/b.txt"), "Another text.");
}

TEST_F(BackgroundCommandsTest, DataStreamsCountTheSegmentsOverEachToken) {
  const std::string noTokens = get({{"aspect", "streamData"},
                                    {"subcorp", "sub"},
                                    {"fname", "a.txt"},
                                    {"layer", "Manual"},
                                    {"system", "MOOD"},
                                    {"smooth", "0"}});
  // Without a token file for the document, the stream answers with an error.
  EXPECT_EQ(noTokens.rfind("Error: ", 0), 0u) << noTokens;

  // Tokens "The" (0,3), "cat" (4,7) and "sat" (8,11).
  std::string records;
  // Each number is written as four bytes, lowest byte first. This gives three 16-byte records, one
  // for each token named above, starting with its start and end offsets.
  for (std::uint32_t value : {0u, 3u, 0u, 0u, 4u, 7u, 1u, 1u, 8u, 11u, 2u, 2u}) {
    for (int shift = 0; shift < 32; shift += 8)
      records.push_back(static_cast<char>(value >> shift));
  }
  writeBytes(world.dir / "proj/Annotations/sub/a.txt/UDToken.tok", records);
  // The tag and lemma lines follow the order of the token records.
  writeFile(world.dir, "proj/Annotations/sub/a.txt/UDToken.tok.tags", "det\nnoun\nverb\n");
  writeFile(world.dir, "proj/Annotations/sub/a.txt/UDToken.tok.lemmas", "the\ncat\nsit\n");
  ASSERT_EQ(change("Manual", "addSeg\t1\t0\t7\tclause;declarative\t\t\t\tfalse\ttrue"), "Success");
  // The segment 0..7 marked declarative covers "The" and "cat" but not "sat", so the declarative
  // row reads 1, 1, 0 and the interrogative row is all zeros. The first line gives layer, system
  // and the smoothing value.
  EXPECT_EQ(get({{"aspect", "streamData"},
                 {"subcorp", "sub"},
                 {"fname", "a.txt"},
                 {"layer", "Manual"},
                 {"system", "MOOD"},
                 {"smooth", "0"}}),
            "Manual\tMOOD\t0\ndeclarative\t1\t1\t0\ninterrogative\t0\t0\t0\n");
}

// The bodies behind the ticket runner: the registry opens the project of the id.
TEST(ProjectDataCommandsTicket, ATicketRunsItsAspectOnTheProjectOfTheId) {
  // Recent.txt lists the project file, which lets project id 0 name it. Each ticket stores its
  // sendData arguments. processTicket writes a .state of Done or Error and a .result under
  // _TICKETS.
  ProjectWorld world;
  TempDir data;
  writeFile(data, "Recent.txt", world.dir / "proj/proj.lv3\n");
  TicketFolder tickets(data.path());
  auto ticketFor = [&](std::string_view body) {
    std::optional<std::string> ticket = tickets.createTicket("sendData", processPostArgs(body));
    EXPECT_TRUE(ticket) << tickets.lastError();
    return ticket.value_or("");
  };
  // Each %09 decodes to a tab, so this is the same addSeg line the fixture tests post.
  const std::string added = ticketFor(
      "user=Standalone&projectid=0&aspect=changeCodings&subcorp=sub&fname=a.txt&layer=Manual&"
      "changes=addSeg%091%090%0912%09clause%09%09%09%09false%09true");
  // This ticket has no subcorp, so its result wraps the missing-argument message inside the
  // sendData error.
  const std::string missing = ticketFor("user=Standalone&projectid=0&aspect=changeCodings");
  processTicket(added, "Standalone", world.dir / "app", data.path());
  processTicket(missing, "Standalone", world.dir / "app", data.path());
  const std::string folder = data / "_TICKETS/";
  EXPECT_EQ(fileBytes(folder + added + ".state"), "Done");
  EXPECT_EQ(fileBytes(folder + added + ".result"), "Success");
  EXPECT_TRUE(fs::exists(world.idxPath("Manual")));
  EXPECT_EQ(fileBytes(folder + missing + ".state"), "Error");
  EXPECT_EQ(fileBytes(folder + missing + ".result"),
            "Error: some problem with sendData: missing argument: subcorp");
}

}  // namespace
}  // namespace lemvara::testing
