// CodingsExporter writes one layer's codings of every incorporated text of a project into
// a single zip archive: one XML file per text ("<subcorpus>/<name>.xml"), in which the
// text itself carries the layer's segments as nested <segment> elements.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace lemvara {

class Document;
class ExtendedProject;
class Network;

class CodingsExporter {
 public:
  explicit CodingsExporter(ExtendedProject& project);
  ~CodingsExporter();

  CodingsExporter(const CodingsExporter&) = delete;
  CodingsExporter& operator=(const CodingsExporter&) = delete;

  // Writes the archive of the layer's codings at `archivePath` in the format "xml",
  // replacing any file there. Documents come in corpus order, entries are stored without
  // compression. False, with error(), for another format, a scheme that cannot be opened
  // or a document whose codings cannot be opened; nothing is written then. Throws
  // ZipError or FileError when the archive cannot be written.
  bool exportAllFiles(const std::string& layer, const std::string& archivePath,
                      const std::string& format = "xml");

  // The document's XML text: a header with the short name and language, then a body
  // holding the text with a start and end tag per segment, everything escaped. nullopt,
  // with error(), when the layer's scheme or the document's codings cannot be opened.
  std::optional<std::string> codings2XML(Document& document, const std::string& layer);

  // The archive entry name of a short name: the file name's extension becomes ".xml".
  static std::string entryName(const std::string& shortName);

  const std::string& error() const { return error_; }

 private:
  bool openScheme(const std::string& layer);

  ExtendedProject& project_;
  std::unique_ptr<Network> scheme_;
  std::string schemeLayer_;
  std::string error_;
};

}  // namespace lemvara
