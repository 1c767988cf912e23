// Sortable result tables shared by the analysis views (search, statistics, keywords):
// a click on a column heading sorts by it (again: the other way round), numeric columns
// can carry small bars, and long tables show their first rows with a button for the rest.
import { h } from './ui.js';

// Parses a cell of a reply as a number, or NaN for "-" and other text.
export function numberOf(text) {
  if (typeof text === 'number') return text;
  const t = String(text ?? '').trim();
  return t === '' || !/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(t) ? NaN : Number(t);
}

// A horizontal bar for a share between 0 and 1 (clamped), with an accessible title.
export function bar(share, title) {
  const width = Number.isFinite(share) ? Math.max(0, Math.min(1, share)) * 100 : 0;
  return h('span', { class: 'bar', title, 'aria-hidden': 'true' },
           h('span', { class: 'fill', style: `width:${width.toFixed(1)}%` }));
}

// Sorts text with the collation of the page's language, numbers numerically; empty and
// not-a-number values go last whichever way the column is sorted.
function compareValues(a, b) {
  const aMissing = a === '' || a === null || a === undefined || (typeof a === 'number' && Number.isNaN(a));
  const bMissing = b === '' || b === null || b === undefined || (typeof b === 'number' && Number.isNaN(b));
  if (aMissing || bMissing) return aMissing === bMissing ? 0 : aMissing ? 1 : -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b), undefined, { sensitivity: 'base', numeric: true });
}

const collator = { compare: compareValues };

/*
 * columns: [{ key, label, title?, numeric?, className?,
 *             value(row) -> the cell's sort and export value (default row[key]),
 *             render(row) -> Node or text (default the value),
 *             sortable? (default true) }]
 * rows: array of any objects.
 * options: { sortKey, sortDir ('asc'|'desc'), limit (rows shown before "Show all"),
 *            caption, onSort(key, dir) }
 * Returns { element, setRows(rows), sortBy(key, dir), sortedRows() }.
 */
export function dataTable(columns, rows, options = {}) {
  let data = rows.slice();
  let sortKey = options.sortKey ?? null;
  let sortDir = options.sortDir ?? 'asc';
  let showAll = false;
  const limit = options.limit ?? 500;

  const valueOf = (column, row) => (column.value ? column.value(row) : row[column.key]);
  const headRow = h('tr');
  const table = h('table', { class: 'data-table' },
                  options.caption ? h('caption', {}, options.caption) : null,
                  h('thead', {}, headRow), h('tbody'));
  const more = h('div', { class: 'table-more' });
  const element = h('div', { class: 'data-table-wrap' }, table, more);

  for (const column of columns) {
    const sortable = column.sortable !== false;
    const th = h('th', {
      scope: 'col', class: [sortable ? 'sortable' : '', column.numeric ? 'num' : '', column.className || ''].join(' ').trim(),
      title: column.title || (sortable ? `Sort by ${column.label}` : undefined),
      'data-key': column.key,
    }, column.label);
    if (sortable) {
      th.tabIndex = 0;
      const choose = () => {
        if (sortKey === column.key) sortDir = sortDir === 'asc' ? 'desc' : 'asc';
        else { sortKey = column.key; sortDir = column.numeric ? 'desc' : 'asc'; }
        render();
        if (options.onSort) options.onSort(sortKey, sortDir);
      };
      th.addEventListener('click', choose);
      th.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); choose(); } });
    }
    headRow.append(th);
  }

  function sortedRows() {
    const column = columns.find((c) => c.key === sortKey);
    if (!column) return data.slice();
    const keyed = data.map((row, index) => ({ row, index, value: valueOf(column, row) }));
    keyed.sort((a, b) => {
      const order = collator.compare(a.value, b.value);
      // Missing values stay last; ties keep the reply's order.
      const missing = (v) => v === '' || v === null || v === undefined || (typeof v === 'number' && Number.isNaN(v));
      if (missing(a.value) || missing(b.value)) return order || a.index - b.index;
      return (sortDir === 'asc' ? order : -order) || a.index - b.index;
    });
    return keyed.map((k) => k.row);
  }

  function render() {
    for (const th of headRow.children) {
      const active = th.dataset.key === sortKey;
      th.setAttribute('aria-sort', active ? (sortDir === 'asc' ? 'ascending' : 'descending') : 'none');
    }
    const sorted = sortedRows();
    const shown = showAll ? sorted : sorted.slice(0, limit);
    const body = h('tbody');
    for (const row of shown) {
      const tr = h('tr');
      for (const column of columns) {
        const content = column.render ? column.render(row) : valueOf(column, row);
        tr.append(h('td', { class: [column.numeric ? 'num' : '', column.className || ''].join(' ').trim() || undefined },
                    content ?? ''));
      }
      body.append(tr);
    }
    table.tBodies[0].replaceWith(body);
    more.replaceChildren();
    if (shown.length < sorted.length) {
      more.append(h('span', { class: 'muted' }, `Showing ${shown.length} of ${sorted.length} rows. `),
                  h('button', { type: 'button', onclick: () => { showAll = true; render(); } },
                    `Show all ${sorted.length}`));
    }
  }

  render();
  return {
    element,
    setRows(newRows) { data = newRows.slice(); showAll = false; render(); },
    sortBy(key, dir = 'asc') { sortKey = key; sortDir = dir; render(); },
    sortedRows,
  };
}

// The rows of a table as the header and cells of a TSV export, in the order shown.
export function tableExportRows(columns, rows) {
  return [columns.map((c) => c.label),
          ...rows.map((row) => columns.map((c) => {
            const v = c.exportValue ? c.exportValue(row) : c.value ? c.value(row) : row[c.key];
            return typeof v === 'number' && Number.isNaN(v) ? '' : v;
          }))];
}

// Splits a statistics or keyword reply into its table lines and the note the server adds
// after an empty line (documents that could not be tagged or counted).
export function splitNote(text) {
  const at = text.indexOf('\n\n');
  if (at < 0) return { body: text, note: '' };
  return { body: text.slice(0, at), note: text.slice(at + 2).trim() };
}

// Loads a view's own style sheet once.
export function linkStyle(href) {
  if (document.querySelector(`link[href="${href}"]`)) return;
  document.head.append(h('link', { rel: 'stylesheet', href }));
}
