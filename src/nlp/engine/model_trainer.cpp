/*
 * Trains every component in turn and packs each into the model file. Tokenizer, tagger and
 * lemmatiser learn from the gold treebank; the parser learns from training sentences whose tags
 * come from fold taggers, each trained without its own fold, and is measured on dev sentences
 * tagged by the main tagger. The parser's dev trees then train and measure the tree reviser, and
 * the revised dev trees the relabeller, so each later stage is judged on what the stages before it
 * produce. One seed is passed to every component, and a lexicon, when asked for, is built first
 * and shared by every tagger.
 */
#include "nlp/engine/model_trainer.h"

#include <memory>

#include "nlp/engine/lemmatizer.h"

namespace lemvara::engine {

bool ModelTrainer::train(const std::vector<Sentence>& train, const std::vector<Sentence>& dev,
                         const TrainingOptions& options, const TrainingLog& log, ModelFile& out) {
  lastError_.clear();
  if (train.empty()) {
    lastError_ = "the training file holds no sentences";
    return false;
  }
  // Stays null when neither a WordNet folder nor a word list is given, and the taggers then train
  // without one.
  std::shared_ptr<Lexicon> lexicon;
  if (!options.wordnetFolder.empty() || !options.wordListFile.empty()) {
    lexicon = std::make_shared<Lexicon>();
    if (!lexicon->build(options.wordnetFolder, options.wordListFile)) {
      lastError_ = lexicon->error();
      return false;
    }
    if (log) log("lexicon: " + std::to_string(lexicon->size()) + " word forms");
  }
  // An empty dev set becomes a null pointer, which each component reads as having nothing to
  // choose its epochs on.
  const std::vector<Sentence>* devp = dev.empty() ? nullptr : &dev;
  out = ModelFile();
  out.language = options.language;
  out.treebank = options.treebank;

  Tokenizer tokenizer;
  tokenizer.train(train, TokenizerOptions{options.tokenizerEpochs, options.seed}, log);

  Tagger tagger;
  TaggerOptions taggerOptions;
  taggerOptions.epochs = options.taggerEpochs;
  taggerOptions.seed = options.seed;
  taggerOptions.secondPassFolds = options.taggerSecondPassFolds;
  taggerOptions.foldEpochs = options.jackknifeEpochs;
  taggerOptions.uposModel = options.taggerUposModel;
  taggerOptions.lexicon = lexicon;  // the jackknife's fold taggers below share it
  tagger.train(train, devp, taggerOptions, log);

  Lemmatizer lemmatizer;
  lemmatizer.train(train, log);

  // The parser's training sentences with predicted tags.
  std::vector<Sentence> parserTrain = train;
  // Needs two folds and at least one sentence per fold; otherwise parserTrain keeps the treebank's
  // own tags. Sentence i belongs to fold i % folds: with 5 folds, sentence 7 is tagged by the
  // tagger trained without fold 2.
  int folds = options.jackknifeFolds;
  if (folds >= 2 && static_cast<int>(train.size()) >= folds) {
    for (int fold = 0; fold < folds; ++fold) {
      std::vector<Sentence> rest;
      for (std::size_t i = 0; i < train.size(); ++i) {
        if (static_cast<int>(i % folds) != fold) rest.push_back(train[i]);
      }
      Tagger foldTagger;
      TaggerOptions foldOptions = taggerOptions;
      foldOptions.epochs = options.jackknifeEpochs;
      foldOptions.secondPassFolds = 0;  // one pass is close enough for the parser's tags
      foldTagger.train(rest, nullptr, foldOptions, {});
      // Each fold tagger retags only its own fold's sentences, stepping by folds from fold, so
      // every sentence is tagged exactly once.
      for (std::size_t i = fold; i < parserTrain.size(); i += folds) foldTagger.tag(parserTrain[i]);
      if (log)
        log("jackknife fold " + std::to_string(fold + 1) + " of " + std::to_string(folds) +
            " tagged");
    }
  }
  // Dev is tagged by the full tagger, as text will be when the model runs.
  std::vector<Sentence> parserDev = dev;
  for (Sentence& s : parserDev) tagger.tag(s);

  Parser parser;
  ParserOptions parserOptions;
  parserOptions.epochs = options.parserEpochs;
  parserOptions.seed = options.seed;
  parserOptions.beam = options.parserBeam;
  parserOptions.parseBeam = options.parserParseBeam;
  parserOptions.maxWeights = options.parserMaxWeights;
  parser.train(parserTrain, devp ? &parserDev : nullptr, parserOptions, log);

  // The reviser learns to re-attach punctuation in gold trees over jackknifed tags, and to
  // move words in the trees that parsers trained on the other folds give them; it chooses
  // its epochs on the parser's trees of dev.
  std::vector<Sentence> parsedDev = parserDev;
  // Parsed from the tagged copy, so parsedDev carries the predicted tags together with the
  // parser's heads and relations.
  for (Sentence& s : parsedDev) parser.parse(s);
  TreeReviser reviser;
  if (options.reviserEpochs > 0) {
    std::vector<Sentence> parsedTrain;
    // Without two folds, fold epochs or enough sentences, parsedTrain stays empty and the reviser
    // gets a null pointer, which leaves it to punctuation.
    int reviserFolds = options.reviserFolds;
    if (reviserFolds >= 2 && options.reviserFoldEpochs > 0 &&
        static_cast<int>(parserTrain.size()) >= reviserFolds) {
      parsedTrain = parserTrain;
      for (int fold = 0; fold < reviserFolds; ++fold) {
        std::vector<Sentence> rest;
        for (std::size_t i = 0; i < parserTrain.size(); ++i) {
          if (static_cast<int>(i % reviserFolds) != fold) rest.push_back(parserTrain[i]);
        }
        Parser foldParser;
        ParserOptions foldOptions = parserOptions;
        foldOptions.epochs = options.reviserFoldEpochs;
        foldParser.train(rest, nullptr, foldOptions, {});
        for (std::size_t i = fold; i < parsedTrain.size(); i += reviserFolds)
          foldParser.parse(parsedTrain[i]);
        if (log)
          log("reviser fold " + std::to_string(fold + 1) + " of " + std::to_string(reviserFolds) +
              " parsed");
      }
    }
    ReviserOptions reviserOptions;
    reviserOptions.epochs = options.reviserEpochs;
    reviserOptions.seed = options.seed;
    reviser.train(parserTrain, parsedTrain.empty() ? nullptr : &parsedTrain,
                  devp ? &dev : nullptr, devp ? &parsedDev : nullptr, reviserOptions, log);
    if (reviser.trained()) {
      for (Sentence& s : parsedDev) reviser.revise(s);
    }
  }

  // The relabeller learns from the treebank's trees with the same predicted tags as the
  // parser, and is measured on the dev sentences as the parser and the reviser left them:
  // only dev sentences tell whether it helps.
  Relabeller relabeller;
  bool relabel = options.relabellerEpochs > 0 && devp;
  if (!devp && log && options.relabellerEpochs > 0)
    log("relabeller left out: no dev sentences to measure it on");
  if (relabel) {
    RelabellerOptions relabellerOptions;
    relabellerOptions.epochs = options.relabellerEpochs;
    relabellerOptions.seed = options.seed;
    relabeller.train(parserTrain, &parsedDev, devp, relabellerOptions, log);
    // A tie counts as no gain, so equal scores leave the relabeller out.
    if (relabeller.bestDevScore() <= relabeller.parserDevScore()) {
      relabel = false;
      if (log) log("relabeller left out: it does not beat the parser's relations on dev");
    }
    // A relabeller that beats the parser is still dropped when it reports itself untrained.
    relabel &= relabeller.trained();
  }

  // Each component writes into its own ByteWriter, whose bytes become the entry under name.
  auto pack = [&](const char* name, const auto& component) {
    ByteWriter bytes;
    component.save(bytes);
    out.components[name] = bytes.bytes();
    if (log) log(std::string(name) + ": " + std::to_string(bytes.bytes().size()) + " bytes");
  };
  pack("TOKR", tokenizer);
  pack("TAGR", tagger);
  pack("LEMM", lemmatizer);
  pack("PARS", parser);
  // REVS and LABL are written only when kept, so a model holds four, five or six components.
  if (reviser.trained()) pack("REVS", reviser);
  if (relabel) pack("LABL", relabeller);
  return true;
}

}  // namespace lemvara::engine
