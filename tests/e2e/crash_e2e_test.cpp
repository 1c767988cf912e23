// The desktop server killed with SIGKILL at random moments while it changes codings,
// edits a scheme whose features are stored, and makes, fills and deletes layers (a manual
// one and the automatic Mood layer, which tags and parses its texts). After every restart
// the project is read back through the server's own commands and its files are checked:
// every file reads whole, every change the server answered "Success" for is there, and
// the one change in flight at the kill is there entirely or not at all.
//
// LEMVARA_CRASH_KILLS sets the number of kills (20 by default; scripts/crash-test.sh runs
// 200 or more) and LEMVARA_CRASH_SEED the random seed (printed, so a failing run can be
// repeated).

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "e2e/demo_project_e2e.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kTexts = {
    {"a.txt", "The old man walked to the harbour. Did he see the boats? He did not."},
    {"b.txt", "She has written three letters. They were sent yesterday."},
};

int envNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// What the project should hold. Each document's Notes segments map identifier to
// "start<tab>end<tab>features"; `statement` tells which of the two names the first MOOD
// feature carries (the scheme edit renames it back and forth).
struct Model {
  std::map<std::string, std::map<int, std::string>> notes;
  bool statement = false;
  bool mood = false;   // the automatic layer Mood exists
  bool extra = false;  // the manual layer Extra exists

  std::string declName() const { return statement ? "statement" : "declarative"; }
  std::set<std::string> layers() const {
    std::set<std::string> names = {"Notes"};
    if (mood) names.insert("Mood");
    if (extra) names.insert("Extra");
    return names;
  }
  bool operator==(const Model&) const = default;
};

std::string describe(const Model& m) {
  std::ostringstream out;
  out << "statement=" << m.statement << " mood=" << m.mood << " extra=" << m.extra;
  for (const auto& [doc, segs] : m.notes) {
    out << "\n  " << doc << ":";
    for (const auto& [id, line] : segs) out << " [" << id << " " << line << "]";
  }
  return out.str();
}

struct Figures {
  int kills = 0;
  int confirmed = 0;     // changes answered "Success"
  int inFlightOld = 0;   // changes cut by a kill, found not made
  int inFlightNew = 0;   // changes cut by a kill, found made
  int leftovers = 0;     // temporary files found after restarts (never read as real ones)
  std::map<std::string, int> killedDuring;
};

class CrashE2e : public ::testing::Test {
 protected:
  void start() {
    ServerOptions options;
    options.dataHome = home.path();
    server = std::make_unique<ServerProcess>(options);
  }

  // The reply text, or nullopt when the server could not answer (it was killed).
  std::optional<std::string> post(const std::string& command, const std::string& body) {
    try {
      CommandReply reply = server->post(command, "user=Standalone&" + body);
      if (reply.http.status != 200 || reply.http.body.empty()) return std::nullopt;
      return reply.text;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // Runs a ticket to its end: the final "checkTicket" answer, nullopt when cut.
  std::optional<std::string> run(const std::string& command, const std::string& body) {
    std::optional<std::string> started = post(command, body);
    if (!started) return std::nullopt;
    if (started->rfind("STARTED\t", 0) != 0) return started;
    const std::string ticket = started->substr(8);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<std::string> answer = post("checkTicket", "ticket=" + ticket);
      if (!answer) return std::nullopt;
      if (*answer != "PROCESSING\t" + ticket) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "ticket " << ticket << " still processing";
    return std::nullopt;
  }

  // Must answer: the server is alive while nothing kills it.
  std::string must(const std::optional<std::string>& reply, const std::string& what) {
    EXPECT_TRUE(reply.has_value()) << what << ": no answer";
    return reply.value_or("");
  }

  // The project Demo (id 0) with the texts of kTexts in subcorpus S and the hand-coded
  // layer Notes under the Mood scheme.
  void makeDemoProject() {
    ASSERT_EQ(must(post("addnewproject", "name=Demo&folder=" + form(files.path())), "addnewproject"),
              "Success");
    for (const auto& [doc, text] : kTexts) {
      ASSERT_EQ(must(post("sendData", "projectid=0&aspect=addFile&subcorp=S&fname=" + doc +
                                          "&lang=english&text=" + form(text)),
                     "addFile"),
                "Success");
    }
    ASSERT_EQ(must(post("sendData", "projectid=0&aspect=createLayer&layername=Notes&schemetext=" +
                                        form(kMoodScheme)),
                   "createLayer"),
              "Success");
  }

  std::string projectFolder() const { return files.path() + "/Demo"; }

  // The Notes segments of a document as the server lists them, or the error.
  std::optional<std::map<int, std::string>> readNotes(const std::string& doc, std::string& error) {
    const std::string listing = must(run("getData", "projectid=0&aspect=annotations&subcorp=S&fname=" +
                                                        doc + "&layer=Notes"),
                                     "annotations " + doc);
    if (listing.rfind("RESULT ", 0) != 0) {
      error = listing;
      return std::nullopt;
    }
    std::map<int, std::string> segments;
    std::vector<std::string> lines = split(listing.substr(7), "\n");
    for (std::size_t i = 2; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      std::vector<std::string> fields = split(lines[i], "\t");
      if (fields.size() < 4) {
        error = "bad segment line: " + lines[i];
        return std::nullopt;
      }
      segments[std::stoi(fields[0])] = fields[1] + "\t" + fields[2] + "\t" + fields[3];
    }
    return segments;
  }

  // Reads everything back and gives the model it shows; failures for what cannot be read.
  Model readBack() {
    Model seen;
    EXPECT_EQ(must(post("getprojectlist", ""), "getprojectlist"), "Demo");

    const std::string recent = fileBytes(home.path() + "/Lemvara6Data/Recent.txt");
    EXPECT_EQ(recent, projectFolder() + "/Demo.lv3\n") << "Recent.txt";

    const std::string layers = must(post("getData", "projectid=0&aspect=layerlist"), "layerlist");
    for (const std::string& line : split(layers, "\n")) {
      if (line.empty()) continue;
      EXPECT_NE(line.rfind("Error", 0), 0u) << line;
      const std::string name = line.substr(0, line.find('\t'));
      if (name == "Mood") seen.mood = true;
      else if (name == "Extra") seen.extra = true;
      else EXPECT_EQ(name, "Notes") << layers;
    }

    const std::string scheme = must(post("getData", "projectid=0&aspect=scheme&layer=Notes"), "scheme");
    const bool declarative = scheme.find("\tdeclarative") != std::string::npos;
    seen.statement = scheme.find("\tstatement") != std::string::npos;
    EXPECT_NE(declarative, seen.statement) << "scheme of Notes: " << scheme;

    for (const auto& [doc, text] : kTexts) {
      std::string error;
      std::optional<std::map<int, std::string>> notes = readNotes(doc, error);
      EXPECT_TRUE(notes.has_value()) << doc << ": " << error;
      if (notes) seen.notes[doc] = *notes;
      if (seen.mood) {
        const std::string listing = must(
            run("getData", "projectid=0&aspect=annotations&subcorp=S&fname=" + doc + "&layer=Mood"),
            "Mood annotations");
        EXPECT_EQ(listing.rfind("RESULT ", 0), 0u) << doc << " Mood: " << listing.substr(0, 300);
        // The automatic analysis is the same every time it is made from whole files.
        auto [it, fresh] = moodListings.emplace(doc, listing);
        EXPECT_EQ(listing, it->second) << doc << ": the Mood layer differs from its first making";
      }
      if (seen.extra) {
        const std::string listing = must(
            run("getData", "projectid=0&aspect=annotations&subcorp=S&fname=" + doc + "&layer=Extra"),
            "Extra annotations");
        EXPECT_EQ(listing.rfind("RESULT ", 0), 0u) << doc << " Extra: " << listing.substr(0, 300);
      }
    }
    const std::string hits = must(run("getData", "projectid=0&aspect=getSearch&query=" +
                                                     form("<" + seen.declName() + "/>")),
                                  "search");
    EXPECT_EQ(hits.rfind("RESULT ", 0), 0u) << hits.substr(0, 300);
    return seen;
  }

  // Temporary files left by writes that a kill cut: they must never stand in for the real
  // file (the read-back above shows that); here they are counted.
  int countLeftovers() {
    int count = 0;
    for (const std::string& root : {projectFolder(), home.path() + "/Lemvara6Data"}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".~w.") != std::string::npos || name.find("tmp.") != std::string::npos ||
            name.find(".new.") != std::string::npos || name.find(".part.") != std::string::npos) {
          ++count;
        }
      }
    }
    return count;
  }

  TempDir home;
  TempDir files;
  std::unique_ptr<ServerProcess> server;
  std::map<std::string, std::string> moodListings;
};

TEST_F(CrashE2e, EveryAnsweredChangeSurvivesKillsAndNoFileIsTorn) {
  const int kills = envNumber("LEMVARA_CRASH_KILLS", 20);
  const unsigned seed = static_cast<unsigned>(
      envNumber("LEMVARA_CRASH_SEED", static_cast<int>(std::random_device{}() & 0x7fffffff)));
  std::cout << "crash test: " << kills << " kills, seed " << seed << std::endl;
  std::mt19937 random(seed);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };

  start();
  ASSERT_NO_FATAL_FAILURE(makeDemoProject());

  Model model;
  for (const auto& [doc, text] : kTexts) model.notes[doc] = {};
  Figures figures;
  int nextId = 1;

  for (int round = 0; round < kills && !HasFailure(); ++round) {
    // The killer waits a random time, then kills the server wherever it is.
    std::atomic<bool> killed{false};
    const int delayMs = 5 + static_cast<int>(random() % 1500);
    std::thread killer([&, delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      killed = true;
      server->stop(SIGKILL);
    });

    std::string current = "none";
    std::optional<Model> pending;  // the model if the change cut by the kill was made
    while (true) {
      Model next = model;
      std::optional<std::string> reply;
      const int pick = static_cast<int>(random() % 100);
      const std::string doc = chance(50) ? "a.txt" : "b.txt";
      const int length = static_cast<int>(kTexts.at(doc).size());
      std::map<int, std::string>& segs = next.notes[doc];
      if (pick < 55) {
        // A coding change of the manual layer.
        std::string change;
        const std::string features =
            "clause;" + (chance(50) ? next.declName() : std::string("interrogative"));
        if (segs.empty() || chance(45)) {
          const int id = nextId++;
          const int start = static_cast<int>(random() % (length - 1));
          const int end = start + 1 + static_cast<int>(random() % (length - start));
          change = "addSeg\t" + std::to_string(id) + "\t" + std::to_string(start) + "\t" +
                   std::to_string(end) + "\t" + features + "\t\t\t\tfalse\ttrue\n";
          segs[id] = std::to_string(start) + "\t" + std::to_string(end) + "\t" + features;
          current = "changeCodings addSeg";
        } else {
          auto it = segs.begin();
          std::advance(it, random() % segs.size());
          if (chance(50)) {
            change = "delSeg\t" + std::to_string(it->first) + "\n";
            segs.erase(it);
            current = "changeCodings delSeg";
          } else {
            std::vector<std::string> parts = split(it->second, "\t");
            change = "changeFeatures\t" + std::to_string(it->first) + "\t" + features + "\n";
            it->second = parts[0] + "\t" + parts[1] + "\t" + features;
            current = "changeCodings changeFeatures";
          }
        }
        reply = run("sendData", "projectid=0&aspect=changeCodings&subcorp=S&fname=" + doc +
                                    "&layer=Notes&changes=" + form(change));
        if (reply) reply = reply == "RESULT Success" ? "Success" : *reply;
      } else if (pick < 70) {
        // A rename carried into every stored coding of the layer.
        const std::string from = next.declName();
        next.statement = !next.statement;
        for (auto& [name, doc_segments] : next.notes) {
          for (auto& [id, line] : doc_segments) line = replaceAll(line, ";" + from, ";" + next.declName());
        }
        current = "changeScheme renameFeature";
        reply = run("sendData", "projectid=0&aspect=changeScheme&layer=Notes&change=" +
                                    form("renameFeature&" + from + "&" + next.declName()));
        if (reply) reply = reply == "RESULT Success" ? "Success" : *reply;
      } else if (pick < 88) {
        if (!next.mood) {
          current = "createLayer Mood";
          next.mood = true;
          reply = post("sendData", "projectid=0&aspect=createLayer&layername=Mood&parse-type=sfl-mood");
        } else if (chance(70)) {
          // Tags, parses and fills the layer's store for the document again.
          current = "Mood made again";
          reply = run("sendData", "projectid=0&aspect=resegmentDocument&subcorp=S&fname=" + doc +
                                      "&layer=Mood");
          if (reply && *reply == "RESULT Success") {
            reply = run("getData", "projectid=0&aspect=annotations&subcorp=S&fname=" + doc + "&layer=Mood");
            if (reply && reply->rfind("RESULT ", 0) == 0) {
              auto [it, fresh] = moodListings.emplace(doc, *reply);
              EXPECT_EQ(*reply, it->second) << doc << ": the Mood layer differs from its first making";
              reply = "Success";
            }
          }
        } else {
          current = "deleteLayer Mood";
          next.mood = false;
          reply = post("sendData", "projectid=0&aspect=deleteLayer&layer=Mood");
        }
      } else {
        next.extra = !next.extra;
        current = next.extra ? "createLayer Extra" : "deleteLayer Extra";
        reply = next.extra
                    ? post("sendData", "projectid=0&aspect=createLayer&layername=Extra&segmentation-type=Sentences")
                    : post("sendData", "projectid=0&aspect=deleteLayer&layer=Extra");
      }

      if (reply && *reply == "Success") {
        model = next;
        ++figures.confirmed;
        continue;
      }
      if (killed) {
        // Cut by the kill (an answer other than "Success" here is the server dying).
        pending = next;
        break;
      }
      ADD_FAILURE() << current << " failed without a kill: " << reply.value_or("(no answer)");
      break;
    }
    killer.join();
    if (HasFailure()) break;
    ++figures.kills;
    ++figures.killedDuring[current];

    start();
    const Model seen = readBack();
    if (seen == model) {
      if (pending && !(*pending == model)) ++figures.inFlightOld;
    } else if (pending && seen == *pending) {
      ++figures.inFlightNew;
      model = seen;
    } else {
      ADD_FAILURE() << "after kill " << figures.kills << " during " << current
                    << " the project is neither as before nor as after that change.\nexpected:\n"
                    << describe(model) << "\nor:\n"
                    << (pending ? describe(*pending) : "(nothing)") << "\nfound:\n"
                    << describe(seen);
    }
    figures.leftovers = countLeftovers();
  }

  std::cout << "crash test figures: kills " << figures.kills << ", changes answered Success "
            << figures.confirmed << ", cut changes found not made " << figures.inFlightOld
            << ", cut changes found made " << figures.inFlightNew << ", temporary files left "
            << figures.leftovers << "\n  killed during:";
  for (const auto& [what, count] : figures.killedDuring) std::cout << " " << what << " " << count << ";";
  std::cout << std::endl;
  EXPECT_EQ(figures.kills, kills);
}

// The state a crash leaves in the middle of a rename carried into the stores: the scheme
// and a.txt's store already renamed, b.txt's store not yet, and the edit's record still
// there. The next ticket finishes the edit, so b.txt's coding keeps its feature (its next
// save would otherwise drop the name the scheme no longer has), and a.txt's is left alone.
TEST_F(CrashE2e, ASchemeEditCutShortIsFinishedBeforeTheProjectIsUsedAgain) {
  start();
  ASSERT_NO_FATAL_FAILURE(makeDemoProject());
  for (const auto& [doc, text] : kTexts) {
    ASSERT_EQ(run("sendData", "projectid=0&aspect=changeCodings&subcorp=S&fname=" + doc +
                                  "&layer=Notes&changes=" +
                                  form("addSeg\t1\t0\t5\tclause;declarative\t\t\t\tfalse\ttrue\n")),
              "RESULT Success");
  }
  const std::string storeB = projectFolder() + "/Annotations/S/b.txt/Notes.idx";
  const std::string oldB = fileBytes(storeB);
  ASSERT_EQ(run("sendData", "projectid=0&aspect=changeScheme&layer=Notes&change=" +
                                form("renameFeature&declarative&statement")),
            "RESULT Success");
  const std::string record = projectFolder() + "/Schemes/Notes.edit";
  EXPECT_FALSE(fs::exists(record)) << "the record of a finished edit is removed";

  // The crash's state: b.txt's store as before the edit, the record still there.
  writeFile(files, "Demo/Annotations/S/b.txt/Notes.idx", oldB);
  writeFile(files, "Demo/Schemes/Notes.edit",
            "renameFeature&declarative&statement\nclause\tdeclarative\tinterrogative\n");
  server->stop(SIGKILL);
  start();
  ASSERT_EQ(run("sendData", "projectid=0&aspect=changeCodings&subcorp=S&fname=b.txt&layer=Notes&changes=" +
                                form("addSeg\t2\t6\t9\tclause;interrogative\t\t\t\tfalse\ttrue\n")),
            "RESULT Success");
  std::string error;
  for (const auto& [doc, text] : kTexts) {
    std::optional<std::map<int, std::string>> notes = readNotes(doc, error);
    ASSERT_TRUE(notes.has_value()) << error;
    EXPECT_EQ(notes->at(1), "0\t5\tclause;statement") << doc;
  }
  EXPECT_FALSE(fs::exists(record));

  // A record whose edit never reached the scheme is only forgotten.
  writeFile(files, "Demo/Schemes/Notes.edit",
            "renameFeature&interrogative&question\nclause\tstatement\tinterrogative\n");
  std::optional<std::map<int, std::string>> notes = readNotes("b.txt", error);
  ASSERT_TRUE(notes.has_value()) << error;
  EXPECT_EQ(notes->at(2), "6\t9\tclause;interrogative");
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace lemvara::testing
