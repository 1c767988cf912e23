/*
 * Works out which features an entry condition requires, gives text forms of conditions and
 * systems, and reorders a system among its siblings. featurePath and exprPath call each other: a
 * feature's path is the feature itself plus the path of its own system's entry condition. The
 * walking vector holds the systems on the current recursion chain and cuts cycles. moveWithin
 * swaps the system with a neighbour in the extenders list of one of its entry features.
 */
#include "scheme/system.h"

#include <algorithm>

#include "core/text.h"

namespace lemvara {

namespace {

// Keeps first-seen order. Each insert scans the whole list, so the cost is quadratic.
void addUnique(std::vector<Feature*>& into, const std::vector<Feature*>& more) {
  for (Feature* f : more)
    if (std::find(into.begin(), into.end(), f) == into.end()) into.push_back(f);
}

// Only "or" intersects. Every other op, "simple" and "and" included, takes the union. If or(a,b)
// has paths [a,x,r] and [b,x,r], the result is [x,r], in the first argument's order.
std::vector<Feature*> exprPath(const LogExpr& expr, std::vector<const System*>& walking) {
  std::vector<Feature*> result;
  if (expr.args.empty()) return result;
  if (expr.op == "or") {
    result = detail::featurePath(expr.args.front(), walking);
    for (std::size_t i = 1; i < expr.args.size(); ++i) {
      auto other = detail::featurePath(expr.args[i], walking);
      std::erase_if(result, [&](Feature* f) {
        return std::find(other.begin(), other.end(), f) == other.end();
      });
    }
    return result;
  }
  for (Feature* arg : expr.args) addUnique(result, detail::featurePath(arg, walking));
  return result;
}

// The first entry feature whose list holds the system and has room in that direction gets the
// swap. At the ends of a list the next entry feature is tried.
bool moveWithin(System* system, int step) {
  for (Feature* entry : system->entrycond.args) {
    auto& list = entry->extenders;
    auto at = std::find(list.begin(), list.end(), system);
    if (at == list.end()) continue;
    auto index = at - list.begin();
    auto target = index + step;
    if (target < 0 || target >= static_cast<decltype(index)>(list.size())) continue;
    std::swap(list[index], list[target]);
    return true;
  }
  return false;
}

}  // namespace

std::vector<Feature*> detail::featurePath(const Feature* feature,
                                          std::vector<const System*>& walking) {
  // The feature itself always comes first. The const_cast is needed because the path holds mutable
  // pointers.
  std::vector<Feature*> result{const_cast<Feature*>(feature)};
  const System* system = feature->system;
  if (system == nullptr) return result;
  // A system already on the chain contributes nothing further, so a cycle ends at this feature.
  if (std::find(walking.begin(), walking.end(), system) != walking.end()) return result;
  walking.push_back(system);
  addUnique(result, exprPath(system->entrycond, walking));
  // Popping lets another branch of an "and" or "or" walk the same system again.
  walking.pop_back();
  return result;
}

LogExpr LogExpr::make(std::string_view op, std::vector<Feature*> args) {
  LogExpr expr;
  // An empty argument list is not one argument, so it keeps the lower-cased op.
  expr.op = args.size() == 1 ? std::string("simple") : toLower(op);
  expr.args = std::move(args);
  return expr;
}

std::vector<Feature*> LogExpr::path() const {
  std::vector<const System*> walking;
  return exprPath(*this, walking);
}

std::string LogExpr::text() const {
  if (args.size() == 1) return args.front()->name;
  // With no arguments the text is just op followed by "()".
  std::string out = op + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ",";
    out += args[i]->name;
  }
  return out + ")";
}

bool System::isIgnoredSystem() const {
  // A system with no features counts as ignored, since none_of holds on an empty range.
  return std::none_of(features.begin(), features.end(), [](Feature* f) { return f->active; });
}

std::string System::toText() const {
  std::string line = "defsystem\t" + name + "\t" + entrycond.text();
  for (Feature* f : features) line += "\t" + f->name;
  return line + "\n";
}

bool System::moveUp() {
  return moveWithin(this, -1);
}
bool System::moveDown() {
  return moveWithin(this, +1);
}

void System::changeSystemFeature(Feature* feature) {
  entrycond = LogExpr::simple(feature);
}

}  // namespace lemvara
