/*
 * Builds word-level segment data from a document's token records, for part-of-speech layers and
 * for a modality layer. getSegments chooses the builder from the layer's autocode and records
 * failures in error_ through fail. posSegments turns each token's semicolon-separated tag into
 * features and, for an "extended" layer, adds openness and subjectivity features, extending the
 * scheme first when it lacks them. modalitySegments looks token lemmas up in a modal dictionary,
 * re-read for each document. It types each marker from the dictionary, stretching some markers
 * over the following "n't", "not" or "to" tokens.
 */
#include "annotators/pos_annotator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <set>
#include <utility>

#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"
#include "nlp/lexicon_manager.h"
#include "scheme/editable_network.h"
#include "store/document.h"
#include "store/layer_spec.h"
#include "store/project_manager.h"

namespace lemvara {

namespace {

// The names of punctuation marks, keyed by the token's lemma.
const std::unordered_map<std::string, std::string>& punctuationNames() {
  static const std::unordered_map<std::string, std::string> names = {{".", "period"},
                                                                     {"?", "question-mark"},
                                                                     {"!", "exclamation-mark"},
                                                                     {",", "comma"},
                                                                     {";", "semicolon"},
                                                                     {":", "colon"},
                                                                     {"-", "hyphen"},
                                                                     {"(", "left-parenthesis"},
                                                                     {")", "right-parenthesis"},
                                                                     {"\"", "double-quote"},
                                                                     {"'", "quote"},
                                                                     {"$", "dollar-sign"},
                                                                     {"#", "hatch"}};
  return names;
}

// The systems an extended part-of-speech layer adds to its scheme, each entered from one
// feature, with their features in order.
struct ExtensionSystem {
  const char* name;
  const char* entry;
  std::vector<const char*> features;
};

// The array order matters: each system's entry feature is either "word" or a feature added by an
// earlier system, as "open-class" and "subjective" are.
const std::array<ExtensionSystem, 4>& extensionSystems() {
  static const std::array<ExtensionSystem, 4> systems = {{
      {"OPENNESS", "word", {"open-class", "closed-class"}},
      {"SUBJECTIVITY", "open-class", {"subjective", "unknown-subjectivity"}},
      {"POSITIVITY", "subjective", {"positive", "negative", "neutral"}},
      {"SUBJ-STRENGTH", "subjective", {"weak", "strong"}},
  }};
  return systems;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The items of a tag string ("aux;fin" -> aux, fin); empty items are left out.
std::vector<std::string> tagItems(const std::string& tag) {
  // For example, "aux;fin" -> aux, fin; empty items from doubled or trailing separators are
  // dropped.
  std::vector<std::string> items = split(tag, ";");
  std::erase_if(items, [](const std::string& item) { return item.empty(); });
  return items;
}

// A modal word as the rules compare it: lower case, with the typographic apostrophe of
// "can’t" and "I’ll" spelt as the plain one, so both spellings of a text match the
// dictionary's contracted forms and the rules' "n't".
std::string comparableWord(std::u32string_view text) {
  // For example, "Can’t" -> "can't".
  return replaceAll(toLower(toUtf8(text)), "\u2019", "'");
}

std::vector<std::string> typeTags(const std::vector<std::string>& tags) {
  // Dictionary fields after the first (the category) are the type tags; a word with only a
  // category has none.
  if (tags.size() < 2) return {};
  return {tags.begin() + 1, tags.end()};
}

}  // namespace

ModalDictionary parseModalDictionary(std::string_view content) {
  ModalDictionary dictionary;
  for (const std::string& line : splitLines(content)) {
    const std::string entry = trimEnd(line);
    // Each non-blank line holds tab-separated fields: the word, its category and then its types. A
    // later line for the same word replaces the earlier one.
    if (trim(entry).empty()) continue;
    std::vector<std::string> fields = split(entry, "\t");
    std::string word = std::move(fields.front());
    fields.erase(fields.begin());
    dictionary[std::move(word)] = std::move(fields);
  }
  return dictionary;
}

const std::vector<std::string>& POSAnnotator::modalityFeatureNames() {
  // These are the features modalitySegments itself adds ahead of a dictionary type.
  static const std::vector<std::string> names = {
      "modal-marker", "verbal-modality",    "modal-auxilliary",   "lexical-verb",
      "semi-modal",   "nonverbal-modality", "adverbial-modality", "adjectival-modality"};
  return names;
}

POSAnnotator::POSAnnotator(ProjectManager& project, LexiconManager& lexicons)
    : project_(project), lexicons_(lexicons) {}

bool POSAnnotator::fail(std::string message) {
  // This returns false so callers can report and return in one statement.
  error_ = std::move(message);
  return false;
}

std::optional<SegmentData> POSAnnotator::getSegments(Document& document, const LayerSpec& layer,
                                                     EditableNetwork& scheme) {
  // Clearing the error first means a success always leaves error() empty.
  error_.clear();
  const std::string autocode = layer.autocode.value_or("");
  if (autocode == "modality") return modalitySegments(document, scheme);
  if (autocode == "udtagger" || autocode == "stanford-tagger" || autocode == "treetagger") {
    return posSegments(document, layer, scheme);
  }
  // Only the codings store's word-level layers come here; another layer would silently
  // receive part-of-speech records.
  fail("No such autocode option: " + autocode);
  return std::nullopt;
}

// ---- Part-of-speech layers

std::optional<SegmentData> POSAnnotator::posSegments(Document& document, const LayerSpec& layer,
                                                     EditableNetwork& scheme) {
  const std::vector<TokenRecord>* tokens = document.getTagDat();
  if (tokens == nullptr) {
    // The document has already noted the failure in the project log.
    fail(document.error().value_or("No token data for " + document.shortName()));
    return std::nullopt;
  }

  SegmentData data;
  data.form = SegmentData::Form::kSpansWithLemma;
  data.items.reserve(tokens->size());
  // Each undefined feature is logged once per document.
  std::set<std::string> reported;
  for (const TokenRecord& token : *tokens) {
    std::vector<std::string> items = tagItems(token.tag);
    std::vector<std::string> features;
    // Punctuation keeps its tag items without "word" and gains a name when its lemma is listed:
    // tag "punct" with lemma "?" -> punct, question-mark. Other tokens get "word" first, e.g.
    // "verb;fin" -> word, verb, fin.
    if (contains(items, "punct")) {
      features = std::move(items);
      const auto& names = punctuationNames();
      if (auto name = names.find(token.lemma); name != names.end()) {
        features.push_back(name->second);
      }
    } else {
      features.reserve(items.size() + 1);
      features.push_back("word");
      for (std::string& item : items) features.push_back(std::move(item));
    }
    for (const std::string& feature : features) {
      // "pos" is never checked against the scheme.
      if (feature != "pos" && !scheme.hasFeature(feature) && reported.insert(feature).second) {
        project_.log("UDFEAT NOT DEFINED: " + feature);
      }
    }
    SegmentItem item;
    item.start = static_cast<std::int64_t>(token.start);
    item.end = static_cast<std::int64_t>(token.end);
    item.features = std::move(features);
    item.lemma = token.lemma;
    data.items.push_back(std::move(item));
  }

  if (layer.special == "extended") {
    // The scheme is extended only while it lacks "open-class", so repeated documents do not add
    // the systems twice.
    if (!scheme.hasFeature("open-class") && !extendScheme(scheme)) return std::nullopt;
    addExtendedFeatures(document.language(), data.items);
  }
  return data;
}

bool POSAnnotator::extendScheme(EditableNetwork& scheme) {
  // Every name is checked before anything is added, so a scheme that cannot take the
  // extension is left whole rather than half extended.
  std::string clash;
  if (!scheme.hasFeature("word")) clash = "it has no feature word";
  // Only the first clash is kept; later checks are skipped once one is found.
  for (const ExtensionSystem& system : extensionSystems()) {
    if (!clash.empty()) break;
    if (scheme.getSystem(system.name) != nullptr) {
      clash = std::string("it already has a system ") + system.name;
    }
    for (const char* feature : system.features) {
      if (clash.empty() && scheme.hasFeature(feature)) {
        clash = std::string("it already has a feature ") + feature;
      }
    }
  }
  // On a clash the scheme is left untouched, the problem is logged, and segment building
  // continues.
  if (!clash.empty()) {
    project_.log("Cannot extend the scheme " + scheme.file() + ": " + clash);
    return true;
  }

  for (const ExtensionSystem& extension : extensionSystems()) {
    // Each entry exists by now: it is either "word", which was checked above, or a feature added
    // in an earlier iteration.
    Feature* entry = scheme.getFeature(extension.entry);
    System* system = scheme.addSystem(extension.name, entry);
    Network::addExtender(entry, system);
    for (const char* feature : extension.features) scheme.addFeature(system, feature);
  }
  if (!scheme.saveNetwork()) {
    return fail("Cannot save the extended scheme " + scheme.file() + ": " + scheme.lastError());
  }
  return true;
}

void POSAnnotator::addExtendedFeatures(const std::string& language,
                                       std::vector<SegmentItem>& items) {
  const LanguageData& data = lexicons_.getLexiconData(language);
  for (SegmentItem& item : items) {
    std::vector<std::string>& features = item.features;
    if (!contains(features, "word")) continue;
    // The universal part of speech follows "word"; the subjectivity table falls back to
    // "anypos" for the others.
    const std::string pos = features.size() > 1 ? features[1] : std::string();
    // Stop words and cardinal numbers are closed-class.
    if ((data.ccDat && data.ccDat->contains(toLower(item.lemma))) || contains(features, "card")) {
      features.push_back("closed-class");
    } else {
      features.push_back("open-class");
      // Without a subjectivity table, an open-class word gets no subjectivity feature at all.
      if (!data.subjectivityDat) continue;
      if (std::optional<Subjectivity> found = data.getTokenSubjectivity(item.lemma, pos)) {
        // A found entry adds subjective, then its strength, then its polarity.
        features.push_back("subjective");
        features.push_back(found->strength);
        features.push_back(found->polarity);
      } else {
        features.push_back("unknown-subjectivity");
      }
    }
  }
}

// ---- Modality layer

std::optional<SegmentData> POSAnnotator::modalitySegments(Document& document,
                                                          EditableNetwork& scheme) {
  SegmentData data;
  data.form = SegmentData::Form::kSpans;
  const std::string& language = document.language();
  // A language other than English yields an empty result that still counts as a success; it is
  // only logged.
  if (language != "english") {
    project_.log("NO Modality Annotator for language: " + language);
    return data;
  }
  const std::vector<TokenRecord>* tokens = document.getTagDat();
  if (tokens == nullptr) {
    fail(document.error().value_or("No token data for " + document.shortName()));
    return std::nullopt;
  }
  std::shared_ptr<const std::u32string> text = document.getText32();
  if (text == nullptr) {
    fail(document.error().value_or("Cannot read the text of " + document.shortName()));
    return std::nullopt;
  }
  // Read for each document, so that an edited dictionary takes effect at once.
  ModalDictionary dictionary;
  const std::string path = lexicons_.pathOf(language, "modals.txt");
  // A missing dictionary file leaves the dictionary empty, so no markers are found.
  if (!path.empty() && isFile(path)) dictionary = parseModalDictionary(read(path));

  const std::size_t count = tokens->size();
  auto word = [&](std::size_t i) {
    const TokenRecord& token = (*tokens)[i];
    // Token offsets are clipped to the text, so an out-of-range token yields a shortened or empty
    // word.
    const std::size_t start = std::min(token.start, text->size());
    const std::size_t end = std::clamp(token.end, start, text->size());
    return comparableWord(std::u32string_view(*text).substr(start, end - start));
  };
  auto lemmaAt = [&](std::size_t i) -> const std::string& { return (*tokens)[i].lemma; };

  std::set<std::string> reported;
  for (std::size_t i = 0; i < count; ++i) {
    const TokenRecord& token = (*tokens)[i];
    auto entry = dictionary.find(token.lemma);
    // Lookup is by lemma; entries with no fields are skipped.
    if (entry == dictionary.end() || entry->second.empty()) continue;
    const std::string& category = entry->second.front();
    std::vector<std::string> types = typeTags(entry->second);
    std::vector<std::string> features = {"modal-marker"};
    std::size_t end = token.end;

    if (category == "modal-aux") {
      // Modal auxiliaries count only when the token's tag is exactly "aux;fin".
      if (token.tag != "aux;fin") continue;
      std::string form = word(i);
      // A contracted negative left as two tokens ("ca" + "n't") makes one marker, typed
      // by the dictionary's entry for the whole form.
      if (i + 1 < count && word(i + 1) == "n't") {
        end = (*tokens)[i + 1].end;
        form += "n't";
        auto whole = dictionary.find(form);
        types = whole != dictionary.end() ? typeTags(whole->second) : std::vector<std::string>{};
      }
      // After "I" or "we" the auxiliary speaks of the speaker's own plans and powers.
      if (i > 0) {
        const std::string previous = toLower(lemmaAt(i - 1));
        if (previous == "i" || previous == "we") {
          if (form == "will" || form == "won't" || form == "'ll") {
            types = {"intention"};
          } else if (form == "can" || form == "can't") {
            types = {"ability"};
          }
        }
      }
      features.insert(features.end(), {"verbal-modality", "modal-auxilliary"});
    } else if (category == "adverb") {
      features.insert(features.end(), {"nonverbal-modality", "adverbial-modality"});
    } else if (category == "adjective") {
      // An attributive adjective ("a possible answer") qualifies a thing, not a proposition.
      if (i + 1 < count && startsWith((*tokens)[i + 1].tag, "n")) continue;
      features.insert(features.end(), {"nonverbal-modality", "adjectival-modality"});
    } else if (category == "lexical-modal") {
      // A lexical modal counts only when its tag starts with "v".
      if (!startsWith(token.tag, "v")) continue;
      features.insert(features.end(), {"verbal-modality", "lexical-verb"});
    } else if (const std::string form = word(i); form == "ought" || form == "need") {
      // "ought", "need" stand alone or reach over "not" and "to": "need not to".
      if (i + 1 < count && lemmaAt(i + 1) == "not") {
        end =
            (i + 2 < count && lemmaAt(i + 2) == "to") ? (*tokens)[i + 2].end : (*tokens)[i + 1].end;
      } else if (i + 1 < count && lemmaAt(i + 1) == "to") {
        end = (*tokens)[i + 1].end;
      }
      features.insert(features.end(), {"verbal-modality", "semi-modal"});
    } else if (category == "semi-modal") {
      // Other semi-modals count only with their "to": "have to", "have not to".
      std::size_t next = i + 1;
      // A "have" with no "to" after it, with or without a "not" between them, makes no marker.
      if (next < count && lemmaAt(next) == "not") ++next;
      if (next >= count || lemmaAt(next) != "to") continue;
      end = (*tokens)[next].end;
      features.insert(features.end(), {"verbal-modality", "semi-modal"});
    }

    if (!types.empty()) {
      // Only the first type is used. When the scheme knows it, its super feature is added before
      // it; an unknown type is logged once per document but still added.
      const std::string& type = types.front();
      if (const Feature* feature = scheme.getFeature(type)) {
        const Feature* super = feature->superFeature();
        if (super != nullptr && !contains(features, super->name)) features.push_back(super->name);
      } else if (reported.insert(type).second) {
        project_.log("unknown feat: " + type);
      }
      if (!contains(features, type)) features.push_back(type);
    }

    SegmentItem item;
    item.start = static_cast<std::int64_t>(token.start);
    item.end = static_cast<std::int64_t>(end);
    item.features = std::move(features);
    data.items.push_back(std::move(item));
  }
  return data;
}

}  // namespace lemvara
