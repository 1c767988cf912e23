#!/usr/bin/env python3
"""Writes the English verb lists of the Transitivity converter from WordNet 3.0.

The seven files of resources/Lexicons/english/ExtendedLexicons/ sort verbs into the process
types the converter knows: mental (with the sub-types please-type, like-type,
cognitive-action-verb, cognitive-state-verb), verbal, relating, and doing verbs that are
ditransitive ("to" or "for"), intransitive, ergative or monotransitive. Each line is
"lemma" or "lemma<TAB>sub-types"; a verb may stand in several files.

How a verb is sorted (see SENSE RULES and LEMMA RULES below):
- every WordNet sense of a single-word verb gets a process type from its lexicographer file
  (cognition, perception, emotion: mental; communication: verbal; stative: relating; the
  others: doing), corrected by anchor synsets in its hypernym chain (owning is relating,
  causes of a feeling are please-type, giving off sounds is a doing, ...) and by its
  sentence frames ("Somebody ----s Adjective", "it looks good", is relating);
- a doing sense is intransitive, monotransitive, ditransitive or ergative by its frames;
- each sense weighs its tag count in the semantically tagged texts of WordNet plus a
  small share that falls with its rank, so rare senses do not move common verbs;
- a verb takes its heaviest process type and any other type with a large share.
The table REVIEWED holds the hand-checked classes of the commonest English verbs; it wins
over the rules, so regenerating keeps the review. The report nouns (REPORT_NOUNS) are
added last.

Run from the repository root (needs the Debian package wordnet-base, only for
regenerating: scripts/install-deps.sh wordnet-base):

    python3 scripts/make-verb-lists.py [--wordnet DIR] [--out DIR]
    python3 scripts/make-verb-lists.py --explain VERB...
    python3 scripts/make-verb-lists.py --compare-reviewed

Python 3 standard library only; the output is sorted and the same on every run.
"""

import argparse
import collections
import os
import re
import sys

LEXFILES = {
    29: "body", 30: "change", 31: "cognition", 32: "communication", 33: "competition",
    34: "consumption", 35: "contact", 36: "creation", 37: "emotion", 38: "motion",
    39: "perception", 40: "possession", 41: "social", 42: "stative", 43: "weather",
}

# WordNet's generic sentence frames, by number:
#  1 Something ----s              2 Somebody ----s              3 It is ----ing
#  4 Something is ----ing PP      5 Something ----s something Adjective/Noun
#  6 Something ----s Adjective/Noun                              7 Somebody ----s Adjective
#  8 Somebody ----s something     9 Somebody ----s somebody    10 Something ----s somebody
# 11 Something ----s something   12 Something ----s to somebody 13 Somebody ----s on something
# 14 Somebody ----s somebody something                      15 Somebody ----s something to somebody
# 16 ... something from somebody 17 ... somebody with something 18 ... somebody of something
# 19 ... something on somebody   20 ... somebody PP            21 ... something PP
# 22 Somebody ----s PP           23 Somebody's (body part) ----s
# 24 ... somebody to INFINITIVE  25 ... somebody INFINITIVE    26 ... that CLAUSE
# 27 Somebody ----s to somebody  28 ... to INFINITIVE          29 ... whether INFINITIVE
# 30 ... somebody into V-ing something                        31 ... something with something
# 32 ... INFINITIVE              33 ... VERB-ing               34 It ----s that CLAUSE
# 35 Something ----s INFINITIVE
COPULAR_FRAMES = {6, 7}
TRANSITIVE_FRAMES = {5, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 26, 28, 29,
                     30, 31, 32, 33, 35}
AGENT_INTRANSITIVE_FRAMES = {2, 3, 12, 13, 22, 23, 27, 34}   # the doer is the subject
UNDERGOER_INTRANSITIVE_FRAMES = {1, 4}                      # a thing is the subject

# ---------------------------------------------------------------------------------------
# SENSE RULES: anchors. A sense whose hypernym chain (itself included) reaches an anchor
# synset, given as "lemma#sense-number" of WordNet 3.0, takes the anchor's class; the
# nearest anchor wins. The first key is the lexicographer file of the sense the anchor is
# applied to, so an anchor high in the hierarchy ("make") can mean one thing for emotion
# verbs and nothing for the others.
# Classes: "mental:<sub-type>", "verbal", "relating", "doing".
ANCHORS = {
    "cognition": {
        # states of knowing, believing, expecting, remembering
        "understand#1": "mental:cognitive-state-verb",
        "understand#2": "mental:cognitive-state-verb",
        "sympathize#2": "mental:cognitive-state-verb",
        "know#1": "mental:cognitive-state-verb",
        "know#2": "mental:cognitive-state-verb",
        "know#3": "mental:cognitive-state-verb",
        "know#4": "mental:cognitive-state-verb",
        "know#7": "mental:cognitive-state-verb",
        "think#1": "mental:cognitive-state-verb",       # judge or regard: I think he is right
        "accept#1": "mental:cognitive-state-verb",      # hold as true
        "expect#1": "mental:cognitive-state-verb",
        "expect#3": "mental:cognitive-state-verb",
        "intend#1": "mental:cognitive-state-verb",
        "remember#2": "mental:cognitive-state-verb",    # keep in mind
        "forget#1": "mental:cognitive-state-verb",
        "forget#2": "mental:cognitive-state-verb",
        "learn#2": "mental:cognitive-state-verb",       # get to know, find out
        "click#7": "mental:cognitive-state-verb",
        "resonate#2": "mental:cognitive-state-verb",
        "ignore#5": "mental:cognitive-state-verb",      # be ignorant of
        "disbelieve#1": "mental:cognitive-state-verb",  # doubt, distrust
        # everything else in the file is a mental action (think#3, decide, analyse,
        # learn, remember#1 recall, plan, calculate, ...): the default below
    },
    "perception": {
        # giving off sounds, light, smells is a doing (the bell rang, the sun radiated);
        # seeming (it looks, sounds, smells good) is relating by its copular frame below
        "cause_to_be_perceived#1": "doing",
        "taste#1": "relating",                          # have flavour: it tastes of garlic
        "taste#4": "relating",
        "smell#4": "relating",                          # have an element suggestive of
        "reach_one's_nostrils#1": "relating",
        # perceiving
        "perceive#1": "mental:cognitive-state-verb",
        "spot#2": "mental:cognitive-state-verb",
        "notice#1": "mental:cognitive-state-verb",
        "ignore#3": "mental:cognitive-state-verb",      # fail to notice
        "miss#1": "mental:cognitive-state-verb",        # fail to perceive
        "discover#7": "mental:cognitive-state-verb",
        "record#4": "mental:cognitive-state-verb",      # register, be aware of
        "lose_sight_of#1": "mental:cognitive-state-verb",
        "sniff_out#1": "mental:cognitive-state-verb",
        # deliberate perceiving: looking, watching, examining
        "look#1": "mental:cognitive-action-verb",
        "examine#2": "mental:cognitive-action-verb",
        "watch#1": "mental:cognitive-action-verb",
        "watch#3": "mental:cognitive-action-verb",
        "watch#4": "mental:cognitive-action-verb",
        "watch#5": "mental:cognitive-action-verb",
        "watch#6": "mental:cognitive-action-verb",
        "note#3": "mental:cognitive-action-verb",
        "surveil#1": "mental:cognitive-action-verb",
        "bethink#1": "mental:cognitive-action-verb",
        "disgust#1": "mental:please-type",              # it disgusts, sickens me
        # the file's other trees (show, hide, sound a bell, season, blind, shine, reflect
        # ...) are doings: the default below
    },
    "emotion": {
        # causing a feeling: the phenomenon is the subject (it pleased her)
        "make#3": "mental:please-type",
        "affect#5": "mental:please-type",
        "displease#1": "mental:please-type",
        "comfort#1": "mental:please-type",
        "discourage#2": "mental:please-type",
        "satisfy#2": "mental:please-type",
        "attract#2": "mental:please-type",
        "madden#1": "mental:please-type",
        "gladden#1": "mental:please-type",
        "embitter#1": "mental:please-type",
        "bore#1": "mental:please-type",
        "change#1": "mental:please-type",               # cause to change: calm, excite, upset
        "move#2": "mental:please-type",
        "prevent#1": "mental:please-type",              # deter, discourage
        # everything else: a feeling towards something (like, love, fear, want): default
    },
    "creation": {
        "imagine#1": "mental:cognitive-action-verb",    # imagine, envisage, visualise
    },
    "social": {
        "amuse#1": "mental:please-type",
    },
    "consumption": {
        "desire#1": "mental:like-type",                 # crave, hunger for
    },
    "possession": {
        # having and owning are relations, not doings; keeping and storing are doings
        "have#1": "relating",
        "own#1": "relating",
        "belong#1": "relating",
        "keep#3": "doing",
    },
}

LEXFILE_DEFAULT = {
    "cognition": "mental:cognitive-action-verb",
    "perception": "doing",
    "emotion": "mental:like-type",
    "communication": "verbal",
    "stative": "relating",
}

# A doing sense with two objects is ditransitive "to" (a recipient: give him a book). Verbs
# of making and getting take a beneficiary instead (bake her a cake, fetch him a chair),
# which WordNet's frames do not tell apart; these get "ditrans:for" in place of "ditrans:to".
BENEFACTIVE_VERBS = set("""
bake book brew build buy carve cook crochet cut design draw fetch find fix fry get grab
grill hum knit make mix order paint pick pour prepare procure purchase reserve roast save
sew sing sketch whistle win
""".split())

# ---------------------------------------------------------------------------------------
# LEMMA RULES
PRIOR = 1.0          # a sense weighs its tag count + PRIOR / (rank + 1)
SECOND_CLASS = 0.3   # share of a verb's weight that admits a second process type
SECOND_DOING = 0.25  # share of the doing weight that admits a further doing list
DITRANSITIVE_SHARE = 0.12   # ditransitive uses are rarer: a smaller share is enough
ALTERNATION_SHARE = 0.15    # transitive share that makes undergoer uses ergative
MAX_SENSES = 12      # senses beyond this rank are left out (they are rare and obscure)

# ---------------------------------------------------------------------------------------
# HAND REVIEW. The commonest verbs of English (the first 500 VERB and AUX lemmas of the
# English Web Treebank by frequency), checked one by one. A value replaces everything the
# rules give for the lemma: space-separated classes among
#   mental:<sub-type>  verbal  relating  ditrans:to  ditrans:for  intrans  ergative  monotrans
# An empty value keeps the verb out of every list (the modal auxiliaries). Run with
# --compare-reviewed to see where the review departs from the rules.
REVIEWED_TABLE = """
accept       mental:cognitive-state-verb monotrans
accord       relating
accuse       verbal
achieve      monotrans
acquire      monotrans
act          intrans relating
add          monotrans verbal
address      monotrans verbal
adjust       intrans monotrans
admit        verbal
adopt        monotrans
advise       verbal
affect       monotrans
afford       monotrans
agree        verbal
allocate     ditrans:to monotrans
allow        ditrans:to monotrans
announce     verbal
answer       verbal
appear       intrans relating
apply        intrans monotrans
appreciate   mental:like-type
approve      verbal
argue        verbal
arrange      monotrans
arrest       monotrans
arrive       intrans
ask          verbal
assign       ditrans:to monotrans
assist       intrans monotrans
associate    relating
assume       mental:cognitive-state-verb monotrans
assure       verbal
attach       monotrans
attack       monotrans
attempt      monotrans
attend       intrans monotrans
avoid        monotrans
back         intrans monotrans
base         monotrans
be           relating
bear         monotrans relating
beat         monotrans
become       relating
begin        ergative monotrans
believe      mental:cognitive-state-verb
belong       relating
benefit      intrans monotrans
bite         monotrans
blame        verbal
blow         intrans monotrans
book         ditrans:for monotrans
bother       mental:please-type
break        ergative monotrans
bring        ditrans:to monotrans
build        ditrans:for monotrans
buy          ditrans:for monotrans
call         verbal
can
cancel       monotrans
capture      monotrans
care         mental:like-type
carry        monotrans
catch        mental:cognitive-action-verb monotrans
cause        ditrans:to monotrans
change       ergative monotrans
charge       ditrans:to intrans monotrans verbal
check        intrans mental:cognitive-action-verb monotrans
choose       mental:cognitive-action-verb
claim        verbal
clean        monotrans
click        intrans monotrans
close        ergative monotrans
collect      monotrans
come         intrans
commit       monotrans
compare      mental:cognitive-action-verb
compete      intrans
complain     verbal
complete     intrans monotrans
concern      relating
conclude     mental:cognitive-action-verb monotrans
conduct      monotrans
confirm      verbal
consider     mental:cognitive-action-verb
contact      monotrans
contain      relating
continue     intrans monotrans
control      monotrans
convince     verbal
cook         ditrans:for intrans monotrans
copy         monotrans
cost         relating
could
count        intrans monotrans
cover        monotrans
create       monotrans
cross        intrans monotrans
cure         monotrans
cut          ditrans:for monotrans
date         intrans monotrans
deal         intrans monotrans
decide       mental:cognitive-action-verb
decline      intrans monotrans
defeat       monotrans
defend       monotrans verbal
define       relating verbal
delete       monotrans
deliver      ditrans:to monotrans verbal
demand       verbal
demonstrate  monotrans verbal
deny         ditrans:to verbal
depend       relating
deploy       monotrans
describe     verbal
deserve      relating
design       ditrans:for monotrans
destroy      monotrans
determine    mental:cognitive-action-verb
develop      ergative monotrans
die          intrans
dine         intrans
direct       intrans monotrans
discover     mental:cognitive-state-verb
discuss      verbal
do           intrans monotrans
draft        monotrans
drag         monotrans
draw         ditrans:for intrans monotrans
drink        intrans monotrans
drive        monotrans
drop         ergative monotrans
dry          ergative monotrans
earn         monotrans
eat          intrans monotrans
elect        monotrans
eliminate    monotrans
email        ditrans:to monotrans verbal
employ       monotrans
enable       monotrans
encourage    monotrans
end          ergative monotrans
engage       intrans monotrans
enjoy        mental:like-type
ensure       monotrans
enter        intrans monotrans
escape       intrans monotrans
establish    mental:cognitive-action-verb monotrans
estimate     mental:cognitive-action-verb
examine      mental:cognitive-action-verb
execute      monotrans
exist        relating
expand       ergative monotrans
expect       mental:cognitive-state-verb
experience   mental:cognitive-action-verb monotrans
explain      verbal
explore      monotrans
expose       monotrans
extend       ditrans:to monotrans relating
face         monotrans
fail         intrans monotrans
fall         intrans
fax          ditrans:to monotrans
fear         mental:like-type
feature      relating
feed         ditrans:to monotrans
feel         mental:cognitive-state-verb
fight        intrans monotrans
figure       mental:cognitive-action-verb
file         monotrans
fill         monotrans
find         ditrans:for mental:cognitive-state-verb monotrans
finish       intrans monotrans
fit          relating
fix          ditrans:for monotrans
float        ergative monotrans
flow         intrans
fly          intrans monotrans
focus        mental:cognitive-action-verb
follow       intrans monotrans
force        monotrans
forget       mental:cognitive-state-verb
form         ergative monotrans
forward      ditrans:to monotrans
freeze       ergative monotrans
fund         monotrans
gain         monotrans
gather       intrans monotrans
generate     monotrans
get          ditrans:for intrans monotrans
give         ditrans:to monotrans
go           intrans
grab         ditrans:for monotrans
graduate     intrans monotrans
grant        ditrans:to monotrans
greet        verbal
grow         ergative monotrans
guarantee    verbal
guess        mental:cognitive-state-verb
hand         ditrans:to monotrans
handle       monotrans
hang         intrans monotrans
happen       intrans
hate         mental:like-type
have         relating
head         intrans monotrans
hear         mental:cognitive-state-verb
help         intrans monotrans
hesitate     intrans
hide         intrans monotrans
highlight    monotrans
hire         monotrans
hiss         verbal
hit          intrans monotrans
hold         monotrans relating
hope         mental:like-type
host         monotrans
hurt         intrans monotrans
identify     mental:cognitive-action-verb
ignore       monotrans
imagine      mental:cognitive-action-verb
implement    monotrans
impress      mental:please-type
improve      ergative monotrans
include      relating
incorporate  monotrans
increase     ergative monotrans
indicate     verbal
inform       verbal
initial      monotrans
initiate     monotrans
inquire      verbal
install      monotrans
intend       mental:like-type
introduce    monotrans verbal
investigate  mental:cognitive-action-verb
invite       verbal
involve      relating
issue        monotrans verbal
join         intrans monotrans
jump         intrans monotrans
keep         monotrans relating
kill         monotrans
know         mental:cognitive-state-verb
lack         relating
last         relating
laugh        intrans
launch       monotrans
lay          monotrans
lead         intrans monotrans
learn        mental:cognitive-action-verb
leave        intrans monotrans
let          monotrans
lie          intrans relating
like         mental:like-type
limit        monotrans
link         monotrans
list         monotrans verbal
listen       mental:cognitive-action-verb
live         intrans
locate       monotrans relating
look         mental:cognitive-action-verb relating
lose         intrans monotrans
love         mental:like-type
mail         ditrans:to monotrans
maintain     monotrans verbal
make         ditrans:for monotrans
manage       monotrans
mark         monotrans
marry        intrans monotrans
matter       relating
may
mean         relating verbal
meet         intrans monotrans
melt         ergative monotrans
mention      verbal
might
miss         mental:like-type monotrans
mix          ditrans:for intrans monotrans
monitor      monotrans
move         intrans monotrans
must
name         verbal
need         mental:like-type
negotiate    verbal
note         mental:cognitive-state-verb verbal
notice       mental:cognitive-state-verb
notify       verbal
observe      mental:cognitive-action-verb
obtain       monotrans
occur        intrans
offer        ditrans:to monotrans
open         ergative monotrans
operate      intrans monotrans
oppose       monotrans
order        ditrans:for monotrans verbal
own          relating
participate  intrans
pass         ditrans:to intrans monotrans
paste        monotrans
pay          ditrans:to intrans monotrans
perform      intrans monotrans
pick         ditrans:for mental:cognitive-action-verb monotrans
place        monotrans
plan         mental:cognitive-action-verb
play         intrans monotrans
point        intrans monotrans verbal
populate     monotrans
pose         intrans monotrans
post         monotrans verbal
prefer       mental:like-type
prepare      ditrans:for intrans monotrans
present      ditrans:to monotrans
prevent      monotrans
print        monotrans
proceed      intrans
produce      monotrans
project      monotrans
promise      verbal
promote      monotrans
propose      verbal
protect      monotrans
prove        mental:cognitive-action-verb relating
provide      monotrans
publish      monotrans
pull         intrans monotrans
purchase     ditrans:for monotrans
push         intrans monotrans
put          monotrans
question     verbal
quote        verbal
raise        monotrans
rate         mental:cognitive-action-verb
reach        monotrans
read         mental:cognitive-action-verb
realize      mental:cognitive-state-verb
recall       mental:cognitive-action-verb
receive      monotrans
recommend    verbal
recover      intrans monotrans
recruit      intrans monotrans
reduce       monotrans
refer        verbal
reference    verbal
reflect      monotrans
refuse       verbal
regard       mental:cognitive-state-verb
register     intrans monotrans
regret       mental:like-type
relate       mental:cognitive-action-verb relating
relax        intrans
release      monotrans
remain       relating
remember     mental:cognitive-state-verb
remind       verbal
remove       monotrans
rent         ditrans:to monotrans
repeat       monotrans verbal
replace      monotrans
reply        verbal
report       verbal
represent    relating
request      verbal
require      relating
research     mental:cognitive-action-verb
reserve      ditrans:for monotrans
resolve      monotrans
respond      verbal
rest         intrans
result       relating
retire       intrans
return       ditrans:to intrans monotrans
review       mental:cognitive-action-verb verbal
revise       monotrans
ride         intrans monotrans
rip          monotrans
rise         intrans
risk         monotrans
roll         ergative monotrans
ruin         monotrans
rule         intrans monotrans verbal
run          intrans monotrans
rush         intrans monotrans
sail         intrans monotrans
save         ditrans:for monotrans
say          verbal
scare        mental:please-type
schedule     monotrans
search       intrans monotrans
secure       monotrans
see          mental:cognitive-state-verb
seek         monotrans
seem         relating
seize        monotrans
select       mental:cognitive-action-verb
sell         ditrans:to monotrans
send         ditrans:to monotrans
separate     ergative monotrans
serve        intrans monotrans relating
set          monotrans
settle       intrans monotrans
shall
share        intrans monotrans
ship         ditrans:to monotrans
shoot        intrans monotrans
shop         intrans
should
show         ditrans:to monotrans verbal
sign         intrans monotrans
sink         ergative monotrans
sit          intrans
sleep        intrans
smell        relating
solve        monotrans
sound        relating
spawn        monotrans
speak        verbal
spend        monotrans
split        ergative monotrans
sponsor      monotrans
spread       ergative monotrans
stand        intrans relating
start        ergative monotrans
state        verbal
stay         intrans relating
steal        monotrans
step         intrans
stick        intrans monotrans
stop         ergative monotrans
strengthen   monotrans
strike       intrans monotrans
study        mental:cognitive-action-verb
submit       ditrans:to intrans monotrans
succeed      intrans monotrans
suck         intrans monotrans
suffer       intrans monotrans
suggest      verbal
supply       monotrans
support      monotrans
suppose      mental:cognitive-state-verb
surround     monotrans
survive      intrans monotrans
suspect      mental:cognitive-state-verb
switch       intrans monotrans
take         monotrans
talk         verbal
tame         monotrans
target       monotrans
taste        relating
teach        verbal
tell         verbal
tend         relating
test         monotrans
thank        verbal
think        mental:cognitive-state-verb
threaten     verbal
throw        ditrans:to monotrans
touch        monotrans
tow          monotrans
track        monotrans
trade        intrans monotrans
train        intrans monotrans
transfer     monotrans
transmit     ditrans:to monotrans
transport    monotrans
travel       intrans monotrans
treat        monotrans
trust        mental:like-type
try          intrans monotrans
turn         intrans monotrans
understand   mental:cognitive-state-verb
update       monotrans
urge         verbal
use          monotrans
value        mental:like-type
verify       mental:cognitive-action-verb
view         mental:cognitive-action-verb
visit        monotrans
vomit        intrans
vote         intrans monotrans
wait         intrans
wake         intrans
walk         intrans
want         mental:like-type
warm         ergative monotrans
warn         verbal
wash         intrans monotrans
waste        monotrans
watch        mental:cognitive-action-verb
wear         monotrans
will
win          ditrans:for intrans monotrans
wish         mental:like-type
withdraw     intrans monotrans
wonder       mental:cognitive-action-verb
work         intrans
worry        mental:like-type
would
write        intrans monotrans verbal
yell         verbal
"""
REVIEWED = {line.split()[0]: " ".join(line.split()[1:])
            for line in REVIEWED_TABLE.strip().split("\n")}

# Nouns whose group as a clause's object counts as verbiage or a projected idea ("report
# nouns"): with them a verb with both a material and a mental or verbal sense takes the
# mental or verbal one. The converter looks up the noun's text, so plural forms are listed
# too. A noun that is also a listed verb carries the name on its verb line; the others get
# a line of their own in verb-verbal.txt.
REPORT_NOUNS = """
account accounts accusation accusations admission admissions advice allegation allegations
announcement announcements answer answers apology apologies argument arguments assertion
assertions assumption assumptions assurance assurances belief beliefs claim claims comment
comments complaint complaints conclusion conclusions confession confessions conjecture
conjectures contention contentions declaration declarations demand demands denial denials
description descriptions doubt doubts excuse excuses explanation explanations fact facts
fear fears feeling feelings finding findings guess guesses hope hopes hypothesis hypotheses
idea ideas impression impressions information inquiries inquiry instruction instructions
joke jokes lie lies message messages news notion notions objection objections observation
observations opinion opinions order orders point points prediction predictions premise
premises promise promises proposal proposals proposition propositions question questions
quotation quotations quote quotes reason reasons recommendation recommendations remark
remarks reply replies report reports request requests response responses rumor rumors
rumour rumours saying sayings speech speeches statement statements stories story
suggestion suggestions supposition suppositions suspicion suspicions tale tales theories
theory thought thoughts threat threats view views warning warnings wish wishes word words
""".split()

OUTPUT_FILES = [
    ("mental", "verb-mental.txt"),
    ("verbal", "verb-verbal.txt"),
    ("relating", "verb-relating.txt"),
    ("ditrans", "verb-doing-ditrans.txt"),
    ("intrans", "verb-doing-intrans.txt"),
    ("ergative", "verb-doing-ergative.txt"),
    ("monotrans", "verb-doing-monotrans.txt"),
]

SINGLE_WORD = re.compile(r"^[a-z]+$")


class WordNet:
    """The verb part of a WordNet 3.0 database folder."""

    def __init__(self, folder):
        self.synsets = {}
        with open(os.path.join(folder, "data.verb"), encoding="latin-1") as f:
            for line in f:
                if line.startswith("  "):
                    continue
                self._read_synset(line)
        self.senses = {}     # lemma -> synset offsets in WordNet's sense order
        with open(os.path.join(folder, "index.verb"), encoding="latin-1") as f:
            for line in f:
                if line.startswith("  "):
                    continue
                fields = line.split()
                count = int(fields[2])
                self.senses[fields[0]] = fields[-count:]
        self.tag_counts = {}
        with open(os.path.join(folder, "cntlist.rev"), encoding="latin-1") as f:
            for line in f:
                key, _, count = line.split()
                if "%2:" in key:
                    self.tag_counts[key] = int(count)

    def _read_synset(self, line):
        data = line.split(" | ")[0].split()
        offset, lexfile = data[0], int(data[1])
        count = int(data[3], 16)
        pos = 4
        words = []
        for _ in range(count):
            words.append((data[pos].lower(), int(data[pos + 1], 16)))
            pos += 2
        pointers = []
        pointer_count = int(data[pos])
        for _ in range(pointer_count):      # symbol, offset, part of speech, source/target
            pointers.append((data[pos + 1], data[pos + 2], data[pos + 3]))
            pos += 4
        frames = []
        if pos + 1 < len(data):      # verb synsets end with their sentence frames
            frame_count = int(data[pos + 1])
            pos += 2
            for _ in range(frame_count):    # "+ f_num w_num"
                frames.append((int(data[pos + 1]), int(data[pos + 2], 16)))
                pos += 3
        self.synsets[offset] = {
            "lexfile": LEXFILES[lexfile],
            "lexnum": lexfile,
            "words": words,
            "hypernyms": [p[1] for p in pointers if p[0] in ("@", "@i") and p[2] == "v"],
            "frames": frames,
        }

    def frames(self, offset, lemma):
        synset = self.synsets[offset]
        places = {i + 1 for i, (w, _) in enumerate(synset["words"]) if w == lemma}
        return {num for num, word in synset["frames"] if word == 0 or word in places}

    def tag_count(self, offset, lemma):
        synset = self.synsets[offset]
        for word, lex_id in synset["words"]:
            if word == lemma:
                key = "%s%%2:%02d:%02d::" % (lemma, synset["lexnum"], lex_id)
                return self.tag_counts.get(key, 0)
        return 0

    def sense(self, name):
        """The synset offset of "lemma#n"."""
        lemma, number = name.rsplit("#", 1)
        return self.senses[lemma][int(number) - 1]

    def ancestors(self, offset):
        """The synset and its hypernyms, nearest first (breadth first)."""
        order, seen, queue = [], {offset}, [offset]
        while queue:
            current = queue.pop(0)
            order.append(current)
            for parent in self.synsets[current]["hypernyms"]:
                if parent not in seen:
                    seen.add(parent)
                    queue.append(parent)
        return order


class Classifier:
    def __init__(self, wordnet):
        self.wn = wordnet
        self.anchors = {
            lexfile: {wordnet.sense(name): cls for name, cls in table.items()}
            for lexfile, table in ANCHORS.items()
        }

    def sense_class(self, offset, lemma):
        """(process class, doing sub-classes, why) of one sense of a lemma."""
        synset = self.wn.synsets[offset]
        lexfile = synset["lexfile"]
        frames = self.wn.frames(offset, lemma)
        cls, why = None, lexfile
        table = self.anchors.get(lexfile, {})
        for ancestor in self.wn.ancestors(offset):
            if ancestor in table:
                cls, why = table[ancestor], lexfile + " anchor"
                break
        if cls is None:
            cls = LEXFILE_DEFAULT.get(lexfile, "doing")
            if lexfile == "perception" and frames & {26, 29}:
                cls, why = "mental:cognitive-state-verb", "perception, that-clause"
            elif lexfile in ("emotion", "cognition") and 10 in frames and 8 not in frames:
                # "Something ----s somebody" without "Somebody ----s something": the
                # phenomenon acts on the senser (it surprised me, it puzzles her)
                cls, why = "mental:please-type", lexfile + ", something-somebody frame"
        if frames & COPULAR_FRAMES and not cls.startswith("mental"):
            cls, why = "relating", "copular frame"
        doing = set()
        if cls == "doing":
            if frames & TRANSITIVE_FRAMES:
                doing.add("monotrans")
            # two objects (frame 14); a thing given to somebody (15) only for verbs of
            # possession: "apply something to something" is no giving
            if 14 in frames or (15 in frames and lexfile == "possession"):
                doing.add("ditrans:to")
            if frames & AGENT_INTRANSITIVE_FRAMES:
                doing.add("intrans")
            elif frames & UNDERGOER_INTRANSITIVE_FRAMES:
                # a thing undergoes it; ergative when the verb has a causing use too
                doing.add("undergoer")
            if not doing:
                doing.add("monotrans")
        return cls, doing, why

    def weights(self, lemma):
        offsets = self.wn.senses[lemma][:MAX_SENSES]
        return [(o, self.wn.tag_count(o, lemma) + PRIOR / (rank + 1))
                for rank, o in enumerate(offsets)]

    def classify(self, lemma):
        """The set of classes of a lemma by the rules."""
        by_class = collections.Counter()
        doing = collections.Counter()
        total = 0.0
        for offset, weight in self.weights(lemma):
            cls, subs, _ = self.sense_class(offset, lemma)
            total += weight
            if cls == "doing":
                by_class["doing"] += weight
                for sub in subs:
                    doing[sub] += weight
            else:
                by_class[cls] += weight
        # one mental sub-type: the heaviest
        majors = collections.Counter()
        mental_best = None
        for cls, weight in by_class.items():
            major = cls.split(":")[0]
            majors[major] += weight
            if major == "mental" and (mental_best is None or weight > by_class[mental_best]):
                mental_best = cls
        top = max(majors.items(), key=lambda kv: (kv[1], kv[0]))[0]
        chosen = set()
        for major, weight in majors.items():
            if major == top or weight >= SECOND_CLASS * total:
                chosen.add(mental_best if major == "mental" else major)
        if "doing" in chosen:
            chosen.discard("doing")
            chosen |= self.doing_lists(doing, majors["doing"])
        if lemma in BENEFACTIVE_VERBS:
            chosen.discard("ditrans:to")
            chosen.add("ditrans:for")
        return chosen

    @staticmethod
    def doing_lists(doing, doing_total):
        result = set()
        transitive = doing["monotrans"]
        undergoer = doing["undergoer"]
        intransitive = doing["intrans"]
        if transitive >= SECOND_DOING * doing_total:
            result.add("monotrans")
        # undergoer uses of a verb that also takes an object make it ergative; the
        # converter prefers the ergative sense for clauses without object, so a verb is
        # either ergative or intransitive, whichever its senses favour
        alternates = transitive >= ALTERNATION_SHARE * doing_total
        if alternates and undergoer > 0 and undergoer >= intransitive:
            if undergoer + intransitive >= SECOND_DOING * doing_total:
                result.add("ergative")
        elif intransitive + undergoer >= SECOND_DOING * doing_total:
            result.add("intrans")
        to, for_ = doing["ditrans:to"], doing["ditrans:for"]
        if to + for_ >= DITRANSITIVE_SHARE * doing_total:
            result.add("ditrans:for" if for_ > to else "ditrans:to")
        if not result:
            result.add("monotrans")
        return result


def generate(wordnet):
    classifier = Classifier(wordnet)
    classes = {}
    for lemma in sorted(wordnet.senses):
        if not SINGLE_WORD.match(lemma):
            continue
        classes[lemma] = classifier.classify(lemma)
    for lemma, value in REVIEWED.items():
        classes[lemma] = set(value.split())
    # British spellings take the classes of the American ones, so that "realise" and
    # "realize" give the same process type (WordNet files their senses unevenly).
    for lemma in sorted(classes):
        for us, gb in (("ize", "ise"), ("yze", "yse")):
            if lemma.endswith(us):
                other = lemma[: -len(us)] + gb
                if other in classes and other not in REVIEWED:
                    classes[other] = set(classes[lemma])
    return classifier, classes


def lines_of(classes):
    """{file key: {lemma: [second-field names]}} for the verb classes."""
    files = {key: {} for key, _ in OUTPUT_FILES}
    for lemma, names in classes.items():
        for name in names:
            if name.startswith("mental:"):
                files["mental"][lemma] = [name.split(":", 1)[1]]
            elif name.startswith("ditrans:"):
                files["ditrans"][lemma] = [name.split(":", 1)[1]]
            elif name in files:
                files[name][lemma] = []
            else:
                raise ValueError("unknown class %r of %r" % (name, lemma))
    for noun in REPORT_NOUNS:
        for key in ("verbal", "mental", "relating", "monotrans", "intrans", "ergative",
                    "ditrans"):
            if noun in files[key]:
                files[key][noun].append("report-noun")
                break
        else:
            files["verbal"][noun] = ["report-noun"]
    return files


def write(files, folder):
    os.makedirs(folder, exist_ok=True)
    for key, name in OUTPUT_FILES:
        with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as out:
            for lemma in sorted(files[key]):
                fields = files[key][lemma]
                out.write(lemma + ("\t" + " ".join(fields) if fields else "") + "\n")


def explain(classifier, lemma):
    print(lemma)
    if lemma not in classifier.wn.senses:
        print("  not a WordNet verb; reviewed:", REVIEWED.get(lemma, "(no)") or "(none)")
        return
    for rank, (offset, weight) in enumerate(classifier.weights(lemma)):
        cls, subs, why = classifier.sense_class(offset, lemma)
        print("  %2d %7.2f %-26s %-28s frames %s  (%s)" % (
            rank + 1, weight, cls, " ".join(sorted(subs)),
            ",".join(map(str, sorted(classifier.wn.frames(offset, lemma)))), why))
    print("  rules:", " ".join(sorted(classifier.classify(lemma))))
    if lemma in REVIEWED:
        print("  reviewed:", REVIEWED[lemma] or "(none)")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--wordnet", default="/usr/share/wordnet")
    parser.add_argument("--out", default=os.path.join(
        root, "resources", "Lexicons", "english", "ExtendedLexicons"))
    parser.add_argument("--explain", nargs="+", metavar="VERB")
    parser.add_argument("--compare-reviewed", action="store_true",
                        help="list the reviewed verbs whose classes differ from the rules")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.wordnet, "data.verb")):
        sys.exit("WordNet 3.0 not found in %s (install it with: scripts/install-deps.sh "
                 "wordnet-base)" % args.wordnet)
    wordnet = WordNet(args.wordnet)
    if args.explain:
        classifier = Classifier(wordnet)
        for lemma in args.explain:
            explain(classifier, lemma)
        return
    classifier, classes = generate(wordnet)
    if args.compare_reviewed:
        changed = 0
        for lemma in sorted(REVIEWED):
            ruled = classifier.classify(lemma) if lemma in wordnet.senses else set()
            if SINGLE_WORD.match(lemma) is None or ruled != set(REVIEWED[lemma].split()):
                changed += 1
                print("%-14s rules: %-40s reviewed: %s" % (
                    lemma, " ".join(sorted(ruled)), REVIEWED[lemma] or "(none)"))
        print("%d reviewed verbs, %d changed" % (len(REVIEWED), changed))
        return
    write(lines_of(classes), args.out)


if __name__ == "__main__":
    main()
