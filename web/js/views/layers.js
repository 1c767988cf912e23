// The layers view: the project's layers with how each is coded, what its segments are,
// its kind and its scheme; a form that makes a new layer with any of the server's layer
// choices (coded by hand with any segmentation and scheme, or by one of the automatic
// annotators), filling automatic layers for every text, and deleting layers.
import { getData, sendData, expectSuccess } from '../protocol.js';
import { h, showMessage, showError, confirmAction } from '../ui.js';
import { linkStyle } from '../datatable.js';

// The automatic annotators: the form arguments that ask for each, grouped for the form.
export const AUTOMATIC = [
  { group: 'Clause grammar (systemic functional)' },
  { id: 'mood', title: 'Mood', args: { 'parse-type': 'sfl-mood' },
    text: 'Clauses, groups and words with their Mood roles (Subject, Finite, Predicator …) and features: mood, tense, polarity, voice.' },
  { id: 'mood-extended', title: 'Mood, detailed', args: { 'parse-type': 'sfl-mood-extended' },
    text: 'Mood with a more delicate scheme: question and projection types, pronoun person and case, verb and adverb classes.' },
  { id: 'transitivity', title: 'Transitivity', args: { 'other-type': 'sfl-transitivity' },
    text: 'Each clause as a process (material, mental, verbal, relational, existential) with its participants and circumstances. English.' },
  { id: 'theme', title: 'Theme (Halliday)', args: { 'other-type': 'halliday-theme' },
    text: 'Each sentence\'s Theme with its textual, interpersonal and topical parts, and its Rheme. English.' },
  { id: 'berry-theme', title: 'Theme (Berry)', args: { 'other-type': 'berry-theme' },
    text: 'Theme after Berry: textual, interpersonal and subject Themes, and the Rheme. English.' },
  { group: 'Words and parse trees' },
  { id: 'pos', title: 'Part of speech', args: { 'extended-pos': 'simple' },
    text: 'Every word with its universal word class (noun, verb, adjective …), its features and its lemma.' },
  { id: 'pos-extended', title: 'Part of speech, extended', args: { 'extended-pos': 'extended' },
    text: 'Word classes plus open or closed class and the word\'s subjectivity (positive, negative; strong, weak).' },
  { id: 'udparse', title: 'Parse categories', args: { 'parse-type': 'udparse' },
    text: 'The phrases and words of each sentence\'s parse tree with their categories (noun phrase, clause, verb …).' },
  { id: 'stanford', title: 'Phrase-structure parse', args: { 'parse-type': 'stanford parse' },
    text: 'The same parse-tree constituents under the phrase-structure scheme.' },
  { group: 'Meaning and stance' },
  { id: 'modality', title: 'Modality', args: { 'other-type': 'modality' },
    text: 'Modal verbs, adverbs, adjectives and semi-modals with their kind of modality. English.' },
  { id: 'intensifiers', title: 'Intensifiers', args: { 'other-type': 'intensifiers' },
    text: 'Intensifying words such as very, extremely, quite, with their group.' },
  { id: 'event-semantics', title: 'Event semantics', args: { 'other-type': 'event semantics' },
    text: 'Each clause as a state or happening, real or unreal, with its tense and aspect.' },
  { id: 'authresp', title: 'Authorial responsibility', args: { 'other-type': 'authresponsmarkers' },
    text: 'Markers of the writer\'s own stance (belief, perception, saying) and of claims placed with others.' },
  { id: 'autoerror', title: 'Agreement errors', args: { 'other-type': 'autoerror' },
    text: 'Determiner–noun and subject–verb disagreements, for learner texts. English.' },
];

// Segments of a layer coded by hand.
const SEGMENTS = [
  { id: 'free', title: 'Marked by you', args: { 'segmentation-type': 'no' },
    text: 'You select any stretch of text and code it.' },
  { id: 'document', title: 'The whole text', args: { 'segment-unit': 'whole document' },
    text: 'One segment per text, for coding texts as wholes (genre, register, grade).' },
  { id: 'sentences', title: 'Sentences', args: { 'segmentation-type': 'sentences' },
    text: 'Found automatically; you code each.' },
  { id: 'paragraphs', title: 'Paragraphs', args: { 'segmentation-type': 'paragraphs' },
    text: 'Found automatically from the line breaks.' },
  { id: 'words', title: 'Words', args: { 'segmentation-type': 'words' },
    text: 'Every word, punctuation left out.' },
  { id: 'clauses', title: 'Clauses', args: { 'segmentation-type': 'clauses' },
    text: 'From the automatic grammatical analysis.' },
  { id: 'nps', title: 'Nominal groups', args: { 'segmentation-type': 'nps' },
    text: 'From the automatic grammatical analysis.' },
];

// Special kinds of a layer coded by hand.
const KINDS = [
  { id: 'plain', title: 'Ordinary', args: {}, text: 'Segments with features, comments and fields.' },
  { id: 'error', title: 'Error annotation', args: { 'layer-kind': 'error segments' },
    text: 'Segments mark errors and can hold a correction.' },
  { id: 'structure', title: 'Syntactic structure', args: { 'layer-kind': 'syntactic structure' },
    text: 'Segments nest into trees, each with a role under its parent.' },
  { id: 'rst', title: 'Rhetorical structure', args: { 'layer-kind': 'rhetorical structure' },
    text: 'Segments are linked by rhetorical relations.' },
];

// Schemes to start a hand-coded layer with.
const SCHEMES = [
  { group: 'New' },
  { id: 'new', title: 'A new simple scheme', args: {},
    text: 'Starts with two features named after the layer; build it up in the Scheme view.' },
  { id: 'file', title: 'A scheme file from this computer…', args: {},
    text: 'A scheme (.xml) saved from Lemvara, for example from another project.' },
  { group: 'Appraisal' },
  { id: 'attitude', title: 'Attitude', args: { 'appraisal-type': 'Attitude only' },
    text: 'Affect, judgement and appreciation.' },
  { id: 'engagement', title: 'Engagement', args: { 'appraisal-type': 'Engagement only' },
    text: 'Monoglossic and heteroglossic positioning.' },
  { id: 'graduation', title: 'Graduation', args: { 'appraisal-type': 'Graduation only' },
    text: 'Force and focus.' },
  { id: 'appraisal', title: 'Appraisal, complete', args: { 'appraisal-type': 'Appraisal max' },
    text: 'Attitude, engagement and graduation in one scheme.' },
  { id: 'affect', title: 'Affect (Bednarek)', args: { 'appraisal-type': 'Bednarek affect scheme' },
    text: 'Bednarek\'s categories of affect.' },
  { group: 'Learner errors (makes an error layer)' },
  { id: 'louvain', title: 'Louvain error scheme', args: { 'error-type': 'Louvain error scheme' },
    text: 'Error domains (form, grammar, lexis, …) and their categories.' },
  { id: 'vaskor', title: 'Ostrel–Vaskor error scheme', args: { 'error-type': 'Ostrel-Vaskor error scheme' },
    text: 'Errors by level: orthography, morphology, syntax, lexis, discourse.' },
  { id: 'vaskor-simple', title: 'Ostrel–Vaskor, simplified', args: { 'error-type': 'Ostrel-Vaskor error scheme (simplified)' },
    text: 'A short list of error types: spelling, punctuation, grammar, word choice, …' },
];

const AUTOCODE_TITLES = {
  'sfl-mood': 'Mood', 'sfl-transitivity': 'Transitivity', 'halliday-theme': 'Theme (Halliday)',
  'berry-theme': 'Theme (Berry)', udtagger: 'Part of speech', 'stanford-tagger': 'Part of speech',
  treetagger: 'Part of speech', udparse: 'Parse categories', stanford: 'Phrase-structure parse',
  modality: 'Modality', intensifiers: 'Intensifiers', 'event-semantics': 'Event semantics',
  authresponsmarkers: 'Authorial responsibility', autoerror: 'Agreement errors',
};
const SEGMENTATION_TITLES = {
  sentence: 'Sentences (found automatically)', paragraph: 'Paragraphs (found automatically)',
  word: 'Words (found automatically)', token: 'Words (found automatically)',
  clause: 'Clauses (from the analysis)', np: 'Nominal groups (from the analysis)',
};
const SPECIAL_TITLES = { error: 'Error annotation', structure: 'Syntactic structure', rst: 'Rhetorical structure',
                         extended: 'Extended' };

let app;
let root;
let justMounted = false;
let layers = [];
const fillState = new Map();  // layer name -> status text of its last filling
const filling = new Set();    // names of the layers being filled now

// One line of the layer list reply: name, "manual"/"automatic", the autocode (automatic)
// or the segment type, the automatic segmentation or "No", the special kind or "No",
// the scheme's features (root first) and its systems, each list joined by ";".
export function parseLayerLine(line) {
  const [name, how, what, segmentation, special, features = '', systems = ''] = line.split('\t');
  const list = (text) => text.split(';').filter(Boolean);
  return {
    name, automatic: how === 'automatic', what,
    segmentation: segmentation && segmentation !== 'No' ? segmentation : '',
    special: special && special !== 'No' ? special : '',
    features: list(features), systems: list(systems),
  };
}

function codedBy(layer) {
  if (layer.automatic) return `Automatic: ${AUTOCODE_TITLES[layer.what] || layer.what}`;
  return 'By hand';
}

function segmentsOf(layer) {
  if (layer.automatic) return 'Made by the analysis';
  if (layer.what === 'document') return 'The whole text';
  if (layer.segmentation) return SEGMENTATION_TITLES[layer.segmentation] || layer.segmentation;
  if (layer.what === 'segment') return 'Marked by hand';
  return layer.what;
}

// Layers whose segments come from an analysis can be filled for every text at once.
function fillable(layer) {
  return layer.automatic || Boolean(layer.segmentation);
}

async function refresh() {
  try {
    const reply = await getData(app.projectId, 'layerlist');
    layers = reply.split('\n').filter((l) => l.trim() !== '').map(parseLayerLine);
  } catch (e) {
    layers = [];
    showError(e);
  }
  drawList();
}

function drawList() {
  const box = root.querySelector('.layer-list');
  if (layers.length === 0) {
    box.replaceChildren(h('div', { class: 'first-steps' },
      h('h3', {}, 'No layers yet'),
      h('p', {}, 'A layer is one kind of coding of your texts, with its own scheme of ' +
                 'features: for example Mood, Appraisal or learner errors. Make one with the ' +
                 'form: code it by hand, or let Lemvara analyse the texts automatically.')));
    return;
  }
  box.replaceChildren(h('table', { class: 'layers' },
    h('thead', {}, h('tr', {}, h('th', {}, 'Layer'), h('th', {}, 'Coded'), h('th', {}, 'Segments'),
                            h('th', {}, 'Kind'), h('th', {}, 'Scheme'), h('th', {}, ''))),
    h('tbody', {}, layers.map((layer) => h('tr', { dataset: { layer: layer.name } },
      h('td', { class: 'name' }, layer.name),
      h('td', { class: 'coded' }, codedBy(layer)),
      h('td', { class: 'segments' }, segmentsOf(layer)),
      h('td', { class: 'kind' }, SPECIAL_TITLES[layer.special] || layer.special || '—'),
      h('td', { class: 'scheme' },
        h('span', { class: 'root', title: 'The root feature of the scheme' }, layer.features[0] || '—'),
        h('span', { class: 'muted' }, ` · ${layer.features.length} features in ${layer.systems.length} ` +
                                      `${layer.systems.length === 1 ? 'system' : 'systems'}`)),
      h('td', { class: 'row-actions' },
        fillable(layer) ? h('button', { class: 'fill', title: 'Make this layer\'s segments for every text of the annotated corpus now',
                                        disabled: filling.has(layer.name), onclick: () => fillLayer(layer.name) }, 'Fill now') : null,
        h('button', { onclick: () => app.show('scheme', { layer: layer.name }) }, 'Scheme'),
        h('button', { class: 'danger', onclick: () => deleteLayer(layer.name) }, 'Delete…'),
        fillState.has(layer.name) ? h('div', { class: 'fill-state' }, fillState.get(layer.name)) : null))))));
}

async function deleteLayer(name) {
  const ok = await confirmAction({
    title: `Delete the layer "${name}"?`,
    text: 'Its scheme and its codings in every text are deleted. Other layers keep theirs. ' +
          'This cannot be undone.',
    confirmLabel: 'Delete layer', danger: true,
  });
  if (!ok) return;
  try {
    expectSuccess(await sendData(app.projectId, 'deleteLayer', { layer: name }), 'deleteLayer');
    fillState.delete(name);
    showMessage(`The layer "${name}" was deleted.`, 'ok');
  } catch (e) {
    showError(e);
  }
  await refresh();
  app.emit('layers-changed');
}

// Opens the layer's codings of every incorporated text, one ticket per text, so that
// the automatic analysis or segmentation is made now rather than on first use. A layer
// is filled by one run at a time: a second click would only analyse every text again.
async function fillLayer(name) {
  if (filling.has(name)) return;
  filling.add(name);
  drawList();
  try {
    await fillTexts(name);
  } finally {
    filling.delete(name);
    drawList();
  }
}

async function fillTexts(name) {
  let texts;
  try {
    texts = (await getData(app.projectId, 'filelist')).split('\n')
      .map((line) => line.split('\t')).filter((f) => f.length >= 6 && f[2] !== '')
      .map(([subcorp, fname]) => ({ subcorp, fname }));
  } catch (e) {
    showError(e);
    return;
  }
  if (texts.length === 0) {
    showMessage('There are no texts in the annotated corpus to fill this layer for. Add texts on the Corpus page first.', 'info');
    return;
  }
  const failures = [];
  for (const [i, text] of texts.entries()) {
    fillState.set(name, `Filling ${i + 1} of ${texts.length}: ${text.subcorp}/${text.fname}…`);
    drawList();
    try {
      expectSuccess(await getData(app.projectId, 'tagAnnotations', { ...text, layer: name },
                                  { label: `Filling "${name}" (${i + 1} of ${texts.length})` }), 'tagAnnotations');
    } catch (e) {
      failures.push(`${text.subcorp}/${text.fname}: ${e.message}`);
    }
  }
  const done = texts.length - failures.length;
  fillState.set(name, `Filled for ${done} of ${texts.length} ${texts.length === 1 ? 'text' : 'texts'}.`);
  drawList();
  if (failures.length) {
    showMessage(`The layer "${name}" could not be filled for ${failures.length} ` +
                `${failures.length === 1 ? 'text' : 'texts'}:\n${failures.join('\n')}`, 'error');
  } else {
    showMessage(`The layer "${name}" is filled for ${done} ${done === 1 ? 'text' : 'texts'}.`, 'ok');
  }
}

// ---- the form

function choiceCards(name, options, checkedId, onChange) {
  const cards = [];
  for (const option of options) {
    if (option.group) {
      cards.push(h('div', { class: 'choice-group' }, option.group));
      continue;
    }
    const input = h('input', { type: 'radio', name, value: option.id, checked: option.id === checkedId });
    if (onChange) input.addEventListener('change', onChange);
    cards.push(h('label', { class: 'choice' }, input,
      h('span', { class: 'choice-body' }, h('span', { class: 'choice-title' }, option.title),
        h('span', { class: 'choice-text' }, option.text))));
  }
  return cards;
}

function chosen(form, name, options) {
  const value = form.querySelector(`input[name="${name}"]:checked`)?.value;
  return options.find((o) => o.id === value);
}

// A scheme file must be a scheme: an XML document whose top element is NETWORK.
function checkSchemeText(text, fileName) {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  if (doc.querySelector('parsererror')) {
    throw new Error(`"${fileName}" is not a readable XML file, so it cannot be a scheme.`);
  }
  const top = doc.documentElement.nodeName;
  if (top !== 'NETWORK') {
    throw new Error(`"${fileName}" is not a Lemvara scheme: its top element is <${top}>, not <NETWORK>.`);
  }
}

function buildForm() {
  const error = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const schemeSelect = h('select', { name: 'scheme-choice' },
    (() => {
      const out = [];
      let group = null;
      for (const option of SCHEMES) {
        if (option.group) { group = h('optgroup', { label: option.group }); out.push(group); continue; }
        group.append(h('option', { value: option.id }, option.title));
      }
      return out;
    })());
  const schemeText = h('p', { class: 'hint muted scheme-text' });
  const schemeFile = h('input', { type: 'file', name: 'scheme-file', accept: '.xml,text/xml,application/xml', hidden: true });
  const updateScheme = () => {
    const option = SCHEMES.find((o) => o.id === schemeSelect.value);
    schemeText.textContent = option.text;
    schemeFile.hidden = option.id !== 'file';
    // An error scheme makes an error layer.
    if (option.args['error-type']) {
      const errorKind = form.querySelector('input[name="kind"][value="error"]');
      errorKind.checked = true;
    }
  };
  schemeSelect.addEventListener('change', updateScheme);

  const manualPart = h('div', { class: 'manual-part' },
    h('h4', {}, 'What are the segments?'),
    h('div', { class: 'choices' }, choiceCards('segments', SEGMENTS, 'free')),
    h('div', { class: 'manual-bottom' },
      h('div', {}, h('h4', {}, 'Kind of layer'), h('div', { class: 'choices compact' }, choiceCards('kind', KINDS, 'plain'))),
      h('div', { class: 'scheme-choice' }, h('h4', {}, 'Scheme: the features you code with'),
        schemeSelect, schemeText, schemeFile)));
  const autoPart = h('div', { class: 'auto-part', hidden: true },
    h('p', { class: 'muted' }, 'Lemvara tags and parses the texts and codes them; you can correct ' +
                               'the codings afterwards. English works at once; the analyses marked ' +
                               'English use English rules.'),
    h('div', { class: 'choices' }, choiceCards('annotator', AUTOMATIC, 'mood')),
    h('label', { class: 'check-line' }, h('input', { type: 'checkbox', name: 'fill', checked: true }),
      ' Analyse all texts of the annotated corpus now (otherwise each text is analysed when first opened)'));

  const switchHow = () => {
    const automatic = form.querySelector('input[name="how"]:checked').value === 'automatic';
    manualPart.hidden = automatic;
    autoPart.hidden = !automatic;
  };
  const submit = h('button', { type: 'submit', class: 'primary' }, 'Create layer');
  const form = h('form', { class: 'panel layer-form', autocomplete: 'off' },
    h('h3', {}, 'New layer'),
    h('div', { class: 'name-row' },
      h('label', { class: 'field' }, h('span', { class: 'label' }, 'Name'),
        h('input', { name: 'layername', required: true, placeholder: 'for example: Appraisal' })),
      h('div', { class: 'how' },
        h('span', { class: 'label' }, 'How is it coded?'),
        h('div', { class: 'choices two' }, choiceCards('how', [
          { id: 'manual', title: 'By hand', text: 'You mark segments and choose their features.' },
          { id: 'automatic', title: 'Automatically', text: 'An analysis of the texts codes them.' },
        ], 'manual', switchHow)))),
    manualPart, autoPart, error,
    h('div', { class: 'form-buttons' }, submit));
  updateScheme();

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    error.hidden = true;
    submit.disabled = true;
    try {
      await createLayer(form, schemeSelect.value, schemeFile);
    } catch (e) {
      error.textContent = e.message || String(e);
      error.hidden = false;
    } finally {
      submit.disabled = false;
    }
  });
  return form;
}

async function createLayer(form, schemeId, schemeFile) {
  const name = form.elements.layername.value.trim();
  if (!name) throw new Error('Give the layer a name.');
  const automatic = form.querySelector('input[name="how"]:checked').value === 'automatic';
  let args = { layername: name };
  if (automatic) {
    args = { ...args, ...chosen(form, 'annotator', AUTOMATIC).args };
  } else {
    const scheme = SCHEMES.find((o) => o.id === schemeId);
    args = { ...args, ...chosen(form, 'segments', SEGMENTS).args, ...chosen(form, 'kind', KINDS).args, ...scheme.args };
    if (scheme.id === 'file') {
      const file = schemeFile.files[0];
      if (!file) throw new Error('Choose the scheme file.');
      const text = await file.text();
      checkSchemeText(text, file.name);
      args.schemetext = text;
    }
  }
  expectSuccess(await sendData(app.projectId, 'createLayer', args), 'createLayer');
  showMessage(`The layer "${name}" was made.`, 'ok');
  form.elements.layername.value = '';
  await refresh();
  app.emit('layers-changed');
  if (automatic && form.elements.fill.checked) await fillLayer(name);
}

export async function mount(container, theApp) {
  app = theApp;
  linkStyle('css/layers.css');
  root = h('div', { class: 'layers-view' },
    h('div', { class: 'layers-head' }, h('h2', {}, 'Layers')),
    h('div', { class: 'layer-list' }),
    buildForm());
  container.replaceChildren(root);
  justMounted = true;
  app.on('scheme-changed', () => refresh());
  await refresh();
}

// The main page calls shown() right after mount(); the list mount read is still fresh.
export async function shown() {
  if (justMounted) {
    justMounted = false;
    return;
  }
  await refresh();
}
