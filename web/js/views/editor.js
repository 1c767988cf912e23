// The annotation editor: a document of the project laid out sentence by sentence with the
// segments of one layer as highlights. Selecting text with the mouse makes a segment
// (its first feature chosen in a small dialog); the side panel codes the selected segment
// system by system, with its role, parent, comment and fields. Every change is sent at
// once as a "changeCodings" line; a change the server did not take stays on screen with
// the server's error until it is sent again or dropped.
import { h, showMessage, showError, confirmAction } from '../ui.js';
import { linkStyle } from '../datatable.js';
import { getData, sendData } from '../protocol.js';
import { parseFileList, parseLayerList } from '../project-info.js';
import { loadScheme, availableSystems, toggleFeature, settleFeatures, sortFeatures,
         hasFeature } from '../scheme-model.js';

const HELP = [
  ['mouse', 'select text to add a segment · click a highlight to open it',
   'Clicking the open segment again opens the segment around it'],
  ['N / P', 'next / previous segment'],
  ['↑ / ↓', 'system', 'Marks the previous or next system; the numbers choose in the marked one'],
  ['1–9', 'feature'],
  ['Shift+← →', 'end', 'Moves the end of the segment by a word'],
  ['Ctrl+Shift+← →', 'start', 'Moves the start of the segment by a word'],
  ['I', 'ignore'],
  ['Del', 'delete'],
  ['Ctrl+Z', 'undo'],
  ['R C F', 'role, comment, field'],
  ['Esc', 'close', 'Closes the new-segment dialog or the open segment; in a field, leaves it without keeping what was typed (Tab keeps it)'],
];

// ---------------------------------------------------------------------------------------
// Offsets: the server counts characters (code points); JavaScript strings count UTF-16
// units. A text without surrogate pairs needs no conversion at all.

function makeOffsets(text) {
  if (!/[\uD800-\uDFFF]/.test(text)) {
    return { length: text.length, toUnit: (cp) => cp, toPoint: (u) => u };
  }
  const units = [0];
  for (const ch of text) units.push(units[units.length - 1] + ch.length);
  const toPoint = (u) => {
    let lo = 0;
    let hi = units.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (units[mid] <= u) lo = mid; else hi = mid - 1;
    }
    return lo;
  };
  return { length: units.length - 1, toUnit: (cp) => units[Math.min(cp, units.length - 1)], toPoint };
}

// ---------------------------------------------------------------------------------------
// The "annotations" listing: a head line, the sentence bounds, then one line per segment.

function decodeComment(text) {
  if (!text) return '';
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function parseAnnotations(reply) {
  const lines = reply.split('\n');
  const head = (lines[0] || '').split('\t');
  const bounds = (lines[1] || '').split('\t').filter(Boolean).map((b) => b.split(',').map(Number))
    .filter(([s, e]) => Number.isFinite(s) && Number.isFinite(e));
  const segments = [];
  for (const line of lines.slice(2)) {
    if (!line.trim()) continue;
    const f = line.split('\t');
    const fields = [];
    if (f[7]) {
      // Values are not escaped in the listing: a piece without "=" belongs to the value
      // before it, which held an "&".
      for (const item of f[7].split('&')) {
        const eq = item.indexOf('=');
        if (eq > 0) fields.push([item.slice(0, eq), item.slice(eq + 1)]);
        else if (fields.length) fields[fields.length - 1][1] += `&${item}`;
      }
    }
    segments.push({
      sid: Number(f[0]), start: Number(f[1]), end: Number(f[2]),
      features: f[3] ? f[3].split(';').filter(Boolean) : [],
      role: f[4] || '', parent: f[5] ? Number(f[5]) : null,
      comment: decodeComment(f[6]), fields, active: f[8] === 'True',
    });
  }
  return { subcorp: head[0], fname: head[1], layer: head[2], hasRoles: head[3] === 'true',
           language: head[4] || '', bounds, segments };
}

// Store order: earlier start first, and of two with the same start the longer first.
function precedes(a, b) {
  return a.start < b.start || (a.start === b.start && a.end > b.end);
}

// Change lines are split at tabs and line feeds, so values lose them.
const flat = (text) => String(text).replace(/[\t\r\n]+/g, ' ');

// ---------------------------------------------------------------------------------------
// Saving: changes are sent in the order they were made. While one "changeCodings" ticket
// runs, later changes wait and then go together. A batch the server refuses (or that
// never reaches it) stays queued, the editor shows the error, and "Retry" sends it again.

class Saver {
  // Savers that hold changes not yet saved, also of documents already left.
  static unsaved = new Set();

  constructor(projectId, target, onState) {
    this.projectId = projectId;
    this.target = target;
    this.onState = onState;
    this.queue = [];
    this.running = null;
    this.error = null;
  }

  add(lines, sid) {
    this.queue.push({ lines, sid });
    this.kick();
  }

  unsavedIds() {
    return new Set([...(this.running || []), ...this.queue].map((c) => c.sid));
  }

  get busy() { return this.queue.length > 0 || this.running !== null; }

  async kick() {
    if (this.busy || this.error) Saver.unsaved.add(this); else Saver.unsaved.delete(this);
    if (this.running || this.error) { this.onState(); return; }
    if (!this.queue.length) { this.onState(); return; }
    const batch = this.queue.splice(0);
    this.running = batch;
    this.onState();
    try {
      await sendData(this.projectId, 'changeCodings', {
        ...this.target, changes: batch.flatMap((c) => c.lines).join('\n'),
      }, { label: 'Saving codings' });
      this.running = null;
    } catch (e) {
      this.running = null;
      this.queue.unshift(...batch);
      this.error = e;
      showError(new Error(`Not saved: ${e.message}`));
    }
    this.kick();
  }

  retry() {
    this.error = null;
    this.kick();
  }
}

// ---------------------------------------------------------------------------------------

class Editor {
  constructor(container, app) {
    this.app = app;
    this.root = container;
    this.files = [];
    this.layers = [];
    this.doc = null; // the open document's state
    this.systemIndex = 0;
    this.build();
  }

  build() {
    this.fileSelect = h('select', { id: 'editor-file', 'aria-label': 'Document',
                                    onchange: () => this.openFromControls() });
    this.layerSelect = h('select', { id: 'editor-layer', 'aria-label': 'Layer',
                                     onchange: () => this.openFromControls() });
    this.snap = h('input', { type: 'checkbox', id: 'editor-snap', checked: true });
    this.status = h('span', { class: 'save-status', id: 'editor-save-status', role: 'status' });
    this.counter = h('span', { class: 'muted seg-count' });
    this.undoButton = h('button', { id: 'editor-undo', disabled: true, title: 'Undo the last change (Ctrl+Z)',
                                    onclick: () => this.undo() }, 'Undo');
    this.textPane = h('div', { class: 'text-pane', id: 'editor-text', tabindex: '-1' });
    this.panel = h('aside', { class: 'seg-panel', id: 'editor-panel', 'aria-label': 'Segment' });
    this.tooltip = h('div', { class: 'seg-tooltip', hidden: true, role: 'tooltip' });
    this.root.classList.add('editor-view');
    this.root.replaceChildren(
      h('div', { class: 'editor-toolbar' },
        h('label', {}, 'Document ', this.fileSelect),
        h('label', {}, 'Layer ', this.layerSelect),
        h('label', { title: 'A selection that starts or ends inside a word takes the whole word' },
          this.snap, ' whole words'),
        this.counter, this.undoButton, this.status),
      h('div', { class: 'editor-main' }, this.textPane, this.panel),
      h('div', { class: 'editor-help', id: 'editor-help' },
        HELP.map(([key, what, more]) => h('span', { title: more }, h('kbd', {}, key), ' ', what))),
      this.tooltip);

    this.textPane.addEventListener('mouseup', (e) => this.onMouseUp(e));
    this.textPane.addEventListener('mouseover', (e) => this.onHover(e));
    this.textPane.addEventListener('mouseleave', () => { this.tooltip.hidden = true; });
    this.textPane.addEventListener('scroll', () => { this.tooltip.hidden = true; });
    document.addEventListener('keydown', (e) => this.onKey(e));
    // Closing or reloading the page while changes are on their way, or refused, would
    // lose them without a word: the browser asks first.
    window.addEventListener('beforeunload', (event) => {
      if (Saver.unsaved.size === 0) return;
      event.preventDefault();
      event.returnValue = '';
    });
    this.renderPanel();
  }

  get visible() { return !this.root.hidden && this.root.isConnected; }

  storageKey() { return `lemvara.editor.${this.app.projectId}`; }

  // --- the choice of document and layer --------------------------------------------------

  async loadLists() {
    const [fileText, layerText] = await Promise.all([
      getData(this.app.projectId, 'filelist'), getData(this.app.projectId, 'layerlist')]);
    // Only incorporated texts (those with metadata) have codings to show.
    this.files = parseFileList(fileText).filter((f) => f.language !== '');
    this.layers = parseLayerList(layerText);
    const keepFile = this.fileSelect.value;
    const keepLayer = this.layerSelect.value;
    this.fileSelect.replaceChildren(
      h('option', { value: '' }, this.files.length ? '— choose a document —' : 'no documents yet'),
      ...this.files.map((f) => h('option', { value: `${f.subcorp}/${f.fname}` }, `${f.subcorp} / ${f.fname}`)));
    this.layerSelect.replaceChildren(
      h('option', { value: '' }, this.layers.length ? '— choose a layer —' : 'no layers yet'),
      ...this.layers.map((l) => h('option', { value: l.name },
        l.kind === 'automatic' ? `${l.name} (automatic)` : l.name)));
    this.fileSelect.value = keepFile;
    this.layerSelect.value = keepLayer;
  }

  setControls(subcorp, fname, layer) {
    const key = `${subcorp}/${fname}`;
    if (![...this.fileSelect.options].some((o) => o.value === key)) {
      this.fileSelect.append(h('option', { value: key }, `${subcorp} / ${fname}`));
    }
    this.fileSelect.value = key;
    if (layer !== undefined) this.layerSelect.value = layer;
  }

  async openFromControls() {
    const key = this.fileSelect.value;
    const layer = this.layerSelect.value;
    if (!key || !layer) return;
    const cut = key.indexOf('/');
    await this.open(key.slice(0, cut), key.slice(cut + 1), layer);
  }

  // Changes on their way are still sent after the document is left; only changes the
  // server refused would be lost, so leaving then asks first.
  async leaveDocument() {
    const saver = this.doc && this.doc.saver;
    if (!saver || !saver.error) return true;
    return confirmAction({
      title: 'Leave unsaved changes?',
      text: `Some changes to ${this.doc.subcorp}/${this.doc.fname} in ${this.doc.layer} were not saved (${saver.error.message}). Leaving the document drops them.`,
      confirmLabel: 'Leave and drop them', danger: true });
  }

  // Opens a document in a layer and selects `segment` (an identifier) if given.
  async open(subcorp, fname, layer, segment) {
    if (this.doc && !(this.doc.subcorp === subcorp && this.doc.fname === fname && this.doc.layer === layer)) {
      if (!(await this.leaveDocument())) {
        this.setControls(this.doc.subcorp, this.doc.fname, this.doc.layer);
        return;
      }
      // Refused changes the user chose to drop are not asked about again.
      if (this.doc.saver.error) Saver.unsaved.delete(this.doc.saver);
    }
    const startedAt = performance.now();
    // Only the latest of several openings in flight is shown.
    const ticket = (this.openings = (this.openings || 0) + 1);
    this.root.dataset.state = 'loading';
    this.setControls(subcorp, fname, layer);
    localStorage.setItem(this.storageKey(), JSON.stringify({ subcorp, fname, layer }));
    const projectid = this.app.projectId;
    this.textPane.replaceChildren(h('p', { class: 'muted placeholder' }, `Opening ${subcorp}/${fname}…`));
    let text;
    let listing;
    let scheme;
    try {
      [text, listing, scheme] = await Promise.all([
        getData(projectid, 'filetext', { subcorp, fname }),
        getData(projectid, 'annotations', { subcorp, fname, layer },
                { label: `Opening ${fname} in ${layer}` }),
        loadScheme(projectid, layer),
      ]);
    } catch (e) {
      if (ticket !== this.openings) return;
      this.doc = null;
      this.root.dataset.state = 'error';
      this.textPane.replaceChildren(h('p', { class: 'error' }, e.message));
      this.renderPanel();
      showError(e);
      return;
    }
    if (ticket !== this.openings) return;
    const fetchedAt = performance.now();
    const parsed = parseAnnotations(listing);
    const layerInfo = this.layers.find((l) => l.name === layer) || {};
    const doc = {
      subcorp, fname, layer, text, scheme, layerInfo,
      offsets: makeOffsets(text),
      hasRoles: parsed.hasRoles, language: parsed.language,
      bounds: parsed.bounds,
      segs: new Map(), order: [], selected: null, undo: [],
    };
    for (const s of parsed.segments) doc.segs.set(s.sid, s);
    doc.order = parsed.segments.map((s) => s.sid);
    doc.saver = new Saver(projectid, { subcorp, fname, layer }, () => this.renderStatus());
    this.doc = doc;
    this.renderText();
    this.renderUndo();
    this.root.dataset.doc = `${subcorp}/${fname}|${layer}`;
    this.root.dataset.state = 'ready';
    this.lastTiming = { fetchMs: fetchedAt - startedAt, renderMs: performance.now() - fetchedAt,
                        segments: doc.segs.size, characters: doc.offsets.length };
    this.select(segment !== undefined && doc.segs.has(Number(segment)) ? Number(segment) : null,
                { scroll: true });
    this.renderStatus();
  }

  // --- the text ------------------------------------------------------------------------

  // Blocks cover the whole text without gaps: each sentence with the space after it, so
  // that every character has exactly one place on screen.
  makeBlocks() {
    const doc = this.doc;
    const length = doc.offsets.length;
    const starts = [...new Set(doc.bounds.map(([s]) => s).filter((s) => s > 0 && s < length))]
      .sort((a, b) => a - b);
    const points = [0, ...starts, length];
    doc.blocks = [];
    for (let i = 0; i + 1 < points.length; i++) {
      doc.blocks.push({ start: points[i], end: points[i + 1], el: null });
    }
    if (!doc.blocks.length) doc.blocks.push({ start: 0, end: 0, el: null });
  }

  blockAt(offset) {
    const blocks = this.doc.blocks;
    let lo = 0;
    let hi = blocks.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (blocks[mid].start <= offset) lo = mid; else hi = mid - 1;
    }
    return lo;
  }

  blocksOf(seg) {
    const first = this.blockAt(seg.start);
    const last = this.blockAt(Math.max(seg.start, seg.end - 1));
    const out = [];
    for (let i = first; i <= last; i++) out.push(i);
    return out;
  }

  renderText() {
    const doc = this.doc;
    this.makeBlocks();
    for (const block of doc.blocks) block.segs = [];
    for (const sid of doc.order) {
      const seg = doc.segs.get(sid);
      for (const i of this.blocksOf(seg)) doc.blocks[i].segs.push(seg);
    }
    const fragment = document.createDocumentFragment();
    doc.blocks.forEach((block, i) => {
      block.el = this.renderBlock(block, i);
      fragment.append(block.el);
    });
    const sheet = h('div', { class: 'text-sheet' });
    sheet.append(fragment);
    if (!doc.offsets.length) sheet.append(h('p', { class: 'muted' }, 'This document is empty.'));
    this.textPane.replaceChildren(sheet);
    this.textPane.scrollTop = 0;
    this.textPane.classList.toggle('whole-document', doc.layerInfo.code === 'document');
    this.renderCount();
  }

  // One block: the text cut at every segment edge inside it, each piece a span that
  // knows its offset and the segments covering it, outermost first.
  renderBlock(block, index) {
    const doc = this.doc;
    const el = document.createElement('div');
    el.className = 'block';
    el.dataset.n = String(index + 1);
    const cuts = new Set([block.start, block.end]);
    for (const seg of block.segs) {
      if (seg.start > block.start && seg.start < block.end) cuts.add(seg.start);
      if (seg.end > block.start && seg.end < block.end) cuts.add(seg.end);
    }
    const points = [...cuts].sort((a, b) => a - b);
    const sel = doc.selected !== null ? doc.segs.get(doc.selected) : null;
    const { toUnit } = doc.offsets;
    for (let i = 0; i + 1 < points.length; i++) {
      const a = points[i];
      const b = points[i + 1];
      const span = document.createElement('span');
      span.textContent = doc.text.slice(toUnit(a), toUnit(b));
      span.dataset.s = String(a);
      span._s = a;
      span._e = b;
      const covering = block.segs.filter((s) => s.start <= a && s.end >= b && s.end > s.start);
      if (covering.length) {
        const inner = covering[covering.length - 1];
        span._segs = covering;
        span.dataset.segs = covering.map((s) => s.sid).join(' ');
        let cls = `seg c${colourOf(doc.scheme, inner)}`;
        if (covering.length > 1) cls += ` d${Math.min(covering.length, 4)}`;
        if (!inner.active) cls += ' ignored';
        if (covering.some((s) => s.start === a)) cls += ' first';
        if (covering.some((s) => s.end === b)) cls += ' last';
        if (sel && sel.start <= a && sel.end >= b && covering.includes(sel)) cls += ' sel';
        span.className = cls;
      }
      el.append(span);
    }
    return el;
  }

  // Renders again the blocks that a segment (as it is now, or was before) touches.
  refreshBlocks(...spans) {
    const doc = this.doc;
    const indices = new Set();
    for (const span of spans) {
      if (!span) continue;
      for (const i of this.blocksOf(span)) indices.add(i);
    }
    for (const i of indices) {
      const block = doc.blocks[i];
      block.segs = doc.order.map((sid) => doc.segs.get(sid))
        .filter((s) => s.start < block.end && Math.max(s.end, s.start + 1) > block.start);
      const el = this.renderBlock(block, i);
      block.el.replaceWith(el);
      block.el = el;
    }
    this.renderCount();
  }

  renderCount() {
    const doc = this.doc;
    if (!doc) { this.counter.textContent = ''; return; }
    const ignored = [...doc.segs.values()].filter((s) => !s.active).length;
    this.counter.textContent = `${doc.segs.size} segment${doc.segs.size === 1 ? '' : 's'}` +
      (ignored ? ` (${ignored} ignored)` : '');
  }

  renderStatus() {
    const saver = this.doc && this.doc.saver;
    this.status.replaceChildren();
    this.status.className = 'save-status';
    if (!saver) return;
    if (saver.error) {
      this.status.classList.add('failed');
      this.status.append(
        h('span', { class: 'text' }, `Not saved: ${saver.error.message}`),
        h('button', { onclick: () => saver.retry(), id: 'editor-retry' }, 'Retry'),
        h('button', { onclick: () => this.discard(), title: 'Drop the unsaved changes and show what the server holds' },
          'Discard'));
    } else if (saver.busy) {
      this.status.classList.add('saving');
      this.status.textContent = 'Saving…';
    } else {
      this.status.classList.add('saved');
      this.status.textContent = 'All changes saved';
    }
    if (this.doc.selected !== null) this.renderPanelState();
  }

  async discard() {
    const doc = this.doc;
    doc.saver.queue = [];
    doc.saver.error = null;
    Saver.unsaved.delete(doc.saver);
    await this.open(doc.subcorp, doc.fname, doc.layer, doc.selected ?? undefined);
  }

  // --- selecting and making segments ---------------------------------------------------

  pointOf(node, offset) {
    const doc = this.doc;
    if (node.nodeType === Node.TEXT_NODE) {
      const piece = node.parentElement && node.parentElement.closest('[data-s]');
      if (!piece) return null;
      return doc.offsets.toPoint(doc.offsets.toUnit(piece._s) + offset);
    }
    const el = node;
    if (el.dataset && el.dataset.s !== undefined) return offset === 0 ? el._s : el._e;
    if (el.classList && el.classList.contains('block')) {
      const child = el.children[offset];
      if (child) return child._s;
      const index = Number(el.dataset.n) - 1;
      return doc.blocks[index].end;
    }
    return null;
  }

  onMouseUp(event) {
    if (!this.doc || event.button !== 0) return;
    const selection = window.getSelection();
    if (!selection.rangeCount) return;
    const range = selection.getRangeAt(0);
    if (range.collapsed) {
      const piece = event.target.closest && event.target.closest('[data-segs]');
      if (piece) this.clickPiece(piece);
      return;
    }
    if (!this.textPane.contains(range.commonAncestorContainer)) return;
    let start = this.pointOf(range.startContainer, range.startOffset);
    let end = this.pointOf(range.endContainer, range.endOffset);
    if (start === null || end === null) return;
    if (start > end) [start, end] = [end, start];
    [start, end] = this.tidySpan(start, end);
    if (end <= start) { selection.removeAllRanges(); return; }
    const rect = range.getBoundingClientRect();
    this.askNewSegment(start, end, rect);
  }

  // Leaves out space at either end and, when asked, widens the span to whole words.
  tidySpan(start, end) {
    const doc = this.doc;
    const at = (cp) => String.fromCodePoint(doc.text.codePointAt(doc.offsets.toUnit(cp)));
    const space = (cp) => /\s/u.test(at(cp));
    const word = (cp) => cp >= 0 && cp < doc.offsets.length && /[\p{L}\p{N}\p{M}_'’-]/u.test(at(cp));
    if (this.snap.checked) {
      while (start > 0 && word(start) && word(start - 1)) start--;
      while (end < doc.offsets.length && end > 0 && word(end) && word(end - 1)) end++;
    }
    while (start < end && space(start)) start++;
    while (end > start && space(end - 1)) end--;
    return [start, end];
  }

  clickPiece(piece) {
    const covering = piece._segs || [];
    if (!covering.length) return;
    const doc = this.doc;
    // A click opens the innermost segment; a click on the open one opens the one around it.
    const at = covering.findIndex((s) => s.sid === doc.selected);
    const next = at > 0 ? covering[at - 1] : covering[covering.length - 1];
    this.select(next.sid);
  }

  askNewSegment(start, end, rect) {
    this.closeDialog();
    const doc = this.doc;
    if (doc.layerInfo.code === 'document') {
      showMessage('This layer has one segment for the whole document; no other segments can be added.', 'info');
      return;
    }
    const first = availableSystems(doc.scheme, [doc.scheme.root]);
    const choices = first.flatMap((s) => s.features.map((f) => ({ system: s, feature: f })));
    const text = doc.text.slice(doc.offsets.toUnit(start), doc.offsets.toUnit(end));
    const make = (feature) => {
      this.closeDialog();
      window.getSelection().removeAllRanges();
      this.addSegment(start, end, feature ? [feature] : []);
    };
    const list = h('div', { class: 'choices' });
    let n = 0;
    for (const system of first) {
      list.append(h('div', { class: 'system-name' }, system.name));
      for (const feature of system.features) {
        n += 1;
        list.append(featureButton(doc.scheme, feature, n <= 9 ? n : null, false, () => make(feature)));
      }
    }
    const dialog = h('div', { class: 'new-seg-dialog', id: 'editor-new-segment', role: 'dialog',
                               'aria-label': 'New segment' },
      h('div', { class: 'dialog-head' }, 'New segment ', h('q', {}, shorten(text, 60))),
      list,
      h('div', { class: 'dialog-buttons' },
        h('button', { class: 'primary', onclick: () => make(null) }, 'Add without feature (Enter)'),
        h('button', { onclick: () => { this.closeDialog(); window.getSelection().removeAllRanges(); } },
          'Cancel (Esc)')));
    this.root.append(dialog);
    const box = this.root.getBoundingClientRect();
    const width = Math.min(400, box.width - 20);
    dialog.style.width = `${width}px`;
    let left = Math.min(Math.max(rect.left, box.left + 10), box.right - width - 10);
    let top = rect.bottom + 8;
    const height = dialog.offsetHeight;
    if (top + height > window.innerHeight - 10) top = Math.max(10, rect.top - height - 8);
    dialog.style.left = `${left}px`;
    dialog.style.top = `${top}px`;
    this.dialog = { el: dialog, choices, make };
  }

  closeDialog() {
    if (this.dialog) {
      this.dialog.el.remove();
      this.dialog = null;
    }
  }

  nextId() {
    let sid = 1;
    while (this.doc.segs.has(sid)) sid++;
    return sid;
  }

  addSegment(start, end, features) {
    const doc = this.doc;
    if (doc.segs.size >= 65535) {
      showMessage('A document can hold at most 65535 segments in one layer.', 'error');
      return;
    }
    const sid = this.nextId();
    this.remember(sid);
    const list = settleFeatures(doc.scheme, [doc.scheme.root, ...features]);
    const seg = { sid, start, end, features: list, role: '', parent: null, comment: '',
                  fields: [], active: true };
    doc.segs.set(sid, seg);
    const at = doc.order.findIndex((other) => precedes(seg, doc.segs.get(other)));
    if (at < 0) doc.order.push(sid); else doc.order.splice(at, 0, sid);
    doc.saver.add([['addSeg', sid, start, end, list.join(';'), '', '', '', 'false', 'true'].join('\t')], sid);
    this.select(sid);
    this.markOpenSystem(seg);
    this.renderPanel();
  }

  select(sid, { scroll = false } = {}) {
    const doc = this.doc;
    if (!doc) return;
    const before = doc.selected !== null ? doc.segs.get(doc.selected) : null;
    doc.selected = sid;
    if (before && before.sid !== sid) this.systemIndex = 0;
    const seg = sid !== null ? doc.segs.get(sid) : null;
    this.refreshBlocks(before, seg);
    this.root.dataset.selected = sid === null ? '' : String(sid);
    this.renderPanel();
    if (seg && scroll) {
      const piece = doc.blocks[this.blockAt(seg.start)].el.querySelector('.sel');
      if (piece) piece.scrollIntoView({ block: 'center' });
    } else if (seg) {
      const piece = doc.blocks[this.blockAt(seg.start)].el.querySelector('.sel');
      if (piece) piece.scrollIntoView({ block: 'nearest' });
    }
  }

  step(delta) {
    const doc = this.doc;
    if (!doc || !doc.order.length) return;
    const at = doc.selected === null ? -1 : doc.order.indexOf(doc.selected);
    let next = at < 0 ? (delta > 0 ? 0 : doc.order.length - 1) : at + delta;
    next = Math.max(0, Math.min(doc.order.length - 1, next));
    this.select(doc.order[next]);
  }

  // --- changing the selected segment ---------------------------------------------------

  current() {
    const doc = this.doc;
    return doc && doc.selected !== null ? doc.segs.get(doc.selected) : null;
  }

  setFeatures(seg, features) {
    const doc = this.doc;
    this.remember(seg.sid);
    seg.features = features;
    doc.saver.add([['changeFeatures', seg.sid, features.join(';')].join('\t')], seg.sid);
    this.refreshBlocks(seg);
    this.renderPanel();
  }

  chooseFeature(feature, { advance = true } = {}) {
    const seg = this.current();
    if (!seg) return;
    const doc = this.doc;
    const chosen = toggleFeature(doc.scheme, seg.features, feature);
    if (advance && chosen.includes(feature)) this.markOpenSystem({ features: chosen });
    this.setFeatures(seg, chosen);
  }

  // Marks the first open system still without a choice, if any.
  markOpenSystem(seg) {
    const systems = availableSystems(this.doc.scheme, seg.features);
    const open = systems.findIndex((s) => !s.features.some((f) => seg.features.includes(f)));
    if (open >= 0) this.systemIndex = open;
  }

  removeFeature(feature) {
    const seg = this.current();
    if (!seg) return;
    this.setFeatures(seg, seg.features.filter((f) => f !== feature));
  }

  setRole(seg, role) {
    role = flat(role).trim();
    if (role === seg.role) return;
    const firstRole = !this.doc.hasRoles && ![...this.doc.segs.values()].some((s) => s.role);
    this.remember(seg.sid);
    seg.role = role;
    this.doc.saver.add([['changeRole', seg.sid, role].join('\t')], seg.sid);
    this.refreshBlocks(seg);
    if (firstRole && role) {
      // The layer has roles from now on, so parents can be chosen. The panel is changed
      // in place: drawing it again would swallow a click that took the focus from the role.
      this.doc.hasRoles = true;
      const parent = this.panel.querySelector('#editor-parent');
      if (parent) { parent.disabled = false; parent.removeAttribute('title'); }
      const hint = this.panel.querySelector('.details .hint');
      if (hint) hint.remove();
    }
  }

  setParent(seg, parent) {
    if (parent === seg.parent) return;
    this.remember(seg.sid);
    seg.parent = parent;
    this.doc.saver.add([['changeParent', seg.sid, parent === null ? '' : parent].join('\t')], seg.sid);
    this.renderPanel();
  }

  setComment(seg, comment) {
    if (comment === seg.comment) return;
    this.remember(seg.sid);
    seg.comment = comment;
    // The store turns "%NL" back into a line break when it reads the comment.
    const sent = comment.replace(/\r\n?/g, '\n').replace(/\n/g, '%NL').replace(/\t/g, ' ');
    this.doc.saver.add([['changeComment', seg.sid, sent].join('\t')], seg.sid);
    this.refreshBlocks(seg);
  }

  setField(seg, name, value) {
    name = flat(name).trim().replace(/[=&]/g, '');
    value = flat(value);
    if (!name) return;
    const at = seg.fields.findIndex(([k]) => k === name);
    if (at >= 0 && seg.fields[at][1] === value) return;
    this.remember(seg.sid);
    if (at >= 0) seg.fields[at] = [name, value]; else seg.fields.push([name, value]);
    this.doc.saver.add([['changeField', seg.sid, name, value].join('\t')], seg.sid);
    // Only a new field changes the panel; a changed value is already on screen.
    if (at < 0) this.renderPanel(); else this.renderPanelState();
  }

  // Moves one edge of the selected segment to the next word edge (dir 1) or the one
  // before (dir -1); a segment never becomes empty.
  moveEdge(side, dir) {
    const seg = this.current();
    if (!seg) return;
    const doc = this.doc;
    const length = doc.offsets.length;
    const kind = (cp) => {
      if (cp < 0 || cp >= length) return 'edge';
      const ch = String.fromCodePoint(doc.text.codePointAt(doc.offsets.toUnit(cp)));
      if (/\s/u.test(ch)) return 'space';
      return /[\p{L}\p{N}\p{M}_'’-]/u.test(ch) ? 'word' : ch;
    };
    const endOk = (p) => kind(p - 1) !== 'space' && kind(p - 1) !== kind(p);
    const startOk = (p) => kind(p) !== 'space' && kind(p - 1) !== kind(p);
    const before = { start: seg.start, end: seg.end };
    let p;
    if (side === 'end') {
      p = seg.end + dir;
      while (p > seg.start && p < length && !endOk(p)) p += dir;
      if (p <= seg.start || p > length) return;
    } else {
      p = seg.start + dir;
      while (p > 0 && p < seg.end && !startOk(p)) p += dir;
      if (p >= seg.end || p < 0) return;
    }
    this.remember(seg.sid);
    if (side === 'end') seg.end = p; else seg.start = p;
    doc.order.splice(doc.order.indexOf(seg.sid), 1);
    const at = doc.order.findIndex((other) => precedes(seg, doc.segs.get(other)));
    if (at < 0) doc.order.push(seg.sid); else doc.order.splice(at, 0, seg.sid);
    doc.saver.add([['changeExtent', seg.sid, side === 'end' ? seg.end : seg.start,
                    side === 'end' ? 'right' : 'left'].join('\t')], seg.sid);
    this.refreshBlocks(before, seg);
    this.renderPanel();
  }

  // The change protocol has no line for ignoring: the segment is deleted and added again
  // with the other flag, everything else as it was (children get their parent back).
  toggleIgnore() {
    const seg = this.current();
    if (!seg) return;
    this.remember(seg.sid);
    seg.active = !seg.active;
    this.doc.saver.add(this.rebuildLines(seg, true), seg.sid);
    this.refreshBlocks(seg);
    this.renderPanel();
  }

  // The lines that write a segment whole as it is in the page: deleted first when the
  // store has it, added with its span, features, role, parent, comment and active flag,
  // its fields on lines of their own (a value may hold the "&" that joins them in
  // "addSeg"), a parent without a role, and its children given their parent back.
  rebuildLines(seg, stored) {
    const lines = stored ? [['delSeg', seg.sid].join('\t')] : [];
    lines.push(['addSeg', seg.sid, seg.start, seg.end, seg.features.join(';'), seg.role,
                seg.parent ?? '', encodeURIComponent(seg.comment), 'false', seg.active ? 'true' : 'false'].join('\t'));
    for (const [name, value] of seg.fields) lines.push(['changeField', seg.sid, name, value].join('\t'));
    if (seg.parent !== null && !seg.role) lines.push(['changeParent', seg.sid, seg.parent].join('\t'));
    for (const other of this.doc.segs.values()) {
      if (other !== seg && other.parent === seg.sid) lines.push(['changeParent', other.sid, seg.sid].join('\t'));
    }
    return lines;
  }

  // Keeps a segment as it is before a change (absent when it does not exist yet), with
  // the segments it is the parent of, so that the change can be undone.
  remember(sid) {
    const doc = this.doc;
    const seg = doc.segs.get(sid);
    const children = [...doc.segs.values()].filter((s) => s.parent === sid).map((s) => s.sid);
    doc.undo.push({ sid, before: seg ? structuredClone(seg) : null, children });
    if (doc.undo.length > 200) doc.undo.shift();
    this.renderUndo();
  }

  // Undoes the last change: the segment is written back as it was, or removed if the
  // change made it.
  undo() {
    const doc = this.doc;
    const step = doc && doc.undo.pop();
    this.renderUndo();
    if (!step) {
      showMessage('There is nothing to undo in this document.', 'info');
      return;
    }
    const now = doc.segs.get(step.sid) || null;
    if (!step.before && !now) return;
    if (now) {
      doc.order.splice(doc.order.indexOf(step.sid), 1);
      doc.segs.delete(step.sid);
    }
    if (!step.before) {
      for (const other of doc.segs.values()) if (other.parent === step.sid) other.parent = now.parent;
      doc.saver.add([['delSeg', step.sid].join('\t')], step.sid);
      if (doc.selected === step.sid) doc.selected = null;
      this.refreshBlocks(now);
      this.select(doc.selected);
      return;
    }
    const seg = step.before;
    doc.segs.set(seg.sid, seg);
    const at = doc.order.findIndex((other) => precedes(seg, doc.segs.get(other)));
    if (at < 0) doc.order.push(seg.sid); else doc.order.splice(at, 0, seg.sid);
    for (const child of step.children) {
      const other = doc.segs.get(child);
      if (other) other.parent = seg.sid;
    }
    doc.saver.add(this.rebuildLines(seg, now !== null), seg.sid);
    this.refreshBlocks(now, seg);
    this.select(seg.sid, { scroll: true });
  }

  renderUndo() {
    const doc = this.doc;
    this.undoButton.disabled = !doc || doc.undo.length === 0;
  }

  askDelete() {
    const seg = this.current();
    if (!seg) return;
    this.confirmingDelete = seg.sid;
    this.renderPanel();
    const button = this.panel.querySelector('#editor-confirm-delete');
    if (button) button.focus();
  }

  deleteSelected() {
    const seg = this.current();
    if (!seg) return;
    const doc = this.doc;
    this.confirmingDelete = null;
    this.remember(seg.sid);
    const at = doc.order.indexOf(seg.sid);
    doc.order.splice(at, 1);
    doc.segs.delete(seg.sid);
    for (const other of doc.segs.values()) {
      if (other.parent === seg.sid) other.parent = seg.parent;
    }
    doc.saver.add([['delSeg', seg.sid].join('\t')], seg.sid);
    const next = doc.order.length ? doc.order[Math.min(at, doc.order.length - 1)] : null;
    doc.selected = null;
    this.refreshBlocks(seg);
    this.select(next);
  }

  // --- the side panel ------------------------------------------------------------------

  renderPanel() {
    const doc = this.doc;
    const seg = this.current();
    if (!doc) {
      this.panel.replaceChildren(h('div', { class: 'panel-empty' },
        h('h3', {}, 'Annotate a document'),
        h('p', {}, 'Choose a document and a layer above. The text appears sentence by sentence, with the layer\'s segments highlighted.'),
        h('p', { class: 'muted' }, 'Documents come from the Corpus view, layers from the Layers view.')));
      return;
    }
    if (!seg) {
      this.panel.replaceChildren(h('div', { class: 'panel-empty' },
        h('h3', {}, `${doc.layer}`),
        h('p', {}, doc.layerInfo.code === 'document'
          ? 'This layer has one segment for the whole document: click the text to code it.'
          : 'Select text with the mouse to add a segment, or click a highlight to open its segment.'),
        h('p', { class: 'muted' }, `${doc.segs.size} segments in ${doc.subcorp}/${doc.fname}. Press N for the first.`)));
      return;
    }
    const scheme = doc.scheme;
    const text = doc.text.slice(doc.offsets.toUnit(seg.start), doc.offsets.toUnit(seg.end));
    const systems = availableSystems(scheme, seg.features);
    if (this.systemIndex >= systems.length) this.systemIndex = Math.max(0, systems.length - 1);

    const head = h('div', { class: 'panel-head' },
      h('div', { class: 'panel-title' },
        h('strong', {}, `Segment ${seg.sid}`),
        h('span', { class: 'muted' }, ` ${seg.start}–${seg.end}`),
        h('span', { class: 'seg-state', id: 'editor-seg-state' })),
      h('div', { class: 'seg-text' }, shorten(text, 240)),
      h('div', { class: 'nav' },
        h('button', { onclick: () => this.step(-1), title: 'Previous segment (P)' }, '‹ Prev'),
        h('button', { onclick: () => this.step(1), title: 'Next segment (N)' }, 'Next ›'),
        h('button', { onclick: () => this.toggleIgnore(), id: 'editor-ignore', title: 'Ignore (I)' },
          seg.active ? 'Ignore' : 'Ignored — restore'),
        h('button', { class: 'danger', onclick: () => this.askDelete(), id: 'editor-delete', title: 'Delete (Del)' },
          'Delete')),
      h('div', { class: 'extent' }, h('span', { class: 'muted' }, 'Start'),
        h('button', { id: 'editor-start-left', title: 'Start one word earlier (Ctrl+Shift+←)', onclick: () => this.moveEdge('start', -1) }, '◂'),
        h('button', { id: 'editor-start-right', title: 'Start one word later (Ctrl+Shift+→)', onclick: () => this.moveEdge('start', 1) }, '▸'),
        h('span', { class: 'muted' }, 'End'),
        h('button', { id: 'editor-end-left', title: 'End one word earlier (Shift+←)', onclick: () => this.moveEdge('end', -1) }, '◂'),
        h('button', { id: 'editor-end-right', title: 'End one word later (Shift+→)', onclick: () => this.moveEdge('end', 1) }, '▸')));
    if (this.confirmingDelete === seg.sid) {
      head.append(h('div', { class: 'confirm-delete' },
        `Delete segment ${seg.sid}? Its codings go with it.`,
        h('button', { class: 'danger-solid', id: 'editor-confirm-delete', onclick: () => this.deleteSelected() }, 'Delete'),
        h('button', { onclick: () => { this.confirmingDelete = null; this.renderPanel(); } }, 'Keep')));
    }

    // Containing segments, outermost first: the way up.
    const around = doc.order.map((s) => doc.segs.get(s))
      .filter((s) => s !== seg && s.start <= seg.start && s.end >= seg.end);
    if (around.length) {
      head.append(h('div', { class: 'within' }, 'Within: ',
        around.map((s) => h('button', { class: 'link', onclick: () => this.select(s.sid) },
          `${s.sid} ${label(scheme, s)}`))));
    }

    const featureBox = h('div', { class: 'features', id: 'editor-features' });
    let number = 0;
    systems.forEach((system, i) => {
      const current = i === this.systemIndex;
      const group = h('div', { class: `system${current ? ' current' : ''}`, 'data-system': system.name,
                                onclick: () => { this.systemIndex = i; this.markSystem(); } },
        h('div', { class: 'system-name' }, system.name));
      system.features.forEach((feature, k) => {
        number = current ? k + 1 : null;
        group.append(featureButton(scheme, feature, number !== null && number <= 9 ? number : null,
          seg.features.includes(feature), (e) => {
            e.stopPropagation();
            this.systemIndex = i;
            this.chooseFeature(feature);
          }));
      });
      featureBox.append(group);
    });
    if (!systems.length) featureBox.append(h('p', { class: 'muted' }, 'The scheme has no systems to choose from.'));
    const strangers = seg.features.filter((f) => !hasFeature(scheme, f));
    if (strangers.length) {
      featureBox.append(h('div', { class: 'strangers' },
        h('span', { class: 'muted' }, 'Not in the scheme: '),
        strangers.map((f) => h('span', { class: 'chip' }, f,
          h('button', { class: 'link', title: `Remove ${f}`, onclick: () => this.removeFeature(f) }, '×')))));
    }

    const role = h('input', { id: 'editor-role', value: seg.role, list: 'editor-roles', placeholder: 'none',
                              onchange: (e) => { this.setRole(seg, e.target.value); kept(e); } });
    const roles = [...new Set([...doc.segs.values()].map((s) => s.role).filter(Boolean))].sort();
    const parent = h('select', { id: 'editor-parent',
                                 onchange: (e) => this.setParent(seg, e.target.value ? Number(e.target.value) : null) },
      h('option', { value: '' }, 'none'),
      around.map((s) => h('option', { value: String(s.sid) }, `${s.sid} ${label(scheme, s)}`)));
    if (seg.parent !== null && !around.some((s) => s.sid === seg.parent)) {
      parent.append(h('option', { value: String(seg.parent) }, `${seg.parent}`));
    }
    parent.value = seg.parent === null ? '' : String(seg.parent);
    // A store without roles gets its parents from containment each time it is read, so a
    // parent chosen by hand would not last: the choice opens once the layer has roles.
    const byContainment = !doc.hasRoles && ![...doc.segs.values()].some((s) => s.role);
    if (byContainment) {
      parent.disabled = true;
      parent.title = 'Without roles in this layer, a segment\'s parent is the nearest segment around it.';
    }
    const comment = h('textarea', { id: 'editor-comment', rows: '2', placeholder: 'none',
                                    onchange: (e) => { this.setComment(seg, e.target.value); kept(e); } });
    comment.defaultValue = seg.comment;

    const fieldRows = seg.fields.map(([name, value]) => h('div', { class: 'field-row' },
      h('span', { class: 'field-name' }, name),
      h('input', { value, 'aria-label': `Field ${name}`, onchange: (e) => { this.setField(seg, name, e.target.value); kept(e); } })));
    const newName = h('input', { id: 'editor-field-name', placeholder: 'name', list: 'editor-field-names', size: '8' });
    const newValue = h('input', { id: 'editor-field-value', placeholder: 'value', size: '10' });
    const addField = () => {
      if (!newName.value.trim()) { newName.focus(); return; }
      this.setField(seg, newName.value, newValue.value);
    };
    newValue.addEventListener('keydown', (e) => { if (e.key === 'Enter') addField(); });
    const fieldNames = [...new Set([...doc.segs.values()].flatMap((s) => s.fields.map(([k]) => k)))].sort();

    this.panel.replaceChildren(head, featureBox,
      h('div', { class: 'details' },
        h('label', {}, h('span', {}, 'Role'), role),
        h('datalist', { id: 'editor-roles' }, roles.map((r) => h('option', { value: r }))),
        h('label', {}, h('span', {}, 'Parent'), parent),
        byContainment ? h('div', { class: 'muted hint' }, 'The parent is the segment around it until this layer has roles.') : null,
        h('label', {}, h('span', {}, 'Comment'), comment),
        h('div', { class: 'fields' }, h('span', { class: 'label' }, 'Fields'), fieldRows,
          h('div', { class: 'field-row new' }, newName, newValue,
            h('button', { onclick: addField, title: 'Add the field' }, 'Add')),
          h('datalist', { id: 'editor-field-names' }, fieldNames.map((r) => h('option', { value: r }))))));
    this.renderPanelState();
  }

  markSystem() {
    // Numbers follow the marked system, so the panel is drawn again.
    this.renderPanel();
  }

  renderPanelState() {
    const box = this.panel.querySelector('#editor-seg-state');
    const seg = this.current();
    if (!box || !seg) return;
    const saver = this.doc.saver;
    const unsaved = saver.unsavedIds().has(seg.sid);
    box.className = 'seg-state';
    if (unsaved && saver.error) {
      box.classList.add('failed');
      box.textContent = 'not saved';
    } else if (unsaved) {
      box.classList.add('saving');
      box.textContent = 'saving…';
    } else {
      box.classList.add('saved');
      box.textContent = 'saved';
    }
  }

  // --- hover -----------------------------------------------------------------------------

  onHover(event) {
    const piece = event.target.closest && event.target.closest('[data-segs]');
    if (!piece || !this.doc) { this.tooltip.hidden = true; return; }
    const scheme = this.doc.scheme;
    this.tooltip.replaceChildren(...piece._segs.map((s) => h('div', { class: 'tip-seg' },
      h('strong', {}, `${s.sid}`), ' ',
      s.features.filter((f) => f !== scheme.root).join(', ') || h('span', { class: 'muted' }, 'no features'),
      s.role ? h('span', { class: 'role' }, ` ${s.role}`) : null,
      s.active ? null : h('em', {}, ' ignored'),
      s.comment ? h('div', { class: 'muted' }, shorten(s.comment, 120)) : null)));
    this.tooltip.hidden = false;
    const rect = piece.getBoundingClientRect();
    const width = this.tooltip.offsetWidth;
    this.tooltip.style.left = `${Math.min(rect.left, window.innerWidth - width - 8)}px`;
    this.tooltip.style.top = `${rect.bottom + 4}px`;
  }

  // --- keyboard --------------------------------------------------------------------------

  onKey(event) {
    if (!this.visible || !this.doc) return;
    if (document.querySelector('dialog[open]')) return;
    const target = event.target;
    const typing = target && (target.matches('input, textarea, select') || target.isContentEditable);
    if (!typing && !this.dialog && event.shiftKey && !event.altKey && !event.metaKey &&
        (event.key === 'ArrowLeft' || event.key === 'ArrowRight') && this.current()) {
      event.preventDefault();
      this.moveEdge(event.ctrlKey ? 'start' : 'end', event.key === 'ArrowLeft' ? -1 : 1);
      return;
    }
    if (!typing && !this.dialog && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey &&
        event.key.toLowerCase() === 'z') {
      event.preventDefault();
      this.undo();
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === 'Escape') {
      if (this.dialog) { this.closeDialog(); window.getSelection().removeAllRanges(); }
      else if (typing) {
        // Escape leaves a field without keeping what was typed into it.
        if (target.matches('input, textarea')) target.value = target.defaultValue;
        target.blur();
      }
      else if (this.confirmingDelete) { this.confirmingDelete = null; this.renderPanel(); }
      else this.select(null);
      event.preventDefault();
      return;
    }
    if (typing) return;
    if (this.dialog) {
      if (event.key === 'Enter') { event.preventDefault(); this.dialog.make(null); return; }
      const n = Number(event.key);
      if (n >= 1 && n <= 9 && this.dialog.choices[n - 1]) {
        event.preventDefault();
        this.dialog.make(this.dialog.choices[n - 1].feature);
      }
      return;
    }
    if (target && target.matches('button') && (event.key === 'Enter' || event.key === ' ')) return;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    const seg = this.current();
    const act = (fn) => { event.preventDefault(); fn(); };
    switch (key) {
      case 'n': case 'j': return act(() => this.step(1));
      case 'p': case 'k': return act(() => this.step(-1));
      default: break;
    }
    if (!seg) return;
    const systems = availableSystems(this.doc.scheme, seg.features);
    if (/^[1-9]$/.test(key)) {
      const system = systems[this.systemIndex];
      const feature = system && system.features[Number(key) - 1];
      if (feature) act(() => this.chooseFeature(feature));
      return;
    }
    switch (key) {
      case 'ArrowDown': return act(() => { this.systemIndex = Math.min(systems.length - 1, this.systemIndex + 1); this.renderPanel(); });
      case 'ArrowUp': return act(() => { this.systemIndex = Math.max(0, this.systemIndex - 1); this.renderPanel(); });
      case 'i': return act(() => this.toggleIgnore());
      case 'Delete': case 'Backspace': return act(() => this.askDelete());
      case 'r': return act(() => this.panel.querySelector('#editor-role').focus());
      case 'c': return act(() => this.panel.querySelector('#editor-comment').focus());
      case 'f': return act(() => this.panel.querySelector('#editor-field-name').focus());
      default: break;
    }
  }

  // --- events of other views -------------------------------------------------------------

  // Documents or layers were added or removed elsewhere: the lists follow, and an open
  // document whose text or layer is gone is closed.
  async listsChanged() {
    await this.loadLists();
    const doc = this.doc;
    if (!doc) return;
    const fileGone = !this.files.some((f) => f.subcorp === doc.subcorp && f.fname === doc.fname);
    const layerGone = !this.layers.some((l) => l.name === doc.layer);
    if (!fileGone && !layerGone) {
      this.setControls(doc.subcorp, doc.fname, doc.layer);
      return;
    }
    this.doc = null;
    this.root.dataset.state = '';
    this.root.dataset.doc = '';
    this.textPane.replaceChildren(h('p', { class: 'muted placeholder' }, fileGone
      ? `${doc.subcorp}/${doc.fname} is no longer in the corpus.`
      : `The layer ${doc.layer} no longer exists.`));
    this.renderPanel();
    this.renderStatus();
    this.renderCount();
  }

  async schemeChanged(detail) {
    const doc = this.doc;
    if (!doc || (detail && detail.layer && detail.layer !== doc.layer)) return;
    if (doc.saver.busy) {
      doc.scheme = await loadScheme(this.app.projectId, doc.layer);
      showMessage('The scheme changed; the document is shown again once its changes are saved.', 'info');
      this.renderPanel();
      return;
    }
    // A rename or a merge changes stored codings too, so the document is read again.
    await this.open(doc.subcorp, doc.fname, doc.layer, doc.selected ?? undefined);
  }
}

// ---------------------------------------------------------------------------------------

function shorten(text, max) {
  const flatText = text.replace(/\s+/g, ' ').trim();
  return flatText.length > max ? `${flatText.slice(0, max - 1)}…` : flatText;
}

// A value sent to the server becomes the one Escape goes back to.
function kept(event) {
  event.target.defaultValue = event.target.value;
}

// A short name of a segment: its features below the root, or the root.
function label(scheme, seg) {
  const named = seg.features.filter((f) => f !== scheme.root);
  return named.length ? shorten(named.join(' · '), 40) : scheme.root;
}

// Highlight colours follow the segment's first choice below the root, so that segments
// of one kind look alike.
function colourOf(scheme, seg) {
  const first = sortFeatures(scheme, seg.features).find((f) => f !== scheme.root);
  if (!first) return 0;
  const index = scheme.order.has(first) ? scheme.order.get(first) - 1 : hash(first);
  return 1 + (index % 8);
}

function hash(text) {
  let value = 0;
  for (const ch of text) value = (value * 31 + ch.codePointAt(0)) >>> 0;
  return value;
}

function featureButton(scheme, feature, number, chosen, onclick) {
  const gloss = scheme.glosses.get(feature);
  return h('button', { class: `feature${chosen ? ' chosen' : ''}`, 'data-feature': feature,
                       'aria-pressed': String(chosen), title: gloss || feature, onclick },
    h('span', { class: 'key' }, number === null ? '' : String(number)),
    h('span', { class: 'name' }, feature),
    gloss ? h('span', { class: 'gloss' }, gloss) : null);
}

// ---------------------------------------------------------------------------------------

let editor = null;

export async function mount(container, app) {
  linkStyle('css/editor.css');
  editor = new Editor(container, app);
  app.on('files-changed', () => editor.listsChanged().catch(showError));
  app.on('layers-changed', () => editor.listsChanged().catch(showError));
  app.on('scheme-changed', (detail) => { editor.schemeChanged(detail).catch(showError); });
  if (typeof window !== 'undefined') window.lemvaraEditor = editor;
  try {
    await editor.loadLists();
  } catch (e) {
    showError(e);
  }
}

// Opens {subcorp, fname, layer, segment} when given, else the last document of this
// project when nothing is open yet.
export async function shown(app, options) {
  if (!editor) return;
  if (options && options.subcorp && options.fname) {
    let last = null;
    try { last = JSON.parse(localStorage.getItem(editor.storageKey()) || 'null'); } catch { last = null; }
    const known = (name) => name && editor.layers.some((l) => l.name === name);
    // Without a layer named: the one in use, the last one used, else the first manual one.
    const manual = editor.layers.find((l) => l.kind !== 'automatic');
    const layer = [options.layer, editor.layerSelect.value, editor.doc && editor.doc.layer, last && last.layer]
      .find(known) || (manual && manual.name) || options.layer;
    if (!layer) {
      editor.setControls(options.subcorp, options.fname);
      showMessage('This project has no layer yet: make one in the Layers view, then choose it here.', 'info');
      return;
    }
    if (editor.doc && editor.doc.subcorp === options.subcorp && editor.doc.fname === options.fname &&
        editor.doc.layer === layer) {
      if (options.segment !== undefined && editor.doc.segs.has(Number(options.segment))) {
        editor.select(Number(options.segment), { scroll: true });
      }
      return;
    }
    await editor.open(options.subcorp, options.fname, layer, options.segment);
    return;
  }
  if (!editor.doc) {
    let last = null;
    try { last = JSON.parse(localStorage.getItem(editor.storageKey()) || 'null'); } catch { last = null; }
    if (last && editor.files.some((f) => f.subcorp === last.subcorp && f.fname === last.fname) &&
        editor.layers.some((l) => l.name === last.layer)) {
      await editor.open(last.subcorp, last.fname, last.layer);
    }
  }
}
