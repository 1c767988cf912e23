/*
 * Keeps a scheme in parallel structures that must stay in step. These are the owned objects, the
 * map-order lists with their name indexes, the append-only load-order feature names with each
 * name's first place, and the file-order system names. addFeature and addSystem check names first
 * and then update all of them together. The entry-maintenance methods let editing code unregister
 * an object and register it again, for example under a new name; removing an entry only unlinks
 * it, and the owned object stays. The queries walk downwards through each feature's extenders.
 */
#include "scheme/network.h"

#include <algorithm>

namespace lemvara {

std::unique_ptr<Network> Network::load(std::string_view path, std::string& error) {
  return loadAs<Network>(path, error);
}

std::unique_ptr<Network> Network::open(std::string_view path) {
  return openAs<Network>(path);
}

Feature* Network::getFeature(std::string_view name) const {
  // The map is keyed by std::string without heterogeneous lookup, so the view is copied into a
  // string for each look-up.
  auto it = featureIndex_.find(std::string(name));
  return it == featureIndex_.end() ? nullptr : it->second;
}

System* Network::getSystem(std::string_view name) const {
  auto it = systemIndex_.find(std::string(name));
  return it == systemIndex_.end() ? nullptr : it->second;
}

std::vector<std::string> Network::currentFeatureNames() const {
  std::vector<std::string> names;
  names.reserve(features_.size());
  for (Feature* f : features_) names.push_back(f->name);
  return names;
}

std::vector<std::string> Network::allFeatureNamesSorted() const {
  std::vector<std::string> names = currentFeatureNames();
  // std::string compares bytes as unsigned, which for UTF-8 is code-point order.
  std::sort(names.begin(), names.end());
  if (root_ != nullptr) {
    auto at = std::find(names.begin(), names.end(), root_->name);
    // Moves only the root's name to the front; the rest keep their sorted order. With root "text",
    // {"alpha", "text", "zeta"} becomes {"text", "alpha", "zeta"}.
    if (at != names.end()) std::rotate(names.begin(), at, at + 1);
  }
  return names;
}

void Network::sortFeatureNames(std::vector<std::string>& names) const {
  // Every unknown name gets this key, so stable_sort leaves them last in their given order. With
  // load order ROOT, noun, verb, the list verb, xyz, ROOT becomes ROOT, verb, xyz.
  constexpr std::size_t kUnknown = 99999;
  auto key = [&](const std::string& name) {
    auto it = featureNameIndex_.find(name);
    return it == featureNameIndex_.end() ? kUnknown : it->second;
  };
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
}

std::optional<std::size_t> Network::featureNameOrder(std::string_view name) const {
  auto it = featureNameIndex_.find(std::string(name));
  if (it == featureNameIndex_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<Feature*>> Network::pathOfFeatList(const std::vector<Feature*>& list) {
  if (list.empty()) return std::nullopt;
  std::vector<Feature*> result;
  // Removes duplicates by pointer with a linear search, so a feature shared by several paths is
  // kept once, at its first appearance.
  for (Feature* f : list)
    for (Feature* p : f->simplePath())
      if (std::find(result.begin(), result.end(), p) == result.end()) result.push_back(p);
  return result;
}

std::vector<System*> Network::allSystemsUnder(const Feature& feature) const {
  std::vector<System*> collected;
  std::vector<const Feature*> work{&feature};
  while (!work.empty()) {
    const Feature* f = work.back();
    work.pop_back();
    for (System* s : f->extenders) {
      // collected doubles as the visited set: a system reached from several features, or again
      // around a cycle of extenders, is taken once and its features are pushed once.
      if (std::find(collected.begin(), collected.end(), s) != collected.end()) continue;
      collected.push_back(s);
      work.insert(work.end(), s->features.begin(), s->features.end());
    }
  }
  return collected;
}

std::vector<Feature*> Network::allFeaturesUnder(const Feature& feature) const {
  std::vector<Feature*> result;
  for (System* s : allSystemsUnder(feature))
    result.insert(result.end(), s->features.begin(), s->features.end());
  return result;
}

System* Network::addSystem(std::string name, LogExpr entrycond, bool active) {
  // Both checks come before anything is created, so a refused call leaves the network unchanged;
  // addFeature works the same way.
  if (getSystem(name) != nullptr) {
    fail("a system named '" + name + "' already exists");
    return nullptr;
  }
  auto owned = std::make_unique<System>();
  System* system = owned.get();
  system->name = std::move(name);
  system->entrycond = std::move(entrycond);
  system->active = active;
  system->network = this;
  ownedSystems_.push_back(std::move(owned));
  // The name goes to the end of systemNames_, and only reorderSystems puts it into file order.
  appendSystemEntry(system);
  systemNames_.push_back(system->name);
  return system;
}

System* Network::addSystem(std::string name, std::string_view entryName, bool active) {
  Feature* entry = getFeature(entryName);
  if (entry == nullptr) {
    fail("unknown feature '" + std::string(entryName) + "'");
    return nullptr;
  }
  // Resolved here so that an unknown entry fails with its own message; the Feature* overload then
  // wraps the feature in LogExpr::simple.
  return addSystem(std::move(name), entry, active);
}

void Network::addExtender(Feature* feature, System* system) {
  auto& list = feature->extenders;
  if (std::find(list.begin(), list.end(), system) == list.end()) list.push_back(system);
}

Feature* Network::addFeature(System* system, std::string name, std::string gloss,
                             std::vector<Constraint> realisations, bool active) {
  // Only names still in featureIndex_ count, so a name whose entry has been removed can be taken
  // again.
  if (getFeature(name) != nullptr) {
    fail("a feature named '" + name + "' already exists");
    return nullptr;
  }
  if (system == nullptr && root_ != nullptr) {
    fail("the scheme already has a root feature");
    return nullptr;
  }
  auto owned = std::make_unique<Feature>();
  Feature* feature = owned.get();
  feature->name = std::move(name);
  feature->gloss = std::move(gloss);
  feature->system = system;
  feature->realisations = std::move(realisations);
  feature->active = active;
  ownedFeatures_.push_back(std::move(owned));
  appendFeatureEntry(feature);
  // featureNameIndex_ keeps the first place of a name, while featureNames_ grows on every add. A
  // name added a second time therefore keeps its earlier order.
  if (!featureNameIndex_.contains(feature->name))
    featureNameIndex_.emplace(feature->name, featureNames_.size());
  featureNames_.push_back(feature->name);
  if (system == nullptr)
    root_ = feature;
  else
    system->features.push_back(feature);
  return feature;
}

void Network::addRealisation(Feature* feature, Constraint constraint) {
  // Normalised again through Constraint::make even when a ready Constraint is passed, so a field
  // name of several words is stored joined with "_".
  feature->realisations.push_back(Constraint::make(constraint.op, constraint.args));
}

void Network::addRealisation(Feature* feature, const std::vector<std::string>& opAndArgs) {
  // An empty list adds nothing. ["Require_Field", "part", "of", "speech", "string"] gives the
  // arguments "part of speech string", which make turns into "part_of_speech string".
  if (opAndArgs.empty()) return;
  std::string args;
  for (std::size_t i = 1; i < opAndArgs.size(); ++i) {
    if (i > 1) args += " ";
    args += opAndArgs[i];
  }
  feature->realisations.push_back(Constraint::make(opAndArgs.front(), std::move(args)));
}

void Network::reorderSystems() {
  // Rebuilt from nothing, so systems not reachable from the root, or reachable only through
  // detached systems, drop out of the list.
  systemNames_.clear();
  std::vector<const System*> listed;
  // Depth-first: a system is listed when first met, then its features are walked.
  auto walk = [&](auto& self, const Feature* feature) -> void {
    for (const System* s : feature->extenders) {
      // listed stops a system entered by several features from being listed twice. Example: ROOT
      // enters A, and A's features x and y enter B and C; the order is A, B, C.
      if (s->detached || std::find(listed.begin(), listed.end(), s) != listed.end()) continue;
      listed.push_back(s);
      systemNames_.push_back(s->name);
      for (const Feature* f : s->features) self(self, f);
    }
  };
  if (root_ != nullptr) walk(walk, root_);
}

void Network::removeFeatureEntry(Feature* feature) {
  // The index entry is erased only while it still points to this feature. So this must run before
  // feature->name changes, and it leaves alone any other feature that now holds the name.
  // featureNames_ is not touched.
  std::erase(features_, feature);
  auto it = featureIndex_.find(feature->name);
  if (it != featureIndex_.end() && it->second == feature) featureIndex_.erase(it);
}

void Network::appendFeatureEntry(Feature* feature) {
  features_.push_back(feature);
  // operator[] replaces any feature already indexed under this name.
  featureIndex_[feature->name] = feature;
}

void Network::removeSystemEntry(System* system) {
  std::erase(systems_, system);
  auto it = systemIndex_.find(system->name);
  if (it != systemIndex_.end() && it->second == system) systemIndex_.erase(it);
  // Unlike removeFeatureEntry, this also takes the name out of systemNames_, every copy of it.
  std::erase(systemNames_, system->name);
}

void Network::appendSystemEntry(System* system) {
  // Leaves systemNames_ alone; addSystem appends the name there itself.
  systems_.push_back(system);
  systemIndex_[system->name] = system;
}

}  // namespace lemvara
