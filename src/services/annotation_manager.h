// AnnotationManager: carries a layer's scheme edits into the codings already stored for
// that layer, right after the edited scheme has been saved. A renamed feature is renamed
// in each store's feature-name block only (the segment bitmaps stay valid); a feature
// moved by replaceFeature or changeFeatureSystem makes every segment that has it take
// the features of its new path and drop those that now exclude it.
//
// No store may end up reading a feature under the wrong name, so stale names are tidied
// away: a store whose name list holds a name the scheme no longer has (a deleted
// feature's) is decoded and saved again, which drops it; and a name that an edit brings
// into the scheme (a rename, a new feature) is taken off every segment that a deleted
// feature of that name left it on, before it can mean the new feature.
//
// Before an edit, checkStores reads every store of the layer, so that an edit is refused
// rather than carried into some stores only.
//
// One AnnotationManager serves one open project and holds only that project.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lemvara {

class Codings;
class ExtendedNetwork;
class ExtendedProject;

class AnnotationManager {
 public:
  explicit AnnotationManager(ExtendedProject& project) : project_(project) {}

  // True for the scheme edits that are carried into the stores: those of
  // EditableNetwork::changesCodings, and addFeature and addSystemUnder, whose new names
  // may meet names that deleted features left in older stores.
  static bool carriesIntoStores(const std::string& op);

  // Reads the header and blocks of every store Annotations/*/*/<layer>.idx with
  // `network` as its scheme. nullopt when all can be read; otherwise the reason, naming
  // each store that cannot ("the codings of sub/a.txt cannot be read: ...").
  std::optional<std::string> checkStores(const std::string& layer,
                                         std::shared_ptr<ExtendedNetwork> network);

  // Carries a successful scheme edit (op and arguments as the scheme editor received
  // them) into every store of the layer, opening each with `network` (the edited scheme)
  // as its scheme. `namesBefore` are the scheme's feature names before the edit; without
  // them the names an edit brings in are taken from its arguments (renameFeature and
  // addFeature). A layer without stores changes nothing. Every store is tried; when some
  // cannot be opened or written, throws std::runtime_error naming them (the others keep
  // their changes).
  // With `resuming`, the edit is being finished after an interrupted run: a store that
  // already has a renamed feature under its new name (and no longer under its old one) is
  // left as it is.
  void handleSchemeChange(const std::string& layer, std::shared_ptr<ExtendedNetwork> network,
                          const std::string& op, const std::vector<std::string>& args,
                          const std::optional<std::vector<std::string>>& namesBefore = std::nullopt,
                          bool resuming = false);

  // An edit carried into the stores changes the scheme file first and then each store,
  // so a process that ends in between (a crash, a power cut) would leave stores under
  // names their scheme no longer has, and their next save would drop those codings. So
  // the edit is recorded before the scheme changes, in the layer's edit record
  // Schemes/<layer>.edit (the change as the scheme editor received it, then the scheme's
  // feature names before it), written durably, and the record is removed, durably, once
  // every store has been updated. finishInterruptedEdits, run before a ticket uses the
  // project, carries every recorded edit into the stores that lack it and removes the
  // record; it answers the layers it finished (an edit whose scheme was never saved is
  // only forgotten). Record writes throw FileError.
  void recordSchemeEdit(const std::string& layer, const std::string& change,
                        const std::vector<std::string>& namesBefore);
  void clearSchemeEdit(const std::string& layer);
  std::vector<std::string> finishInterruptedEdits();

  // Repairs one document's store after `moved` changed place in the scheme: a segment
  // with `oldFeature` (when given) gets `moved` in its place and is otherwise left as it
  // is; a segment with `moved` loses each incompatible feature and gains each required
  // one it lacks. The store is saved only when a segment changed. Throws
  // std::runtime_error when the store cannot be opened or saved.
  void fixAfterFeatureMove(const std::string& subcorpus, const std::string& file,
                           const std::string& layer, std::shared_ptr<ExtendedNetwork> network,
                           const std::string& moved, const std::vector<std::string>& required,
                           const std::vector<std::string>& incompatible,
                           const std::optional<std::string>& oldFeature = std::nullopt);

 private:
  struct StoreName {
    std::string subcorpus;
    std::string file;
  };
  // What one edit asks of every store.
  struct Edit {
    std::optional<std::pair<std::string, std::string>> rename;  // old name, new name
    std::vector<std::string> introduced;  // names the edit brought into the scheme
    // A moved feature (replaceFeature, changeFeatureSystem) and what its path asks.
    std::optional<std::string> moved;
    std::vector<std::string> required;
    std::vector<std::string> incompatible;
    std::optional<std::string> replaced;
    bool resuming = false;
  };
  // The documents that have a store of the layer, in name order.
  std::vector<StoreName> findStores(const std::string& layer) const;
  void updateStore(const StoreName& store, const std::string& layer,
                   std::shared_ptr<ExtendedNetwork> network, const Edit& edit);
  // Applies a move to the segments of a fully decoded store; true when one changed.
  static bool applyMove(Codings& codings, const Edit& edit);

  ExtendedProject& project_;
};

}  // namespace lemvara
