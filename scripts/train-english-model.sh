#!/usr/bin/env bash
# Retrains the shipped English model from the UD English Web Treebank 2.5 beside the
# checkout (../shared/data/ud-2.5-english-ewt/), with the lexicons the tagger reads
# (WordNet 3.0 and the SCOWL word list, from Debian's packages). Deterministic for the seed.
# Usage: scripts/train-english-model.sh [OUT.model]   (default: the shipped model's path)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-resources/Models/english-ewt.model}"
data="${TREEBANK_DIR:-../shared/data/ud-2.5-english-ewt}"
scripts/install-deps.sh wordnet-base wamerican-insane
scripts/build.sh
build/lemvara-nlp train \
  --train "$data/train.conllu" --dev "$data/dev.conllu" --model "$out" \
  --language english --treebank ewt --seed 1 --upos-model \
  --wordnet /usr/share/wordnet --wordlist /usr/share/dict/american-english-insane
