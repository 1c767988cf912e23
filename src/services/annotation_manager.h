// AnnotationManager: carries a layer's scheme edits into the codings already stored for
// that layer, right after the edited scheme has been saved. A renamed feature is renamed
// in each store's feature-name block only (the segment bitmaps stay valid); a feature
// moved by replaceFeature or changeFeatureSystem makes every segment that has it take
// the features of its new path and drop those that now exclude it. Other edits leave the
// stores alone: names the scheme no longer has fall away when a store is next saved.
//
// One AnnotationManager serves one open project and holds only that project.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lemvara {

class ExtendedNetwork;
class ExtendedProject;

class AnnotationManager {
 public:
  explicit AnnotationManager(ExtendedProject& project) : project_(project) {}

  // Carries a successful scheme edit (op and arguments as the scheme editor received
  // them) into every store Annotations/*/*/<layer>.idx of the project, opening each with
  // `network` as its scheme. A layer without stores changes nothing. Throws
  // std::runtime_error when a store cannot be opened or written; stores already
  // processed keep their changes.
  void handleSchemeChange(const std::string& layer, std::shared_ptr<ExtendedNetwork> network,
                          const std::string& op, const std::vector<std::string>& args);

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
  // The documents that have a store of the layer, in name order.
  std::vector<StoreName> findStores(const std::string& layer) const;
  void renameInStore(const StoreName& store, const std::string& layer,
                     std::shared_ptr<ExtendedNetwork> network, const std::string& oldName,
                     const std::string& newName);

  ExtendedProject& project_;
};

}  // namespace lemvara
