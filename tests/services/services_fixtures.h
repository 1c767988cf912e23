// A project in a temporary folder for the services tests: a project file with a few
// layers, their schemes, an application folder with an English abbreviation list, and
// the incorporated text sub/a.txt.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/extended_project.h"
#include "support/temp_dir.h"

namespace lemvara::testing {

// Builds one <layer> element for a project file. The scheme is named <name>.xml, so each layer
// needs a matching file in proj/Schemes. The defaults give a hand-coded layer.
inline std::string layerXml(const std::string& name, const std::string& segtype = "segment",
                            const std::string& segmentation = "None",
                            const std::string& autocode = "None") {
  return "  <layer version='3'>\n    <name>" + name + "</name>\n    <segtype>" + segtype +
         "</segtype>\n    <segmentation>" + segmentation + "</segmentation>\n    <autocode>" +
         autocode + "</autocode>\n    <special>None</special>\n    <scheme>" + name +
         ".xml</scheme>\n  </layer>\n";
}

// Root "clause"; MOOD (declarative, interrogative) and POLARITY (positive, negative).
inline const std::string kClauseScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>clause</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>MOOD</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>declarative</NAME></FEATURE>
      <FEATURE><NAME>interrogative</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>POLARITY</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>positive</NAME></FEATURE>
      <FEATURE><NAME>negative</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// Layers: Manual (by hand), Sentences, Paragraphs, Clauses, Words (automatic
// segmentations), Tags (udtagger).
struct ProjectWorld {
  TempDir dir;
  // Offsets 0..12, 14..30 and 32..48 hold its three sentences, and the blank line splits two
  // paragraphs.
  std::string text = "The cat sat.  Did the dog run?\n\nA new paragraph.";

  // Writes the project file, a scheme for every layer, the English list and the text, then
  // incorporates the text through a throwaway project.
  ProjectWorld() {
    writeFile(dir, "proj/proj.lv3",
              "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" + layerXml("Manual") +
                  layerXml("Sentences", "segment", "sentence") +
                  layerXml("Paragraphs", "segment", "paragraph") +
                  layerXml("Clauses", "segment", "clause") + layerXml("Words", "segment", "word") +
                  layerXml("Tags", "segment", "None", "udtagger") + "</project>");
    for (const char* layer : {"Manual", "Sentences", "Paragraphs", "Clauses", "Words", "Tags"}) {
      writeFile(dir, std::string("proj/Schemes/") + layer + ".xml", kClauseScheme);
    }
    // Placed under app, the application folder that project() passes.
    writeFile(dir, "app/Resources/Lexicons/english/abbreviations.txt", "Mr.\ttitle\nDr.\ttitle\n");
    // The log folder is created in advance; log() reads LOG.txt from it.
    std::filesystem::create_directories(dir / "log");
    writeFile(dir, "proj/Corpus/sub/a.txt", text);
    project()->incorporateFile("sub", "a.txt");
  }

  // Each call builds a new ExtendedProject on the same folders: project file, application folder,
  // data and log, in that order.
  std::unique_ptr<ExtendedProject> project() const {
    return std::make_unique<ExtendedProject>(dir / "proj/proj.lv3", dir / "app", dir / "data",
                                             dir / "log");
  }
  // Where a layer of sub/a.txt is stored; the file may not exist yet.
  std::string idxPath(const std::string& layer) const {
    return dir / ("proj/Annotations/sub/a.txt/" + layer + ".idx");
  }
  std::string corpus() const { return dir / "proj/Corpus"; }
  std::string log() const { return fileBytes(dir / "log/LOG.txt"); }
};

}  // namespace lemvara::testing
