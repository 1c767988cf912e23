// The project as a folder on disk: the corpus texts in Corpus/<subcorpus>/<file> and their
// numeric file ids, each text's metadata, its text in its own encoding, taking texts into
// the annotated corpus (Annotations/<subcorpus>/<file>/) and out of it, adding folders of
// texts, the layers of the project file, their schemes, and the project's log.
//
// File ids. The file list is every regular file Corpus/<subcorpus>/<name> whose name
// ends in ".txt" in any letter case, in a subcorpus folder one level deep, hidden names
// (a leading ".") left out, sorted by the full path text in code-point order, with "/"
// separators. A file id is a position in that list, from 0. The file list reply holds
// one line per listed file in the same order, so the n-th line of the reply is file id n,
// and search results, which show only ".txt" texts, agree too. Files of other
// extensions are never listed and so have no id.
//
// Names that arrive in requests (subcorpus, file and layer names) must be one path
// component: a name with "/", "\", "..", or a control character is refused with a
// message in lastError() and nothing on disk is touched.
//
// Expected failures (a bad id or name, a text without metadata) return a failure value
// and leave the message in lastError(); failures of the file system are exceptions
// (FileError, std::filesystem::filesystem_error) for the command boundary to report.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "store/document.h"
#include "store/layer_manager.h"
#include "store/layer_spec.h"
#include "store/metadata.h"

namespace lemvara {

class Network;
class EditableNetwork;

// A corpus text named by its subcorpus and its file name.
struct FileDetails {
  std::string subcorpus;
  std::string file;
};

// What an operation on one text did.
enum class FileChange {
  kDone,     // something was created or deleted
  kNothing,  // the text was already in the asked-for state
  kFailed,   // refused; the message is in lastError()
};

class ProjectManager {
 public:
  // Opens the project of the project file (".lv3"); its folder is the project folder.
  // An empty log folder means the project has no log. Nothing is read yet.
  ProjectManager(std::string projectFile, std::string applicationFolder, std::string dataFolder,
                 std::string logFolder);

  const std::string& projectFile() const { return projectFile_; }
  const std::string& projectFolder() const { return projectFolder_; }
  const std::string& applicationFolder() const { return folders_.applicationFolder; }
  const std::string& dataFolder() const { return dataFolder_; }
  const std::string& logFolder() const { return logFolder_; }
  const std::string& annotationsFolder() const { return annotationsFolder_; }
  const std::string& schemeFolder() const { return folders_.schemeFolder; }

  // The message of the last failed operation.
  const std::string& lastError() const { return lastError_; }

  // Appends one line to <log folder>/LOG.txt, each item followed by one space; nothing
  // when there is no log folder; failures are ignored.
  template <typename... Items>
  void log(const Items&... items) const {
    if (!logFolder_.empty()) logTo(logFolder_, items...);
  }

  // ---- Corpus files and ids

  // The file list (see File ids above): full paths with "/" separators.
  std::vector<std::string> getProjectFiles() const;

  // The subcorpus and file name of a file id; nullopt, with lastError(), for an id
  // outside the file list. The text form takes the decimal id of a request.
  std::optional<FileDetails> getFileDetails(std::size_t fid);
  std::optional<FileDetails> getFileDetails(std::string_view fid);

  // <project folder>/Corpus/<subcorpus>/<file>, built as given: callers check request
  // names first (checkNames).
  std::string getTextPath(std::string_view subcorpus, std::string_view file) const;
  // <project folder>/Annotations/<subcorpus>/<file>, built as given.
  std::string getAnnotationFolder(std::string_view subcorpus, std::string_view file) const;

  // True when both are single path components; else false with a message in lastError().
  bool checkNames(std::string_view subcorpus, std::string_view file);

  // ---- Metadata and text

  // The text of the file's Metadata.idx; nullopt when there is none (the text is not
  // incorporated) or a name is refused, with the reason in lastError().
  std::optional<std::string> getMetadata(std::string_view subcorpus, std::string_view file);

  // Writes Metadata.idx in one step. Fails when a name is refused, a value holds a tab or
  // line end, or the annotation folder does not exist (the text is not incorporated).
  bool writeMetadata(std::string_view subcorpus, std::string_view file, const Metadata& metadata);
  bool writeMetadata(std::string_view subcorpus, std::string_view file, std::string_view language,
                     std::string_view encoding, std::string_view fontFace,
                     std::string_view fontSize);

  // The metadata's language in lower case; "english" when there is no metadata, it
  // cannot be read, or its language field is empty.
  std::string getDocumentLanguage(std::string_view subcorpus, std::string_view file);

  // The text decoded in the encoding of the metadata ("utf-8" without metadata); a
  // byte-order mark wins (read2). nullopt, with lastError(), when a name is refused, the
  // text file does not exist or nothing can decode it.
  std::optional<std::string> getDocumentText(std::string_view subcorpus, std::string_view file);

  // The file list reply: per listed file, in id order, the subcorpus, a tab, the file
  // name, a tab, the metadata text (line ends dropped) when there is one, a line feed.
  std::string getProjectFileInfo();

  // ---- Changing the corpus

  // Applies `action` to every file of `files` (ids joined by "&"):
  // "filelanguage" (argument `language`, stored in lower case), "fileencoding"
  // (`encoding`, lower case), "filefont" (`fontface` in lower case and `fontsize`),
  // "incorp", "unincorp", "delete"; other actions change nothing. All ids, and for the
  // "file..." actions the metadata of every file, are checked before anything changes.
  // Replies "success", or "Error: " and the reason.
  std::string changeFileAspect(const FormArgs& args);

  // Creates the text's annotation folder and writes the metadata "english", "utf-8",
  // "Arial", "14"; kNothing when it already exists (its metadata is left as it is);
  // kFailed for a refused name or a text that does not exist.
  FileChange incorporateFile(std::string_view subcorpus, std::string_view file);
  // Deletes the annotation folder with everything in it (codings, metadata, analyses);
  // kNothing when there is none.
  FileChange unincorporateFile(std::string_view subcorpus, std::string_view file);
  // Unincorporates the text, then deletes its text file; kNothing when neither existed.
  FileChange deleteFile(std::string_view subcorpus, std::string_view file);

  // A Document for every incorporated text (an annotation folder holding Metadata.idx),
  // in the order of the sorted paths of those files; the documents get `producers` for
  // the stores they create.
  std::vector<Document> getAllDocuments(SegmentProducerSource* producers = nullptr);

  // Writes the text in UTF-8 to Corpus/<subcorpus>/<file>, incorporates it and writes
  // its metadata with the language, "utf-8", "Arial", "14". A text of that name already
  // in the corpus (or annotations left by one) is never replaced: the reply names it,
  // and its codings stay as they are. Replies "Success" or "Error: " and the reason.
  std::string addFile(std::string_view subcorpus, std::string_view file, std::string_view text,
                      std::string_view language);

  // Copies texts into the corpus from a folder: when the folder itself holds ".txt"
  // files they go to the subcorpus named after it; else each of its sub-folders that
  // holds ".txt" files becomes a subcorpus of that name. Only ".txt" files (any letter
  // case) directly inside are copied, replacing files of the same name, except that an
  // annotated text is never replaced by a different one (nothing is copied then, and the
  // reply names such texts); hidden files,
  // names that are not single path components and symbolic links (which could lead out
  // of the folder) are skipped. Copied texts are not incorporated. Replies "Success",
  // "Error: no text files in specified folder." for a folder with neither texts nor
  // sub-folders, or "Error: " and the reason.
  std::string addFolderToCorpus(std::string_view folder);

  // ---- Layers and schemes

  // The layers of the project file, read anew on each call. Throws FileError or
  // XmlError when the project file cannot be read.
  std::vector<LayerSpec> getLayers() const;
  // The first layer of that name, or nullopt.
  std::optional<LayerSpec> getLayer(std::string_view name) const;

  // Per layer, one line: its description, a tab, its scheme's feature names (root first,
  // the others in code-point order) joined by ";", a tab, its system names in code-point
  // order joined by ";", a line feed. "Error: " and the reason when a scheme cannot be
  // read.
  std::string getLayerData();
  // One layer's line: the description, a tab, the sorted feature names; "Error: no layer
  // of name: <name>" for an unknown layer.
  std::string getSingleLayerData(std::string_view name);

  // The layer's scheme from <scheme folder>/<layer>.xml, as a Network, or with
  // `extended` as an EditableNetwork. A missing scheme file is first written as the
  // dummy scheme rooted in "feature", and stays. nullptr, with lastError(), for a
  // refused layer name or a scheme file that cannot be read.
  std::unique_ptr<Network> getNetwork(std::string_view layer, bool extended = false);
  std::unique_ptr<EditableNetwork> getEditableNetwork(std::string_view layer);
  // The same for any scheme path.
  std::unique_ptr<Network> getNetworkFromFile(std::string_view path, bool extended = false);

 private:
  bool fail(std::string message);
  bool checkName(std::string_view kind, std::string_view name);
  // The metadata of a file whose names were checked; nullopt when it has none.
  std::optional<std::string> readMetadata(std::string_view subcorpus, std::string_view file) const;
  // Parses "&"-joined ids and resolves them against one listing of the corpus.
  std::optional<std::vector<FileDetails>> resolveFileIds(std::string_view ids);
  // The scheme's line fields: sorted feature names, and sorted system names.
  bool layerLine(const LayerSpec& layer, bool withSystems, std::string& line);

  std::string projectFile_;
  std::string projectFolder_;
  LayerFolders folders_;
  std::string dataFolder_;
  std::string logFolder_;
  std::string annotationsFolder_;
  std::string lastError_;
};

}  // namespace lemvara
