/*
 * Decides, clause by clause, which elements make up a Berry-style Theme. analyseClause walks a
 * finite clause's children from the left and returns a ClauseTheme: the components it found plus
 * the textual, interpersonal and ideational choices, which the ThemeConverter base then uses. The
 * constructor fixes the base's variant, and fixedFeatureNames gives the feature names this variant
 * works with.
 */
#include "annotators/berry_theme_converter.h"

#include <memory>
#include <optional>

namespace lemvara {

namespace {

bool roleIs(const Tree& node, std::string_view role) {
  return node.role && *node.role == role;
}

// The ideational type that a fronted element other than the Subject sets, or none for an
// element that is not fronted in Berry's sense.
std::optional<std::string> frontedType(const Tree& node) {
  if (roleIs(node, "DObj")) return "fronted-direct-object";
  if (roleIs(node, "IObj")) return "fronted-indirect-object";
  // Both spellings of the complement role map to the same ideational type.
  if (roleIs(node, "Complement") || roleIs(node, "Complem")) return "fronted-complement";
  if (roleIs(node, "Adjunct")) return "fronted-adjunct";
  return std::nullopt;
}

}  // namespace

BerryThemeConverter::BerryThemeConverter(ProjectManager& project)
    : ThemeConverter(project,
                     Variant{false, false, true, "has-subject-theme", "empty-subject-theme", ""}) {}

// One fixed list; it includes every type frontedType can return and the elided-ideat-theme default
// set by analyseClause.
std::vector<std::string> BerryThemeConverter::fixedFeatureNames() const {
  return {"element",
          "sentence",
          "theme",
          "rheme",
          "theme-group",
          "theme-component",
          "conj",
          "conjunction",
          "extra-theme",
          "subject-theme",
          "fronted-adjunct",
          "other-textual-theme",
          "other-textual-type",
          "elided-ideat-theme",
          "has-subject-theme",
          "empty-subject-theme",
          "fronted-direct-object",
          "fronted-indirect-object",
          "fronted-complement",
          "has-interpersonal-theme",
          "no-interpersonal-theme",
          "no-textual-theme",
          "has-textual-theme",
          "has-conjunction"};
}

ThemeConverter::ClauseTheme BerryThemeConverter::analyseClause(Tree& clause) {
  ClauseTheme theme;
  // This value stays when the walk ends before a Subject without meeting a fronted element, for
  // example in a clause that starts with its verb.
  theme.ideational = "elided-ideat-theme";
  for (Tree* child : childrenNow(clause)) {
    if (isConnector(*child)) {
      // A connector is added through the base. When addConnector returns true the walk stops
      // there; otherwise it goes on to the next child.
      if (addConnector(theme, clause, *child, "Conj")) break;
      continue;
    }
    if (isVerbRole(*child)) {
      // A verb before the Subject ends the Theme; nothing of it is a component.
      if (hasSubject(clause)) theme.interpersonal = "has-interpersonal-theme";
      break;
    }
    if (isSubject(*child)) {
      theme.components.push_back({"Subject-Theme", child, std::nullopt});
      theme.ideational = "has-subject-theme";
      theme.rheme = rhemeAfter(clause, *child);
      break;
    }
    const bool discourse = roleIs(*child, "Discourse");
    // An Adjunct or Discourse with a textual type becomes a Conjunction component. A Discourse
    // without one is skipped, while such an Adjunct falls through to frontedType and becomes a
    // fronted-adjunct Extra-Theme.
    if (roleIs(*child, "Adjunct") || discourse) {
      if (std::optional<std::string> type = textualType(*child)) {
        theme.components.push_back({"Conjunction", child, type});
        theme.textual = "has-conjunction";
        continue;
      }
      if (discourse) continue;
    }
    // Each fronted element before the Subject is kept as a component, but the ideational type is
    // overwritten. So a DObj followed by an Adjunct ends as fronted-adjunct.
    if (std::optional<std::string> fronted = frontedType(*child)) {
      theme.components.push_back({"Extra-Theme", child, std::nullopt});
      theme.ideational = *fronted;
    }
  }
  return theme;
}

}  // namespace lemvara
