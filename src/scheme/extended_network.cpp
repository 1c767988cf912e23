/*
 * Builds on Network's look-ups. load and open construct an ExtendedNetwork through the shared
 * loading templates. ensureSchemeHasField edits one feature's realisations and writes the whole
 * scheme back with writeNetwork. incompatibleSystems walks downwards through extenders, starting
 * from the co-features of every feature on a path.
 */
#include "scheme/extended_network.h"

#include <algorithm>

#include "core/text.h"
#include "scheme/network_writer.h"

namespace lemvara {

std::unique_ptr<ExtendedNetwork> ExtendedNetwork::load(std::string_view path, std::string& error) {
  return loadAs<ExtendedNetwork>(path, error);
}

std::unique_ptr<ExtendedNetwork> ExtendedNetwork::open(std::string_view path) {
  return openAs<ExtendedNetwork>(path);
}

std::vector<std::string> ExtendedNetwork::getSystemFeatureNames(std::string_view systemName) const {
  const System* system = getSystem(systemName);
  return system == nullptr ? std::vector<std::string>{} : namesOfFeatures(system->features);
}

std::vector<std::string> ExtendedNetwork::namesOfFeatures(const std::vector<Feature*>& features) {
  std::vector<std::string> names;
  names.reserve(features.size());
  for (const Feature* f : features) names.push_back(f->name);
  return names;
}

bool ExtendedNetwork::ensureSchemeHasField(std::string_view fieldName, std::string_view fillType,
                                           std::optional<std::string_view> featureName) {
  Feature* feature = featureName ? getFeature(*featureName) : root();
  if (feature == nullptr)
    return fail("Cannot declare the field " + std::string(fieldName) + ": unknown feature '" +
                std::string(featureName.value_or("")) + "'");
  // Matches on the start of the arguments, so an existing "lemma string" already satisfies a
  // request for "lemma", and nothing is added or written.
  for (const Constraint& c : feature->realisations)
    if (c.op == "Require_Field" && startsWith(c.args, fieldName)) return true;
  // Goes through Constraint::make, so a field name of several words is joined with "_". The
  // realisation is added before the save, so if writeNetwork fails it still stays in this object.
  addRealisation(feature,
                 Constraint{"Require_Field", std::string(fieldName) + " " + std::string(fillType)});
  std::string error;
  if (!writeNetwork(*this, file(), error)) return fail(error);
  return true;
}

std::vector<System*> ExtendedNetwork::incompatibleSystems(const Feature& feature) const {
  std::vector<System*> result;
  std::vector<const System*> checked;
  std::vector<Feature*> work;
  // Seeds the search. The co-features along the path are the alternatives ruled out, and the
  // path's own systems are marked checked so they are never reported.
  for (Feature* onPath : feature.simplePath()) {
    auto co = onPath->coFeatures();
    work.insert(work.end(), co.begin(), co.end());
    if (onPath->system != nullptr) checked.push_back(onPath->system);
  }
  auto isChecked = [&](const System* s) {
    return std::find(checked.begin(), checked.end(), s) != checked.end();
  };
  while (!work.empty()) {
    Feature* f = work.back();
    work.pop_back();
    for (System* s : f->extenders) {
      // An "or" system is skipped without being marked, and nothing below it is followed from
      // here. Example: A and B form system S, B enters T, and T's feature C enters U; choosing A
      // yields T and U.
      if (isChecked(s) || s->entrycond.op == "or") continue;
      result.push_back(s);
      checked.push_back(s);
      work.insert(work.end(), s->features.begin(), s->features.end());
    }
  }
  return result;
}

}  // namespace lemvara
