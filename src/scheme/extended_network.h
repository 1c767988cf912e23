// A scheme with the look-ups and network queries that the codings store, the
// annotators and the statistics use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scheme/network.h"

namespace lemvara {

class ExtendedNetwork : public Network {
 public:
  // As Network::load and Network::open.
  static std::unique_ptr<ExtendedNetwork> load(std::string_view path, std::string& error);
  static std::unique_ptr<ExtendedNetwork> open(std::string_view path);

  // The names of the system's features in order; empty for an unknown system.
  std::vector<std::string> getSystemFeatureNames(std::string_view systemName) const;
  bool hasFeature(std::string_view name) const { return getFeature(name) != nullptr; }
  static std::vector<std::string> namesOfFeatures(const std::vector<Feature*>& features);

  // Declares a field on the named feature (the root when none is named): unless one of
  // its realisations is already a "Require_Field" whose arguments begin with the field
  // name, appends "Require_Field" with "<field> <fill type>" and saves the scheme to its
  // file. False, with lastError, for an unknown feature or a failed save.
  bool ensureSchemeHasField(std::string_view fieldName, std::string_view fillType,
                            std::optional<std::string_view> featureName = std::nullopt);

  // The systems that can no longer be entered once the feature is chosen: those below
  // the co-features of every feature on its path, except where an "or" condition offers
  // another way in. In no particular order.
  std::vector<System*> incompatibleSystems(const Feature& feature) const;
};

}  // namespace lemvara
