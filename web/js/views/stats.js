// The statistics view: "getStats" for a unit of interest (a query whose hits are the units
// counted), one aspect (features, inclusion, general measures, wordings) and one task
// (describe all units, compare sets of units, compare the corpus files), shown as
// sortable tables with small bars and exportable as TSV.
import { getData } from '../protocol.js';
import { h, showError, downloadTsv } from '../ui.js';
import { dataTable, numberOf, bar, splitNote, linkStyle, tableExportRows } from '../datatable.js';
import { loadLayers, layerOfQuery } from '../project-info.js';
import { loadScheme } from '../scheme-model.js';

const ASPECTS = [
  { id: 'feature', label: 'Features', help: 'How many units carry each feature of the systems below the unit’s feature.' },
  { id: 'inclusion', label: 'Inclusion', help: 'In how many containers (documents, or segments of a set) each feature occurs at least once.' },
  { id: 'general', label: 'General measures', help: 'Word-based measures of the units’ text: lengths, lexical density, reference, subjectivity, academic words.' },
  { id: 'wordings', label: 'Wordings', help: 'How often each wording (the units’ text, lower-cased) occurs.' },
];
const TASKS = [
  { id: 'describe', label: 'Describe', help: 'All units of the corpus as one set.' },
  { id: 'compare', label: 'Compare sets', help: 'One set per set query: the units inside the set’s hits (or in the documents it matches).' },
  { id: 'comparefiles', label: 'Compare files', help: 'One set per corpus file.' },
];

// Row names that describe the sets rather than count features or wordings.
const SUMMARY_ROWS = {
  inwords: 'Words in the sets', intokens: 'Tokens in the sets', TOTN: 'Units counted',
  TOTWORDS: 'Wordings counted',
};

// The reply as { labels, rows: [{name, values}], note }.
export function parseStatsReply(text) {
  const { body, note } = splitNote(text);
  const lines = body.split('\n').filter((line) => line !== '');
  const rows = lines.map((line) => {
    const cells = line.split('\t');
    return { name: cells[0], values: cells.slice(1) };
  });
  const head = rows.shift() || { name: 'SETNAME', values: [] };
  return { labels: head.values, rows, note };
}

export async function mount(container, app) {
  linkStyle('css/analysis.css');
  let layers = [];
  let last = null;
  let table = null;

  const taskInputs = TASKS.map((t, i) => h('input', { type: 'radio', name: 'stats-task', value: t.id, checked: i === 0 }));
  const aspect = h('select', { id: 'stats-aspect' }, ASPECTS.map((a) => h('option', { value: a.id }, a.label)));
  const aspectHelp = h('p', { class: 'muted hint' });
  const unit = h('input', { type: 'text', id: 'stats-unit', spellcheck: 'false', placeholder: '<Layer/>',
                            'aria-label': 'Unit of interest' });
  const unitLayer = h('select', { id: 'stats-unit-layer', title: 'Count the segments of a layer' });
  const lemmas = h('input', { type: 'checkbox', id: 'stats-lemmas' });
  const lemmaRow = h('label', { class: 'lemma-option' }, lemmas, ' count lemma sequences instead of wordings');
  const setList = h('div', { class: 'set-list' });
  const systemFill = h('select', { id: 'stats-fill-sets', 'aria-label': 'Fill the sets with the features of a system' });
  const setsBox = h('fieldset', { class: 'sets' }, h('legend', {}, 'Sets to compare (queries whose hits hold the units)'),
    setList, h('div', { class: 'row' },
      h('button', { type: 'button', id: 'stats-add-set', onclick: () => addSet('') }, '+ Add a set'),
      h('label', {}, 'or one set per feature of ', systemFill)));
  const runButton = h('button', { type: 'submit', class: 'primary', id: 'stats-run' }, 'Compute');
  const exportButton = h('button', { type: 'button', id: 'stats-export', disabled: true }, 'Export TSV');
  const status = h('div', { class: 'result-status', 'aria-live': 'polite' });
  const results = h('div', { class: 'results' });

  const form = h('form', { class: 'stats-form panel', onsubmit: (e) => { e.preventDefault(); run(); } },
    h('div', { class: 'row' },
      h('fieldset', {}, h('legend', {}, 'Task'),
        h('div', { class: 'row' }, TASKS.map((t, i) => h('label', { title: t.help }, taskInputs[i], ` ${t.label}`)))),
      h('label', {}, 'Aspect ', aspect), lemmaRow),
    aspectHelp,
    h('div', { class: 'row unit-row' },
      h('label', { for: 'stats-unit' }, 'Units'), unit, h('label', {}, 'or the segments of ', unitLayer)),
    setsBox,
    h('div', { class: 'row' }, runButton));

  container.replaceChildren(h('div', { class: 'analysis-view stats-view' }, form,
    h('div', { class: 'result-bar' }, status, exportButton), results));

  const task = () => taskInputs.find((i) => i.checked).value;
  function updateForm() {
    const a = ASPECTS.find((x) => x.id === aspect.value);
    const t = TASKS.find((x) => x.id === task());
    aspectHelp.textContent = `${t.label}: ${t.help} ${a.label}: ${a.help}`;
    setsBox.hidden = task() !== 'compare';
    lemmaRow.hidden = aspect.value !== 'wordings';
  }
  for (const input of taskInputs) input.addEventListener('change', updateForm);
  aspect.addEventListener('change', updateForm);
  unitLayer.addEventListener('change', () => { if (unitLayer.value) unit.value = `<${unitLayer.value}/>`; });
  unit.addEventListener('input', () => { unitLayer.value = ''; });

  function addSet(value) {
    const input = h('input', { type: 'text', class: 'set-query', spellcheck: 'false', value,
                               placeholder: 'e.g. <Layer feature="x"/>', 'aria-label': 'Set query' });
    const row = h('div', { class: 'set' }, h('span', { class: 'muted set-number' }), input,
      h('button', { type: 'button', title: 'Remove this set', onclick: () => { row.remove(); numberSets(); } }, '×'));
    setList.append(row);
    numberSets();
    return input;
  }
  function numberSets() {
    [...setList.querySelectorAll('.set-number')].forEach((span, i) => { span.textContent = `Set ${i + 1}`; });
  }

  exportButton.addEventListener('click', () => {
    if (!last) return;
    const name = `statistics-${last.aspect}-${last.task}.tsv`;
    if (table) {
      // The summary rows go first, their name in the column of the row names.
      const lead = last.exportColumns[0].key === 'system' ? [''] : [];
      const summary = last.result.rows.filter((r) => SUMMARY_ROWS[r.name]).map((r) => [...lead, r.name, ...r.values]);
      const rows = tableExportRows(last.exportColumns, table.sortedRows());
      downloadTsv(name, [rows[0], ...summary, ...rows.slice(1)]);
    }
  });

  // One set per feature of the chosen system: "<Layer feature="f"/>" for each.
  systemFill.addEventListener('change', () => {
    if (!systemFill.value) return;
    const [layer, ...features] = systemFill.value.split('\t');
    setList.replaceChildren();
    for (const feature of features) addSet(`<${layer} feature="${feature}"/>`);
    systemFill.value = '';
  });

  async function refreshSystems() {
    const groups = await Promise.all(layers.map(async (l) => {
      try {
        const scheme = await loadScheme(app.projectId, l.name);
        return h('optgroup', { label: l.name }, scheme.systems.map((sys) =>
          h('option', { value: [l.name, ...sys.features].join('\t') }, `${sys.name} (${sys.features.join(', ')})`)));
      } catch { return null; }
    }));
    systemFill.replaceChildren(h('option', { value: '' }, '—'), ...groups.filter(Boolean));
  }

  async function refreshLayers() {
    try { layers = await loadLayers(app.projectId); } catch (e) { showError(e); layers = []; }
    refreshSystems();
    unitLayer.replaceChildren(h('option', { value: '' }, '—'), ...layers.map((l) => h('option', { value: l.name }, l.name)));
    if (!unit.value && layers.length) { unit.value = `<${layers[0].name}/>`; unitLayer.value = layers[0].name; }
  }

  async function systemsOf(query) {
    const layer = layerOfQuery(query, layers);
    if (!layer) return new Map();
    try {
      const scheme = await loadScheme(app.projectId, layer.name);
      const map = new Map();
      for (const s of scheme.systems) for (const f of s.features) map.set(f, s.name);
      return map;
    } catch { return new Map(); }
  }

  async function run() {
    const unitQuery = unit.value.trim();
    if (!unitQuery) {
      status.textContent = layers.length
        ? 'Type the units to count, for example <Layer/>, or choose a layer whose segments are counted.'
        : 'There is nothing to count yet: make a layer in the Layers view and code some texts first.';
      unit.focus();
      return;
    }
    // The server decodes the queries once more, so they are form-encoded once more.
    const args = { type: task(), statsaspect: aspect.value, unit: encodeURIComponent(unitQuery) };
    if (aspect.value === 'wordings' && lemmas.checked) args.counting = 'yes';
    if (task() === 'compare') {
      const sets = [...setList.querySelectorAll('.set-query')].map((i) => i.value.trim()).filter(Boolean);
      if (!sets.length) {
        status.textContent = 'Give at least one set query to compare.';
        return;
      }
      sets.forEach((q, i) => { args[`set${i + 1}`] = encodeURIComponent(q); });
    }
    runButton.disabled = true;
    exportButton.disabled = true;
    results.replaceChildren();
    table = null;
    last = null;
    status.textContent = 'Computing statistics …';
    try {
      const reply = await getData(app.projectId, 'getStats', args, { label: 'Statistics' });
      const result = parseStatsReply(reply);
      const systems = aspect.value === 'feature' || aspect.value === 'inclusion' ? await systemsOf(unitQuery) : new Map();
      last = { aspect: aspect.value, task: task(), result };
      render(result, systems, { ...args, unit: unitQuery });
      exportButton.disabled = false;
    } catch (e) {
      status.textContent = 'The statistics could not be computed.';
      results.replaceChildren(h('div', { class: 'notice error', role: 'alert' }, e.message || String(e)));
    } finally {
      runButton.disabled = false;
    }
  }

  function render(result, systems, args) {
    const labels = result.labels.map((l) => (l === '' ? 'All units' : l));
    const byName = new Map(result.rows.map((r) => [r.name, r.values]));
    const sets = labels.length;
    const summaryRows = result.rows.filter((r) => SUMMARY_ROWS[r.name]);
    const dataRows = result.rows.filter((r) => !SUMMARY_ROWS[r.name]);
    const kind = args.statsaspect;
    // Counts are shown with their share of the set's units (features), containers
    // (inclusion) or wordings; general measures compare the sets row by row.
    const base = kind === 'wordings' ? byName.get('TOTWORDS') : byName.get('TOTN');
    status.replaceChildren(h('strong', {}, ASPECTS.find((a) => a.id === kind).label), ` of `, h('code', {}, args.unit),
      `: ${sets} ${sets === 1 ? 'set' : 'sets'}, ${dataRows.length} rows.`);

    const nodes = [];
    if (result.note) nodes.push(h('div', { class: 'notice', role: 'note' }, result.note));
    if (summaryRows.length) {
      nodes.push(h('table', { class: 'data-table summary-table' },
        h('thead', {}, h('tr', {}, h('th', {}, ''), labels.map((l) => h('th', { class: 'num' }, l)))),
        h('tbody', {}, summaryRows.map((r) => h('tr', {}, h('th', { scope: 'row' }, SUMMARY_ROWS[r.name]),
          r.values.map((v) => h('td', { class: 'num' }, v)))))));
    }
    if (!dataRows.length) {
      nodes.push(h('p', { class: 'empty' }, sets ? 'Nothing to count for these units.' : 'No set had any units.'));
      results.replaceChildren(...nodes);
      return;
    }
    const rows = dataRows.map((r) => ({ name: r.name, system: systems.get(r.name) || '', values: r.values }));
    const firstLabel = kind === 'general' ? 'Measure' : kind === 'wordings' ? (args.counting === 'yes' ? 'Lemmas' : 'Wording') : 'Feature';
    const columns = [];
    if (systems.size) columns.push({ key: 'system', label: 'System' });
    columns.push({ key: 'name', label: firstLabel, sortable: kind !== 'general' });
    labels.forEach((label, i) => {
      columns.push({
        key: `set${i}`, label, numeric: true, sortable: kind !== 'general',
        value: (r) => numberOf(r.values[i]),
        exportValue: (r) => r.values[i] ?? '',
        render: (r) => {
          const text = r.values[i] ?? '';
          const value = numberOf(text);
          if (Number.isNaN(value)) return text;
          if (kind === 'general') {
            if (sets < 2) return text;
            const max = Math.max(...r.values.map(numberOf).filter(Number.isFinite).map(Math.abs));
            return [text, bar(max ? Math.abs(value) / max : 0, `${label}: ${text}`)];
          }
          const total = base ? numberOf(base[i]) : NaN;
          const share = total > 0 ? value / total : 0;
          return [text, h('span', { class: 'cell-share' }, total > 0 ? `${(share * 100).toFixed(1)}%` : ''),
                  bar(share, `${(share * 100).toFixed(1)}% of ${total}`)];
        },
      });
    });
    table = dataTable(columns, rows, { limit: 500 });
    last.exportColumns = columns;
    nodes.push(table.element);
    results.replaceChildren(...nodes);
  }

  app.on('layers-changed', refreshLayers);
  app.on('scheme-changed', refreshSystems);
  addSet('');
  addSet('');
  updateForm();
  await refreshLayers();
}
