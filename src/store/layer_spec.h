// One layer of a project file: its name, how its segments come about (by hand, for the
// whole document, from the segmenter or from an automatic annotator), its special kind
// and the file of its scheme in the project's Schemes folder.
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace lemvara {

// What a layer's owner (the layer manager, or a project) supplies: the folder that holds
// the project's schemes and the application folder whose Resources/Schemes hold the
// shipped and internal schemes.
struct LayerFolders {
  std::string schemeFolder;
  std::string applicationFolder;
};

// A new layer as the front end's form or a caller describes it. `scheme` is the path of
// a scheme file to copy; `schemetext` the full text of a scheme file.
struct LayerRecord {
  std::string name{};
  std::optional<std::string> segmentation{};
  std::optional<std::string> special{};
  std::optional<std::string> autocode{};
  std::optional<std::string> scheme{};
  std::optional<std::string> schemetext{};
  std::optional<std::string> other{};
};

// True when a layer name may serve as a file name and stand in the project file as it
// is: a single path component without control characters, "..", "&", "<" or ">".
bool isValidLayerName(std::string_view name);

class LayerSpec {
 public:
  explicit LayerSpec(LayerFolders folders) : folders_(std::move(folders)) {}

  // Reads a `layer` element of a project file. A missing child element reads as the
  // empty text; "no"/"None" segmentation and "None" autocode read as unset, and older
  // autocode words are normalised (see normaliseAutocode).
  static LayerSpec loadFromXML(pugi::xml_node layer, LayerFolders folders);

  // Fills this layer from a record and puts its scheme file in place in the scheme
  // folder: the given scheme, else the internal scheme of its autocode, copied over any
  // file of that name; else the record's schemetext; else a dummy scheme rooted in the
  // layer's standardised, lower-cased name. A scheme that cannot be copied is only
  // logged: the layer then gets its dummy scheme when first opened. Writing schemetext
  // or the dummy throws FileError on failure; a name that fails isValidLayerName throws
  // std::invalid_argument before anything is written. A given scheme or scheme text
  // holding a feature name that codings stores cannot keep (see featureNameProblem)
  // throws SchemeError, and nothing is written.
  void loadFromDict(const LayerRecord& record);

  // The layer as the line of the layer replies: name, "automatic"/"manual", autocode or
  // segment type, automatic segmentation or "No", special kind or "No"; tab-separated.
  std::string getLayerDescription() const;

  // The scheme file's path in the scheme folder.
  std::string schemePath() const;

  bool isAutomatic() const { return autocode && !autocode->empty(); }
  bool tokenisationNeeded() const;
  bool taggingNeeded() const;
  bool parsingNeeded() const;

  // The file name (in Resources/Schemes/Internal) of an automatic annotator's scheme,
  // or nullopt for an autocode no annotator owns.
  static std::optional<std::string> internalSchemeFile(std::string_view autocode,
                                                       const std::optional<std::string>& special);

  // Rewrites older autocode words in place: "<x>-extended" -> "<x>" with special
  // "extended" ("stanford" then becoming "stanford-tagger"); "extended-mood" ->
  // "sfl-mood" with special "extended"; with legacyPos also "pos" -> "stanford-tagger"
  // and "pos-tt" -> "treetagger".
  static void normaliseAutocode(std::optional<std::string>& autocode,
                                std::optional<std::string>& special, bool legacyPos);

  std::string name;
  std::string segType;
  std::optional<std::string> segmentation;
  std::optional<std::string> autocode;
  std::optional<std::string> special;
  std::string schemeFile;
  std::optional<std::string> other;

  const LayerFolders& folders() const { return folders_; }

 private:
  // Copies a scheme file to the layer's scheme path; false and a message when the source
  // is not a readable scheme file.
  bool copyScheme(const std::string& source, std::string& failure) const;

  LayerFolders folders_;
};

// Writes the minimal scheme whose root feature is `root`, with one system "<ROOT>-TYPE"
// of the two features "<root>-1" and "<root>-2". Throws FileError.
void createDummyScheme(std::string_view path, std::string_view root);

// The text of that minimal scheme.
std::string dummySchemeText(std::string_view root);

}  // namespace lemvara
