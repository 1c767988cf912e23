/*
 * Describes one layer of a project file and creates the scheme file a new layer needs. loadFromXML
 * builds a LayerSpec from a project file's layer element. loadFromDict fills one from a
 * LayerRecord, then writes its scheme into the scheme folder: a copied file, an internal annotator
 * scheme, supplied text or a generated dummy. Both paths pass autocode through normaliseAutocode,
 * and the predicates and getLayerDescription read the resulting fields. Scheme files are written
 * with replaceFile through a temporary path beside them.
 */
#include "store/layer_spec.h"

#include <array>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "core/xml.h"
#include "scheme/network.h"

namespace lemvara {

namespace {

// The text of a child element; a missing element, or one without text, reads as "".
std::string childText(pugi::xml_node parent, std::string_view tag) {
  return nodeText(getElement(parent, tag)).value_or("");
}

// Treats unset and empty alike, since a project file or form can leave a field as "".
bool isSet(const std::optional<std::string>& value) {
  return value && !value->empty();
}

// Scheme files are rewritten whole through "<name>.new.<pid>.<count>" beside them.
std::string schemeTempPath(const std::string& path) {
  // Only the extension changes, so "/s/Notes.xml" is written through "/s/Notes.new" in the same
  // folder.
  return pathText(toPath(path).replace_extension(".new"));
}

void appendFeature(std::string& out, const std::string& indent, const std::string& name) {
  out += indent + "<FEATURE>\n";
  out += indent + "  <NAME>" + txt2xml(name) + "</NAME>\n";
  out += indent + "  <STATE>active</STATE>\n";
  out += indent + "</FEATURE>\n";
}

// Throws SchemeError when the scheme text names a feature that a codings store cannot
// hold (a name with ";" would be read back as two names, shifting every later feature
// of every segment). A text that is not a readable scheme is left to fail where it is
// first used, as before.
void refuseUnstorableNames(std::string_view text, const std::string& what) {
  std::string loadError;
  std::unique_ptr<Network> network = Network::loadText(text, what, loadError);
  if (network == nullptr) return;
  // The problem text from a readable scheme becomes the exception message, prefixed with `what`.
  if (auto problem = network->storableNamesProblem()) {
    throw SchemeError(what + " cannot be used: " + *problem);
  }
}

}  // namespace

bool isValidLayerName(std::string_view name) {
  return isSafeName(name) && name.find_first_of("&<>") == std::string_view::npos;
}

LayerSpec LayerSpec::loadFromXML(pugi::xml_node layer, LayerFolders folders) {
  LayerSpec result(std::move(folders));
  result.name = childText(layer, "name");
  result.segType = childText(layer, "segtype");
  std::string segmentation = childText(layer, "segmentation");
  // Only "no" and "None" read as unset. A missing element gives a set but empty segmentation,
  // which isSet treats as none.
  if (segmentation != "no" && segmentation != "None") result.segmentation = segmentation;
  std::string autocode = childText(layer, "autocode");
  if (autocode != "None") result.autocode = autocode;
  // special is kept as read, so a layer saved with an unset special comes back as "None";
  // getLayerDescription shows that as "No".
  result.special = childText(layer, "special");
  result.schemeFile = childText(layer, "scheme");
  std::string other = childText(layer, "other");
  if (!other.empty()) result.other = other;
  // legacyPos is true only here, so "pos" and "pos-tt" are rewritten when read from project files
  // but kept as given in new records.
  normaliseAutocode(result.autocode, result.special, /*legacyPos=*/true);
  return result;
}

void LayerSpec::normaliseAutocode(std::optional<std::string>& autocode,
                                  std::optional<std::string>& special, bool legacyPos) {
  if (!autocode) return;
  std::string& code = *autocode;
  if (endsWith(code, "-extended")) {
    // Cuts from the last hyphen: "stanford-extended" becomes "stanford" and then
    // "stanford-tagger", and "udtagger-extended" becomes "udtagger", both with special "extended".
    code.erase(code.rfind('-'));
    special = "extended";
    if (code == "stanford") code = "stanford-tagger";
  } else if (code == "extended-mood") {
    code = "sfl-mood";
    special = "extended";
  } else if (legacyPos && code == "pos") {
    code = "stanford-tagger";
  } else if (legacyPos && code == "pos-tt") {
    code = "treetagger";
  }
}

std::optional<std::string> LayerSpec::internalSchemeFile(
    std::string_view autocode, const std::optional<std::string>& special) {
  static const std::array<std::pair<std::string_view, std::string_view>, 15> kInternal = {{
      {"stanford", "STNFDParse"},
      {"sfl-mood", "SFL-Mood"},
      {"sfl-transitivity", "SFL-Transitivity"},
      {"halliday-theme", "SFL-Theme"},
      {"sfl-theme", "SFL-Theme"},
      {"berry-theme", "Berry-Theme"},
      {"modality", "Modality"},
      {"intensifiers", "Intensifiers"},
      {"stanford-tagger", "POS"},
      {"treetagger", "POS"},
      {"udtagger", "UDPIPE"},
      {"udparse", "UDParse"},
      {"autoerror", "AutoError"},
      {"event-semantics", "EventSemantics"},
      {"authresponsmarkers", "AuthResponsMarkers"},
  }};
  // Tested before the table, which would map "sfl-mood" to "SFL-Mood.xml"; an unset special never
  // equals "extended".
  if (autocode == "sfl-mood" && special == "extended") return "Extended-Mood.xml";
  for (const auto& [code, scheme] : kInternal) {
    if (code == autocode) return std::string(scheme) + ".xml";
  }
  return std::nullopt;
}

void LayerSpec::loadFromDict(const LayerRecord& record) {
  if (!isValidLayerName(record.name)) {
    throw std::invalid_argument("not a valid layer name: " + record.name);
  }
  name = record.name;
  // "document" makes a whole-document layer with no segmentation. Any other value, unset included,
  // makes a segment layer, and "no" is stored as "None".
  if (record.segmentation == "document") {
    segType = "document";
    segmentation.reset();
  } else {
    segType = "segment";
    segmentation = record.segmentation;
    if (segmentation == "no") segmentation = "None";
  }
  special = record.special;
  autocode = record.autocode;
  normaliseAutocode(autocode, special, /*legacyPos=*/false);
  // The scheme file is always named after the layer, whatever the source scheme's name.
  schemeFile = name + ".xml";
  // Kept whatever becomes of the scheme below, so the caller's text is never dropped.
  other = record.other;

  // An empty scheme path or scheme text counts as not given: the layer gets a dummy.
  std::optional<std::string> scheme;
  if (isSet(record.scheme)) {
    scheme = record.scheme;
  } else if (autocode) {
    if (auto internal = internalSchemeFile(*autocode, special)) {
      // The internal scheme then goes through copyScheme like a given path, so the same checks
      // apply to it.
      scheme = folders_.applicationFolder + "/Resources/Schemes/Internal/" + *internal;
    }
  }

  // A failure to create the folder throws fs::filesystem_error before any scheme is written.
  fs::create_directories(toPath(folders_.schemeFolder));
  const std::string path = schemePath();
  if (scheme) {
    std::string failure;
    // A failed copy leaves no scheme file written and is only logged. A SchemeError from
    // copyScheme is not caught here and leaves loadFromDict.
    if (!copyScheme(*scheme, failure)) {
      log1(" - Could not find scheme: " + *scheme + " " + failure);
    }
  } else if (isSet(record.schemetext)) {
    refuseUnstorableNames(*record.schemetext, "the scheme text");
    replaceFile(path, *record.schemetext, schemeTempPath(path));
  } else {
    createDummyScheme(path, toLower(standardiseName(name)));
  }
}

bool LayerSpec::copyScheme(const std::string& source, std::string& failure) const {
  // The source path comes from the request: only a regular ".xml" file that holds a
  // scheme is copied, so no other file can be carried into the project.
  if (!isFile(source)) {
    failure = "no such scheme file";
    return false;
  }
  // The test ignores case, so "Scheme.XML" passes.
  if (toLower(pathText(toPath(source).extension())) != ".xml") {
    failure = "a scheme file must end in .xml";
    return false;
  }
  try {
    std::string bytes = readBytes(source);
    pugi::xml_document doc = parseXML(bytes);
    // A file that parses but has no ROOT element under its document element is refused before
    // anything is written.
    if (!getElement(doc.document_element(), "ROOT")) {
      failure = "the file holds no scheme (no ROOT element)";
      return false;
    }
    refuseUnstorableNames(bytes, "the scheme " + source);
    const std::string path = schemePath();
    replaceFile(path, bytes, schemeTempPath(path));
  } catch (const SchemeError&) {
    // Rethrown so that an unstorable name reaches the caller as SchemeError, rather than becoming
    // a logged failure like the errors caught next.
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
    return false;
  }
  return true;
}

std::string LayerSpec::schemePath() const {
  return folders_.schemeFolder + "/" + schemeFile;
}

bool LayerSpec::tokenisationNeeded() const {
  return segmentation == "token" || segmentation == "word";
}

bool LayerSpec::taggingNeeded() const {
  // Matches every autocode containing "tagger" ("stanford-tagger", "treetagger", "udtagger"), plus
  // "modality".
  return autocode && (autocode->find("tagger") != std::string::npos || *autocode == "modality");
}

bool LayerSpec::parsingNeeded() const {
  if (!autocode) return false;
  for (std::string_view code :
       {"sfl-mood", "sfl-transitivity", "sfl-theme", "berry-theme", "stanford"}) {
    if (*autocode == code) return true;
  }
  return false;
}

std::string LayerSpec::getLayerDescription() const {
  const bool automatic = isAutomatic();
  // Segmentation and special are shown only for manual segment layers; an automatic layer shows
  // special only for the tagger autocodes below.
  const bool manualSegments = !automatic && segType == "segment";
  std::string segmentationText = "No";
  if (manualSegments && isSet(segmentation)) segmentationText = *segmentation;
  bool showsSpecial = manualSegments;
  if (automatic) {
    showsSpecial = *autocode == "treetagger" || *autocode == "stanford-tagger" ||
                   *autocode == "stanford-extended";
  }
  std::string specialText = "No";
  if (showsSpecial && isSet(special)) specialText = *special;
  // Compared lower-cased, so a "None" read from a project file also prints as "No". A treetagger
  // layer L with special "extended" gives "L\tautomatic\ttreetagger\tNo\textended".
  if (toLower(segmentationText) == "none") segmentationText = "No";
  if (toLower(specialText) == "none") specialText = "No";
  return name + "\t" + (automatic ? "automatic" : "manual") + "\t" +
         (automatic ? *autocode : segType) + "\t" + segmentationText + "\t" + specialText;
}

// For root "notes", the scheme has root feature "notes" and one system "NOTES-TYPE" with EC
// "notes" and features "notes-1" and "notes-2", each name escaped with txt2xml.
std::string dummySchemeText(std::string_view root) {
  const std::string rootName(root);
  std::string out = "<NETWORK>\n  <ROOT>\n";
  appendFeature(out, "    ", rootName);
  out += "  </ROOT>\n  <SYSTEMS>\n    <SYSTEM>\n";
  out += "      <NAME>" + txt2xml(toUpper(rootName) + "-TYPE") + "</NAME>\n";
  out += "      <EC>" + txt2xml(rootName) + "</EC>\n";
  out += "      <FEATURES>\n";
  appendFeature(out, "        ", rootName + "-1");
  appendFeature(out, "        ", rootName + "-2");
  out += "      </FEATURES>\n    </SYSTEM>\n  </SYSTEMS>\n</NETWORK>";
  return out;
}

void createDummyScheme(std::string_view path, std::string_view root) {
  const std::string target(path);
  replaceFile(target, dummySchemeText(root), schemeTempPath(target));
}

}  // namespace lemvara
