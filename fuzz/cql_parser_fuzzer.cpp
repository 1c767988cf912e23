// The query parser on arbitrary query text, against a project of four layers with their
// schemes. A query that parses prints a text that parses back to the same printed form,
// and prints its short form too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "search/cql_parser.h"
#include "store/layer_spec.h"
#include "store/project_manager.h"

using namespace lemvara;

namespace {

// Builds one layer element of the project file, with its scheme file always named after the layer,
// so each layer given here needs a matching file under Schemes.
std::string layer(const std::string& name, const std::string& segmentation,
                  const std::string& autocode) {
  return "  <layer version='3'>\n    <name>" + name +
         "</name>\n    <segtype>segment</segtype>\n    <segmentation>" + segmentation +
         "</segmentation>\n    <autocode>" + autocode +
         "</autocode>\n    <special>None</special>\n    <scheme>" + name +
         ".xml</scheme>\n  </layer>\n";
}

// MOOD hangs under the feature finite, so its features are reachable only through a FINITENESS
// choice, which gives queries on this layer nested features to resolve.
constexpr const char* kClauseScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>clause</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>FINITENESS</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>finite</NAME></FEATURE>
      <FEATURE><NAME>final</NAME></FEATURE>
      <FEATURE><NAME>nonfinite</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>MOOD</NAME><EC>finite</EC><FEATURES>
      <FEATURE><NAME>declarative</NAME></FEATURE>
      <FEATURE><NAME>interrogative</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// ROLE hangs under nominal, a second nested system, in another layer than the clause scheme's.
constexpr const char* kGroupScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>group</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>TYPE</NAME><EC>group</EC><FEATURES>
      <FEATURE><NAME>nominal</NAME></FEATURE>
      <FEATURE><NAME>verbal</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>ROLE</NAME><EC>nominal</EC><FEATURES>
      <FEATURE><NAME>participant</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

ProjectManager& project() {
  // Built once for the whole process, so every input is parsed against the same four layers; the
  // project and scheme files are written before the ProjectManager is made from them.
  static ProjectManager* project = [] {
    const std::string folder = fuzz::scratchPath("proj");
    // Only the words layer has token segmentation and udtagger autocoding; the other three layers
    // have neither.
    fuzz::putFile(folder + "/proj.lv3",
                  "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n" +
                      layer("clause", "None", "None") + layer("group", "None", "None") +
                      layer("Note", "None", "None") + layer("words", "token", "udtagger") +
                      "</project>");
    fuzz::putFile(folder + "/Schemes/clause.xml", kClauseScheme);
    fuzz::putFile(folder + "/Schemes/group.xml", kGroupScheme);
    fuzz::putFile(folder + "/Schemes/Note.xml", dummySchemeText("note"));
    fuzz::putFile(folder + "/Schemes/words.xml", dummySchemeText("word"));
    fuzz::emptyFolder(fuzz::scratchPath("log"));
    return new ProjectManager(folder + "/proj.lv3", fuzz::applicationFolder(),
                              fuzz::scratchPath("data"), fuzz::scratchPath("log"));
  }();
  return *project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CQLParser parser(project());
  // A null query is a failed parse, which must leave a message in lastError.
  std::shared_ptr<Query> query = parser.parseString(fuzz::asText(data, size));
  if (!query) {
    if (parser.lastError().empty()) fuzz::fail("a failed parse without a message");
    return 0;
  }
  // The printed text is the property checked: parsing it and printing again must give it back
  // unchanged, while the short form from toLemvaraString is made but not compared.
  const std::string printed = query->toCQLString();
  query->toLemvaraString();
  // The same parser parses again, so its lastError reports why the printed text failed.
  std::shared_ptr<Query> again = parser.parseString(printed);
  if (!again) fuzz::fail("the printed query \"" + printed + "\" fails: " + parser.lastError());
  if (again->toCQLString() != printed) {
    fuzz::fail("the printed query \"" + printed + "\" prints as \"" + again->toCQLString() + "\"");
  }
  return 0;
}
