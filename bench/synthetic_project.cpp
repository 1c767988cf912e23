/*
 * Builds a throwaway project on disk whose content depends only on the arguments, because one
 * generator seeded with 7 drives every choice. The constructor writes a project file with the
 * clause and group layers and their schemes, then opens a ProjectManager on it. For each document
 * it generates the text, writes its token, tag and lemma files into the document's annotation
 * folder, and codes one clause and one group segment per sentence through Codings. Any failure
 * aborts, and the destructor deletes the whole folder.
 */
#include "synthetic_project.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "core/files.h"
#include "store/codings.h"
#include "store/document.h"
#include "store/layer_spec.h"
#include "store/project_manager.h"

namespace lemvara::bench {

namespace {

namespace fs = std::filesystem;

// Gives the XML of one layer whose scheme file is the layer's name plus ".xml", so "clause" points
// at Schemes/clause.xml.
std::string layer(const std::string& name) {
  return "  <layer version='3'>\n    <name>" + name +
         "</name>\n    <segtype>segment</segtype>\n    <segmentation>None</segmentation>\n"
         "    <autocode>None</autocode>\n    <special>None</special>\n    <scheme>" +
         name + ".xml</scheme>\n  </layer>\n";
}

constexpr const char* kClauseScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>clause</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>FINITENESS</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>finite</NAME></FEATURE><FEATURE><NAME>nonfinite</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>MOOD</NAME><EC>finite</EC><FEATURES>
      <FEATURE><NAME>declarative</NAME></FEATURE><FEATURE><NAME>interrogative</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

constexpr const char* kGroupScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>group</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>TYPE</NAME><EC>group</EC><FEATURES>
      <FEATURE><NAME>nominal</NAME></FEATURE><FEATURE><NAME>verbal</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// The ten positions of a sentence: word choices, tag line and lemma choices.
struct Slot {
  std::vector<std::string> words;
  // Index into kTags, which is also the line number of that tag in the written tags file.
  std::uint32_t tag;
};
const std::vector<std::string> kTags = {"det;def;art", "adj;pos", "noun;sing", "verb;past",
                                        "adp",         "adv",     "punct"};
const std::vector<Slot> kSlots = {{{"the", "a", "this"}, 0},
                                  {{"big", "small", "red", "old"}, 1},
                                  {{"cat", "dog", "house", "tree"}, 2},
                                  {{"sat", "ran", "saw", "left"}, 3},
                                  {{"on", "in", "near", "under"}, 4},
                                  {{"the", "a", "that"}, 0},
                                  {{"mat", "road", "river", "hill"}, 2},
                                  {{"then", "quickly", "never"}, 5},
                                  {{"slept", "waited", "sang"}, 3},
                                  {{"."}, 6}};

// Writes v as four bytes, lowest first, whatever the host's byte order; four of these make each
// 16-byte token record.
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(v >> shift));
}

}  // namespace

// mkdtemp replaces the trailing XXXXXX in place, so the folder name is read back from pattern.
SyntheticProject::SyntheticProject(int documents, int tokensPerDocument) {
  std::string pattern = (fs::temp_directory_path() / "lemvara-search-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  folder_ = pattern;
  projectFile_ = folder_ + "/proj/proj.lv3";
  fs::create_directories(folder_ + "/proj/Schemes");
  writeBytes(projectFile_, "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" + layer("clause") +
                               layer("group") + "</project>");
  writeBytes(folder_ + "/proj/Schemes/clause.xml", kClauseScheme);
  writeBytes(folder_ + "/proj/Schemes/group.xml", kGroupScheme);
  // Opened only after the project file and schemes are on disk, so that it reads both layers.
  ProjectManager project(projectFile_, folder_ + "/app", folder_ + "/data", "");

  // The lemma list is shared by all documents: "-" first, then every word once.
  std::vector<std::string> lemmas = {"-"};
  // For each slot, the lemma index of each of its words, in the slot's order; for example, slot 0
  // gives "the" 1, "a" 2, "this" 3, and slot 1 starts at 4. "." points at 0, the "-" lemma.
  std::vector<std::vector<std::uint32_t>> lemmaOf;
  for (const Slot& slot : kSlots) {
    lemmaOf.emplace_back();
    for (const std::string& word : slot.words) {
      lemmaOf.back().push_back(word == "." ? 0 : static_cast<std::uint32_t>(lemmas.size()));
      if (word != ".") lemmas.push_back(word);
    }
  }
  std::string tagsText, lemmasText;
  // Lines are joined with newlines and have none at the end.
  for (const auto& tag : kTags) tagsText += (tagsText.empty() ? "" : "\n") + tag;
  for (const auto& lemma : lemmas) lemmasText += (lemmasText.empty() ? "" : "\n") + lemma;

  std::mt19937 random(7);
  // Tokens beyond a multiple of ten are dropped: 1,005 per document gives 100 sentences and 1,000
  // tokens.
  const int sentences = tokensPerDocument / 10;
  for (int d = 0; d < documents; ++d) {
    // Documents go round ten subfolders, sub0 to sub9.
    const std::string sub = "sub" + std::to_string(d % 10);
    const std::string file = "doc" + std::to_string(d) + ".txt";
    std::string text, records;
    struct Span {
      std::int64_t start, end;
    };
    std::vector<Span> clauses, groups;
    for (int s = 0; s < sentences; ++s) {
      // Taken before the separating space is added, so every clause after the first starts at that
      // space.
      const std::int64_t sentenceStart = static_cast<std::int64_t>(text.size());
      std::vector<Span> words;
      for (std::size_t k = 0; k < kSlots.size(); ++k) {
        const Slot& slot = kSlots[k];
        const std::size_t choice = random() % slot.words.size();
        // A space goes before every word except the sentence's first and its final ".", giving
        // "The big cat ... sang."
        if (k > 0 && k + 1 < kSlots.size()) text += ' ';
        if (k == 0 && s > 0) text += ' ';
        const std::uint32_t start = static_cast<std::uint32_t>(text.size());
        std::string word = slot.words[choice];
        // Only the first letter changes and it is ASCII, so the offsets stay the same.
        if (k == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += word;
        const std::uint32_t end = static_cast<std::uint32_t>(text.size());
        words.push_back({start, end});
        put32(records, start);
        put32(records, end);
        put32(records, slot.tag);
        put32(records, lemmaOf[k][choice]);
      }
      clauses.push_back({sentenceStart, static_cast<std::int64_t>(text.size())});
      // Even sentences group words 0 to 2 (det, adj, noun), odd ones group word 3 (the verb); the
      // features at 390 follow the same parity.
      if (s % 2 == 0) {
        groups.push_back({words[0].start, words[2].end});
      } else {
        groups.push_back({words[3].start, words[3].end});
      }
    }
    fs::create_directories(folder_ + "/proj/Corpus/" + sub);
    writeBytes(folder_ + "/proj/Corpus/" + sub + "/" + file, text);
    // The file is incorporated first, because the token files go into the annotation folder that
    // this creates.
    project.incorporateFile(sub, file);
    const std::string annotations = project.getAnnotationFolder(sub, file);
    writeBytes(annotations + "/UDToken.tok", records);
    writeBytes(annotations + "/UDToken.tok.tags", tagsText);
    writeBytes(annotations + "/UDToken.tok.lemmas", lemmasText);
    tokens_ += sentences * 10;

    Document doc(sub, file, project);
    std::unique_ptr<Codings> clause = doc.getCodings("clause", nullptr, true);
    std::unique_ptr<Codings> group = doc.getCodings("group", nullptr, true);
    if (clause->error() || group->error()) std::abort();
    for (std::size_t i = 0; i < clauses.size(); ++i) {
      std::vector<std::string> features = {"clause"};
      // These draws come after the whole document's text and share the same generator, so
      // reordering them changes every later document. The split is 70% finite (56% declarative,
      // 14% interrogative) and 30% nonfinite.
      if (random() % 10 < 7) {
        features.push_back("finite");
        features.push_back(random() % 10 < 8 ? "declarative" : "interrogative");
      } else {
        features.push_back("nonfinite");
      }
      clause->addSegment(std::nullopt, clauses[i].start, clauses[i].end, features, true, false);
      group->addSegment(std::nullopt, groups[i].start, groups[i].end,
                        {"group", i % 2 == 0 ? "nominal" : "verbal"}, true, false);
    }
    if (!clause->saveCodings() || !group->saveCodings()) std::abort();
    // Two segments per sentence, which gives 0.2 per token.
    segments_ += static_cast<long>(clauses.size() + groups.size());
  }
}

// Copying is deleted, so only one object removes each folder.
SyntheticProject::~SyntheticProject() {
  fs::remove_all(folder_);
}

}  // namespace lemvara::bench
