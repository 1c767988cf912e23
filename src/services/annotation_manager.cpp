#include "services/annotation_manager.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

#include "scheme/extended_network.h"
#include "scheme/feature.h"
#include "services/extended_project.h"
#include "store/codings.h"
#include "store/codings_scheme.h"

namespace lemvara {

namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::unique_ptr<Codings> openStore(ExtendedProject& project, const std::string& subcorpus,
                                   const std::string& file, const std::string& layer,
                                   std::shared_ptr<ExtendedNetwork> network) {
  std::string error;
  auto scheme = std::make_shared<NetworkCodingsScheme>(std::move(network));
  std::unique_ptr<Codings> codings = project.getCodings(subcorpus, file, layer, error, scheme);
  if (codings == nullptr) {
    throw std::runtime_error("could not open codings for: " + subcorpus + "/" + file +
                             " layer: " + layer + ": " + error);
  }
  if (codings->error()) {
    throw std::runtime_error("could not open codings for: " + subcorpus + "/" + file +
                             " layer: " + layer + ": " + *codings->error());
  }
  return codings;
}

}  // namespace

std::vector<AnnotationManager::StoreName> AnnotationManager::findStores(
    const std::string& layer) const {
  std::vector<StoreName> stores;
  const fs::path annotations = fs::path(project_.projectFolder()) / "Annotations";
  std::error_code ec;
  if (!fs::is_directory(annotations, ec)) return stores;
  const std::string idxName = layer + ".idx";
  for (const auto& sub : fs::directory_iterator(annotations, ec)) {
    if (!sub.is_directory(ec)) continue;
    for (const auto& doc : fs::directory_iterator(sub.path(), ec)) {
      if (!doc.is_directory(ec)) continue;
      if (fs::is_regular_file(doc.path() / idxName, ec)) {
        stores.push_back({sub.path().filename().string(), doc.path().filename().string()});
      }
    }
  }
  std::sort(stores.begin(), stores.end(), [](const StoreName& a, const StoreName& b) {
    return std::tie(a.subcorpus, a.file) < std::tie(b.subcorpus, b.file);
  });
  return stores;
}

void AnnotationManager::handleSchemeChange(const std::string& layer,
                                           std::shared_ptr<ExtendedNetwork> network,
                                           const std::string& op,
                                           const std::vector<std::string>& args) {
  const bool rename = op == "renameFeature";
  const bool replace = op == "replaceFeature";
  const bool move = op == "changeFeatureSystem";
  // Deleting features or systems and re-attaching a system leave the stores as they
  // are: names the scheme lacks are dropped when a store is next saved.
  if (!rename && !replace && !move) return;
  if (args.size() < 2) return;

  const std::vector<StoreName> stores = findStores(layer);
  if (stores.empty()) return;

  if (rename) {
    for (const StoreName& store : stores) renameInStore(store, layer, network, args[0], args[1]);
    return;
  }

  // The moved feature is the second argument of both edits.
  const std::string& movedName = args[1];
  const Feature* moved = network->getFeature(movedName);
  if (moved == nullptr) {
    throw std::runtime_error("the moved feature " + movedName + " is not in the scheme of " +
                             layer);
  }
  std::vector<std::string> required;
  std::vector<std::string> incompatible;
  for (const Feature* feature : moved->simplePath()) {
    required.push_back(feature->name);
    for (const Feature* co : feature->coFeatures()) {
      if (!contains(incompatible, co->name)) incompatible.push_back(co->name);
    }
  }
  const std::optional<std::string> oldFeature =
      replace ? std::optional<std::string>(args[0]) : std::nullopt;
  for (const StoreName& store : stores) {
    fixAfterFeatureMove(store.subcorpus, store.file, layer, network, movedName, required,
                        incompatible, oldFeature);
  }
}

void AnnotationManager::renameInStore(const StoreName& store, const std::string& layer,
                                      std::shared_ptr<ExtendedNetwork> network,
                                      const std::string& oldName, const std::string& newName) {
  std::unique_ptr<Codings> codings =
      openStore(project_, store.subcorpus, store.file, layer, std::move(network));
  // Only the name at the bit position changes; the segment records keep their bitmaps.
  if (!codings->renameStoredFeature(oldName, newName)) return;
  if (!codings->writeCodings()) {
    throw std::runtime_error("could not write codings for: " + store.subcorpus + "/" + store.file +
                             " layer: " + layer + ": " + codings->lastError());
  }
}

void AnnotationManager::fixAfterFeatureMove(const std::string& subcorpus, const std::string& file,
                                            const std::string& layer,
                                            std::shared_ptr<ExtendedNetwork> network,
                                            const std::string& moved,
                                            const std::vector<std::string>& required,
                                            const std::vector<std::string>& incompatible,
                                            const std::optional<std::string>& oldFeature) {
  std::unique_ptr<Codings> codings =
      openStore(project_, subcorpus, file, layer, std::move(network));
  if (!codings->expandCodings()) {
    throw std::runtime_error("could not read codings for: " + subcorpus + "/" + file +
                             " layer: " + layer + ": " + codings->lastError());
  }
  bool changed = false;
  for (Segment* segment : codings->getSegments()) {
    std::vector<std::string>& features = segment->features;
    if (oldFeature) {
      auto old = std::find(features.begin(), features.end(), *oldFeature);
      if (old != features.end()) {
        // The moved feature takes the replaced one's place; a segment that already had
        // both keeps a single entry.
        if (contains(features, moved)) {
          features.erase(old);
        } else {
          *old = moved;
        }
        changed = true;
        continue;
      }
    }
    if (!contains(features, moved)) continue;
    const auto removed =
        std::remove_if(features.begin(), features.end(),
                       [&](const std::string& f) { return contains(incompatible, f); });
    if (removed != features.end()) {
      features.erase(removed, features.end());
      changed = true;
    }
    for (const std::string& name : required) {
      if (!contains(features, name)) {
        features.push_back(name);
        changed = true;
      }
    }
  }
  if (changed && !codings->saveCodings()) {
    throw std::runtime_error(codings->lastError());
  }
}

}  // namespace lemvara
