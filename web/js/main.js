// The main page of an open project: a bar of views, one module per view under views/.
// Each view module exports `mount(container, app)` and may export `shown(app)`, called
// each time its tab is chosen again. Views reach each other only through `app`.
import { installProgress, showError, h } from './ui.js';
import { getData, sendRaw, onConnectionChange } from './protocol.js';

const VIEWS = [
  { id: 'corpus', title: 'Corpus', module: './views/corpus.js', key: '1' },
  { id: 'layers', title: 'Layers', module: './views/layers.js', key: '2' },
  { id: 'editor', title: 'Annotate', module: './views/editor.js', key: '3' },
  { id: 'scheme', title: 'Scheme', module: './views/scheme.js', key: '4' },
  { id: 'search', title: 'Search', module: './views/search.js', key: '5' },
  { id: 'stats', title: 'Statistics', module: './views/stats.js', key: '6' },
  { id: 'keywords', title: 'Keywords', module: './views/keywords.js', key: '7' },
  { id: 'compare', title: 'Compare & export', module: './views/compare.js', key: '8' },
];

// The project id comes from the address (MainPage.html?project=<id>); without one the
// page opens the most recent project, as the desktop does when started with a project.
const params = new URLSearchParams(location.search);

const listeners = new Map();

export const app = {
  projectId: params.get('project') ?? '0',
  projectName: '',
  // Switches to a view; `options` is handed to the view's `shown`.
  show: (viewId, options) => showView(viewId, options),
  // Opens a document (and optionally a segment) in the annotation editor.
  openInEditor: (target) => showView('editor', target),
  // A tiny event bus: "files-changed", "layers-changed", "scheme-changed".
  on(event, fn) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(fn);
  },
  emit(event, detail) {
    for (const fn of listeners.get(event) || []) {
      try { fn(detail); } catch (e) { showError(e); }
    }
  },
};

const mounted = new Map();

async function showView(viewId, options) {
  const view = VIEWS.find((v) => v.id === viewId);
  if (!view) return;
  for (const button of document.querySelectorAll('#tabs button')) {
    button.setAttribute('aria-selected', String(button.dataset.view === viewId));
  }
  for (const section of document.querySelectorAll('#views > section')) {
    section.hidden = section.dataset.view !== viewId;
  }
  const section = document.querySelector(`#views > section[data-view="${viewId}"]`);
  let module = mounted.get(viewId);
  if (!module) {
    try {
      module = await import(view.module);
    } catch (e) {
      // A view that cannot be fetched most often means that the server has stopped; a
      // command says so plainly (and raises the banner) where the browser's text would not.
      section.replaceChildren(h('p', { class: 'error' }, `This view could not be loaded: ${await whyNotLoaded(e)}`),
        h('button', { onclick: () => showView(viewId, options) }, 'Try again'));
      return;
    }
    mounted.set(viewId, module);
    try {
      await module.mount(section, app);
    } catch (e) {
      section.replaceChildren(h('p', { class: 'error' }, `This view could not be loaded: ${e.message}`));
      return;
    }
  }
  if (module.shown) {
    try { await module.shown(app, options); } catch (e) { showError(e); }
  }
  history.replaceState(null, '', `?project=${encodeURIComponent(app.projectId)}#${viewId}`);
}

// Why a view module could not be fetched: the server's silence, or the browser's text.
async function whyNotLoaded(error) {
  try {
    await sendRaw('echoPage', { html: '' });
  } catch (e) {
    return e.message;
  }
  return error.message;
}

// The page's top bar says when the server stops answering (the desktop server was
// closed), and the message goes once a command gets through again.
function installConnectionBanner() {
  const banner = h('div', { id: 'server-gone', role: 'alert', hidden: true },
    h('strong', {}, 'Lemvara does not answer.'),
    ' The program may have been closed. Codings already saved are safe; start Lemvara again, then reload this page.',
    h('button', { onclick: () => location.reload() }, 'Reload'));
  document.getElementById('top').append(banner);
  onConnectionChange((reachable) => { banner.hidden = reachable; });
}

// A project id that names no project (an old bookmark, a project hidden since) leaves
// nothing to show: the page says so, with the way back to the project list.
function showProjectProblem(error) {
  document.getElementById('tabs').hidden = true;
  document.title = 'No such project - Lemvara';
  document.getElementById('views').replaceChildren(
    h('section', { class: 'panel project-problem', role: 'alert' },
      h('h2', {}, 'This project could not be opened'),
      h('p', { class: 'error' }, error.message),
      h('p', {}, h('a', { href: 'ProjectChooser.html', class: 'button-link' }, 'Back to the project list'))));
}

async function start() {
  installProgress();
  installConnectionBanner();
  const tabs = document.getElementById('tabs');
  const views = document.getElementById('views');
  for (const view of VIEWS) {
    tabs.append(h('button', { role: 'tab', 'data-view': view.id, title: `${view.title} (Alt+${view.key})`,
                              onclick: () => showView(view.id) }, view.title));
    views.append(h('section', { 'data-view': view.id, role: 'tabpanel', hidden: true }));
  }
  document.addEventListener('keydown', (event) => {
    if (!event.altKey || event.ctrlKey || event.metaKey) return;
    const view = VIEWS.find((v) => v.key === event.key);
    if (view) { event.preventDefault(); showView(view.id); }
  });
  try {
    app.projectName = await getData(app.projectId, 'projName');
    const nameBox = document.getElementById('project-name');
    nameBox.textContent = app.projectName;
    nameBox.title = app.projectName;
    document.title = `${app.projectName} - Lemvara`;
  } catch (e) {
    if (e.unreachable) {
      showError(e);
    } else {
      showProjectProblem(e);
      return;
    }
  }
  // An address typed or changed by hand (MainPage.html?project=0#search) shows its view.
  window.addEventListener('hashchange', () => {
    const id = location.hash.slice(1);
    if (VIEWS.some((v) => v.id === id)) showView(id);
  });
  const first = location.hash.slice(1);
  await showView(VIEWS.some((v) => v.id === first) ? first : 'corpus');
}

start();
