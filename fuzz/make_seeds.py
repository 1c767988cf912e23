#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Every seed is made here from the file layouts the readers document (store files, token
files, archives, queries written by hand), so the corpora can be made again at any time:
    python3 fuzz/make_seeds.py
The model seeds are the components of a model that lemvara-nlp trains on the engine's
test treebank; give the program's path as the first argument to make them too.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
SEP = b"\n--8<--\n"


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- command arguments
put("command_args", "decode", "a=1&&b=x+y%26z")
put("command_args", "change", "user=Standalone&projectid=0&aspect=changeCodings&subcorp=sub1&"
    "fname=text1.txt&layer=Notes&changes=addSeg%091%090%0912%09notes-1%09%09%09%09false%09true")
put("command_args", "escapes", "k=%C3%A9t%C3%A9%0Aligne&bad=%FF%E2%82&html=%3Cb%3E&k=again")
put("command_args", "request", "cmd\tgetData\nuser\tStandalone\ntext\tone%NEWLINEtwo\n")

# ---- coding changes (the store holds segments 1 [0,23) a, 2 [4,7) b under 1, 3 [25,35))
put("coding_changes", "add", "addSeg\t4\t8\t11\troot;a\tSubj\t1\tnice%20one\tlemma=sat&x=y\ttrue\n")
put("coding_changes", "add_false", "addSeg\t5\t0\t12\tnotes-1\t\t\t\tfalse\ttrue\n")
put("coding_changes", "all_ops", "\n".join([
    "changeParent\t3\t1",
    "changeRole\t3\tObj",
    "changeField\t1\tlemma\tcat",
    "changeComment\t1\ta%20comment",
    "addFeature\t3\tc",
    "changeFeatures\t1\troot;b;c",
    "changeExtent\t3\t27\tleft",
    "changeExtent\t2\t9\tright",
    "delSeg\t2",
    "unknownOp\t1",
]) + "\n")
put("coding_changes", "crlf", "delSeg\t1\r\n\r\n  \r\naddSeg\t1\t0\t3\troot\t\t\t\tfalse\ttrue\r\n")


# ---- codings store files
def record(sid, parent, start, end, flags, words):
    b = struct.pack("<HHIIBxxx", sid, parent, start, end, flags)
    for w in words:
        b += struct.pack("<Q", w)
    return b


def store(words, names, records, fields=b"", roles=b"", comments=b""):
    names = names.encode() if isinstance(names, str) else names
    head = struct.pack("<6I", words, len(names), len(records), len(fields), len(roles), len(comments))
    return head + names + records + fields + roles + comments


put("codings_file", "one", store(1, "root;a;b", record(1, 0, 0, 42, 4, [3])))
many = "root" + "".join(";f%d" % i for i in range(1, 65))
put("codings_file", "two_words", store(
    2, many,
    record(1, 0, 0, 24, 4, [1, 8]) + record(2, 1, 4, 7, 5, [0, 2]) +
    record(3, 1, 8, 11, 1, [0, 4]) + record(2, 0, 30, 40, 4, [0, 1]),
    b"1\tsub corpus\tx\n2\tlemma\tcat\n9\tlemma\tghost\nbadline\n0\tdoc_completeness\tdone",
    b"2\tSubj\n3\tObj\twith tab\nno tab here",
    b"2\tfirst%NLsecond\n3\tliteral %NL here"))
put("codings_file", "empty", store(1, "root;a;b;c", b""))

# ---- query texts
for i, q in enumerate([
    '[word="a"] | [word="b"]',
    '[tag!="n.*"]* [lemma<="b"&!tag>="c"]',
    '<clause feature="finite" & feature="clause"/>',
    '<clause/>{2,3} within <group/>',
    '<participant role="A" | role="B"/> containing! [word="the"]',
    '(<finite/> & <nominal/>)',
    '<clause text=".* in .*"/> in <Note/>',
    '<clause>* [word="x"]{1,4} </clause>',
    '[word="a"]{1,x}',
    '<group feature="nom.*"/> coextensive_with <clause/>',
    '\u201cthe\u201d [lemma="be"]+',
]):
    put("cql_parser", "q%02d" % i, q)

# ---- schemes
CLAUSE = """<NETWORK>
  <ROOT><FEATURE><NAME>clause</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>FINITENESS</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>finite</NAME></FEATURE>
      <FEATURE><NAME>nonfinite</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>MOOD</NAME><EC>finite</EC><FEATURES>
      <FEATURE><NAME>declarative</NAME><GLOSS>a statement</GLOSS></FEATURE>
      <FEATURE><NAME>interrogative</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>"""
put("network_reader", "clause.xml", CLAUSE)
put("project_file", "empty.lv3", "<?xml version='1.0' encoding='utf-8'?>\n<project>\n"
    "  <lvversion>5.0</lvversion>\n</project>\n")
schemes = os.path.join(SOURCE, "resources", "Schemes")
if os.path.isdir(schemes):
    small = sorted((os.path.getsize(os.path.join(schemes, n)), n) for n in os.listdir(schemes)
                   if n.endswith(".xml"))
    for _, n in small[:3]:
        with open(os.path.join(schemes, n), "rb") as f:
            put("network_reader", n, f.read())


# ---- project files
def layer(name, segtype, segmentation, autocode, special="None"):
    return ("  <layer version='3'>\n    <name>%s</name>\n    <segtype>%s</segtype>\n"
            "    <segmentation>%s</segmentation>\n    <autocode>%s</autocode>\n"
            "    <special>%s</special>\n    <scheme>%s.xml</scheme>\n  </layer>\n"
            % (name, segtype, segmentation, autocode, special, name))


put("project_file", "layers.lv3", "<?xml version='1.0' encoding='utf-8'?>\n<project>\n"
    "  <lvversion>5.0</lvversion>\n" + layer("L", "segment", "None", "None") +
    layer("Mood", "segment", "None", "sfl-mood") + layer("words", "token", "token", "udtagger") +
    layer("Doc", "document", "None", "None", "Document") + "</project>\n")
put("project_file", "readonly.lv3", "<?xml version='1.0' encoding='utf-8'?>\n<project>\n"
    "  <lvversion>5.0</lvversion>\n  <readonly>true</readonly>\n" +
    layer("L", "sentence", "sentence", "None") + "</project>\n")

# ---- token, tag, lemma and sentence files
tok = b"".join(struct.pack("<4I", *r) for r in [(0, 3, 0, 1), (4, 7, 1, 2), (8, 11, 2, 3), (11, 12, 3, 0)])
put("tag_reader", "sentence", tok + SEP + b"det;def\nnoun;sing\nverb;past\npunct\n" + SEP +
    b"-\nthe\ncat\nsit\n" + SEP + struct.pack("<2I", 0, 12))
put("tag_reader", "two_sentences", tok + struct.pack("<4I", 13, 14, 3, 0) + SEP +
    b"det\r\nnoun\r\nverb\r\npunct" + SEP + b"-\nthe\ncat\nsit" + SEP +
    struct.pack("<4I", 0, 12, 13, 14))

# ---- parse files
put("parse_tree", "sentence", "\n".join([
    "1\t0\t12\tS\t0\tnull",
    "2\t0\t7\tNP\t1\tSubj",
    "3\t0\t3\tDET\t2\tdet",
    "4\t4\t7\tNOUN\t2\tnull",
    "5\t8\t11\tVERB\t1\tPred",
    "6\t11\t12\tPUNCT\t1\tpunct",
    "7\t13\t20\tS\t\tnull",
    "8\t13\t20\tINTJ\t7\tnull",
]) + "\n")
put("parse_tree", "crlf_replaced", "1\t0\t5\tS\t0\tnull\r\n2\t0\t5\tX\t1\tnull\r\n2\t0\t4\tY\t1\tZ\r\n")

# ---- zip archives
def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()


texts = zip_bytes([("a.txt", "The cat sat."), ("b.TXT", "A dog ran.")])
nested = zip_bytes([("sub/", ""), ("sub/b.txt", "One."), ("x/y/c.txt", "Two."), ("sub/readme.md", "x")])
stored = zip_bytes([("a.txt", "Stored text.")], zipfile.ZIP_STORED)
climbing = zip_bytes([("../evil.txt", "no"), ("/abs.txt", "no")])
project = zip_bytes([("proj/", ""), ("proj/proj.lv3", "<project><lvversion>5.0</lvversion></project>"),
                     ("proj/Corpus/sub/a.txt", "Text."), ("proj/Schemes/L.xml", CLAUSE),
                     ("__MACOSX/proj/._a.txt", "junk")])
for target in ("zip_archive", "text_archive", "project_archive"):
    put(target, "texts.zip", texts)
    put(target, "nested.zip", nested)
    put(target, "stored.zip", stored)
    put(target, "climbing.zip", climbing)
put("zip_archive", "project.zip", project)
put("project_archive", "project.zip", project)

# ---- texts for the tokeniser (first byte: language)
put("tokeniser", "english", b"\x00" + "Dr. Smith didn't go to the U.S.A. on Jan. 3.5 times! \u201cReally?\u201d he said.\n\nNew paragraph.".encode())
put("tokeniser", "french", b"\x01" + "L'homme est all\u00e9 \u00e0 Paris. C'est \u00e7a, M. Dupont !\r\n\r\nFin.".encode())
put("tokeniser", "marks", b"\x02" + "Cafe\u0301 ... e\u0301t\u00e9.\u2028Zeile\u2029 \u00bfQu\u00e9? 3.5.The end".encode())

# ---- CoNLL-U
put("conllu", "two", "\n".join([
    "# text = The cats don't sit.",
    "1\tThe\tthe\tDET\tDT\tDefinite=Def\t2\tdet\t_\t_",
    "2\tcats\tcat\tNOUN\tNNS\tNumber=Plur\t5\tnsubj\t_\t_",
    "3-4\tdon't\t_\t_\t_\t_\t_\t_\t_\t_",
    "3\tdo\tdo\tAUX\tVBP\t_\t5\taux\t_\t_",
    "4\tn't\tnot\tPART\tRB\t_\t5\tadvmod\t_\t_",
    "5\tsit\tsit\tVERB\tVB\t_\t0\troot\t_\tSpaceAfter=No",
    "6\t.\t.\tPUNCT\t.\t_\t5\tpunct\t_\t_",
    "",
    "# newdoc",
    "1\tHi\thi\tINTJ\tUH\t_\t0\troot\t_\t_",
    "1.1\tx\tx\tX\t_\t_\t_\t_\t0:root\t_",
    "",
]))


# ---- model components, from a model trained on the engine's test treebank
def model_parts(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"LMVNLPM\x1a"
    pos = 12
    for _ in range(2):
        (n,) = struct.unpack_from("<I", data, pos)
        pos += 4 + n
    (count,) = struct.unpack_from("<I", data, pos)
    pos += 4
    parts = {}
    for _ in range(count):
        name = data[pos:pos + 4].decode()
        (length,) = struct.unpack_from("<Q", data, pos + 4)
        parts[name] = data[pos + 12:pos + 12 + length]
        pos += 12 + length
    order = ["TOKR", "TAGR", "LEMM", "PARS", "REVS", "LABL"]
    return SEP.join(parts.get(n, b"") for n in order), data


if len(sys.argv) > 1:
    with tempfile.TemporaryDirectory() as tmp:
        model = os.path.join(tmp, "tiny.model")
        subprocess.run([sys.argv[1], "train", "--train",
                        os.path.join(SOURCE, "tests/nlp/fixtures/engine_english_sentences.txt"),
                        "--model", model, "--tokenizer-epochs", "1", "--tagger-epochs", "1",
                        "--parser-epochs", "1"], check=True, stdout=subprocess.DEVNULL)
        joined, whole = model_parts(model)
        put("model", "tiny_components", joined)
        put("model", "tiny_whole.model", whole)
