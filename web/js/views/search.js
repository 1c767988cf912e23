// The search view: a query box with the query language explained by examples taken from
// the project's own layers, and the hits of "getSearch" as a concordance (left context,
// hit, right context), sortable by each column and exportable as TSV. A click on a
// segment hit opens its segment in the annotation editor.
import { getData, ServerError } from '../protocol.js';
import { h, showError, downloadTsv } from '../ui.js';
import { dataTable, tableExportRows, linkStyle, splitNote } from '../datatable.js';
import { loadLayers } from '../project-info.js';

// Hit and context cells travel percent-encoded and then base64-encoded.
export function decodeSnippet(cell) {
  if (!cell) return '';
  try {
    const bytes = Uint8Array.from(atob(cell), (c) => c.charCodeAt(0));
    const percent = new TextDecoder('utf-8').decode(bytes);
    try { return decodeURIComponent(percent); } catch { return percent; }
  } catch {
    return cell;
  }
}

// A hit cell of a segment element carries "&&<document>&&<layer>&&<segment id>".
function parseElementCell(cell) {
  const [snippet, doc, layer, segment] = cell.split('&&');
  return { text: decodeSnippet(snippet), doc, layer, segment };
}

// The reply of "getSearch": a header (whose first cell may say that the search was cut
// short), then one line per hit: subcorpus, file, pre-text, one cell per matched element,
// post-text. An element that matched nothing has no cell, so a row's cells between the
// pre-text and the post-text are its hit's parts.
export function parseSearchReply(text) {
  const lines = text.split('\n').filter((line) => line !== '');
  const header = (lines[0] || '').split('\t');
  const first = header[0] || '';
  const noteMatch = /^File \((.*)\)$/s.exec(first);
  const hits = lines.slice(1).map((line, index) => {
    const cells = line.split('\t');
    const parts = cells.slice(3, -1).map(parseElementCell);
    const segmentPart = parts.find((p) => p.segment !== undefined);
    return {
      order: index + 1,
      subcorp: cells[0],
      fname: cells[1],
      left: decodeSnippet(cells[2]),
      parts,
      hit: parts.map((p) => p.text).join(' '),
      right: decodeSnippet(cells[cells.length - 1]),
      layer: segmentPart ? segmentPart.layer : '',
      segment: segmentPart ? segmentPart.segment : '',
    };
  });
  return { elements: header.slice(2, -1), note: noteMatch ? noteMatch[1] : '', hits };
}

// Sort key of a left context: its words from the hit outwards, so that hits sort by the
// word right before them, then the one before that.
const leftKey = (text) => text.trim().split(/\s+/).reverse().join(' ');

function examples(layers) {
  const list = [
    ['"the"', 'a word, in any letter case'],
    ['[lemma="be"]', 'every form of a lemma'],
    ['[tag="noun.*"]', 'a part of speech; values may be patterns (.* is anything)'],
    ['[tag="adj.*"] [tag="noun.*"]', 'a sequence: an adjective followed by a noun'],
    ['"very" []{0,2} [tag="adj.*"]', 'a gap of up to two words of any kind'],
    ['[word="colou?r" & tag="noun.*"]', 'two tests on one word (| means or)'],
  ];
  const layer = layers.find((l) => l.features.length > 1) || layers[0];
  if (layer) {
    const feature = layer.features.find((f) => f !== layer.root);
    list.push([`<${layer.name}/>`, `every segment of the layer ${layer.name}`]);
    if (feature) {
      list.push([`<${layer.name} feature="${feature}"/>`, `segments coded with the feature ${feature}`]);
      list.push([`<${feature}/>`, 'the same, named by the feature alone']);
    }
    list.push([`[lemma="be"] within <${layer.name}/>`, 'words inside segments (also: not_within)']);
    list.push([`<${layer.name}/> containing [tag="verb.*"]`, 'segments that contain a match (also: not_containing)']);
    list.push([`<${layer.name}> [tag="pron.*"]`, 'a word right at the start of a segment (</...> marks its end)']);
  }
  return list;
}

export async function mount(container, app) {
  linkStyle('css/analysis.css');
  let layers = [];
  let result = null;
  let table = null;

  const query = h('textarea', {
    id: 'search-query', rows: 2, spellcheck: 'false', 'aria-label': 'Query',
    placeholder: 'Type a query, e.g. [lemma="be"] [tag="verb.*"] — or pick an example below',
  });
  const scope = h('select', { id: 'search-scope', title: 'Search only inside the segments of a layer' },
                  h('option', { value: '' }, 'the whole corpus'));
  const runButton = h('button', { type: 'submit', class: 'primary', id: 'search-run' }, 'Search');
  const exampleList = h('ul', { class: 'examples' });
  const status = h('div', { class: 'result-status', 'aria-live': 'polite' });
  const results = h('div', { class: 'results' });
  const exportButton = h('button', { type: 'button', id: 'search-export', disabled: true }, 'Export TSV');

  const form = h('form', { class: 'query-form panel', onsubmit: (e) => { e.preventDefault(); run(); } },
    h('label', { for: 'search-query', class: 'query-label' }, 'Query'),
    h('div', { class: 'query-row' }, query, h('div', { class: 'query-actions' }, runButton,
      h('span', { class: 'muted hint' }, 'Ctrl+Enter'))),
    h('div', { class: 'query-options' }, h('label', {}, 'Search in ', scope)));
  const help = h('details', { class: 'query-help panel', open: true },
    h('summary', {}, 'How to write a query'),
    h('p', { class: 'muted' },
      'Words go in double quotes or in square brackets with tests on word, lemma and tag. ',
      'Coded segments go in angle brackets: <Layer/> is a whole segment, <Layer> its start, </Layer> its end. ',
      'Click an example to search with it.'),
    exampleList);

  container.replaceChildren(h('div', { class: 'analysis-view search-view' },
    h('div', { class: 'search-top' }, form, help),
    h('div', { class: 'result-bar' }, status, exportButton),
    results));

  query.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); run(); }
  });
  exportButton.addEventListener('click', () => {
    if (!result || !table) return;
    downloadTsv('search-hits.tsv', tableExportRows(exportColumns, table.sortedRows()));
  });

  async function refreshLayers() {
    try {
      layers = await loadLayers(app.projectId);
    } catch (e) {
      showError(e);
      layers = [];
    }
    const chosen = scope.value;
    scope.replaceChildren(h('option', { value: '' }, 'the whole corpus'),
      ...layers.map((l) => h('option', { value: l.name }, `segments of ${l.name}`)));
    scope.value = layers.some((l) => l.name === chosen) ? chosen : '';
    exampleList.replaceChildren(...examples(layers).map(([text, meaning]) =>
      h('li', {}, h('button', { type: 'button', class: 'example', title: 'Search with this query',
                                onclick: () => { query.value = text; run(); } }, h('code', {}, text)),
        h('span', { class: 'muted' }, ` ${meaning}`))));
  }

  const openHit = (row) => app.openInEditor({ subcorp: row.subcorp, fname: row.fname,
    ...(row.segment ? { layer: row.layer, segment: Number(row.segment) } : {}) });

  const columns = [
    { key: 'order', label: '#', numeric: true, title: 'Sort in the order found' },
    { key: 'doc', label: 'Document', value: (r) => `${r.subcorp}/${r.fname}`,
      render: (r) => h('button', { type: 'button', class: 'link', title: 'Open this document in the editor',
                                   onclick: () => app.openInEditor({ subcorp: r.subcorp, fname: r.fname }) },
                       `${r.subcorp}/${r.fname}`) },
    { key: 'left', label: 'Left context', className: 'left', value: (r) => leftKey(r.left),
      title: 'Sort by the words before the hit, nearest first',
      render: (r) => h('span', { dir: 'ltr' }, r.left) },
    { key: 'hit', label: 'Hit', className: 'hit', value: (r) => r.hit,
      render: (r) => {
        const parts = r.parts.map((p) => h('span', { class: 'part' }, p.text));
        if (!r.segment) return h('span', { class: 'hit-text' }, parts);
        return h('button', { type: 'button', class: 'hit-text link',
                             title: `Open segment ${r.segment} of ${r.layer} in the editor`,
                             onclick: () => openHit(r) }, parts);
      } },
    { key: 'right', label: 'Right context', className: 'right', value: (r) => r.right,
      title: 'Sort by the words after the hit' },
  ];
  const exportColumns = [
    { key: 'subcorp', label: 'Subcorpus' }, { key: 'fname', label: 'File' },
    { key: 'left', label: 'Left context' }, { key: 'hit', label: 'Hit' },
    { key: 'right', label: 'Right context' }, { key: 'layer', label: 'Layer' },
    { key: 'segment', label: 'Segment' },
  ];

  function showNote(text, kind = 'note') {
    results.prepend(h('div', { class: `notice ${kind}`, role: kind === 'error' ? 'alert' : 'note' }, text));
  }

  async function run() {
    let text = query.value.trim();
    if (!text) { query.focus(); return; }
    // A query with a containment word of its own keeps it (words inside quotes are values).
    const unquoted = text.replace(/"(?:\\.|[^"\\])*"/g, '""');
    if (scope.value && !/\b(within|containing|not_within|not_containing|matching|not_matching|in|coextensive_with)\b/.test(unquoted)) {
      text = `${text} within <${scope.value}/>`;
    }
    runButton.disabled = true;
    exportButton.disabled = true;
    result = null;
    table = null;
    results.replaceChildren();
    status.textContent = `Searching for ${text} …`;
    try {
      const reply = await getData(app.projectId, 'getSearch', { query: text }, { label: 'Searching' });
      // "No hits found", and after an empty line the documents that could not be searched.
      if (reply.startsWith('No hits found')) {
        status.textContent = `No hits for ${text}.`;
        results.replaceChildren(h('p', { class: 'empty' }, 'No hits found.'));
        const { note } = splitNote(reply);
        if (note) showNote(note);
        return;
      }
      result = parseSearchReply(reply);
      const documents = new Set(result.hits.map((r) => `${r.subcorp}/${r.fname}`)).size;
      status.replaceChildren(h('strong', {}, `${result.hits.length} ${result.hits.length === 1 ? 'hit' : 'hits'}`),
        ` in ${documents} ${documents === 1 ? 'document' : 'documents'} for `, h('code', {}, text));
      table = dataTable(columns, result.hits, { limit: 1000 });
      table.element.classList.add('concordance');
      // The hit column is as wide as the longest hit (within bounds); the contexts share
      // the rest equally, so that every hit sits in the middle of its line.
      const longest = Math.max(4, ...result.hits.map((r) => r.hit.length));
      table.element.querySelector('th[data-key="hit"]').style.width = `calc(${Math.min(longest, 48)}ch + 1.5em)`;
      results.replaceChildren(table.element);
      // The header's note: documents that could not be searched, a search cut short.
      if (result.note) showNote(`${result.note.charAt(0).toUpperCase()}${result.note.slice(1)}.`);
      exportButton.disabled = false;
    } catch (e) {
      const message = e instanceof ServerError ? e.message : String(e.message || e);
      // "No hits found; <reason>" is a result with a reason, not a failure of the query.
      const reason = /^(?:Error: )+No hits found; (.*)$/s.exec(message);
      if (reason) {
        status.textContent = `No hits for ${text}.`;
        results.replaceChildren(h('p', { class: 'empty' }, 'No hits found.'));
        showNote(reason[1]);
      } else {
        status.textContent = 'The search failed.';
        showNote(message, 'error');
      }
    } finally {
      runButton.disabled = false;
    }
  }

  app.on('layers-changed', refreshLayers);
  app.on('scheme-changed', refreshLayers);
  await refreshLayers();
}

// Another view may hand over a query to run: app.show('search', {query}).
export function shown(app, options) {
  if (!options || !options.query) return;
  const box = document.getElementById('search-query');
  if (box) {
    box.value = options.query;
    document.getElementById('search-run').click();
  }
}
