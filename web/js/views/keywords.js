// The keywords view: the words (from "keywordDat") or the features of a layer (from
// "getStats") of a focus corpus against a reference corpus, each a whole corpus, one
// document or the stretches a query finds. The keyness is computed here: log-likelihood
// and %DIFF, in a sortable table exportable as TSV. Without a reference it is a plain
// frequency list.
import { getData } from '../protocol.js';
import { h, showError, downloadTsv } from '../ui.js';
import { dataTable, tableExportRows, numberOf, bar, splitNote, linkStyle } from '../datatable.js';
import { loadLayers, loadFiles, literalValue } from '../project-info.js';
import { loadScheme } from '../scheme-model.js';
import { parseStatsReply } from './stats.js';

const OPEN_CLASS = new Set(['noun', 'verb', 'adj', 'adv', 'propn']);

// "keywordDat": form, tag string, lemma, count per line; "%" travels as "&#37;". A note
// about documents left out may follow an empty line.
export function parseWordList(text) {
  const { body, note } = splitNote(text.replaceAll('&#37;', '%'));
  const words = body.split('\n').filter((line) => line !== '').map((line) => {
    const [form, tag = '', lemma = '', count = '0'] = line.split('\t');
    return { form, tag, pos: tag.split(';')[0], lemma, count: Number(count) || 0 };
  });
  return { words, note };
}

// Log-likelihood (G²) of a frequency a in a corpus of c words against b in d words.
export function logLikelihood(a, b, c, d) {
  if (c <= 0 || d <= 0 || a + b === 0) return 0;
  const e1 = (c * (a + b)) / (c + d);
  const e2 = (d * (a + b)) / (c + d);
  const part = (o, e) => (o > 0 ? o * Math.log(o / e) : 0);
  return 2 * (part(a, e1) + part(b, e2));
}

// %DIFF: how much more (or less) frequent, in per cent, the item is in the focus corpus
// than in the reference, relative frequencies compared; Infinity when the reference lacks it.
export function percentDiff(a, b, c, d) {
  const focus = c > 0 ? a / c : 0;
  const reference = d > 0 ? b / d : 0;
  if (reference === 0) return focus === 0 ? 0 : Infinity;
  return ((focus - reference) / reference) * 100;
}

const formatNumber = (value, digits) =>
  (value === Infinity ? '∞' : Number.isFinite(value) ? value.toFixed(digits) : '');

export async function mount(container, app) {
  linkStyle('css/analysis.css');
  let layers = [];
  let files = [];
  let last = null;
  let table = null;

  function scopePicker(id, legend, withNone) {
    const kind = h('select', { id: `${id}-kind`, 'aria-label': `${legend}: kind` },
      withNone ? h('option', { value: 'none' }, 'none (a frequency list)') : null,
      h('option', { value: 'corpus' }, 'the whole corpus'),
      h('option', { value: 'document' }, 'one document'),
      h('option', { value: 'query' }, 'what a query finds'));
    const file = h('select', { id: `${id}-file`, 'aria-label': `${legend}: document` });
    const query = h('input', { type: 'text', id: `${id}-query`, spellcheck: 'false', placeholder: '<Layer feature="x"/>',
                               'aria-label': `${legend}: query` });
    const update = () => { file.hidden = kind.value !== 'document'; query.hidden = kind.value !== 'query'; };
    kind.addEventListener('change', update);
    update();
    const element = h('fieldset', { class: 'scope' }, h('legend', {}, legend), h('div', { class: 'row' }, kind, file, query));
    return { element, kind, file, query, update,
             describe: () => (kind.value === 'document' ? file.value : kind.value === 'query' ? query.value.trim()
               : kind.value === 'corpus' ? 'the whole corpus' : '') };
  }

  const mode = h('select', { id: 'kw-mode' }, h('option', { value: 'words' }, 'words'),
                 h('option', { value: 'features' }, 'features of a layer'));
  const layer = h('select', { id: 'kw-layer', 'aria-label': 'Layer' });
  const focus = scopePicker('kw-focus', 'Focus corpus', false);
  const reference = scopePicker('kw-ref', 'Reference corpus', true);
  const byLemma = h('input', { type: 'checkbox', id: 'kw-lemma' });
  const noProper = h('input', { type: 'checkbox', id: 'kw-noproper', checked: true });
  const openOnly = h('input', { type: 'checkbox', id: 'kw-open' });
  const pos = h('select', { id: 'kw-pos', 'aria-label': 'Part of speech' }, h('option', { value: '' }, 'any'));
  const minFreq = h('input', { type: 'number', id: 'kw-min', min: 1, value: 1, style: 'width:5em' });
  const wordOptions = h('div', { class: 'row word-options' },
    h('label', {}, byLemma, ' count lemmas'), h('label', {}, noProper, ' leave out proper nouns'),
    h('label', {}, openOnly, ' open-class words only'), h('label', {}, 'part of speech ', pos),
    h('label', {}, 'at least ', minFreq, ' in one of the corpora'));
  const runButton = h('button', { type: 'submit', class: 'primary', id: 'kw-run' }, 'Compute');
  const exportButton = h('button', { type: 'button', id: 'kw-export', disabled: true }, 'Export TSV');
  const status = h('div', { class: 'result-status', 'aria-live': 'polite' });
  const results = h('div', { class: 'results' });
  const formula = h('p', { class: 'formula' },
    'Log-likelihood G² = 2 (a ln(a/E₁) + b ln(b/E₂)), with E₁ = c(a+b)/(c+d) and E₂ = d(a+b)/(c+d), ',
    'where a and b are the item’s frequencies in the focus and reference corpora and c and d their sizes ',
    '(all words, or all units of the layer). G² ≥ 3.84 means p < 0.05, ≥ 6.63 p < 0.01, ≥ 10.83 p < 0.001. ',
    '%DIFF = (a/c − b/d) ÷ (b/d) × 100. “More” and “less” say whether the item is more or less frequent in the focus corpus.');

  const form = h('form', { class: 'keywords-form panel', onsubmit: (e) => { e.preventDefault(); run(); } },
    h('div', { class: 'row' }, h('label', {}, 'Compare ', mode), h('label', { class: 'layer-choice' }, 'of the layer ', layer)),
    h('div', { class: 'row' }, focus.element, reference.element),
    wordOptions,
    h('div', { class: 'row' }, runButton),
    formula);
  container.replaceChildren(h('div', { class: 'analysis-view keywords-view' }, form,
    h('div', { class: 'result-bar' }, status, exportButton), results));

  function updateMode() {
    const features = mode.value === 'features';
    layer.closest('label').hidden = !features;
    wordOptions.hidden = features;
  }
  mode.addEventListener('change', updateMode);
  for (const input of [byLemma, noProper, openOnly, pos, minFreq]) input.addEventListener('change', () => { if (last) show(); });

  exportButton.addEventListener('click', () => {
    if (!last || !table) return;
    downloadTsv(`keywords-${last.mode}.tsv`, tableExportRows(last.columns, table.sortedRows()));
  });

  async function refresh() {
    try {
      [layers, files] = await Promise.all([loadLayers(app.projectId), loadFiles(app.projectId)]);
    } catch (e) { showError(e); }
    const chosen = layer.value;
    layer.replaceChildren(...layers.map((l) => h('option', { value: l.name }, l.name)));
    if (layers.some((l) => l.name === chosen)) layer.value = chosen;
    for (const picker of [focus, reference]) {
      const value = picker.file.value;
      picker.file.replaceChildren(...files.map((f) => h('option', { value: `${f.subcorp}/${f.fname}` }, `${f.subcorp}/${f.fname}`)));
      if (files.some((f) => `${f.subcorp}/${f.fname}` === value)) picker.file.value = value;
    }
  }

  // Arguments of "keywordDat" for a scope; the query is form-encoded once more, as the
  // server decodes it once more.
  function wordArgs(picker) {
    if (picker.kind.value === 'document') {
      const [subcorp, ...rest] = picker.file.value.split('/');
      return { subcorp, fname: rest.join('/') };
    }
    if (picker.kind.value === 'query') return { query: encodeURIComponent(picker.query.value.trim()) };
    return {};
  }

  // The unit query of a layer's segments within a scope.
  function featureUnit(picker) {
    const name = layer.value;
    if (picker.kind.value === 'document') {
      const [subcorp, ...rest] = picker.file.value.split('/');
      return `<${name} subcorp="${literalValue(subcorp)}" & filename="${literalValue(rest.join('/'))}"/>`;
    }
    if (picker.kind.value === 'query') return `<${name}/> within ${picker.query.value.trim()}`;
    return `<${name}/>`;
  }

  async function wordList(picker, label) {
    const reply = await getData(app.projectId, 'keywordDat', { type: 'keywords', ...wordArgs(picker) }, { label });
    return parseWordList(reply);
  }

  async function featureCounts(picker, label) {
    const reply = await getData(app.projectId, 'getStats',
      { type: 'describe', statsaspect: 'feature', unit: encodeURIComponent(featureUnit(picker)) }, { label });
    const result = parseStatsReply(reply);
    const byName = new Map(result.rows.map((r) => [r.name, numberOf(r.values[0])]));
    const items = result.rows.filter((r) => !['inwords', 'intokens', 'TOTN'].includes(r.name))
      .map((r) => ({ key: r.name, count: numberOf(r.values[0]) || 0 }));
    return { items, size: byName.get('TOTN') || 0, note: result.note };
  }

  function problems(picker) {
    if (picker.kind.value === 'query' && !picker.query.value.trim()) return 'Give the query of the corpus.';
    if (picker.kind.value === 'document' && !picker.file.value) return 'The project has no documents yet.';
    return '';
  }

  async function run() {
    const problem = problems(focus) || (reference.kind.value !== 'none' && problems(reference));
    if (problem) { status.textContent = problem; return; }
    if (mode.value === 'features' && !layer.value) { status.textContent = 'The project has no layers yet.'; return; }
    runButton.disabled = true;
    exportButton.disabled = true;
    results.replaceChildren();
    table = null;
    last = null;
    status.textContent = 'Counting …';
    try {
      const withReference = reference.kind.value !== 'none';
      if (mode.value === 'words') {
        const [f, r] = await Promise.all([wordList(focus, 'Focus words'),
                                          withReference ? wordList(reference, 'Reference words') : null]);
        last = { mode: 'words', focus: f, reference: r, notes: [f.note, r && r.note].filter(Boolean) };
        refreshPos(f.words);
      } else {
        const [f, r] = await Promise.all([featureCounts(focus, 'Focus features'),
                                          withReference ? featureCounts(reference, 'Reference features') : null]);
        const systems = new Map();
        try {
          const scheme = await loadScheme(app.projectId, layer.value);
          for (const s of scheme.systems) for (const feature of s.features) systems.set(feature, s.name);
        } catch { /* the table goes without the system column */ }
        last = { mode: 'features', focus: f, reference: r, systems, notes: [f.note, r && r.note].filter(Boolean) };
      }
      last.focusName = focus.describe();
      last.referenceName = reference.describe();
      show();
      exportButton.disabled = false;
    } catch (e) {
      status.textContent = 'The counts could not be made.';
      results.replaceChildren(h('div', { class: 'notice error', role: 'alert' }, e.message || String(e)));
    } finally {
      runButton.disabled = false;
    }
  }

  function refreshPos(words) {
    const chosen = pos.value;
    const tags = [...new Set(words.map((w) => w.pos).filter(Boolean))].sort();
    pos.replaceChildren(h('option', { value: '' }, 'any'), ...tags.map((t) => h('option', { value: t }, t)));
    if (tags.includes(chosen)) pos.value = chosen;
  }

  // Word lists merged by key (form or lemma, with the part of speech); sizes are all the
  // words of each list, whatever the filters leave out.
  function wordItems() {
    const key = (w) => `${byLemma.checked ? w.lemma || w.form : w.form}\t${w.pos}`;
    const merge = (words) => {
      const map = new Map();
      for (const w of words) {
        const k = key(w);
        const entry = map.get(k) || { word: byLemma.checked ? w.lemma || w.form : w.form, pos: w.pos, count: 0 };
        entry.count += w.count;
        map.set(k, entry);
      }
      return map;
    };
    const focusMap = merge(last.focus.words);
    const refMap = last.reference ? merge(last.reference.words) : new Map();
    const size = (words) => words.reduce((sum, w) => sum + w.count, 0);
    const keep = (item) => (!noProper.checked || item.pos !== 'propn')
      && (!openOnly.checked || OPEN_CLASS.has(item.pos)) && (!pos.value || item.pos === pos.value);
    // Items of the reference alone are listed too: they are the focus corpus's
    // negative keywords.
    const items = [];
    for (const [k, entry] of focusMap) {
      if (!keep(entry)) continue;
      items.push({ word: entry.word, pos: entry.pos, a: entry.count, b: refMap.get(k)?.count || 0 });
    }
    for (const [k, entry] of refMap) {
      if (!focusMap.has(k) && keep(entry)) items.push({ word: entry.word, pos: entry.pos, a: 0, b: entry.count });
    }
    return { items, c: size(last.focus.words), d: last.reference ? size(last.reference.words) : 0 };
  }

  function featureItems() {
    const refCounts = new Map((last.reference?.items || []).map((i) => [i.key, i.count]));
    const items = last.focus.items.map((i) => ({ word: i.key, pos: last.systems.get(i.key) || '', a: i.count, b: refCounts.get(i.key) || 0 }));
    return { items, c: last.focus.size, d: last.reference ? last.reference.size : 0 };
  }

  function show() {
    const words = last.mode === 'words';
    const { items, c, d } = words ? wordItems() : featureItems();
    const min = words ? Math.max(1, Number(minFreq.value) || 1) : 0;
    // Words per 1000 words; features per 100 units of the layer.
    const per = words ? 1000 : 100;
    const perSign = words ? '‰' : '%';
    const rows = items.filter((i) => Math.max(i.a, i.b) >= min).map((i) => ({
      ...i,
      focusRate: c > 0 ? (i.a / c) * per : 0,
      refRate: d > 0 ? (i.b / d) * per : 0,
      ll: logLikelihood(i.a, i.b, c, d),
      diff: percentDiff(i.a, i.b, c, d),
    }));
    const withReference = !!last.reference;
    const unit = words ? 'words' : 'units';
    status.replaceChildren(
      h('strong', {}, `${rows.length} ${words ? (byLemma.checked ? 'lemmas' : 'words') : 'features'}`),
      ` · focus: ${last.focusName} (${c} ${unit})`,
      withReference ? ` · reference: ${last.referenceName} (${d} ${unit})` : '');
    const maxLL = Math.max(0, ...rows.map((r) => r.ll));
    const maxRate = Math.max(0, ...rows.map((r) => r.focusRate));
    const columns = [
      { key: 'word', label: words ? (byLemma.checked ? 'Lemma' : 'Word') : 'Feature' },
      { key: 'pos', label: words ? 'POS' : 'System' },
      { key: 'a', label: 'Focus', numeric: true, title: `Frequency in the focus corpus` },
      { key: 'focusRate', label: `Focus ${perSign}`, numeric: true, title: `Per ${per} ${unit} of the focus corpus`,
        exportValue: (r) => r.focusRate.toFixed(3),
        render: (r) => [r.focusRate.toFixed(2), withReference ? null : bar(maxRate ? r.focusRate / maxRate : 0)] },
    ];
    if (withReference) {
      columns.push(
        { key: 'b', label: 'Reference', numeric: true, title: 'Frequency in the reference corpus' },
        { key: 'refRate', label: `Reference ${perSign}`, numeric: true, title: `Per ${per} ${unit} of the reference corpus`,
          exportValue: (r) => r.refRate.toFixed(3), render: (r) => r.refRate.toFixed(2) },
        { key: 'use', label: 'Use', value: (r) => (r.ll === 0 ? '' : r.focusRate >= r.refRate ? 'more' : 'less'),
          render: (r) => (r.ll === 0 ? '' : r.focusRate >= r.refRate
            ? h('span', { class: 'keyness-plus' }, 'more') : h('span', { class: 'keyness-minus' }, 'less')) },
        { key: 'll', label: 'Log-likelihood', numeric: true, exportValue: (r) => r.ll.toFixed(3),
          render: (r) => [r.ll.toFixed(2), h('span', { class: r.focusRate >= r.refRate ? 'bar-wrap' : 'bar-wrap neg' },
            bar(maxLL ? r.ll / maxLL : 0))] },
        { key: 'diff', label: '%DIFF', numeric: true, value: (r) => r.diff, exportValue: (r) => formatNumber(r.diff, 2),
          render: (r) => formatNumber(r.diff, 1) },
      );
    }
    table = dataTable(columns, rows, { sortKey: withReference ? 'll' : 'a', sortDir: 'desc', limit: 500 });
    last.columns = columns;
    const nodes = last.notes.map((note) => h('div', { class: 'notice', role: 'note' }, note));
    nodes.push(rows.length ? table.element : h('p', { class: 'empty' }, 'Nothing was counted.'));
    results.replaceChildren(...nodes);
  }

  app.on('files-changed', refresh);
  app.on('layers-changed', refresh);
  updateMode();
  await refresh();
  // A first document against the whole corpus is the usual first question.
  if (files.length) { focus.kind.value = 'document'; focus.update(); }
  reference.kind.value = 'corpus';
  reference.update();
}
