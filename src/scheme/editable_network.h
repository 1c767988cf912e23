// A scheme that can be edited and written back to its file. An EditableNetwork lives
// for one command: loaded, edited, saved, dropped. Every edit checks all its arguments
// before it changes anything, so a refused edit leaves the scheme as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scheme/extended_network.h"

namespace lemvara {

class EditableNetwork : public ExtendedNetwork {
 public:
  // As Network::load and Network::open.
  static std::unique_ptr<EditableNetwork> load(std::string_view path, std::string& error);
  static std::unique_ptr<EditableNetwork> open(std::string_view path);

  // Performs one edit named by op on the arguments (the rest of the "&"-separated change
  // text) and, when it succeeds, saves the scheme to its file. Answers "Success", or an
  // error text: "Error: unknown operator: <op>", "Error: uknown feature: <name>",
  // "Error: uknown system: <name>", or "Error: " and the reason the edit was refused or
  // the save failed. A refused edit changes neither the scheme nor the file.
  std::string changeScheme(std::string_view op, const std::vector<std::string>& args);

  // True for the ops whose successful edits must be carried into the stored codings of
  // the layer, with the same op and arguments: renameFeature, deleteFeature,
  // deleteSystem, replaceFeature, changeFeatureSystem and changeSystemFeature.
  static bool changesCodings(std::string_view op);

  // Writes the scheme to the destination (default: the file it was read from) through a
  // ".new.<pid>.<count>" temporary file. False, with lastError, on failure; the destination is then
  // untouched.
  bool saveNetwork(std::optional<std::string_view> destination = std::nullopt);
  // The scheme's file text (reorders the system list first).
  std::string saveNetwork1();

  // Adds a feature for a category the scheme lacks, below the feature "unknown" (made in
  // the first system under the root when missing), with the example text as its gloss.
  // Does not save. nullptr, with lastError, when the name is taken or the root enters no
  // system.
  Feature* addUnknownFeature(std::string_view featureName, std::string_view example = {});

  // ---- The single edits; none of them saves. False (or nullptr), with lastError, when
  // the edit is refused.

  // A new system "<FEATURE>-TYPE" (numbered from 2 when taken) entered by the feature,
  // with two new features "feature<n>".
  System* addSystemUnder(Feature* feature);
  // Renames the feature; it moves to the end of the feature map. Realisation arguments
  // that name it are rewritten. Refused when the name is taken or not a usable name.
  bool renameFeature(Feature* feature, std::string_view newName);
  // Deletes `replaced` with everything below it and puts `moved` (with its own
  // sub-systems) in its place.
  bool replaceFeature(Feature* replaced, Feature* moved);
  // Deletes the feature, the systems that only it enters, and its system when that is
  // left empty. The root cannot be deleted.
  bool deleteFeature(Feature* feature);
  // Swap the feature with its neighbour in its system; nothing happens at either end.
  bool moveFeatureUp(Feature* feature);
  bool moveFeatureDown(Feature* feature);
  // Appends a new active feature without gloss or realisations.
  Feature* addNewFeature(System* system, std::string_view name);
  // Moves the feature to the end of the system; its old system goes when left empty.
  bool changeFeatureSystem(System* system, Feature* feature);
  bool renameSystem(System* system, std::string_view newName);
  // Deletes the system with everything below it.
  bool deleteSystem(System* system);
  bool moveSystemUp(System* system);
  bool moveSystemDown(System* system);
  // The system's entry condition becomes a simple condition on the feature (see
  // System::changeSystemFeature). Refused for a feature of the system or below it.
  bool changeSystemFeature(System* system, Feature* feature);

  // "<base>-<tail>", or with 2, 3, ... appended: the first that no system has.
  std::string uniqueSystemName1(std::string_view base, std::string_view tail) const;
  // "feature<n>" for the smallest n from 1 that no feature has.
  std::string uniqueFeatureName() const;

 private:
  bool checkNewName(std::string_view name, bool forFeature);
  // Steps shared by deleting features and systems.
  void removeFeature(Feature* feature);
  void removeSystem(System* system);
  // True when the system lies below the feature (moving the feature into it would cut
  // both off from the root).
  bool isBelow(const System* system, const Feature& feature) const;
};

}  // namespace lemvara
