// The corpus view: the project's texts with their subcorpus, whether they are in the
// annotated corpus (incorporated), and their language, encoding and font; adding texts
// (typed, read from files of this computer, a zip archive or a folder), taking texts into
// the annotated corpus or out of it, deleting them and changing their metadata.
//
// A file id is the position of a text in the server's file list reply, so the list is
// read again after every change and selections are kept by subcorpus and file name.
import { getData, sendData, expectSuccess } from '../protocol.js';
import { h, showMessage, showError, confirmAction } from '../ui.js';
import { linkStyle } from '../datatable.js';

const LANGUAGES = ['english', 'french', 'german', 'spanish', 'italian', 'portuguese', 'dutch',
  'chinese', 'russian', 'arabic', 'japanese', 'polish', 'swedish', 'czech', 'greek', 'turkish'];
const ENCODINGS = ['utf-8', 'windows-1252', 'iso-8859-1', 'iso-8859-15', 'utf-16le', 'utf-16be',
  'windows-1250', 'windows-1251', 'gb18030', 'big5', 'shift_jis', 'euc-kr'];
const FONTS = ['Arial', 'Times New Roman', 'Georgia', 'Verdana', 'Courier New', 'Noto Sans',
  'Noto Serif', 'SimSun'];

let app;
let root;
let justMounted = false;
let files = [];               // {fid, subcorp, fname, incorporated, language, encoding, fontface, fontsize}
const selected = new Set();   // keys "subcorpus/file"
let filterText = '';
let openPanel = null;         // name of the open form, or null
let preview = null;           // key of the text shown in the preview, or null

const keyOf = (file) => `${file.subcorp}/${file.fname}`;

// The file list reply: per text "subcorpus\tfile\t" and, for an incorporated text, its
// metadata "language\tencoding\tfont face\tfont size".
export function parseFileList(reply) {
  return reply.split('\n').filter((line) => line.trim() !== '').map((line, fid) => {
    const fields = line.split('\t');
    const incorporated = fields.length >= 6 && fields[2] !== '';
    return {
      fid, subcorp: fields[0], fname: fields[1], incorporated,
      language: incorporated ? fields[2] : '', encoding: incorporated ? fields[3] : '',
      fontface: incorporated ? fields[4] : '', fontsize: incorporated ? fields[5] : '',
    };
  });
}

function bytesToBase64(buffer) {
  const bytes = new Uint8Array(buffer);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

// Only ".txt" texts are listed, so a name without that ending gets it.
function textFileName(name) {
  const trimmed = name.trim();
  return /\.txt$/i.test(trimmed) ? trimmed : `${trimmed}.txt`;
}

function datalist(id, values) {
  return h('datalist', { id }, values.map((v) => h('option', { value: v })));
}

function field(label, input, hint) {
  return h('label', { class: 'field' }, h('span', { class: 'label' }, label), input,
           hint ? h('span', { class: 'hint muted' }, hint) : null);
}

function subcorpora() {
  return [...new Set(files.map((f) => f.subcorp))];
}

// ---- loading and drawing

async function refresh() {
  try {
    files = parseFileList(await getData(app.projectId, 'filelist'));
  } catch (e) {
    files = [];
    showError(e);
  }
  const present = new Set(files.map(keyOf));
  for (const key of [...selected]) if (!present.has(key)) selected.delete(key);
  if (preview && !present.has(preview)) preview = null;
  draw();
}

function changed() {
  app.emit('files-changed');
  return refresh();
}

function draw() {
  const list = root.querySelector('.corpus-files');
  const summary = root.querySelector('.corpus-summary');
  const incorporated = files.filter((f) => f.incorporated).length;
  const groups = subcorpora().length;
  summary.textContent = files.length === 0 ? '' :
    `${files.length} ${files.length === 1 ? 'text' : 'texts'} in ${groups} ` +
    `${groups === 1 ? 'subcorpus' : 'subcorpora'}; ${incorporated} in the annotated corpus.`;
  root.querySelector('#corpus-subcorpus-names').replaceChildren(...subcorpora().map((s) => h('option', { value: s })));

  root.querySelector('.corpus-listbar').hidden = files.length === 0;
  if (files.length === 0) {
    list.replaceChildren(h('div', { class: 'first-steps' },
      h('h3', {}, 'No texts yet'),
      h('p', {}, 'Add the texts you want to code: type or paste one, read text files from ' +
                 'this computer, import a zip archive of texts or add a whole folder. Texts ' +
                 'are grouped in subcorpora, for example by author, year or genre.')));
    drawSelectionBar();
    return;
  }
  const shown = files.filter((f) => !filterText ||
    keyOf(f).toLowerCase().includes(filterText.toLowerCase()));
  const all = h('input', { type: 'checkbox', 'aria-label': 'Select all shown texts',
    onchange: (e) => {
      for (const f of shown) e.target.checked ? selected.add(keyOf(f)) : selected.delete(keyOf(f));
      draw();
    } });
  all.checked = shown.length > 0 && shown.every((f) => selected.has(keyOf(f)));
  const rows = shown.map((f) => {
    const key = keyOf(f);
    const box = h('input', { type: 'checkbox', 'aria-label': `Select ${key}`,
      onchange: (e) => { e.target.checked ? selected.add(key) : selected.delete(key); draw(); } });
    box.checked = selected.has(key);
    return h('tr', { class: [selected.has(key) ? 'selected' : '', preview === key ? 'previewed' : ''].join(' '),
                     dataset: { key, fid: String(f.fid) } },
      h('td', { class: 'check' }, box),
      h('td', {}, f.subcorp),
      h('td', {}, h('button', { class: 'link', title: 'Show the text', onclick: () => showPreview(f) }, f.fname)),
      h('td', {}, f.incorporated ? h('span', { class: 'badge yes' }, 'Yes')
                                 : h('span', { class: 'badge no', title: 'Select it and choose Incorporate to code it' }, 'Not yet')),
      h('td', { class: 'lang' }, f.language || '—'),
      h('td', { class: 'enc' }, f.encoding || '—'),
      h('td', { class: 'font' }, f.incorporated ? `${f.fontface} ${f.fontsize}` : '—'),
      h('td', { class: 'row-actions' }, f.incorporated
        ? h('button', { onclick: () => app.openInEditor({ subcorp: f.subcorp, fname: f.fname }) }, 'Annotate')
        : null));
  });
  list.replaceChildren(...[h('table', { class: 'files' },
    h('thead', {}, h('tr', {},
      h('th', { class: 'check' }, all), h('th', {}, 'Subcorpus'), h('th', {}, 'Text'),
      h('th', { title: 'Only texts in the annotated corpus can be coded, searched and counted' }, 'In annotated corpus'),
      h('th', {}, 'Language'), h('th', {}, 'Encoding'), h('th', {}, 'Font'), h('th', {}, ''))),
    h('tbody', {}, rows)),
    shown.length === 0 ? h('p', { class: 'muted' }, 'No text matches the filter.') : null].filter(Boolean));
  drawSelectionBar();
}

function selectedFiles() {
  return files.filter((f) => selected.has(keyOf(f)));
}

function drawSelectionBar() {
  const bar = root.querySelector('.selection-bar');
  const chosen = selectedFiles();
  if (chosen.length === 0) {
    bar.replaceChildren(h('span', { class: 'muted' },
      'Tick texts to incorporate them, change their language, encoding or font, or delete them.'));
    return;
  }
  bar.replaceChildren(
    h('strong', {}, `${chosen.length} selected:`),
    h('button', { onclick: () => incorporate(chosen), title: 'Take the texts into the annotated corpus so that they can be coded' }, 'Incorporate'),
    h('button', { onclick: () => openMetadataForm('language') }, 'Language…'),
    h('button', { onclick: () => openMetadataForm('encoding') }, 'Encoding…'),
    h('button', { onclick: () => openMetadataForm('font') }, 'Font…'),
    h('button', { onclick: () => unincorporate(chosen) }, 'Unincorporate…'),
    h('button', { class: 'danger', onclick: () => deleteFiles(chosen) }, 'Delete…'),
    h('button', { class: 'quiet', onclick: () => { selected.clear(); draw(); } }, 'Clear selection'));
}

async function showPreview(file) {
  const box = root.querySelector('.corpus-preview');
  preview = keyOf(file);
  draw();
  box.hidden = false;
  const body = h('pre', { class: 'preview-text' }, 'Loading…');
  if (file.incorporated) {
    body.style.fontFamily = `"${file.fontface}", sans-serif`;
    body.style.fontSize = `${Number(file.fontsize) || 14}px`;
  }
  box.replaceChildren(
    h('div', { class: 'preview-head' },
      h('h3', {}, `${file.subcorp} / ${file.fname}`),
      h('button', { class: 'quiet', onclick: () => { preview = null; box.hidden = true; draw(); } }, 'Close')),
    body);
  try {
    body.textContent = await getData(app.projectId, 'filetext', { subcorp: file.subcorp, fname: file.fname });
  } catch (e) {
    body.textContent = '';
    body.append(h('span', { class: 'error' }, e.message));
  }
}

// ---- changes through "changeFileAspect"

function idsOf(list) {
  return list.map((f) => f.fid).join('&');
}

async function changeAspect(action, list, values = {}) {
  const reply = await sendData(app.projectId, 'changeFileAspect', { action, files: idsOf(list), ...values });
  return expectSuccess(reply, 'changeFileAspect');
}

async function incorporate(list) {
  const todo = list.filter((f) => !f.incorporated);
  if (todo.length === 0) {
    showMessage('The selected texts are already in the annotated corpus.', 'info');
    return;
  }
  try {
    await changeAspect('incorp', todo);
    showMessage(`${todo.length} ${todo.length === 1 ? 'text is' : 'texts are'} now in the annotated corpus ` +
                '(language english; change it with Language… if needed).', 'ok');
  } catch (e) {
    showError(e);
  }
  await changed();
}

async function unincorporate(list) {
  const todo = list.filter((f) => f.incorporated);
  if (todo.length === 0) {
    showMessage('None of the selected texts is in the annotated corpus.', 'info');
    return;
  }
  const ok = await confirmAction({
    title: `Take ${todo.length} ${todo.length === 1 ? 'text' : 'texts'} out of the annotated corpus?`,
    text: 'All their codings in every layer, their metadata and their stored analyses are ' +
          'deleted. The text files themselves stay in the corpus. This cannot be undone.\n\n' +
          todo.map(keyOf).join('\n'),
    confirmLabel: 'Delete codings and unincorporate', danger: true,
  });
  if (!ok) return;
  try {
    await changeAspect('unincorp', todo);
    showMessage(`${todo.length} ${todo.length === 1 ? 'text was' : 'texts were'} taken out of the annotated corpus.`, 'ok');
  } catch (e) {
    showError(e);
  }
  await changed();
}

async function deleteFiles(list) {
  const ok = await confirmAction({
    title: `Delete ${list.length} ${list.length === 1 ? 'text' : 'texts'}?`,
    text: 'The text files are deleted from the project\'s corpus folder, together with all ' +
          'their codings and analyses. This cannot be undone.\n\n' + list.map(keyOf).join('\n'),
    confirmLabel: 'Delete', danger: true,
  });
  if (!ok) return;
  try {
    await changeAspect('delete', list);
    showMessage(`${list.length} ${list.length === 1 ? 'text was' : 'texts were'} deleted.`, 'ok');
  } catch (e) {
    showError(e);
  }
  await changed();
}

// ---- the forms

function setPanel(name, content) {
  openPanel = content ? name : null;
  const area = root.querySelector('.corpus-panel');
  area.replaceChildren(...(content ? [content] : []));
  area.hidden = !content;
  for (const button of root.querySelectorAll('.corpus-toolbar [data-panel]')) {
    button.setAttribute('aria-pressed', String(button.dataset.panel === openPanel));
  }
  const first = content && content.querySelector('input:not([type=hidden]), textarea, select');
  if (first) first.focus();
}

function togglePanel(name, make) {
  if (openPanel === name) setPanel(null, null);
  else setPanel(name, make());
}

function formShell(title, intro, body, submitLabel, onSubmit) {
  const error = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const submit = h('button', { type: 'submit', class: 'primary' }, submitLabel);
  const form = h('form', { class: 'panel corpus-form', autocomplete: 'off' },
    h('div', { class: 'form-head' }, h('h3', {}, title),
      h('button', { type: 'button', class: 'quiet', onclick: () => setPanel(null, null) }, 'Close')),
    intro ? h('p', { class: 'muted intro' }, intro) : null,
    body, error,
    h('div', { class: 'form-buttons' }, submit));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    error.hidden = true;
    submit.disabled = true;
    try {
      await onSubmit(form);
    } catch (e) {
      error.textContent = e.message || String(e);
      error.hidden = false;
    } finally {
      submit.disabled = false;
    }
  });
  return form;
}

function languageInput(name = 'lang') {
  return h('input', { name, list: 'corpus-language-names', value: 'english', required: true });
}

const LANGUAGE_HINT = 'English works at once; other languages need a tagging model for ' +
                      'automatic layers and word-class searches.';

function defaultSubcorpus() {
  return subcorpora()[0] || 'texts';
}

// A text is never replaced under its codings (they hold offsets into its characters):
// the server refuses a name already in the corpus, so the page says so before sending.
function refuseExisting(subcorp, names) {
  const existing = names.filter((n) => files.some((f) => f.subcorp === subcorp && f.fname === n));
  if (existing.length === 0) return;
  throw new Error(`These texts are already in the subcorpus "${subcorp}": ${existing.join(', ')}. ` +
                  'A text is not replaced, so that its codings keep fitting it: add the new text under ' +
                  'another name, or delete the old one first (its codings go with it). Nothing was added.');
}

function addTextForm() {
  const sourceTyped = h('input', { type: 'radio', name: 'source', value: 'typed', checked: true });
  const sourceFiles = h('input', { type: 'radio', name: 'source', value: 'files' });
  const typedPart = h('div', { class: 'source-typed' },
    field('File name', h('input', { name: 'fname', placeholder: 'essay1.txt' }), '".txt" is added when missing.'),
    field('Text', h('textarea', { name: 'text', rows: 6, placeholder: 'Type or paste the text here.' })));
  const filesPart = h('div', { class: 'source-files', hidden: true },
    field('Text files', h('input', { type: 'file', name: 'files', multiple: true, accept: '.txt,text/plain' }),
          'Each file becomes one text, named after the file.'),
    field('Encoding of the files', h('select', { name: 'fileenc' }, ENCODINGS.map((e) => h('option', { value: e }, e))),
          'How the files are written; they are stored as UTF-8.'));
  const switchSource = () => {
    typedPart.hidden = !sourceTyped.checked;
    filesPart.hidden = !sourceFiles.checked;
  };
  sourceTyped.addEventListener('change', switchSource);
  sourceFiles.addEventListener('change', switchSource);

  const body = h('div', { class: 'form-columns' },
    h('div', { class: 'form-left' },
      field('Subcorpus', h('input', { name: 'subcorp', list: 'corpus-subcorpus-names', value: defaultSubcorpus(), required: true }),
            'A group of texts; a new name makes a new subcorpus.'),
      field('Language', languageInput(), LANGUAGE_HINT),
      h('fieldset', { class: 'source' }, h('legend', {}, 'Where the text comes from'),
        h('label', {}, sourceTyped, ' Type or paste it'),
        h('label', {}, sourceFiles, ' Text files from this computer'))),
    h('div', { class: 'form-right' }, typedPart, filesPart));

  return formShell('Add texts', 'Added texts go straight into the annotated corpus.', body, 'Add', async (form) => {
    const subcorp = form.elements.subcorp.value.trim();
    const lang = form.elements.lang.value.trim().toLowerCase();
    let texts;
    if (sourceTyped.checked) {
      const name = form.elements.fname.value.trim();
      if (!name) throw new Error('Give the text a file name.');
      const text = form.elements.text.value;
      if (!text.trim()) throw new Error('The text is empty: type or paste it into the box.');
      texts = [{ fname: textFileName(name), text }];
    } else {
      const chosen = [...form.elements.files.files];
      if (chosen.length === 0) throw new Error('Choose one or more text files.');
      // Bytes that the chosen encoding cannot read stop the adding, rather than being
      // stored as replacement characters.
      const encoding = form.elements.fileenc.value;
      const decoder = new TextDecoder(encoding, { fatal: true });
      texts = [];
      for (const file of chosen) {
        let text;
        try {
          text = decoder.decode(await file.arrayBuffer());
        } catch {
          throw new Error(`"${file.name}" is not written in ${encoding}. Choose the encoding it was ` +
                          'saved in; nothing was added.');
        }
        texts.push({ fname: textFileName(file.name), text });
      }
    }
    refuseExisting(subcorp, texts.map((t) => t.fname));
    const added = [];
    try {
      for (const t of texts) {
        expectSuccess(await sendData(app.projectId, 'addFile', { subcorp, fname: t.fname, text: t.text, lang }), 'addFile');
        added.push(t.fname);
      }
    } finally {
      if (added.length) {
        showMessage(`Added to "${subcorp}": ${added.join(', ')}`, 'ok');
        await changed();
      }
    }
    setPanel(null, null);
  });
}

// Takes the texts that a zip or folder import added into the annotated corpus, with
// the chosen language, when the user asked for it. `nothingNew` says why an import
// that succeeded may have added no text.
async function afterImport(before, form, nothingNew) {
  const known = new Set(before.map(keyOf));
  const added = parseFileList(await getData(app.projectId, 'filelist')).filter((f) => !known.has(keyOf(f)));
  if (added.length === 0) {
    showMessage(`No new text was added: ${nothingNew}`, 'info');
    await changed();
    return;
  }
  let note = '';
  if (form.elements.incorp.checked) {
    try {
      await changeAspect('incorp', added);
      const lang = form.elements.lang.value.trim().toLowerCase();
      if (lang && lang !== 'english') await changeAspect('filelanguage', added, { language: lang });
    } catch (e) {
      showMessage(`${added.length} ${added.length === 1 ? 'text was' : 'texts were'} added, but not ` +
                  `made ready for coding as asked.\n${e.message}`, 'error');
      await changed();
      return;
    }
    note = ' and incorporated';
  } else {
    note = '; tick them and choose Incorporate to code them';
  }
  showMessage(`${added.length} ${added.length === 1 ? 'text was' : 'texts were'} added${note}.`, 'ok');
  await changed();
}

function incorporateChoice() {
  return h('label', { class: 'check-line' }, h('input', { type: 'checkbox', name: 'incorp', checked: true }),
           ' Take the new texts into the annotated corpus, in this language:');
}

function zipForm() {
  const body = h('div', { class: 'form-grid' },
    field('Zip archive', h('input', { type: 'file', name: 'archive', accept: '.zip,application/zip', required: true }),
          'Texts (.txt) at the top of the archive form a subcorpus named after the archive; ' +
          'otherwise each folder of texts becomes a subcorpus. Other files are left out.'),
    h('div', {}, incorporateChoice(), languageInput()));
  return formShell('Import a zip archive of texts', null, body, 'Import', async (form) => {
    const file = form.elements.archive.files[0];
    if (!file) throw new Error('Choose a zip archive.');
    const before = files;
    const data = bytesToBase64(await file.arrayBuffer());
    const reply = await sendData(app.projectId, 'storeTextArchive', { name: file.name, data },
                                 { label: `Importing ${file.name}` });
    expectSuccess(reply, 'storeTextArchive');
    setPanel(null, null);
    // An archive never replaces a text, so one that adds nothing holds no text files.
    await afterImport(before, form, `"${file.name}" holds no .txt texts.`);
  });
}

function folderForm() {
  const body = h('div', { class: 'form-grid' },
    field('Folder on this computer', h('input', { name: 'folder', required: true, placeholder: '/home/me/Documents/essays' }),
          'A folder of .txt files becomes a subcorpus named after it; a folder of sub-folders ' +
          'of .txt files gives one subcorpus per sub-folder. The files are copied.'),
    h('div', {}, incorporateChoice(), languageInput()));
  return formShell('Add a folder of texts', null, body, 'Add folder', async (form) => {
    const before = files;
    const reply = await sendData(app.projectId, 'addFolder', { folder: form.elements.folder.value.trim() });
    expectSuccess(reply, 'addFolder');
    setPanel(null, null);
    await afterImport(before, form, 'the corpus has every text of the folder already.');
  });
}

const METADATA = {
  language: {
    title: 'Change the language', action: 'filelanguage', aspect: 'filelanguage',
    hint: LANGUAGE_HINT,
  },
  encoding: {
    title: 'Change the encoding', action: 'fileencoding', aspect: 'fileencoding',
    hint: 'How the text file on disk is read. Texts added on this page are stored as UTF-8; ' +
          'texts copied from a folder or archive keep the encoding they were written in.',
  },
  font: { title: 'Change the font', action: 'filefont', aspect: 'filefont',
          hint: 'The font the text is shown in while you code it.' },
};

async function openMetadataForm(kind) {
  const chosen = selectedFiles();
  const aspectInfo = METADATA[kind];
  const usable = chosen.filter((f) => f.incorporated);
  const skipped = chosen.filter((f) => !f.incorporated);
  let body;
  if (kind === 'language') {
    body = field('Language', languageInput('language'), aspectInfo.hint);
  } else if (kind === 'encoding') {
    body = field('Encoding', h('input', { name: 'encoding', list: 'corpus-encoding-names', value: 'utf-8', required: true }), aspectInfo.hint);
  } else {
    body = h('div', { class: 'form-row' },
      field('Font', h('input', { name: 'fontface', list: 'corpus-font-names', value: 'Arial', required: true }), aspectInfo.hint),
      field('Size', h('input', { name: 'fontsize', type: 'number', min: 6, max: 72, value: 14, required: true })));
  }
  const intro = `${usable.length} ${usable.length === 1 ? 'text' : 'texts'}: ${usable.map(keyOf).join(', ')}` +
    (skipped.length ? `\nNot in the annotated corpus, so without metadata (incorporate them first): ${skipped.map(keyOf).join(', ')}` : '');
  const form = formShell(aspectInfo.title, intro, body, 'Apply', async (theForm) => {
    if (usable.length === 0) throw new Error('None of the selected texts is in the annotated corpus; incorporate them first.');
    const values = {};
    for (const name of ['language', 'encoding', 'fontface', 'fontsize']) {
      if (theForm.elements[name]) values[name] = theForm.elements[name].value.trim();
    }
    await changeAspect(aspectInfo.action, usable, values);
    showMessage(`${aspectInfo.title.replace('Change', 'Changed')} of ${usable.length} ${usable.length === 1 ? 'text' : 'texts'}.`, 'ok');
    setPanel(null, null);
    await changed();
  });
  setPanel(`meta-${kind}`, form);
  // One text: show its present value as the server has it.
  if (usable.length === 1) {
    try {
      const value = await getData(app.projectId, aspectInfo.aspect, { fid: usable[0].fid });
      if (kind === 'font') {
        const [face, size] = value.split('\t');
        form.elements.fontface.value = face;
        form.elements.fontsize.value = size;
      } else {
        form.elements[kind].value = value.trim();
      }
    } catch (e) {
      showError(e);
    }
  }
}

// ---- the view

export async function mount(container, theApp) {
  app = theApp;
  linkStyle('css/corpus.css');
  const filter = h('input', { type: 'search', class: 'filter', placeholder: 'Filter by subcorpus or name',
                              'aria-label': 'Filter texts' });
  filter.addEventListener('input', () => { filterText = filter.value; draw(); });
  root = h('div', { class: 'corpus-view' },
    h('div', { class: 'corpus-toolbar' },
      h('h2', {}, 'Corpus'),
      h('span', { class: 'corpus-summary muted' }),
      h('span', { class: 'spacer' }),
      h('button', { class: 'primary', 'data-panel': 'text', onclick: () => togglePanel('text', addTextForm) }, 'Add texts'),
      h('button', { 'data-panel': 'zip', onclick: () => togglePanel('zip', zipForm) }, 'Import zip'),
      h('button', { 'data-panel': 'folder', onclick: () => togglePanel('folder', folderForm) }, 'Add folder')),
    h('div', { class: 'corpus-panel', hidden: true }),
    h('div', { class: 'corpus-listbar' }, h('div', { class: 'selection-bar' }), filter),
    h('div', { class: 'corpus-body' },
      h('div', { class: 'corpus-files' }),
      h('aside', { class: 'corpus-preview panel', hidden: true })),
    datalist('corpus-language-names', LANGUAGES), datalist('corpus-encoding-names', ENCODINGS),
    datalist('corpus-font-names', FONTS), h('datalist', { id: 'corpus-subcorpus-names' }));
  container.replaceChildren(root);
  justMounted = true;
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
