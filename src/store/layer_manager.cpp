/*
 * Loads a project file's layer list into memory, changes it through addLayer and deleteLayer, and
 * writes the whole file back with saveProjFile after each change. Form input reaches addLayer
 * through layerRecordFromForm, which maps the front end's keys and choices to a LayerRecord.
 * LayerSpec then builds the layer and puts its scheme file in place. Each changing call clears
 * lastError_ first and reports failure through fail, so lastError describes the latest false
 * result. When a save fails, the in-memory list is put back as it was.
 */
#include "store/layer_manager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/files.h"
#include "core/text.h"
#include "core/xml.h"
#include "scheme/network.h"

namespace lemvara {

namespace {

// Layer names are refused when they hold "&", "<" or ">", so they are written as they
// are; other fields escape just what XML needs to stay well formed.
std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An unset field is written as "None". loadFromXML reads that back as unset for segmentation and
// autocode, but keeps special as the text "None".
std::string orNone(const std::optional<std::string>& value) {
  return value ? *value : "None";
}

void appendElement(std::string& out, std::string_view tag, std::string_view value) {
  out += "    <";
  out += tag;
  out += ">";
  out += escapeText(value);
  out += "</";
  out += tag;
  out += ">\n";
}

// Shipped schemes offered by the form's "error-type" and "appraisal-type" choices.
std::optional<std::string> shippedScheme(std::string_view key, std::string_view value) {
  static const std::vector<std::pair<std::string_view, std::string_view>> kErrorSchemes = {
      {"louvain error scheme", "Error-Granger.xml"},
      {"ostrel-vaskor error scheme", "Error-Vaskor.xml"},
      {"ostrel-vaskor error scheme (simplified)", "Error-Vaskor-simplified.xml"},
  };
  static const std::vector<std::pair<std::string_view, std::string_view>> kAppraisalSchemes = {
      {"attitude only", "Ostrel-Attitude.xml"},
      {"engagement only", "Ostrel-Engagement.xml"},
      {"graduation only", "Ostrel-Graduation.xml"},
      {"appraisal max", "Appraisal_max.xml"},
      {"bednarek affect scheme", "Bednarek-Affect.xml"},
  };
  // Any key other than "error-type" selects the appraisal table. Choices are matched against the
  // trimmed, lower-cased form value.
  const auto& table = key == "error-type" ? kErrorSchemes : kAppraisalSchemes;
  for (const auto& [choice, file] : table) {
    if (choice == value) return std::string(file);
  }
  return std::nullopt;
}

}  // namespace

ProjectFileContent readProjectFile(std::string_view path, const LayerFolders& folders) {
  pugi::xml_document doc = openXMLDocument(path);
  pugi::xml_node root = doc.document_element();
  ProjectFileContent content;
  // Only an access element whose trimmed text is exactly "readonly" makes the project read-only; a
  // missing element reads as "".
  content.readOnly = trim(nodeText(getElement(root, "access")).value_or("")) == "readonly";
  for (pugi::xml_node layer : getElements(root, "layer")) {
    content.layers.push_back(LayerSpec::loadFromXML(layer, folders));
  }
  return content;
}

std::string projectFileText(const std::vector<LayerSpec>& layers, bool readOnly) {
  std::string out =
      "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n"
      "  <mediatype>text</mediatype>\n";
  if (readOnly) out += "\n  <access>readonly</access>\n";
  for (const LayerSpec& layer : layers) {
    out += "  <layer version='3'>\n";
    appendElement(out, "name", layer.name);
    appendElement(out, "segtype", layer.segType);
    appendElement(out, "segmentation", orNone(layer.segmentation));
    appendElement(out, "autocode", orNone(layer.autocode));
    appendElement(out, "special", orNone(layer.special));
    appendElement(out, "scheme", layer.schemeFile);
    // other is written only when set; loadFromXML reads an empty other back as unset.
    if (layer.other) appendElement(out, "other", *layer.other);
    out += "  </layer>\n";
  }
  out += "</project>";
  return out;
}

LayerManager::LayerManager(std::string projectFile, std::string applicationFolder)
    : projectFile_(std::move(projectFile)) {
  // The scheme folder sits beside the project file: "/p/Proj.xml" gives "/p/Schemes".
  folders_.schemeFolder = pathText(toPath(projectFile_).parent_path() / "Schemes");
  folders_.applicationFolder = std::move(applicationFolder);
  ProjectFileContent content = readProjectFile(projectFile_, folders_);
  readOnly_ = content.readOnly;
  layers_ = std::move(content.layers);
}

const LayerSpec* LayerManager::getLayer(std::string_view name) const {
  for (const LayerSpec& layer : layers_) {
    if (layer.name == name) return &layer;
  }
  return nullptr;
}

LayerRecord LayerManager::layerRecordFromForm(const FormArgs& args,
                                              std::string_view applicationFolder) {
  LayerRecord record;
  for (const auto& [key, argument] : args) {
    // Choices are compared trimmed and lower-cased, while name, scheme and schemetext keep the raw
    // argument. A later argument overwrites fields set by an earlier one.
    const std::string value = toLower(trim(argument));
    if (key == "extended-pos") {
      record.autocode = "udtagger";
      if (value == "extended") record.special = "extended";
    } else if (key == "parse-type") {
      record.autocode = value == "stanford parse" ? "stanford" : value;
    } else if (key == "segmentation-type") {
      // A plural choice loses its final "s": "Sentences" becomes "sentence".
      record.segmentation = endsWith(value, "s") ? value.substr(0, value.size() - 1) : value;
    } else if (value == "whole document") {
      record.segmentation = "document";
    } else if (value == "error segments") {
      record.special = "error";
    } else if (value == "syntactic structure") {
      record.special = "structure";
    } else if (value == "rhetorical structure") {
      record.special = "rst";
    } else if (key == "layername") {
      record.name = argument;
    } else if (key == "scheme") {
      record.scheme = argument;
    } else if (key == "error-type" || key == "appraisal-type") {
      if (key == "error-type") record.special = "error";
      // An unknown choice leaves scheme unset, but an error-type argument still marks the layer
      // special "error".
      if (auto file = shippedScheme(key, value)) {
        record.scheme = std::string(applicationFolder) + "/Resources/Schemes/" + *file;
      }
    } else if (key == "other-type") {
      record.autocode = value == "event semantics" ? "event-semantics" : value;
    } else if (key == "schemetext") {
      record.schemetext = argument;
    }
  }
  return record;
}

bool LayerManager::createNewLayer(const FormArgs& args) {
  return addLayer(layerRecordFromForm(args, folders_.applicationFolder));
}

bool LayerManager::addLayer(const LayerRecord& record) {
  lastError_.clear();
  // Checked here so the refusal becomes a message; loadFromDict would otherwise throw
  // std::invalid_argument, which the catches below do not handle.
  if (!isValidLayerName(record.name)) {
    return fail("The layer name '" + record.name +
                "' cannot be used: a layer name must not be empty and must not hold / \\ .. "
                "& < > or control characters.");
  }
  if (getLayer(record.name)) {
    return fail("A layer named '" + record.name + "' already exists.");
  }
  // loadFromDict creates the scheme folder and may write the scheme file before the project file
  // is saved. Its filesystem, file and scheme exceptions become messages here.
  LayerSpec layer(folders_);
  try {
    layer.loadFromDict(record);
  } catch (const FileError& e) {
    return fail(std::string("Could not write the scheme of layer '") + record.name +
                "': " + e.what());
  } catch (const fs::filesystem_error& e) {
    return fail(std::string("Could not write the scheme of layer '") + record.name +
                "': " + e.what());
  } catch (const SchemeError& e) {
    return fail(std::string("The layer '") + record.name + "' was not created: " + e.what() +
                ". Rename that feature in the scheme file and try again.");
  }
  layers_.push_back(std::move(layer));
  // If the project file cannot be written, the layer leaves the list again, so memory matches the
  // file.
  if (!saveProjFile()) {
    layers_.pop_back();
    return false;
  }
  return true;
}

bool LayerManager::deleteLayer(std::string_view name) {
  lastError_.clear();
  auto it = std::find_if(layers_.begin(), layers_.end(),
                         [&](const LayerSpec& layer) { return layer.name == name; });
  if (it == layers_.end()) return fail("There is no layer named '" + std::string(name) + "'.");
  // The scheme file name comes from the project file, so it must be a single path component before
  // anything is deleted.
  if (!isSafeName(it->schemeFile)) {
    return fail("The scheme file '" + it->schemeFile + "' of layer '" + std::string(name) +
                "' is not a file name of the scheme folder.");
  }
  const std::string schemePath = it->schemePath();
  if (!isFile(schemePath)) {
    return fail("The scheme file '" + it->schemeFile + "' of layer '" + std::string(name) +
                "' does not exist.");
  }

  // The project file goes first: should it fail, the layer is whole, scheme and codings.
  LayerSpec removed = std::move(*it);
  // The position is kept so that a failed save puts the layer back in the same place, keeping file
  // order.
  const auto position = it - layers_.begin();
  layers_.erase(it);
  if (!saveProjFile()) {
    layers_.insert(layers_.begin() + position, std::move(removed));
    return false;
  }

  std::vector<std::string> leftOver;
  std::error_code ec;
  // From here on a failed removal does not restore the layer, since it is already gone from the
  // saved project; the paths left behind are only collected for the message.
  if (!fs::remove(toPath(schemePath), ec) || ec) leftOver.push_back(schemePath);

  // The layer's codings: Annotations/<subcorpus>/<file>/<layer>.idx. A name that is not
  // one path component can have no such file.
  const fs::path annotations = toPath(projectFile_).parent_path() / "Annotations";
  if (isSafeName(name) && fs::is_directory(annotations, ec)) {
    const std::string codingsName = std::string(name) + ".idx";
    for (const auto& subcorpus : fs::directory_iterator(annotations, ec)) {
      if (!subcorpus.is_directory(ec)) continue;
      for (const auto& document : fs::directory_iterator(subcorpus.path(), ec)) {
        if (!document.is_directory(ec)) continue;
        const fs::path codings = document.path() / toPath(codingsName);
        if (!fs::is_regular_file(codings, ec)) continue;
        if (!fs::remove(codings, ec) || ec) leftOver.push_back(pathText(codings));
      }
    }
  }
  // The call returns false even though the project file was saved, and lastError lists every path
  // still on disk.
  if (!leftOver.empty()) {
    return fail("Layer '" + std::string(name) +
                "' was removed from the project, but these files could not be deleted: " +
                join(leftOver, ", "));
  }
  return true;
}

bool LayerManager::saveProjFile() {
  try {
    // The temporary file is "<project file>.tmp", in the same folder as the project file.
    replaceFile(projectFile_, projectFileText(layers_, readOnly_), projectFile_ + ".tmp");
  } catch (const FileError& e) {
    return fail(std::string("Could not save the project file: ") + e.what());
  }
  return true;
}

// Returns false so that callers can end with return fail(...).
bool LayerManager::fail(std::string message) {
  lastError_ = std::move(message);
  return false;
}

}  // namespace lemvara
