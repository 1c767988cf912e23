// Systems of mutually exclusive features and their entry conditions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scheme/feature.h"

namespace lemvara {

class Network;

// The entry condition of a system: "simple" (one feature), "and" or "or" over its
// entry features.
struct LogExpr {
  std::string op;
  std::vector<Feature*> args;

  // An expression of exactly one argument is "simple" whatever op is given; any other
  // op is kept in lower case.
  static LogExpr make(std::string_view op, std::vector<Feature*> args);
  static LogExpr simple(Feature* feature) { return make("simple", {feature}); }

  // The features that must be chosen for the condition to hold: for "and" the union of
  // the arguments' paths, for "or" their intersection, for one argument its path.
  std::vector<Feature*> path() const;
  // "finite" for one argument, otherwise op(name,name,...), e.g. "and(finite,declarative)".
  std::string text() const;
};

// A set of mutually exclusive features, available once its entry condition holds.
class System {
 public:
  std::string name;
  LogExpr entrycond;
  std::vector<Feature*> features;
  // False when the system was made below an inactive feature; not kept in the file.
  bool active = true;
  Network* network = nullptr;
  bool detached = false;  // set once the system has been deleted from its network

  // The path of the entry condition.
  std::vector<Feature*> simplePath() const { return entrycond.path(); }
  // The entry condition's arguments.
  const std::vector<Feature*>& entryFeatures() const { return entrycond.args; }
  // True when none of the system's features is active; statistics leave such systems out.
  bool isIgnoredSystem() const;
  // The system's line for the front end: "defsystem", the name, the entry condition's
  // text and each feature name, separated by tabs and ended by a line feed.
  std::string toText() const;

  // Move the system one place earlier (later) among the systems below its entry
  // features: at the first entry feature where it can move, it moves and the walk stops.
  // False when it could move nowhere.
  bool moveUp();
  bool moveDown();
  // The entry condition becomes a simple condition on the feature. The extenders lists
  // are left as they are: the system keeps its place in the written scheme, and the next
  // reading of the file attaches it to the new feature.
  void changeSystemFeature(Feature* feature);
};

namespace detail {
// The path of a feature, skipping systems already being walked, so that a cyclic
// entry condition in a hand-made scheme cannot loop forever.
std::vector<Feature*> featurePath(const Feature* feature, std::vector<const System*>& walking);
}  // namespace detail

}  // namespace lemvara
