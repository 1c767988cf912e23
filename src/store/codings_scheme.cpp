/*
 * Implements the two schemes a codings store consults. FeatureListScheme keeps its names in a
 * vector with the root first. The constructor builds a name-to-index map from that vector once,
 * and both membership checks and sorting use it; field declarations are held in a per-feature list
 * in memory. NetworkCodingsScheme forwards each query to a shared network loaded as an editable
 * network, so added fields go through that network and failures are read back from its lastError.
 */
#include "store/codings_scheme.h"

#include <algorithm>

#include "scheme/editable_network.h"

namespace lemvara {

FeatureListScheme::FeatureListScheme(std::string root, std::vector<std::string> others) {
  names_.reserve(others.size() + 1);
  names_.push_back(std::move(root));
  for (auto& name : others) names_.push_back(std::move(name));
  // emplace keeps the first index of a repeated name, so a duplicate sorts at its first position
  // while names_ still lists it twice.
  for (std::size_t i = 0; i < names_.size(); ++i) position_.emplace(names_[i], i);
}

bool FeatureListScheme::hasFeature(const std::string& name) const {
  return position_.count(name) != 0;
}

void FeatureListScheme::sortFeatureNames(std::vector<std::string>& names) const {
  // Unknown names get a key above any real index, and stable_sort keeps their relative order; with
  // root "A" and others {"B"}, the list {"X","B","A"} becomes {"A","B","X"}.
  constexpr std::size_t kUnknown = 99999;
  auto key = [this](const std::string& name) {
    auto it = position_.find(name);
    return it == position_.end() ? kUnknown : it->second;
  };
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
}

bool FeatureListScheme::ensureField(const std::string& feature, const std::string& field,
                                    std::string& error) {
  if (!hasFeature(feature)) {
    error = "the scheme has no feature \"" + feature + "\" to declare the field " + field;
    return false;
  }
  // operator[] creates the list only after hasFeature has passed, so fields_ never holds a feature
  // the scheme lacks.
  auto& fields = fields_[feature];
  // A field that is already declared is not added again, so the first declaration order holds.
  if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
  return true;
}

std::vector<std::string> FeatureListScheme::declaredFields(const std::string& feature) const {
  auto it = fields_.find(feature);
  // Returns a copy, which is empty for a feature that has no declarations.
  return it == fields_.end() ? std::vector<std::string>{} : it->second;
}

NetworkCodingsScheme::NetworkCodingsScheme(std::shared_ptr<ExtendedNetwork> network)
    : network_(std::move(network)) {}

std::shared_ptr<NetworkCodingsScheme> NetworkCodingsScheme::load(std::string_view path,
                                                                 std::string& error) {
  // Editable, so that a producer filling a new store (the parse featuriser, extended
  // part-of-speech layers) can add features to this very scheme object and the store
  // then encodes them.
  std::shared_ptr<ExtendedNetwork> network = EditableNetwork::load(path, error);
  if (network == nullptr) return nullptr;
  return std::make_shared<NetworkCodingsScheme>(std::move(network));
}

std::string NetworkCodingsScheme::rootName() const {
  return network_->root()->name;
}

std::vector<std::string> NetworkCodingsScheme::featureNames() const {
  return network_->currentFeatureNames();
}

bool NetworkCodingsScheme::hasFeature(const std::string& name) const {
  return network_->hasFeature(name);
}

void NetworkCodingsScheme::sortFeatureNames(std::vector<std::string>& names) const {
  network_->sortFeatureNames(names);
}

bool NetworkCodingsScheme::ensureField(const std::string& feature, const std::string& field,
                                       std::string& error) {
  // The field is declared with type "string"; on failure the network's own message becomes the
  // error.
  if (network_->ensureSchemeHasField(field, "string", feature)) return true;
  error = network_->lastError();
  return false;
}

}  // namespace lemvara
