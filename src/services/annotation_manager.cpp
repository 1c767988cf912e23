/*
 * Carries a layer's scheme edits into every stored coding file of that layer, and repairs stores
 * after a feature move. handleSchemeChange turns an edit into an Edit description and hands it to
 * updateStore for each store that findStores lists. updateStore either renames one entry in the
 * store's name block, or decodes the whole store, rewrites the segments' feature lists (with
 * applyMove for moves) and saves it. recordSchemeEdit must run before the scheme file changes, and
 * clearSchemeEdit after all stores are updated; finishInterruptedEdits replays any record left
 * between the two.
 */
#include "services/annotation_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

#include "core/files.h"
#include "core/text.h"
#include "scheme/editable_network.h"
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

std::string storeText(const std::string& subcorpus, const std::string& file) {
  return subcorpus + "/" + file;
}

// Opens a store; nullptr with the reason in `error` when it cannot be opened or read.
std::unique_ptr<Codings> tryOpenStore(ExtendedProject& project, const std::string& subcorpus,
                                      const std::string& file, const std::string& layer,
                                      std::shared_ptr<ExtendedNetwork> network,
                                      std::string& error) {
  auto scheme = std::make_shared<NetworkCodingsScheme>(std::move(network));
  std::unique_ptr<Codings> codings = project.getCodings(subcorpus, file, layer, error, scheme);
  // A store that opens but then reports an error counts as unopenable: the object is dropped and
  // its error kept, so callers see only nullptr or a usable store.
  if (codings != nullptr && codings->error()) {
    error = *codings->error();
    codings.reset();
  }
  return codings;
}

std::unique_ptr<Codings> openStore(ExtendedProject& project, const std::string& subcorpus,
                                   const std::string& file, const std::string& layer,
                                   std::shared_ptr<ExtendedNetwork> network) {
  std::string error;
  std::unique_ptr<Codings> codings =
      tryOpenStore(project, subcorpus, file, layer, std::move(network), error);
  if (codings == nullptr) {
    // Unlike tryOpenStore, failure here is an exception that carries the store path, the layer and
    // the reason.
    throw std::runtime_error("could not open codings for: " + storeText(subcorpus, file) +
                             " layer: " + layer + ": " + error);
  }
  return codings;
}

std::string editRecordPath(const ExtendedProject& project, const std::string& layer) {
  // There is one record per layer, e.g. layer "mood" gives <schemeFolder>/mood.edit;
  // finishInterruptedEdits relies on the .edit extension and on the stem being the layer name.
  return project.schemeFolder() + "/" + layer + ".edit";
}

// Removes a file so that its removal survives a crash: the folder entry is flushed too.
void removeDurably(const std::string& path) {
  std::error_code ec;
  // If nothing was removed (absent file or error), there is nothing to flush; a folder that cannot
  // be opened is left unflushed, with no report.
  if (!fs::remove(toPath(path), ec)) return;
  const std::string folder = pathText(toPath(path).parent_path());
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void AnnotationManager::recordSchemeEdit(const std::string& layer, const std::string& change,
                                         const std::vector<std::string>& namesBefore) {
  const std::string path = editRecordPath(project_, layer);
  // Record format: the first line is the change, the second the prior names joined by tabs; it is
  // written to a .tmp file and put in place by replaceFile, which throws FileError on failure.
  replaceFile(path, change + "\n" + join(namesBefore, "\t") + "\n", path + ".tmp");
}

void AnnotationManager::clearSchemeEdit(const std::string& layer) {
  removeDurably(editRecordPath(project_, layer));
}

std::vector<std::string> AnnotationManager::finishInterruptedEdits() {
  // Tickets of one process that find the same record finish it one at a time; the later
  // ones find it gone.
  static std::mutex finishing;
  std::vector<std::string> finished;
  const fs::path folder = toPath(project_.schemeFolder());
  std::error_code ec;
  std::vector<std::string> layers;
  // Errors while listing the scheme folder end the scan; only regular files ending in .edit count,
  // and each stem is taken as a layer name.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".edit" && entry.is_regular_file(ec)) {
      layers.push_back(pathText(entry.path().stem()));
    }
  }
  if (layers.empty()) return finished;
  // The lock is taken only once records were seen, so the common case with no record never waits.
  std::lock_guard lock(finishing);
  for (const std::string& layer : layers) {
    const std::string path = editRecordPath(project_, layer);
    // Checked again under the lock: another ticket may have finished and removed this record since
    // the scan.
    if (!isFile(path)) continue;
    std::string record;
    try {
      record = readBytes(path);
    } catch (const FileError&) {
      // An unreadable record is skipped but kept, so a later run can try again.
      continue;
    }
    const std::vector<std::string> lines = split(record, "\n");
    if (lines.size() < 2 || lines[0].empty() || !project_.getLayer(layer)) {
      // A record cut short was written before the scheme changed; a deleted layer has
      // no stores left to finish.
      clearSchemeEdit(layer);
      continue;
    }
    // The change line is the op, then its arguments, joined by &; e.g. "renameFeature&a&b" gives
    // op renameFeature and args a, b.
    const std::vector<std::string> parts = split(lines[0], "&");
    const std::string& op = parts.front();
    const std::vector<std::string> args(parts.begin() + 1, parts.end());
    std::vector<std::string> namesBefore = split(lines[1], "\t");
    // Empty entries are dropped so that they never count as a feature name.
    std::erase(namesBefore, std::string());
    std::shared_ptr<ExtendedNetwork> network = project_.getEditableNetwork(layer);
    if (network == nullptr) {
      project_.log(" - CHANGESCHEME not finished for", layer, ":", project_.lastError());
      continue;
    }
    // Both lists are sorted so that the names are compared as sets, whatever their order.
    std::vector<std::string> namesNow = network->currentFeatureNames();
    std::vector<std::string> sortedBefore = namesBefore;
    std::sort(namesNow.begin(), namesNow.end());
    std::sort(sortedBefore.begin(), sortedBefore.end());
    // A move keeps the same names, so for these ops an unchanged name set does not show that the
    // scheme was never saved.
    const bool moves = op == "replaceFeature" || op == "changeFeatureSystem";
    if (namesNow == sortedBefore && !moves) {
      // The run ended before the scheme was saved: nothing reached the stores.
      clearSchemeEdit(layer);
      continue;
    }
    try {
      // Passing the prior names with resuming=true lets updateStore skip stores that an earlier
      // run already renamed.
      handleSchemeChange(layer, network, op, args, namesBefore, true);
      project_.log(" - CHANGESCHEME finished after an interruption:", layer, lines[0]);
    } catch (const std::exception& e) {
      project_.log(" - CHANGESCHEME finished in part after an interruption:", layer, e.what());
    }
    // The record is cleared even after a partial failure, which has been logged, so it is not
    // replayed again.
    clearSchemeEdit(layer);
    finished.push_back(layer);
  }
  return finished;
}

bool AnnotationManager::carriesIntoStores(const std::string& op) {
  return EditableNetwork::changesCodings(op) || op == "addFeature" || op == "addSystemUnder";
}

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
  // Sorted by subcorpus, then file, so stores are always visited in the same order.
  std::sort(stores.begin(), stores.end(), [](const StoreName& a, const StoreName& b) {
    return std::tie(a.subcorpus, a.file) < std::tie(b.subcorpus, b.file);
  });
  return stores;
}

std::optional<std::string> AnnotationManager::checkStores(
    const std::string& layer, std::shared_ptr<ExtendedNetwork> network) {
  std::vector<std::string> unreadable;
  for (const StoreName& store : findStores(layer)) {
    std::string error;
    // The opened store serves only as a test and is closed again at once; all failures are
    // collected rather than stopping at the first.
    if (tryOpenStore(project_, store.subcorpus, store.file, layer, network, error) == nullptr) {
      unreadable.push_back("the codings of " + storeText(store.subcorpus, store.file) +
                           " cannot be read: " + error);
    }
  }
  if (unreadable.empty()) return std::nullopt;
  return join(unreadable, "; ");
}

void AnnotationManager::handleSchemeChange(
    const std::string& layer, std::shared_ptr<ExtendedNetwork> network, const std::string& op,
    const std::vector<std::string>& args,
    const std::optional<std::vector<std::string>>& namesBefore, bool resuming) {
  // Ops outside carriesIntoStores leave every store untouched.
  if (!carriesIntoStores(op)) return;
  const std::vector<StoreName> stores = findStores(layer);
  if (stores.empty()) return;

  Edit edit;
  edit.resuming = resuming;
  // A rename to the same name is not treated as a rename.
  if (op == "renameFeature" && args.size() >= 2 && args[0] != args[1]) {
    edit.rename = std::make_pair(args[0], args[1]);
  }
  // With the prior names given, every current feature not among them counts as introduced; e.g.
  // before {a, b}, after {a, c} gives introduced {c}.
  if (namesBefore) {
    for (const Feature* feature : network->features()) {
      if (!contains(*namesBefore, feature->name)) edit.introduced.push_back(feature->name);
    }
  } else if ((op == "renameFeature" || op == "addFeature") && args.size() >= 2) {
    edit.introduced.push_back(args[1]);
  }
  if ((op == "replaceFeature" || op == "changeFeatureSystem") && args.size() >= 2) {
    // The moved feature is the second argument of both edits.
    const std::string& movedName = args[1];
    const Feature* moved = network->getFeature(movedName);
    if (moved == nullptr) {
      throw std::runtime_error("the moved feature " + movedName + " is not in the scheme of " +
                               layer);
    }
    edit.moved = movedName;
    // required holds every feature on the moved feature's simple path; incompatible collects the
    // co-features of each of them, without duplicates.
    for (const Feature* feature : moved->simplePath()) {
      edit.required.push_back(feature->name);
      for (const Feature* co : feature->coFeatures()) {
        if (!contains(edit.incompatible, co->name)) edit.incompatible.push_back(co->name);
      }
    }
    // Only replaceFeature names a feature that the moved one replaces in segments.
    if (op == "replaceFeature") edit.replaced = args[0];
  }

  // Every store is tried, so that one that cannot be written does not leave the others
  // under the old names.
  std::vector<std::string> failures;
  for (const StoreName& store : stores) {
    try {
      updateStore(store, layer, network, edit);
    } catch (const std::exception& e) {
      failures.push_back(e.what());
    }
  }
  if (!failures.empty()) {
    throw std::runtime_error("the scheme of layer " + layer +
                             " was changed, but these codings could not be updated: " +
                             join(failures, "; "));
  }
}

void AnnotationManager::updateStore(const StoreName& store, const std::string& layer,
                                    std::shared_ptr<ExtendedNetwork> network, const Edit& edit) {
  std::unique_ptr<Codings> codings =
      openStore(project_, store.subcorpus, store.file, layer, network);
  const std::vector<std::string> names = codings->storedFeatureNames();
  // A store that an interrupted run already renamed holds the new name as a real
  // feature: taking it for a stale one would drop those codings.
  if (edit.resuming && edit.rename && !contains(names, edit.rename->first)) return;

  // Names the store has that the edit just brought into the scheme: no segment can have
  // the new feature yet, so bits under such a name were left by a deleted feature.
  std::vector<std::string> stale;
  for (const std::string& name : edit.introduced) {
    if (contains(names, name)) stale.push_back(name);
  }
  // Names the scheme no longer has (deleted now or before), the renamed one aside.
  bool gone = false;
  for (const std::string& name : names) {
    if (edit.rename && name == edit.rename->first) continue;
    // One name missing from the scheme is enough to force a full decode and save.
    if (!network->hasFeature(name)) gone = true;
  }

  if (!edit.moved && stale.empty() && !gone) {
    // Only the name at the bit position changes; the segment records keep their bitmaps.
    if (!edit.rename || !codings->renameStoredFeature(edit.rename->first, edit.rename->second)) {
      return;
    }
    // writeCodings is used rather than saveCodings, since only the name block changed and the
    // segments were never decoded.
    if (!codings->writeCodings()) {
      throw std::runtime_error("could not write codings for: " +
                               storeText(store.subcorpus, store.file) + " layer: " + layer +
                               ": " + codings->lastError());
    }
    return;
  }

  // This path decodes every segment into a list of feature names before editing them.
  if (!codings->expandCodings()) {
    throw std::runtime_error("could not read codings for: " +
                             storeText(store.subcorpus, store.file) + " layer: " + layer + ": " +
                             codings->lastError());
  }
  // Stale or gone names force a save even when no segment changes, because decoding and saving
  // again is what drops them from the store.
  bool changed = stale.size() > 0 || gone;
  for (Segment* segment : codings->getSegments()) {
    std::vector<std::string>& features = segment->features;
    // E.g. with stale {c}, a segment holding [a, c] becomes [a].
    std::erase_if(features, [&](const std::string& f) { return contains(stale, f); });
    if (edit.rename) {
      auto old = std::find(features.begin(), features.end(), edit.rename->first);
      if (old != features.end()) {
        // A renamed root is also inserted under its new name on decoding: keep one.
        if (contains(features, edit.rename->second)) {
          features.erase(old);
        } else {
          *old = edit.rename->second;
        }
        changed = true;
      }
    }
  }
  if (edit.moved && applyMove(*codings, edit)) changed = true;
  // The store is saved only when something changed; otherwise the decoded copy is simply dropped.
  if (changed && !codings->saveCodings()) {
    throw std::runtime_error("could not save codings for: " +
                             storeText(store.subcorpus, store.file) + " layer: " + layer + ": " +
                             codings->lastError());
  }
}

bool AnnotationManager::applyMove(Codings& codings, const Edit& edit) {
  const std::string& moved = *edit.moved;
  bool changed = false;
  for (Segment* segment : codings.getSegments()) {
    std::vector<std::string>& features = segment->features;
    // A segment holding the replaced feature gets only the substitution and skips the incompatible
    // and required steps in this pass.
    if (edit.replaced) {
      auto old = std::find(features.begin(), features.end(), *edit.replaced);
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
    // Only segments that have the moved feature follow its new path.
    if (!contains(features, moved)) continue;
    // Incompatible features are removed first, then missing required ones are appended at the end;
    // e.g. [m, x] with incompatible {x} and required {p, m} becomes [m, p].
    const auto removed =
        std::remove_if(features.begin(), features.end(),
                       [&](const std::string& f) { return contains(edit.incompatible, f); });
    if (removed != features.end()) {
      features.erase(removed, features.end());
      changed = true;
    }
    for (const std::string& name : edit.required) {
      if (!contains(features, name)) {
        features.push_back(name);
        changed = true;
      }
    }
  }
  return changed;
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
    throw std::runtime_error("could not read codings for: " + storeText(subcorpus, file) +
                             " layer: " + layer + ": " + codings->lastError());
  }
  // The edit carries only the move; rename, introduced and resuming stay empty, so no stale-name
  // tidying happens here.
  Edit edit;
  edit.moved = moved;
  edit.required = required;
  edit.incompatible = incompatible;
  edit.replaced = oldFeature;
  // The store is saved only when applyMove reports a change; the thrown message is the store's own
  // error alone.
  if (applyMove(*codings, edit) && !codings->saveCodings()) {
    throw std::runtime_error(codings->lastError());
  }
}

}  // namespace lemvara
