// BerryThemeConverter: rewrites an English internal Mood tree into a Theme tree after
// Berry, in which the Theme runs from the start of the clause up to and including the
// Subject: what is fronted before the Subject is an extra theme, and the Subject itself
// is the last component of the Theme. Layers with the autocode "berry-theme" store the
// result as six-item records.
//
// It is the Theme converter with another walk over each finite clause: connectors become
// "Conj" components, conjunctive adjuncts "Conjunction" components, other fronted
// participants and circumstances "Extra-Theme" components, and the Subject (or the
// expletive There standing in for an empty Subject) the "Subject-Theme"; the walk ends at
// the Subject or at a verb met before it. Coordinators are not lifted into the conjunct
// clause after them, textual wordings keep their commas, and comment adjuncts play no
// part. Lexicons, cleaning, output shape and the calling sequence are those of
// ThemeConverter, with the internal "Berry-Theme" scheme given to setScheme; a lexicon
// subtype that the scheme lacks is noted in the project log as "FEAT not defined".
#pragma once

#include <string>
#include <vector>

#include "annotators/theme_converter.h"

namespace lemvara {

class BerryThemeConverter : public ThemeConverter {
 public:
  explicit BerryThemeConverter(ProjectManager& project);

  std::vector<std::string> fixedFeatureNames() const override;

 protected:
  ClauseTheme analyseClause(Tree& clause) override;
};

}  // namespace lemvara
