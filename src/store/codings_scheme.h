// What a codings store needs from its layer's scheme: the root feature, the feature
// names in the order a store file encodes them, the display order of a segment's
// features, and field declarations for the lemmas that automatic layers store.
// The services hub adapts the layer's network to this; FeatureListScheme is a plain
// list for callers that have no network at hand.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lemvara {

class ExtendedNetwork;

class CodingsScheme {
 public:
  virtual ~CodingsScheme() = default;

  // The root feature's name; every fully decoded segment carries it.
  virtual std::string rootName() const = 0;
  // The scheme's current feature names in the order a saved store lists them (the
  // network's feature map order). Segment features missing here are dropped on saving.
  virtual std::vector<std::string> featureNames() const = 0;
  virtual bool hasFeature(const std::string& name) const = 0;
  // Sorts names in place by the scheme's load order; names the scheme lacks go last,
  // keeping their order.
  virtual void sortFeatureNames(std::vector<std::string>& names) const = 0;
  // Makes sure `feature` declares the string field `field` (a "Require_Field"
  // realisation), saving the scheme when one is added. False, with the reason in
  // `error`, when the feature is missing or the scheme cannot be saved.
  virtual bool ensureField(const std::string& feature, const std::string& field,
                           std::string& error) = 0;
};

// A scheme given as a root name and the other feature names in order. Field
// declarations are kept in memory only.
class FeatureListScheme : public CodingsScheme {
 public:
  FeatureListScheme(std::string root, std::vector<std::string> others);

  std::string rootName() const override { return names_.front(); }
  std::vector<std::string> featureNames() const override { return names_; }
  bool hasFeature(const std::string& name) const override;
  void sortFeatureNames(std::vector<std::string>& names) const override;
  bool ensureField(const std::string& feature, const std::string& field,
                   std::string& error) override;

  // The fields declared on a feature through ensureField, in order.
  std::vector<std::string> declaredFields(const std::string& feature) const;

 private:
  std::vector<std::string> names_;  // root first
  std::map<std::string, std::size_t> position_;
  std::map<std::string, std::vector<std::string>> fields_;
};

// A layer's network as a store's scheme. Field declarations are saved to the scheme file.
class NetworkCodingsScheme : public CodingsScheme {
 public:
  explicit NetworkCodingsScheme(std::shared_ptr<ExtendedNetwork> network);

  // Reads the scheme file (Schemes/<layer>.xml of a project) as an EditableNetwork;
  // nullptr with `error` set when it cannot be loaded.
  static std::shared_ptr<NetworkCodingsScheme> load(std::string_view path, std::string& error);

  ExtendedNetwork& network() const { return *network_; }

  std::string rootName() const override;
  std::vector<std::string> featureNames() const override;
  bool hasFeature(const std::string& name) const override;
  void sortFeatureNames(std::vector<std::string>& names) const override;
  bool ensureField(const std::string& feature, const std::string& field,
                   std::string& error) override;

 private:
  std::shared_ptr<ExtendedNetwork> network_;
};

}  // namespace lemvara
