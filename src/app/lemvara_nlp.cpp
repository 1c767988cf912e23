// lemvara-nlp: trains, runs and evaluates the built-in language engine.
//
//   lemvara-nlp train --train TRAIN.conllu [--dev DEV.conllu] --model OUT.model
//                     [--language english] [--treebank ewt] [--seed 1]
//                     [--tokenizer-epochs N] [--tagger-epochs N] [--parser-epochs N]
//                     [--jackknife FOLDS] [--parser-beam N] [--parse-beam N] [--parser-weights N]
//                     [--upos-model]
//                     [--wordnet DIR] [--wordlist FILE]
//                     [--relabeller-epochs N]
//                     [--revise-epochs N] [--revise-folds FOLDS] [--revise-fold-epochs N]
//   lemvara-nlp parse --model FILE [--gold-tokens] < in > out.conllu
//   lemvara-nlp eval GOLD.conllu SYSTEM.conllu
//   lemvara-nlp text < in.conllu > out.txt
//
// "parse" reads raw UTF-8 text, or with --gold-tokens CoNLL-U whose words it keeps, and
// writes CoNLL-U with every token's character range as "TokenRange=start:end" in MISC.
// "text" writes the plain text that a CoNLL-U file stands for (the text that the ranges
// of "parse --gold-tokens" count in). Failures go to standard error with exit status 1.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/files.h"
#include "nlp/engine/conllu.h"
#include "nlp/engine/engine.h"
#include "nlp/engine/evaluation.h"
#include "nlp/engine/model_trainer.h"

namespace {

using namespace lemvara;
using namespace lemvara::engine;

// Printed on standard error when no command or an unknown command is given; main then exits with
// status 2, which sets these apart from the status 1 that fail returns.
constexpr const char* kUsage =
    "usage:\n"
    "  lemvara-nlp train --train TRAIN.conllu [--dev DEV.conllu] --model OUT.model\n"
    "                    [--language NAME] [--treebank NAME] [--seed N]\n"
    "                    [--tokenizer-epochs N] [--tagger-epochs N] [--parser-epochs N]\n"
    "                    [--jackknife FOLDS] [--parser-beam N] [--parse-beam N] [--parser-weights N]\n"
    "                    [--upos-model]\n"
    "                    [--wordnet DIR] [--wordlist FILE]\n"
    "                    [--relabeller-epochs N]\n"
    "                    [--revise-epochs N] [--revise-folds FOLDS] [--revise-fold-epochs N]\n"
    "  lemvara-nlp parse --model FILE [--gold-tokens] < in > out.conllu\n"
    "  lemvara-nlp eval GOLD.conllu SYSTEM.conllu\n"
    "  lemvara-nlp text < in.conllu > out.txt\n";

// Each command ends with `return fail(...)`, so every failure prints one prefixed line and gives
// exit status 1.
int fail(const std::string& message) {
  std::cerr << "lemvara-nlp: " << message << "\n";
  return 1;
}

// Reads all of standard input as raw bytes, up to end of file. Turning off the sync with C stdio
// lets the stream read in large blocks.
std::string readStdin() {
  std::ios::sync_with_stdio(false);
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// Reads and parses one CoNLL-U file into `out`. A FileError's text already names the path, so it
// is kept as it is, while a parse error gets the path put in front. Either failure returns false
// with `error` set.
bool readFile(const std::string& path, std::vector<Sentence>& out, std::string& error) {
  std::string bytes;
  try {
    bytes = readBytes(path);
  } catch (const FileError& e) {
    error = e.what();
    return false;
  }
  if (!readConllu(bytes, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Options of the form --name value, and bare flags; positional arguments in order.
struct Arguments {
  // Each option name maps to its value; when an option is given twice, the later value replaces
  // the earlier one.
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  bool has(const std::string& name) const { return options.count(name) > 0; }
  std::string get(const std::string& name, const std::string& fallback = "") const {
    auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
  }
};

// Starts at argv[2] because argv[1] is the command. A word starting with "--" is an option: the
// two flags take the value "1", and every other option takes the next word as its value even when
// that word starts with "--" ("--model --dev" sets --model to "--dev"). An option with no word
// after it is an error. Unknown option names are kept without complaint, and no command reads
// them.
bool parseArguments(int argc, char** argv, Arguments& args, std::string& error) {
  static const char* flags[] = {"--gold-tokens", "--upos-model"};
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) {
      args.positional.push_back(a);
      continue;
    }
    bool flag = false;
    for (const char* f : flags) flag |= a == f;
    if (flag) {
      args.options[a] = "1";
    } else if (i + 1 < argc) {
      args.options[a] = argv[++i];
    } else {
      error = "option " + a + " needs a value";
      return false;
    }
  }
  return true;
}

// An absent option leaves `value` at its default and counts as success. Otherwise the whole text
// must be a whole number of 0 or more: "12" gives 12, but "12x" stops after 2 of 3 characters and
// "-1" is negative, so both return false. An empty or out-of-range text makes stoll throw, which
// is caught and also returns false.
bool number(const Arguments& args, const std::string& name, long long& value) {
  if (!args.has(name)) return true;
  try {
    std::size_t used = 0;
    value = std::stoll(args.get(name), &used);
    return used == args.get(name).size() && value >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

int train(const Arguments& args) {
  if (!args.has("--train") || !args.has("--model")) return fail("train needs --train and --model");
  TrainingOptions options;
  options.language = args.get("--language", options.language);
  options.treebank = args.get("--treebank", options.treebank);
  // Each count starts from the TrainingOptions default, so an option that is not given keeps that
  // default; the seed starts at 1. The values are read as long long and narrowed to int or size_t
  // only after the checks below.
  long long seed = 1, tok = options.tokenizerEpochs, tag = options.taggerEpochs,
            par = options.parserEpochs, folds = options.jackknifeFolds, beam = options.parserBeam,
            parseBeam = options.parserParseBeam, relabel = options.relabellerEpochs,
            weights = static_cast<long long>(options.parserMaxWeights);
  if (!number(args, "--seed", seed) || !number(args, "--tokenizer-epochs", tok) ||
      !number(args, "--tagger-epochs", tag) || !number(args, "--parser-epochs", par) ||
      !number(args, "--jackknife", folds) || !number(args, "--parser-beam", beam) ||
      !number(args, "--parse-beam", parseBeam) || !number(args, "--relabeller-epochs", relabel) ||
      !number(args, "--parser-weights", weights)) {
    return fail("seed, epochs, folds, beams and weights must be whole numbers of 0 or more");
  }
  // number() accepts 0, so this is where "--parser-weights 0" is turned away.
  if (weights < 1) return fail("the parser must keep at least one weight (--parser-weights)");
  // The training beam must lie in 1..64. The parse beam is only capped at 64, since number() has
  // already ruled out negative values.
  if (beam < 1 || beam > 64 || parseBeam > 64) {
    return fail("the parser's beams hold 1 to 64 configurations");
  }
  options.seed = static_cast<std::uint64_t>(seed);
  options.tokenizerEpochs = static_cast<int>(tok);
  options.taggerEpochs = static_cast<int>(tag);
  options.parserEpochs = static_cast<int>(par);
  options.jackknifeFolds = static_cast<int>(folds);
  options.parserBeam = static_cast<int>(beam);
  options.parserParseBeam = static_cast<int>(parseBeam);
  options.parserMaxWeights = static_cast<std::size_t>(weights);
  options.taggerUposModel = args.has("--upos-model");
  options.wordnetFolder = args.get("--wordnet", "");
  options.wordListFile = args.get("--wordlist", "");
  options.relabellerEpochs = static_cast<int>(relabel);
  long long reviseEpochs = options.reviserEpochs, reviseFolds = options.reviserFolds,
            reviseFoldEpochs = options.reviserFoldEpochs;
  if (!number(args, "--revise-epochs", reviseEpochs) ||
      !number(args, "--revise-folds", reviseFolds) ||
      !number(args, "--revise-fold-epochs", reviseFoldEpochs)) {
    return fail("the reviser's epochs and folds must be whole numbers of 0 or more");
  }
  options.reviserEpochs = static_cast<int>(reviseEpochs);
  options.reviserFolds = static_cast<int>(reviseFolds);
  options.reviserFoldEpochs = static_cast<int>(reviseFoldEpochs);
  std::vector<Sentence> trainSet, devSet;
  std::string error;
  // The training file is read before the dev file, and the dev file only when --dev is given;
  // otherwise devSet stays empty.
  if (!readFile(args.get("--train"), trainSet, error)) return fail(error);
  if (args.has("--dev") && !readFile(args.get("--dev"), devSet, error)) return fail(error);
  // Each log line starts with the seconds since the data was read, printed with %7.1f (for example
  // "[   12.3 s]"). It goes to standard error, so the progress lines never mix with any output.
  auto started = std::chrono::steady_clock::now();
  auto log = [&](const std::string& line) {
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "[%7.1f s] %s\n", seconds, line.c_str());
  };
  ModelTrainer trainer;
  ModelFile model;
  if (!trainer.train(trainSet, devSet, options, log, model)) return fail(trainer.lastError());
  std::string bytes = model.serialize();
  std::string path = args.get("--model");
  try {
    // The model is first written under a unique name built from `path + ".tmp"` and only renamed
    // over `path` once it has been flushed, so a failed run leaves any earlier model whole.
    replaceFile(path, bytes, path + ".tmp");
  } catch (const FileError& e) {
    return fail(e.what());
  }
  log("model written: " + path + " (" + std::to_string(bytes.size()) + " bytes)");
  return 0;
}

// The sentences come from standard input in one of two ways: with --gold-tokens from CoNLL-U,
// keeping only its words, or otherwise from the model's tokenizer over the raw text. Tagging and
// parsing then fill them in, and the result is written as CoNLL-U.
int parse(const Arguments& args) {
  if (!args.has("--model")) return fail("parse needs --model");
  Engine engine;
  if (!engine.load(args.get("--model"))) return fail(engine.lastError());
  std::string input = readStdin();
  std::vector<Sentence> sentences;
  if (args.has("--gold-tokens")) {
    std::string error;
    if (!readConllu(input, sentences, error)) return fail("standard input: " + error);
    documentText(sentences);
    // Every gold annotation except the word form is reset to "_", and head to -1, so that tag and
    // parse fill the fields from the model alone and no gold value reaches the output.
    for (Sentence& s : sentences) {
      for (Word& w : s.words) {
        w.lemma = w.upos = w.xpos = w.feats = w.deprel = w.deps = "_";
        w.head = -1;
      }
    }
  } else {
    // Raw text needs a tokenizer; a model trained without one can still parse input given with
    // --gold-tokens.
    if (!engine.hasTokenizer()) return fail("the model has no tokenizer");
    sentences = engine.tokenize(toU32(input));
  }
  engine.tag(sentences);
  engine.parse(sentences);
  std::string out = writeConllu(sentences, true);
  std::fwrite(out.data(), 1, out.size(), stdout);
  // The output is written in one block; the result of the final flush decides between status 0 and
  // a failure message.
  return std::fflush(stdout) == 0 ? 0 : fail("cannot write the output");
}

int eval(const Arguments& args) {
  if (args.positional.size() != 2) return fail("eval needs the gold and the system file");
  std::vector<Sentence> gold, system;
  std::string error;
  // Because of `||`, the system file is read only after the gold file has been read; `error` then
  // holds the message of whichever read failed.
  if (!readFile(args.positional[0], gold, error) || !readFile(args.positional[1], system, error)) {
    return fail(error);
  }
  Evaluation evaluation;
  // When run fails, the Evaluation's own message is reported; on success its table goes to
  // standard output.
  if (!evaluation.run(gold, system)) return fail(evaluation.error());
  std::cout << evaluation.table();
  return 0;
}

// Writes the plain text of the CoNLL-U on standard input, ending with one newline; when the text
// is empty, nothing at all is written.
int text(const Arguments&) {
  std::vector<Sentence> sentences;
  std::string error;
  if (!readConllu(readStdin(), sentences, error)) return fail("standard input: " + error);
  std::string out = toUtf8(documentText(sentences));
  if (!out.empty()) out += "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

// With no command, the usage is printed and the status is 2. Options are parsed before the command
// is looked at, so a bad option fails with status 1 even under an unknown command. An exception
// escaping any command becomes a status 1 failure, and an unknown command prints the usage and
// returns 2.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  std::string command = argv[1];
  Arguments args;
  std::string error;
  if (!parseArguments(argc, argv, args, error)) return fail(error);
  try {
    if (command == "train") return train(args);
    if (command == "parse") return parse(args);
    if (command == "eval") return eval(args);
    if (command == "text") return text(args);
  } catch (const std::exception& e) {
    return fail(std::string("unexpected failure: ") + e.what());
  }
  std::cerr << kUsage;
  return 2;
}
