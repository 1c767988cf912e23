/*
 * Implements the realisation-statement builder and a feature's path and neighbour queries, all
 * read through the feature's system pointer and that system's entry condition.
 */
#include "scheme/feature.h"

#include <algorithm>
#include <sstream>

#include "core/text.h"
#include "scheme/system.h"

namespace lemvara {

Constraint Constraint::make(std::string op, std::string args) {
  if (op == "Require_Field") {
    std::istringstream in(args);
    std::vector<std::string> words;
    // Splits on whitespace. With two words or fewer, the arguments are kept exactly as given,
    // spacing included.
    for (std::string word; in >> word;) words.push_back(word);
    if (words.size() > 2) {
      std::string fillType = words.back();
      words.pop_back();
      args = join(words, "_") + " " + fillType;
    }
  }
  return Constraint{std::move(op), std::move(args)};
}

std::vector<Feature*> Feature::simplePath() const {
  std::vector<const System*> walking;
  // Each call starts detail::featurePath with its own empty walking list, so the path is
  // recomputed every time.
  return detail::featurePath(this, walking);
}

bool Feature::subsumesFeat(const Feature& other) const {
  auto path = simplePath();
  // Compares by pointer, and builds the whole path on every call.
  return std::find(path.begin(), path.end(), &other) != path.end();
}

std::vector<Feature*> Feature::coFeatures() const {
  std::vector<Feature*> result;
  if (system == nullptr) return result;
  for (Feature* f : system->features)
    if (f != this) result.push_back(f);
  return result;
}

Feature* Feature::superFeature() const {
  // Only the first entry feature counts; for a system entered by several features, the others are
  // ignored.
  if (system == nullptr || system->entrycond.args.empty()) return nullptr;
  return system->entrycond.args.front();
}

}  // namespace lemvara
