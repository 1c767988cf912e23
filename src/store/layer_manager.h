// The layer list of a project file: reads it, adds layers from the front end's
// layer-creation form (putting the layer's scheme in the project's Schemes folder),
// deletes layers with their schemes and codings, and writes the file back whole.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/layer_spec.h"

namespace lemvara {

// The arguments of a command, in the order they arrived.
using FormArgs = std::vector<std::pair<std::string, std::string>>;

// What a project file says: the read-only flag and the layers in file order.
struct ProjectFileContent {
  bool readOnly = false;
  std::vector<LayerSpec> layers;
};

// Reads a project file; its layers get the given folders. Throws FileError or XmlError.
ProjectFileContent readProjectFile(std::string_view path, const LayerFolders& folders);

// The exact text of a project file holding these layers.
std::string projectFileText(const std::vector<LayerSpec>& layers, bool readOnly);

class LayerManager {
 public:
  // Reads the project file at once; its scheme folder is the "Schemes" folder beside it.
  // Throws FileError or XmlError when the file cannot be read.
  LayerManager(std::string projectFile, std::string applicationFolder);

  const std::vector<LayerSpec>& layers() const { return layers_; }
  bool readOnly() const { return readOnly_; }
  const std::string& schemeFolder() const { return folders_.schemeFolder; }
  const std::string& projectFile() const { return projectFile_; }

  // The first layer of that name, or nullptr.
  const LayerSpec* getLayer(std::string_view name) const;

  // Builds a layer record from the layer-creation form and adds it (addLayer). True on
  // success; otherwise the message is in lastError().
  bool createNewLayer(const FormArgs& args);

  // The record the form describes, before anything is written; shipped schemes chosen
  // on the form are taken from the application folder's Resources/Schemes.
  static LayerRecord layerRecordFromForm(const FormArgs& args, std::string_view applicationFolder);

  // Appends a layer built from the record, with its scheme, and saves the project file.
  // A name that is not a valid layer name, or that another layer has, is refused with
  // nothing written.
  bool addLayer(const LayerRecord& record);

  // Deletes the layer's scheme file and its codings ("<name>.idx" of every document),
  // drops it from the list and saves. An unknown layer or a missing scheme file fails
  // with nothing changed.
  bool deleteLayer(std::string_view name);

  // Writes the project file through a temporary file renamed over it in one step.
  bool saveProjFile();

  const std::string& lastError() const { return lastError_; }

 private:
  bool fail(std::string message);

  std::string projectFile_;
  LayerFolders folders_;
  bool readOnly_ = false;
  std::vector<LayerSpec> layers_;
  std::string lastError_;
};

}  // namespace lemvara
