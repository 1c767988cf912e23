/*
 * Applies named edit operations to a scheme network of systems and features, then writes the
 * network back to its file. changeScheme checks the operator and its argument count, resolves the
 * first argument to a feature or system by name, dispatches to one editing method and saves only
 * if that method succeeded. The editing methods report failures through fail(), which changeScheme
 * reads back with lastError(). Deletion runs through removeFeature and removeSystem, which call
 * each other down the subtree and use the detached flag so that nothing is removed twice.
 */
#include "scheme/editable_network.h"

#include <algorithm>
#include <array>

#include "core/text.h"
#include "scheme/network_writer.h"

namespace lemvara {

namespace {

// Operators whose first argument names a feature; kSystemOps lists those whose first argument
// names a system. The two lists share no names, so membership alone tells changeScheme how to
// resolve args[0].
constexpr std::array<std::string_view, 6> kFeatureOps = {"addSystemUnder", "renameFeature",
                                                         "replaceFeature", "deleteFeature",
                                                         "moveFeatureUp",  "moveFeatureDown"};
constexpr std::array<std::string_view, 7> kSystemOps = {
    "addFeature",   "changeFeatureSystem", "renameSystem",       "deleteSystem",
    "moveSystemUp", "moveSystemDown",      "changeSystemFeature"};

bool contains(const auto& list, std::string_view op) {
  return std::find(list.begin(), list.end(), op) != list.end();
}

// The minimum argument count of an operator: two for the names in kTwo, one for all others. For
// example, "renameSystem" needs {"OLD", "NEW"}; extra arguments are ignored.
std::size_t argumentsOf(std::string_view op) {
  static constexpr std::array<std::string_view, 6> kTwo = {"renameFeature", "replaceFeature",
                                                           "addFeature",    "changeFeatureSystem",
                                                           "renameSystem",  "changeSystemFeature"};
  return contains(kTwo, op) ? 2 : 1;
}

// Characters that end a name inside realisation arguments.
bool isNameBoundary(char c) {
  // Bytes up to and including space, plus the listed punctuation, end a name. The unsigned cast
  // makes bytes above 127 count as name characters, so multibyte UTF-8 names stay whole.
  return static_cast<unsigned char>(c) <= ' ' ||
         std::string_view(",;()[]{}<>=+|&!\"'").find(c) != std::string_view::npos;
}

// Replaces every whole-name occurrence of `from` in realisation arguments by `to`.
std::string renameInArgs(const std::string& args, std::string_view from, std::string_view to) {
  // Boundary characters are copied one at a time, and each maximal run of name characters is
  // compared as a whole word. For example, "big,bigger" with from "big" and to "large" gives
  // "large,bigger".
  std::string out;
  std::size_t i = 0;
  while (i < args.size()) {
    if (isNameBoundary(args[i])) {
      out += args[i++];
      continue;
    }
    std::size_t end = i;
    while (end < args.size() && !isNameBoundary(args[end])) ++end;
    std::string_view word(args.data() + i, end - i);
    out += word == from ? to : word;
    i = end;
  }
  return out;
}

}  // namespace

std::unique_ptr<EditableNetwork> EditableNetwork::load(std::string_view path, std::string& error) {
  return loadAs<EditableNetwork>(path, error);
}

std::unique_ptr<EditableNetwork> EditableNetwork::open(std::string_view path) {
  return openAs<EditableNetwork>(path);
}

// True for the six operators that rename, delete or relink features and systems; adding, moving
// and renaming systems give false.
bool EditableNetwork::changesCodings(std::string_view op) {
  static constexpr std::array<std::string_view, 6> kOps = {
      "renameFeature",  "deleteFeature",       "deleteSystem",
      "replaceFeature", "changeFeatureSystem", "changeSystemFeature"};
  return contains(kOps, op);
}

std::string EditableNetwork::changeScheme(std::string_view op,
                                          const std::vector<std::string>& args) {
  std::string name(op);
  // All validation happens before any edit, and every problem is returned as an "Error: ..."
  // string rather than thrown.
  bool featureOp = contains(kFeatureOps, op);
  if (!featureOp && !contains(kSystemOps, op)) return "Error: unknown operator: " + name;
  if (args.size() < argumentsOf(op)) return "Error: missing argument for " + name;

  Feature* feature = nullptr;
  System* system = nullptr;
  if (featureOp) {
    feature = getFeature(args[0]);
    if (feature == nullptr) return "Error: uknown feature: " + args[0];
  } else {
    system = getSystem(args[0]);
    if (system == nullptr) return "Error: uknown system: " + args[0];
  }
  // The ops whose second argument names an existing feature.
  Feature* other = nullptr;
  if (op == "replaceFeature" || op == "changeFeatureSystem" || op == "changeSystemFeature") {
    other = getFeature(args[1]);
    if (other == nullptr) return "Error: uknown feature: " + args[1];
  }

  // Exactly one branch matches, because the operator was already checked against the two lists. On
  // failure the editing method has already set the reason with fail().
  bool done = false;
  if (op == "addSystemUnder")
    done = addSystemUnder(feature) != nullptr;
  else if (op == "renameFeature")
    done = renameFeature(feature, args[1]);
  else if (op == "replaceFeature")
    done = replaceFeature(feature, other);
  else if (op == "deleteFeature")
    done = deleteFeature(feature);
  else if (op == "moveFeatureUp")
    done = moveFeatureUp(feature);
  else if (op == "moveFeatureDown")
    done = moveFeatureDown(feature);
  else if (op == "addFeature")
    done = addNewFeature(system, args[1]) != nullptr;
  else if (op == "changeFeatureSystem")
    done = changeFeatureSystem(system, other);
  else if (op == "renameSystem")
    done = renameSystem(system, args[1]);
  else if (op == "deleteSystem")
    done = deleteSystem(system);
  else if (op == "moveSystemUp")
    done = moveSystemUp(system);
  else if (op == "moveSystemDown")
    done = moveSystemDown(system);
  else if (op == "changeSystemFeature")
    done = changeSystemFeature(system, other);
  if (!done) return "Error: " + lastError();
  // A failed save leaves the edit applied in memory; only the file is left unchanged.
  if (!saveNetwork()) return "Error: " + lastError();
  return "Success";
}

// With no destination, the network is written to the file it was loaded from.
bool EditableNetwork::saveNetwork(std::optional<std::string_view> destination) {
  std::string error;
  if (!writeNetwork(*this, destination.value_or(file()), error)) return fail(error);
  return true;
}

// Returns the network's text without writing anything.
std::string EditableNetwork::saveNetwork1() {
  return networkText(*this);
}

// ---- Names

bool EditableNetwork::checkNewName(std::string_view name, bool forFeature) {
  const char* kind = forFeature ? "feature" : "system";
  if (name.empty()) return fail(std::string("a ") + kind + " name cannot be empty");
  // Feature names follow featureNameProblem (no ";", which codings stores join their
  // names with); system names only keep clear of control characters, which would break
  // the scheme's reply lines.
  bool usable = forFeature ? !featureNameProblem(name).has_value()
                           : std::none_of(name.begin(), name.end(), [](char c) {
                               return static_cast<unsigned char>(c) < ' ';
                             });
  if (!usable) return fail(std::string("not a usable ") + kind + " name: " + std::string(name));
  // A name already used by a feature (or a system, for system names) is refused. Renaming callers
  // skip this check when the name is unchanged, so a rename to the same name succeeds.
  bool taken = forFeature ? getFeature(name) != nullptr : getSystem(name) != nullptr;
  if (taken)
    return fail(std::string("a ") + kind + " named " + std::string(name) + " already exists");
  return true;
}

// Tries "BASE-TAIL", then appends 2, 3, ... until the name is free. For example, if "NOUN-TYPE" is
// taken, the result is "NOUN-TYPE2". An empty tail gives "UNKNOWN-".
std::string EditableNetwork::uniqueSystemName1(std::string_view base, std::string_view tail) const {
  std::string name = std::string(base) + "-" + std::string(tail);
  if (getSystem(name) == nullptr) return name;
  for (int n = 2;; ++n) {
    std::string numbered = name + std::to_string(n);
    if (getSystem(numbered) == nullptr) return numbered;
  }
}

// Returns the first free name among "feature1", "feature2", and so on.
std::string EditableNetwork::uniqueFeatureName() const {
  for (int n = 1;; ++n) {
    std::string name = "feature" + std::to_string(n);
    if (getFeature(name) == nullptr) return name;
  }
}

bool EditableNetwork::isBelow(const System* system, const Feature& feature) const {
  auto under = allSystemsUnder(feature);
  return std::find(under.begin(), under.end(), system) != under.end();
}

// ---- Deleting

void EditableNetwork::removeFeature(Feature* feature) {
  // Marking the feature first stops the recursion through removeSystem, which calls back into
  // removeFeature for the system's features.
  if (feature->detached) return;
  feature->detached = true;
  // Iterates over a copy, because removeSystem erases entries from this extenders list while the
  // loop runs.
  for (System* s : std::vector<System*>(feature->extenders)) {
    if (s->detached) continue;
    auto& args = s->entrycond.args;
    // A system entered only through this feature can no longer be reached, so it is removed with
    // its subtree. Otherwise the feature is dropped from the entry condition; for example, an
    // "and" of A and B that loses B becomes a simple condition on A.
    bool onlyThis = std::all_of(args.begin(), args.end(), [&](Feature* f) { return f == feature; });
    if (onlyThis) {
      removeSystem(s);
    } else {
      std::erase(args, feature);
      if (args.size() == 1) s->entrycond.op = "simple";
    }
  }
  // The root feature has no system to leave.
  if (feature->system != nullptr) std::erase(feature->system->features, feature);
  removeFeatureEntry(feature);
}

void EditableNetwork::removeSystem(System* system) {
  if (system->detached) return;
  system->detached = true;
  // Iterates over a copy, because removeFeature erases each feature from this list.
  for (Feature* f : std::vector<Feature*>(system->features)) removeFeature(f);
  // Unlinks the system from the features that lead into it, so none of them keeps a dangling
  // extender.
  for (Feature* entry : system->entrycond.args) std::erase(entry->extenders, system);
  removeSystemEntry(system);
}

bool EditableNetwork::deleteFeature(Feature* feature) {
  if (feature->system == nullptr) return fail("the root feature cannot be deleted");
  System* system = feature->system;
  removeFeature(feature);
  // A system left with no features is removed as well.
  if (system->features.empty()) removeSystem(system);
  return true;
}

bool EditableNetwork::deleteSystem(System* system) {
  removeSystem(system);
  return true;
}

// ---- Features

System* EditableNetwork::addSystemUnder(Feature* feature) {
  // The root always counts as active; any other feature passes on its own active flag. A feature
  // "noun" gets a system "NOUN-TYPE" holding two placeholder features such as "feature1" and
  // "feature2".
  bool active = feature == root() ? true : feature->active;
  System* system = addSystem(uniqueSystemName1(toUpper(feature->name), "TYPE"),
                             LogExpr::simple(feature), active);
  if (system == nullptr) return nullptr;
  addExtender(feature, system);
  for (int i = 0; i < 2; ++i) addFeature(system, uniqueFeatureName(), {}, {}, system->active);
  return system;
}

bool EditableNetwork::renameFeature(Feature* feature, std::string_view newName) {
  if (feature->name != newName && !checkNewName(newName, true)) return false;
  std::string oldName = feature->name;
  // The name index entry is removed and added again so that lookups by name find the new name.
  // Realisation arguments of every feature are then rewritten by whole-word match.
  removeFeatureEntry(feature);
  feature->name = std::string(newName);
  appendFeatureEntry(feature);
  for (Feature* f : features())
    for (Constraint& c : f->realisations) c.args = renameInArgs(c.args, oldName, newName);
  return true;
}

bool EditableNetwork::replaceFeature(Feature* replaced, Feature* moved) {
  System* target = replaced->system;
  if (target == nullptr) return fail("the root feature cannot be replaced");
  if (moved->system == nullptr) return fail("the root feature cannot be moved");
  if (moved == replaced) return fail("a feature cannot replace itself");
  // These two checks refuse moves that would put a feature inside its own subtree.
  if (moved->subsumesFeat(*replaced))
    return fail("feature " + moved->name + " lies below " + replaced->name);
  if (isBelow(target, *moved))
    return fail("system " + target->name + " lies below feature " + moved->name);

  // The moved feature takes the replaced one's slot, so the system never runs empty
  // and the moved feature (with its sub-systems) stays in the scheme.
  System* from = moved->system;
  std::erase(from->features, moved);
  auto slot = std::find(target->features.begin(), target->features.end(), replaced);
  *slot = moved;
  moved->system = target;
  removeFeature(replaced);
  // When both features were in the same system, the list shrinks by one but still holds the moved
  // feature.
  if (from != target && from->features.empty()) removeSystem(from);
  return true;
}

bool EditableNetwork::moveFeatureUp(Feature* feature) {
  if (feature->system == nullptr) return fail("the root feature belongs to no system");
  auto& list = feature->system->features;
  auto at = std::find(list.begin(), list.end(), feature);
  // At either end of the list the move does nothing and still counts as success.
  if (at != list.begin()) std::iter_swap(at, at - 1);
  return true;
}

bool EditableNetwork::moveFeatureDown(Feature* feature) {
  if (feature->system == nullptr) return fail("the root feature belongs to no system");
  auto& list = feature->system->features;
  auto at = std::find(list.begin(), list.end(), feature);
  if (at + 1 != list.end()) std::iter_swap(at, at + 1);
  return true;
}

Feature* EditableNetwork::addNewFeature(System* system, std::string_view name) {
  if (!checkNewName(name, true)) return nullptr;
  return addFeature(system, std::string(name), {}, {}, true);
}

// The feature is appended last in its new system, so a move within the same system sends it to the
// end. A source system that becomes empty is removed first.
bool EditableNetwork::changeFeatureSystem(System* system, Feature* feature) {
  if (feature->system == nullptr) return fail("the root feature cannot be moved");
  if (isBelow(system, *feature))
    return fail("system " + system->name + " lies below feature " + feature->name);
  System* from = feature->system;
  std::erase(from->features, feature);
  if (from != system && from->features.empty()) removeSystem(from);
  system->features.push_back(feature);
  feature->system = system;
  return true;
}

// Places a new feature under a feature "unknown". That feature is created in the root's first
// system if it is missing, and a new "UNKNOWN-..." system is added below it if it has none. Fails
// if the name already exists or the root has no system.
Feature* EditableNetwork::addUnknownFeature(std::string_view featureName,
                                            std::string_view example) {
  if (getFeature(featureName) != nullptr) {
    fail("a feature named " + std::string(featureName) + " already exists");
    return nullptr;
  }
  Feature* unknown = getFeature("unknown");
  if (unknown == nullptr) {
    if (root() == nullptr || root()->extenders.empty()) {
      fail("the scheme has no system below its root to hold the feature unknown");
      return nullptr;
    }
    unknown = addFeature(root()->extenders.front(), "unknown", {}, {}, true);
  }
  System* system = nullptr;
  if (!unknown->extenders.empty()) {
    system = unknown->extenders.front();
  } else {
    system = addSystem(uniqueSystemName1("UNKNOWN", ""), LogExpr::simple(unknown), true);
    addExtender(unknown, system);
  }
  return addFeature(system, std::string(featureName), std::string(example), {}, true);
}

// ---- Systems

bool EditableNetwork::renameSystem(System* system, std::string_view newName) {
  if (system->name == newName) return true;
  if (!checkNewName(newName, false)) return false;
  removeSystemEntry(system);
  system->name = std::string(newName);
  appendSystemEntry(system);
  return true;
}

bool EditableNetwork::moveSystemUp(System* system) {
  system->moveUp();
  return true;
}

bool EditableNetwork::moveSystemDown(System* system) {
  system->moveDown();
  return true;
}

bool EditableNetwork::changeSystemFeature(System* system, Feature* feature) {
  // Refuses when the system lies on the feature's simple path, since the system would then depend
  // on one of its own features.
  for (const Feature* f : feature->simplePath())
    if (f->system == system)
      return fail("feature " + feature->name + " lies in or below system " + system->name);
  system->changeSystemFeature(feature);
  return true;
}

}  // namespace lemvara
