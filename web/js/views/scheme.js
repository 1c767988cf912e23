// The scheme editor: a layer's systemic network drawn as a tree (each feature with the
// systems it enters, each system with its features and entry condition), and a panel
// with every "changeScheme" operation for the chosen feature or system. Operations that
// change stored codings (renames, merges, moves, deletions) say what they will do to the
// layer's segments, counted with a search, and ask before they are sent.
import { h, showMessage, showError, confirmAction } from '../ui.js';
import { linkStyle } from '../datatable.js';
import { getData, sendData } from '../protocol.js';
import { parseLayerList } from '../project-info.js';
import { loadScheme, conditionText, systemsUnder, hasFeature } from '../scheme-model.js';

// Names end up in ";"-joined feature lists, "&"-joined operations, entry conditions and
// queries, so none of those characters (nor white space or quotes) may be in them.
const NAME = /^[^\s;&=<>"'/\\[\](){},|!%]+$/;

function checkName(name, what) {
  if (!name) return `Give the ${what} a name.`;
  if (!NAME.test(name)) {
    return `A ${what} name cannot hold spaces or any of ; & = < > " ' / \\ [ ] ( ) { } , | ! %`;
  }
  return null;
}

// The features on a feature's path: itself and, up the entry conditions, every feature
// it depends on ("and": all entry features, "or": only what all of them share).
function pathOf(scheme, feature, seen = new Set()) {
  if (feature === scheme.root || seen.has(feature)) return new Set([feature]);
  seen.add(feature);
  const system = scheme.systemOf.get(feature);
  const path = system ? conditionPath(scheme, system.cond, seen) : new Set();
  path.add(feature);
  return path;
}

function conditionPath(scheme, cond, seen = new Set()) {
  const paths = cond.args.map((a) => pathOf(scheme, a, new Set(seen)));
  if (!paths.length) return new Set();
  if (cond.op === 'or') return new Set([...paths[0]].filter((f) => paths.every((p) => p.has(f))));
  return new Set(paths.flatMap((p) => [...p]));
}

// Every system and feature below a feature, as the server removes them with it.
function below(scheme, feature) {
  const systems = [];
  const features = [];
  const work = [feature];
  while (work.length) {
    const f = work.pop();
    for (const system of systemsUnder(scheme, f)) {
      if (systems.includes(system)) continue;
      systems.push(system);
      features.push(...system.features);
      work.push(...system.features);
    }
  }
  return { systems, features };
}

const quote = (name) => `“${name}”`;
const list = (names) => names.map(quote).join(', ');

class SchemeEditor {
  constructor(container, app) {
    this.app = app;
    this.root = container;
    this.layers = [];
    this.scheme = null;
    this.layer = '';
    this.chosen = null; // {kind: 'feature' | 'system', name}
    this.build();
  }

  build() {
    this.layerSelect = h('select', { id: 'scheme-layer', 'aria-label': 'Layer',
                                     onchange: () => this.open(this.layerSelect.value) });
    this.find = h('input', { type: 'search', id: 'scheme-find', placeholder: 'Find a feature or system',
                             'aria-label': 'Find', oninput: () => this.markFound() });
    this.tree = h('div', { class: 'scheme-tree', id: 'scheme-tree', role: 'tree' });
    this.panel = h('aside', { class: 'scheme-panel', id: 'scheme-panel' });
    this.root.classList.add('scheme-view');
    this.root.replaceChildren(
      h('div', { class: 'scheme-toolbar' },
        h('label', {}, 'Layer ', this.layerSelect),
        this.find,
        h('span', { class: 'muted' },
          'Each change is saved at once. Renames, merges and moves are carried into the layer\'s stored codings.')),
      h('div', { class: 'scheme-main' }, this.tree, this.panel));
    this.renderPanel();
  }

  storageKey() { return `lemvara.scheme.${this.app.projectId}`; }

  async loadLayers() {
    const reply = await getData(this.app.projectId, 'layerlist');
    this.layers = parseLayerList(reply);
    const keep = this.layerSelect.value || this.layer;
    this.layerSelect.replaceChildren(
      h('option', { value: '' }, this.layers.length ? '— choose a layer —' : 'no layers yet'),
      ...this.layers.map((l) => h('option', { value: l.name }, l.kind === 'automatic' ? `${l.name} (automatic)` : l.name)));
    this.layerSelect.value = this.layers.some((l) => l.name === keep) ? keep : '';
  }

  async open(layer, keepChoice = false) {
    this.layer = layer;
    if (!keepChoice) this.chosen = null;
    if (!layer) {
      this.scheme = null;
      this.tree.replaceChildren(h('p', { class: 'muted' }, 'Choose a layer to see its scheme.'));
      this.renderPanel();
      return;
    }
    localStorage.setItem(this.storageKey(), layer);
    this.layerSelect.value = layer;
    try {
      this.scheme = await loadScheme(this.app.projectId, layer);
    } catch (e) {
      this.scheme = null;
      this.tree.replaceChildren(h('p', { class: 'error' }, e.message));
      this.renderPanel();
      showError(e);
      return;
    }
    if (this.chosen && !this.exists(this.chosen)) this.chosen = null;
    this.root.dataset.layer = layer;
    this.renderTree();
    this.renderPanel();
  }

  exists(choice) {
    return choice.kind === 'feature' ? hasFeature(this.scheme, choice.name)
      : this.scheme.byName.has(choice.name);
  }

  // --- the tree --------------------------------------------------------------------------

  renderTree() {
    const scheme = this.scheme;
    const placed = new Set();
    const featureItem = (name, depth) => {
      const isRoot = name === scheme.root;
      const gloss = scheme.glosses.get(name);
      const item = h('li', { class: `feature-node${isRoot ? ' root' : ''}`, role: 'treeitem' },
        h('button', { class: this.isChosen('feature', name) ? 'node feature chosen' : 'node feature',
                      'data-feature': name, onclick: () => this.choose('feature', name) },
          h('span', { class: 'name' }, name),
          gloss ? h('span', { class: 'gloss' }, gloss) : null));
      const systems = scheme.systems.filter((s) => s.cond.args[0] === name && !placed.has(s));
      if (systems.length && depth < 60) {
        item.append(h('ul', { role: 'group' }, systems.map((s) => systemItem(s, depth + 1))));
      }
      return item;
    };
    const systemItem = (system, depth) => {
      placed.add(system);
      const complex = system.cond.op !== 'simple';
      return h('li', { class: 'system-node', role: 'treeitem' },
        h('button', { class: this.isChosen('system', system.name) ? 'node system chosen' : 'node system',
                      'data-system': system.name, onclick: () => this.choose('system', system.name) },
          h('span', { class: 'name' }, system.name),
          complex ? h('span', { class: 'condition' }, `entered by ${conditionText(system.cond)}`) : null),
        h('ul', { class: 'system-features', role: 'group' },
          system.features.map((f) => featureItem(f, depth + 1))));
    };
    const top = h('ul', { class: 'tree-top' }, featureItem(scheme.root, 0));
    const stray = scheme.systems.filter((s) => !placed.has(s));
    this.tree.replaceChildren(top);
    if (stray.length) {
      this.tree.append(h('p', { class: 'muted' }, 'Systems whose entry feature is not in the scheme:'),
                       h('ul', { class: 'tree-top' }, stray.map((s) => systemItem(s, 0))));
    }
    const chosen = this.tree.querySelector('.node.chosen');
    if (chosen) chosen.scrollIntoView({ block: 'nearest' });
    this.markFound(false);
  }

  // Marks the nodes whose name holds the text of the find box, and shows the first.
  markFound(scroll = true) {
    const text = this.find.value.trim().toLowerCase();
    let first = null;
    for (const node of this.tree.querySelectorAll('.node')) {
      const name = node.querySelector('.name').textContent.toLowerCase();
      const found = text !== '' && name.includes(text);
      node.classList.toggle('found', found);
      if (found && !first) first = node;
    }
    if (first && scroll) first.scrollIntoView({ block: 'center' });
  }

  isChosen(kind, name) {
    return this.chosen && this.chosen.kind === kind && this.chosen.name === name;
  }

  choose(kind, name) {
    this.chosen = { kind, name };
    for (const node of this.tree.querySelectorAll('.node.chosen')) node.classList.remove('chosen');
    const selector = kind === 'feature' ? `[data-feature="${CSS.escape(name)}"]` : `[data-system="${CSS.escape(name)}"]`;
    const node = this.tree.querySelector(`.node${selector}`);
    if (node) node.classList.add('chosen');
    this.renderPanel();
  }

  // --- the panel -------------------------------------------------------------------------

  renderPanel() {
    if (!this.scheme) {
      this.panel.replaceChildren(h('div', { class: 'panel-empty' },
        h('h3', {}, 'Edit a scheme'),
        h('p', {}, 'A scheme is a network of systems: each system offers features to choose from once its entry condition is met.'),
        h('p', { class: 'muted' }, 'Choose a layer above, then a feature or a system in the tree.')));
      return;
    }
    if (!this.chosen) {
      this.panel.replaceChildren(h('div', { class: 'panel-empty' },
        h('h3', {}, this.layer),
        h('p', {}, `${this.scheme.systems.length} systems, ${this.scheme.systemOf.size} features below the root ${quote(this.scheme.root)}.`),
        h('p', { class: 'muted' }, 'Click a feature or a system in the tree to change it.')));
      return;
    }
    if (this.chosen.kind === 'feature') this.renderFeaturePanel(this.chosen.name);
    else this.renderSystemPanel(this.chosen.name);
  }

  renderFeaturePanel(name) {
    const scheme = this.scheme;
    const isRoot = name === scheme.root;
    const system = scheme.systemOf.get(name);
    const gloss = scheme.glosses.get(name);
    const under = systemsUnder(scheme, name);
    const sections = [
      h('div', { class: 'panel-head' },
        h('div', { class: 'kind' }, isRoot ? 'Root feature' : 'Feature'),
        h('h3', {}, name),
        system ? h('div', { class: 'muted' }, `in system ${system.name}`) : null,
        h('p', { class: 'gloss' }, gloss || h('span', { class: 'muted' }, 'No gloss.')),
        under.length ? h('div', { class: 'muted' }, `Enters ${under.map((s) => s.name).join(', ')}`) : null),
    ];

    const renameInput = h('input', { id: 'scheme-rename', value: name, 'aria-label': 'New name' });
    sections.push(action('Rename', 'Segments coded with this feature keep it under the new name.',
      renameInput, h('button', { id: 'scheme-rename-go', onclick: () => this.renameFeature(name, renameInput.value.trim()) }, 'Rename')));

    sections.push(action('New system', 'A system of two new features, entered by this feature.',
      h('button', { id: 'scheme-add-system', onclick: () => this.apply(['addSystemUnder', name], `A system was added under ${quote(name)}.`) },
        'Add a system under it')));

    if (!isRoot) {
      sections.push(action('Order', 'Its place among the features of its system.',
        h('button', { id: 'scheme-feature-up', onclick: () => this.apply(['moveFeatureUp', name]) }, 'Move up'),
        h('button', { id: 'scheme-feature-down', onclick: () => this.apply(['moveFeatureDown', name]) }, 'Move down')));

      const systems = scheme.systems.filter((s) => s !== system);
      const systemSelect = h('select', { id: 'scheme-move-to', 'aria-label': 'System' },
        systems.map((s) => h('option', { value: s.name }, s.name)));
      if (systems.length) {
        sections.push(action('Move to another system', 'Appends it to the chosen system; its own systems go with it.',
          systemSelect, h('button', { id: 'scheme-move-go', onclick: () => this.moveFeature(name, systemSelect.value) }, 'Move')));
      }

      const others = [...scheme.order.keys()].filter((f) => f !== name && f !== scheme.root);
      const mergeSelect = h('select', { id: 'scheme-merge-with', 'aria-label': 'Feature' },
        others.map((f) => h('option', { value: f }, f)));
      if (others.length) {
        sections.push(action('Merge', `Replaces ${quote(name)} by another feature, which takes its place; segments coded ${quote(name)} get the other feature.`,
          mergeSelect, h('button', { id: 'scheme-merge-go', onclick: () => this.mergeFeature(name, mergeSelect.value) }, 'Merge')));
      }

      sections.push(action('Delete', 'Removes the feature and every system below it.',
        h('button', { class: 'danger', id: 'scheme-delete-feature', onclick: () => this.deleteFeature(name) }, 'Delete feature')));
    }
    this.panel.replaceChildren(...sections);
  }

  renderSystemPanel(name) {
    const scheme = this.scheme;
    const system = scheme.byName.get(name);
    const sections = [
      h('div', { class: 'panel-head' },
        h('div', { class: 'kind' }, 'System'),
        h('h3', {}, name),
        h('div', { class: 'muted' }, `entered by ${conditionText(system.cond)}`),
        h('div', { class: 'muted' }, `features: ${system.features.join(', ')}`)),
    ];
    const newFeature = h('input', { id: 'scheme-new-feature', placeholder: 'new-feature', 'aria-label': 'New feature name' });
    sections.push(action('New feature', 'Appended to this system.',
      newFeature, h('button', { id: 'scheme-add-feature', onclick: () => this.addFeature(name, newFeature.value.trim()) }, 'Add')));
    const rename = h('input', { id: 'scheme-rename-system', value: name, 'aria-label': 'New system name' });
    sections.push(action('Rename', 'System names are not stored with codings; nothing else changes.',
      rename, h('button', { id: 'scheme-rename-system-go', onclick: () => this.renameSystem(name, rename.value.trim()) }, 'Rename')));
    sections.push(action('Order', 'Its place among the systems of its entry feature.',
      h('button', { id: 'scheme-system-up', onclick: () => this.apply(['moveSystemUp', name]) }, 'Move up'),
      h('button', { id: 'scheme-system-down', onclick: () => this.apply(['moveSystemDown', name]) }, 'Move down')));
    const below = this.featuresBelowSystem(system);
    const entries = [...scheme.order.keys()].filter((f) => !system.cond.args.includes(f) || system.cond.op !== 'simple')
      .filter((f) => !below.has(f));
    const entrySelect = h('select', { id: 'scheme-entry', 'aria-label': 'Entry feature' },
      entries.map((f) => h('option', { value: f }, f)));
    sections.push(action('Entry condition', 'The system is entered by one feature instead.',
      entrySelect, h('button', { id: 'scheme-entry-go', onclick: () => this.changeEntry(name, entrySelect.value) }, 'Change')));
    sections.push(action('Delete', 'Removes the system, its features and every system below them.',
      h('button', { class: 'danger', id: 'scheme-delete-system', onclick: () => this.deleteSystem(name) }, 'Delete system')));
    this.panel.replaceChildren(...sections);
  }

  featuresBelowSystem(system) {
    const names = new Set(system.features);
    for (const f of system.features) for (const g of below(this.scheme, f).features) names.add(g);
    return names;
  }

  // --- operations ------------------------------------------------------------------------

  async apply(change, done, choiceAfter) {
    try {
      await sendData(this.app.projectId, 'changeScheme', { layer: this.layer, change: change.join('&') },
                     { label: `Changing the scheme of ${this.layer}` });
    } catch (e) {
      showError(e);
      return false;
    }
    if (choiceAfter !== undefined) this.chosen = choiceAfter;
    await this.open(this.layer, true);
    if (done) showMessage(done, 'ok');
    this.app.emit('scheme-changed', { layer: this.layer, op: change[0] });
    return true;
  }

  // Whether the layer's stores can be counted without building them with a tagger,
  // parser or annotator (a search opens every document's store of the layer).
  countable() {
    const layer = this.layers.find((l) => l.name === this.layer);
    return layer && layer.kind !== 'automatic' && !['clause', 'np'].includes(layer.segmentation);
  }

  // The active segments of the layer that carry any of the features, counted with a search.
  async count(features) {
    if (!this.countable()) return null;
    const test = features.map((f) => `feature="${f}"`).join('|');
    const reply = await getData(this.app.projectId, 'getSearch',
      { query: `<${this.layer} ${test}/>` }, { label: `Counting the segments coded ${features.join(', ')}` });
    if (!reply.startsWith('File')) return { segments: 0, documents: 0, cut: false };
    const rows = reply.split('\n').filter((l) => l.trim());
    const hits = rows.slice(1);
    return { segments: hits.length, documents: new Set(hits.map((r) => r.split('\t').slice(0, 2).join('/'))).size,
             cut: /cut short/.test(rows[0]) };
  }

  // Says how many segments carry `features` (one name or several), for a confirmation.
  async countText(features) {
    const names = [].concat(features);
    const coded = names.length === 1 ? `coded ${quote(names[0])}` : `coded with any of ${list(names)}`;
    let counted;
    try {
      counted = await this.count(names);
    } catch (e) {
      return `The segments ${coded} could not be counted (${e.message}).`;
    }
    if (counted === null) {
      return `Every stored segment ${coded} is affected (they are not counted for an automatic layer, since counting would build the layer for every document).`;
    }
    if (counted.segments === 0) return `No segment of the layer is ${coded} (ignored segments are not counted).`;
    const n = `${counted.cut ? 'At least ' : ''}${counted.segments} segment${counted.segments === 1 ? '' : 's'}`;
    return `${n} in ${counted.documents} document${counted.documents === 1 ? '' : 's'} ${counted.segments === 1 ? 'is' : 'are'} ${coded} (ignored segments are not counted).`;
  }

  async renameFeature(name, to) {
    if (to === name) return;
    const problem = checkName(to, 'feature');
    if (problem) { showMessage(problem, 'error'); return; }
    if (hasFeature(this.scheme, to)) { showMessage(`The scheme has a feature ${quote(to)} already; use Merge to join two features.`, 'error'); return; }
    const counted = await this.countText(name);
    const ok = await confirmAction({
      title: `Rename ${quote(name)} to ${quote(to)}?`,
      text: `${counted}\nAfter the rename they are coded ${quote(to)}; nothing else in them changes. Searches and statistics must then use the new name.`,
      confirmLabel: 'Rename' });
    if (ok) await this.apply(['renameFeature', name, to], `${quote(name)} is now ${quote(to)}.`, { kind: 'feature', name: to });
  }

  async mergeFeature(name, into) {
    if (!into) return;
    const scheme = this.scheme;
    const gone = below(scheme, name);
    if (gone.features.includes(into)) {
      showMessage(`${quote(into)} lies below ${quote(name)} and would go with it; choose a feature outside it.`, 'error');
      return;
    }
    const target = scheme.systemOf.get(name);
    const lines = [await this.countText(name)];
    lines.push(`They will be coded ${quote(into)} instead, in the same place among their features, and keep their other features.`);
    // Within one system the segments of the other feature keep their path and siblings.
    const sameSystem = scheme.systemOf.get(into) === target;
    lines.push(sameSystem
      ? `${quote(into)} takes the place of ${quote(name)} in ${target.name}.`
      : `${quote(into)} leaves ${scheme.systemOf.get(into).name} and takes the place of ${quote(name)} in ${target.name}, with the systems below it.`);
    if (gone.systems.length) {
      lines.push(`Removed with ${quote(name)}: the systems ${gone.systems.map((s) => s.name).join(', ')} and their features ${list(gone.features)}; codings of those features are dropped from each stored document the next time it is saved.`);
    }
    if (!sameSystem) {
      lines.push(...this.moveEffects(into, conditionPath(scheme, target.cond),
                                     target.features.filter((f) => f !== name && f !== into)));
    }
    const ok = await confirmAction({ title: `Merge ${quote(name)} into ${quote(into)}?`, text: lines.join('\n'),
                                     confirmLabel: 'Merge', danger: true });
    if (ok) await this.apply(['replaceFeature', name, into], `${quote(name)} was merged into ${quote(into)}.`, { kind: 'feature', name: into });
  }

  // What the stored segments that carry `feature` gain and lose once it sits in a system
  // whose entry path is `entryPath`, next to `siblings`.
  moveEffects(feature, entryPath, siblings) {
    const scheme = this.scheme;
    const required = [...entryPath].filter((f) => f !== scheme.root);
    const incompatible = new Set(siblings);
    for (const f of entryPath) {
      const system = scheme.systemOf.get(f);
      if (system) for (const other of system.features) if (other !== f) incompatible.add(other);
    }
    const out = [];
    if (required.length) out.push(`Segments coded ${quote(feature)} gain ${list(required)} where they lack ${required.length === 1 ? 'it' : 'them'}.`);
    if (incompatible.size) out.push(`Segments coded ${quote(feature)} lose ${list([...incompatible])} where they have ${incompatible.size === 1 ? 'it' : 'them'}.`);
    return out;
  }

  async moveFeature(name, systemName) {
    const scheme = this.scheme;
    const system = scheme.byName.get(systemName);
    if (!system) return;
    if (below(scheme, name).systems.includes(system)) {
      showMessage(`${systemName} lies below ${quote(name)}; a feature cannot move into its own systems.`, 'error');
      return;
    }
    const lines = [await this.countText(name),
      `${quote(name)} moves from ${scheme.systemOf.get(name).name} to the end of ${systemName}, with the systems below it.`,
      ...this.moveEffects(name, conditionPath(scheme, system.cond), system.features)];
    const ok = await confirmAction({ title: `Move ${quote(name)} to ${systemName}?`, text: lines.join('\n'), confirmLabel: 'Move' });
    if (ok) await this.apply(['changeFeatureSystem', systemName, name], `${quote(name)} moved to ${systemName}.`);
  }

  async deleteFeature(name) {
    const gone = below(this.scheme, name);
    const lines = [await this.countText(name)];
    if (gone.systems.length) lines.push(`Deleted with it: the systems ${gone.systems.map((s) => s.name).join(', ')} and their features ${list(gone.features)}.`);
    const system = this.scheme.systemOf.get(name);
    if (system.features.length === 1) lines.push(`It is the last feature of ${system.name}, so that system goes too.`);
    lines.push('Stored segments keep these names until their document is next saved in this layer; then they are dropped. This cannot be undone.');
    const ok = await confirmAction({ title: `Delete ${quote(name)}?`, text: lines.join('\n'), confirmLabel: 'Delete', danger: true });
    if (ok) await this.apply(['deleteFeature', name], `${quote(name)} was deleted.`, null);
  }

  async addFeature(systemName, name) {
    const problem = checkName(name, 'feature');
    if (problem) { showMessage(problem, 'error'); return; }
    if (hasFeature(this.scheme, name)) { showMessage(`The scheme has a feature ${quote(name)} already.`, 'error'); return; }
    await this.apply(['addFeature', systemName, name], `${quote(name)} was added to ${systemName}.`, { kind: 'feature', name });
  }

  async renameSystem(name, to) {
    if (to === name) return;
    const problem = checkName(to, 'system');
    if (problem) { showMessage(problem, 'error'); return; }
    if (this.scheme.byName.has(to)) { showMessage(`The scheme has a system ${to} already.`, 'error'); return; }
    await this.apply(['renameSystem', name, to], `${name} is now ${to}.`, { kind: 'system', name: to });
  }

  async changeEntry(name, feature) {
    if (!feature) return;
    const system = this.scheme.byName.get(name);
    const ok = await confirmAction({
      title: `Enter ${name} by ${quote(feature)}?`,
      text: `${name} (${system.features.join(', ')}) will be offered once ${quote(feature)} is chosen, instead of under ${conditionText(system.cond)}.\nStored codings are not changed: segments keep the features of ${name} they have, also where they lack ${quote(feature)}.`,
      confirmLabel: 'Change' });
    if (ok) await this.apply(['changeSystemFeature', name, feature], `${name} is now entered by ${quote(feature)}.`);
  }

  async deleteSystem(name) {
    const system = this.scheme.byName.get(name);
    const gone = new Set(this.featuresBelowSystem(system));
    const counted = await this.countText(system.features);
    const ok = await confirmAction({
      title: `Delete the system ${name}?`,
      text: [counted,
        `Deleted: ${name} with the features ${list([...gone])}${gone.size > system.features.length ? ' (with the systems below them)' : ''}.`,
        'Stored segments keep these names until their document is next saved in this layer; then they are dropped. This cannot be undone.'].join('\n'),
      confirmLabel: 'Delete', danger: true });
    if (ok) await this.apply(['deleteSystem', name], `${name} was deleted.`, null);
  }
}

function action(title, note, ...controls) {
  return h('div', { class: 'scheme-action' },
    h('div', { class: 'action-title' }, title),
    note ? h('div', { class: 'muted note' }, note) : null,
    h('div', { class: 'controls' }, controls));
}

let editor = null;

export async function mount(container, app) {
  linkStyle('css/scheme.css');
  editor = new SchemeEditor(container, app);
  app.on('layers-changed', async () => {
    try {
      await editor.loadLayers();
      if (editor.layer && !editor.layers.some((l) => l.name === editor.layer)) {
        await editor.open(editor.layers.length ? editor.layers[0].name : '');
      }
    } catch (e) {
      showError(e);
    }
  });
  if (typeof window !== 'undefined') window.lemvaraSchemeEditor = editor;
  try {
    await editor.loadLayers();
  } catch (e) {
    showError(e);
  }
  const last = localStorage.getItem(editor.storageKey());
  const first = editor.layers.some((l) => l.name === last) ? last : (editor.layers[0] && editor.layers[0].name);
  await editor.open(first || '');
}

// `options.layer` opens that layer's scheme.
export async function shown(app, options) {
  if (!editor) return;
  if (options && options.layer && options.layer !== editor.layer) await editor.open(options.layer);
}
