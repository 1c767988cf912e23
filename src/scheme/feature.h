// Features and their realisation statements: the choices of a scheme.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lemvara {

class System;

// One realisation statement of a feature, such as "Require_Field" with "lemma string".
// Only "Require_Field" means anything to the back end; every other op is kept and
// written back unchanged.
struct Constraint {
  std::string op;
  std::string args;

  // Builds a statement. For "Require_Field" the arguments are a field name and a fill
  // type: when more than two words are given, all but the last are joined with "_" to
  // form the field name ("part of speech string" -> "part_of_speech string").
  static Constraint make(std::string op, std::string args);

  bool operator==(const Constraint&) const = default;
};

// One choice of a system, or the root of the scheme (which belongs to no system).
// The owning Network keeps names unique and the links between features and systems
// consistent: change names and links only through Network and EditableNetwork.
class Feature {
 public:
  std::string name;
  std::string gloss;         // empty when the feature has no gloss
  System* system = nullptr;  // absent for the root
  std::vector<Constraint> realisations;
  // The systems whose entry condition mentions this feature, in the order in which
  // they stand below it in the written scheme.
  std::vector<System*> extenders;
  bool active = false;
  // Set once the feature has been deleted from its network; the object stays alive
  // while the network does, so pointers held by callers never dangle.
  bool detached = false;

  // The feature itself and, unless it is the root, the path of its system's entry
  // condition: every feature that must be chosen for this one to be chosen. No name
  // appears twice; the order is the feature first, then its ancestors.
  std::vector<Feature*> simplePath() const;
  // True when `other` lies on this feature's path (the feature itself included).
  bool subsumesFeat(const Feature& other) const;
  // The other features of this feature's system, in system order; empty for the root.
  std::vector<Feature*> coFeatures() const;
  // The first entry feature of this feature's system; nullptr for the root.
  Feature* superFeature() const;
};

}  // namespace lemvara
