// A layer's annotation scheme: a systemic network of systems and features, read from
// its XML file (Schemes/<layer>.xml). A Network is read for each command and never
// cached; ExtendedNetwork adds look-ups and EditableNetwork editing and writing.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scheme/feature.h"
#include "scheme/system.h"

namespace pugi {
class xml_document;
}

namespace lemvara {

// Why a feature name cannot be used, or nullopt when it can: a name must not be empty,
// and must not hold ";" (codings stores join their feature names with it) or a control
// character (tab, line break: the replies list features in tab-separated lines).
std::optional<std::string> featureNameProblem(std::string_view name);

// Thrown by Network::open (and friends) when a scheme file cannot be loaded; the
// message names the file and what is wrong with it.
class SchemeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Network {
 public:
  Network() = default;
  virtual ~Network() = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Reads a scheme file. On failure (missing file, not XML, no ROOT feature, an entry
  // condition naming an undefined feature, a feature or system name used twice) returns
  // nullptr and puts the message in `error`; no partial network is ever returned.
  static std::unique_ptr<Network> load(std::string_view path, std::string& error);
  // As load, from the scheme file's text; `path` only names it in messages.
  static std::unique_ptr<Network> loadText(std::string_view text, std::string_view path,
                                           std::string& error);
  // As load, but throws SchemeError.
  static std::unique_ptr<Network> open(std::string_view path);

  // The first feature name that a codings store cannot hold (see featureNameProblem),
  // as the reason; nullopt when every name can be stored.
  std::optional<std::string> storableNamesProblem() const;

  // The file the scheme was read from.
  const std::string& file() const { return file_; }
  Feature* root() const { return root_; }
  // The message of the last failed operation.
  const std::string& lastError() const { return lastError_; }

  // ---- Features and systems

  // The feature or system of that name; nullptr when there is none.
  Feature* getFeature(std::string_view name) const;
  System* getSystem(std::string_view name) const;
  // All features in map order: load order, with added and renamed features at the end.
  // Codings stores encode their feature lists in this order.
  const std::vector<Feature*>& features() const { return features_; }
  // The names of features(), in that order.
  std::vector<std::string> currentFeatureNames() const;
  // All systems in map order (load order; added and renamed systems at the end).
  const std::vector<System*>& systems() const { return systems_; }
  // System names in file order (rebuilt by reorderSystems before writing).
  const std::vector<std::string>& systemNames() const { return systemNames_; }

  // ---- Enumerations of feature names

  // Feature names in load order, root first. Only adding updates it: after a rename or
  // deletion in the same object it still holds the old names.
  std::vector<std::string> getAllFeatureNames() const { return featureNames_; }
  // All current names in code-point order, with the root's name moved to the front.
  std::vector<std::string> allFeatureNamesSorted() const;
  // Sorts the names in place by their place in getAllFeatureNames(); names the scheme
  // lacks go last, keeping their relative order.
  void sortFeatureNames(std::vector<std::string>& names) const;
  // The name's place in getAllFeatureNames(); nullopt for a name the scheme lacks.
  std::optional<std::size_t> featureNameOrder(std::string_view name) const;
  std::optional<std::size_t> featureNameOrder(const Feature& feature) const {
    return featureNameOrder(feature.name);
  }

  // ---- Paths and neighbours

  // The union of the paths of the features, in no particular order; nullopt for an
  // empty list.
  static std::optional<std::vector<Feature*>> pathOfFeatList(const std::vector<Feature*>& list);
  // Every system reachable downwards from the feature, each once.
  std::vector<System*> allSystemsUnder(const Feature& feature) const;
  // The features of allSystemsUnder(feature), system by system (not the feature itself).
  std::vector<Feature*> allFeaturesUnder(const Feature& feature) const;
  static bool isIgnoredSystem(const System& system) { return system.isIgnoredSystem(); }

  // ---- Building (no file access)

  // Adds a system. It is not registered as an extender of its entry features: callers
  // that want it below them in the written scheme call addExtender. nullptr (and
  // lastError) when the name is already taken.
  System* addSystem(std::string name, LogExpr entrycond, bool active = true);
  System* addSystem(std::string name, Feature* entry, bool active = true) {
    return addSystem(std::move(name), LogExpr::simple(entry), active);
  }
  System* addSystem(std::string name, std::string_view entryName, bool active = true);
  // Appends the system to the feature's extenders unless it is already there.
  static void addExtender(Feature* feature, System* system);
  // Adds a feature to the end of the system (nullptr system: the root, allowed once).
  // nullptr (and lastError) when the name is already taken.
  Feature* addFeature(System* system, std::string name, std::string gloss = {},
                      std::vector<Constraint> realisations = {}, bool active = true);
  // Appends a realisation; the list form is the op followed by words joined by spaces.
  static void addRealisation(Feature* feature, Constraint constraint);
  static void addRealisation(Feature* feature, const std::vector<std::string>& opAndArgs);

  // Rebuilds systemNames depth-first from the root through each feature's extenders;
  // systems that cannot be reached from the root are left out.
  void reorderSystems();

 protected:
  // Fills this (empty) network from the file; false and lastError on failure.
  bool read(std::string_view path);
  bool readText(std::string_view text, std::string_view path);
  bool readDocument(const pugi::xml_document& doc);
  template <class T>
  static std::unique_ptr<T> loadAs(std::string_view path, std::string& error) {
    auto network = std::make_unique<T>();
    if (!network->read(path)) {
      error = network->lastError_;
      return nullptr;
    }
    return network;
  }
  template <class T>
  static std::unique_ptr<T> openAs(std::string_view path) {
    std::string error;
    auto network = loadAs<T>(path, error);
    if (!network) throw SchemeError(error);
    return network;
  }

  // Map maintenance for the editing operations.
  void removeFeatureEntry(Feature* feature);
  void appendFeatureEntry(Feature* feature);
  void removeSystemEntry(System* system);
  void appendSystemEntry(System* system);
  bool fail(std::string message) {
    lastError_ = std::move(message);
    return false;
  }

  std::string file_;
  std::string lastError_;

 private:
  Feature* root_ = nullptr;
  std::vector<std::unique_ptr<Feature>> ownedFeatures_;
  std::vector<std::unique_ptr<System>> ownedSystems_;
  std::vector<Feature*> features_;
  std::unordered_map<std::string, Feature*> featureIndex_;
  std::vector<System*> systems_;
  std::unordered_map<std::string, System*> systemIndex_;
  std::vector<std::string> featureNames_;
  std::unordered_map<std::string, std::size_t> featureNameIndex_;
  std::vector<std::string> systemNames_;
};

}  // namespace lemvara
