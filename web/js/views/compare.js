// The compare & export view: a document's codings of a layer compared with another
// project's ("compareProject", the answers of a teacher), the report shown in the page;
// and a layer exported as XML files in a zip archive ("layer2xml"), downloaded.
//
// On the desktop the server writes both files into the project's Results folder and
// answers with the archive's path (export) or "OK" (comparison, whose report it opens in
// the platform's browser). The page reads the files back through "fileText": the archive
// in ISO-8859-1, whose characters are its bytes one to one, and the report in UTF-8. The
// report's path is known once an export has named the project's folder; in the hosted
// mode the report is the reply itself, and the export's path is the archive's place inside
// the user's own folder ("temp/<ticket>/<layer>.zip"), which "fileText" reads back the same
// way, so the archive is downloaded there too.
import { getData, runTicket, send } from '../protocol.js';
import { h, showError, showMessage } from '../ui.js';
import { linkStyle } from '../datatable.js';
import { loadLayers, loadFiles } from '../project-info.js';

// The bytes of a file on the server, read through "fileText" in ISO-8859-1.
export async function fetchBytes(path) {
  const text = await send('fileText', { fpath: path, encoding: 'iso-8859-1' });
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = h('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export async function mount(container, app) {
  linkStyle('css/analysis.css');
  let layers = [];
  let files = [];
  // The project's folder, as the path of an export shows it.
  let projectFolder = null;

  const docSelect = h('select', { id: 'compare-doc', 'aria-label': 'Document' });
  const layerSelect = h('select', { id: 'compare-layer', 'aria-label': 'Layer' });
  const useAnswers = h('input', { type: 'radio', name: 'compare-target', value: 'default', checked: true, id: 'compare-answers' });
  const useFile = h('input', { type: 'radio', name: 'compare-target', value: 'file', id: 'compare-other' });
  const targetPath = h('input', { type: 'text', id: 'compare-path', spellcheck: 'false',
                                  placeholder: '/path/to/Teacher/Teacher.lv3', 'aria-label': 'Project file to compare with' });
  const answersNote = h('span', { class: 'muted hint' });
  const compareButton = h('button', { type: 'submit', class: 'primary', id: 'compare-run' }, 'Compare');
  const compareResult = h('div', { class: 'results', id: 'compare-result' });

  const exportLayer = h('select', { id: 'export-layer', 'aria-label': 'Layer to export' });
  const exportButton = h('button', { type: 'submit', class: 'primary', id: 'export-run' }, 'Export as XML');
  const exportResult = h('div', { class: 'results', id: 'export-result' });

  const compareForm = h('form', { class: 'compare-form panel', onsubmit: (e) => { e.preventDefault(); compare(); } },
    h('h2', {}, 'Compare with the answers'),
    h('p', { class: 'muted hint' }, 'Compares your codings of one document and layer with those of another project ',
      '(a teacher’s answers) and reports what matches, what differs and the teacher’s comments.'),
    h('div', { class: 'row' }, h('label', {}, 'Document ', docSelect), h('label', {}, 'Layer ', layerSelect)),
    h('fieldset', {}, h('legend', {}, 'Compare with'),
      h('div', { class: 'row' }, h('label', {}, useAnswers, ' the project in this project’s Answers folder'), answersNote),
      h('div', { class: 'row' }, h('label', {}, useFile, ' the project file '), targetPath)),
    h('div', { class: 'row' }, compareButton));
  const exportForm = h('form', { class: 'export-form panel', onsubmit: (e) => { e.preventDefault(); exportXml(); } },
    h('h2', {}, 'Export a layer as XML'),
    h('p', { class: 'muted hint' }, 'One XML file per document, the text with its segments as nested elements, ',
      'in a zip archive written to the project’s Results folder and downloaded here.'),
    h('div', { class: 'row' }, h('label', {}, 'Layer ', exportLayer), exportButton),
    exportResult);

  container.replaceChildren(h('div', { class: 'analysis-view compare-view' },
    h('div', { class: 'compare-grid' }, compareForm, exportForm), compareResult));

  targetPath.addEventListener('input', () => { useFile.checked = true; });

  async function refresh() {
    try {
      [layers, files] = await Promise.all([loadLayers(app.projectId), loadFiles(app.projectId)]);
    } catch (e) { showError(e); }
    const keep = (select, values) => {
      const chosen = select.value;
      select.replaceChildren(...values.map((v) => h('option', { value: v }, v)));
      if (values.includes(chosen)) select.value = chosen;
    };
    keep(docSelect, files.map((f) => `${f.subcorp}/${f.fname}`));
    keep(layerSelect, layers.map((l) => l.name));
    keep(exportLayer, layers.map((l) => l.name));
    try {
      const answers = (await getData(app.projectId, 'isanswerfolder')).trim() === 'yes';
      useAnswers.disabled = !answers;
      answersNote.textContent = answers ? '' : '(no project file (.lv3) directly inside this project’s Answers folder)';
      if (!answers) useFile.checked = true;
    } catch (e) { showError(e); }
    compareForm.dataset.ready = 'yes';
  }

  function showReport(html, caption) {
    // The report is the server's own page; it runs no scripts here.
    const frame = h('iframe', { class: 'report', sandbox: '', title: 'Comparison report' });
    frame.srcdoc = html;
    compareResult.replaceChildren(h('div', { class: 'result-status' }, caption), frame);
  }

  async function compare() {
    const [subjcorp, ...rest] = docSelect.value.split('/');
    const fname = rest.join('/');
    const layer = layerSelect.value;
    if (!fname || !layer) { compareResult.replaceChildren(h('p', { class: 'empty' }, 'Choose a document and a layer.')); return; }
    const target = useAnswers.checked ? 'default' : targetPath.value.trim();
    if (!target) {
      compareResult.replaceChildren(h('p', { class: 'empty' }, 'Type the path of the project file (.lv3) to compare with.'));
      targetPath.focus();
      return;
    }
    compareButton.disabled = true;
    compareResult.replaceChildren(h('div', { class: 'result-status' }, 'Comparing …'));
    try {
      const reply = await getData(app.projectId, 'compareProject', { layer, subjcorp, fname, target }, { label: 'Comparing' });
      if (reply.trimStart().startsWith('<html')) {
        showReport(reply, `Comparison of ${subjcorp}/${fname}, layer ${layer}`);
      } else if (reply.trim() === 'OK') {
        const name = `ProjectComparison${subjcorp}-${fname}-${layer}.html`;
        if (projectFolder) {
          const path = `${projectFolder}/Results/${name}`;
          showReport(await send('fileText', { fpath: path, encoding: 'utf-8' }),
                     h('span', {}, 'The report, written to ', h('span', { class: 'path' }, path)));
        } else {
          compareResult.replaceChildren(h('div', { class: 'notice', role: 'note' },
            `The report was written to the project’s Results folder as ${name} and opened in your browser.`));
        }
      } else {
        // The comparison's own message: why it could not compare.
        compareResult.replaceChildren(h('div', { class: 'notice', role: 'note' }, reply));
      }
    } catch (e) {
      compareResult.replaceChildren(h('div', { class: 'notice error', role: 'alert' }, e.message || String(e)));
    } finally {
      compareButton.disabled = false;
    }
  }

  async function exportXml() {
    const layer = exportLayer.value;
    if (!layer) {
      exportResult.replaceChildren(h('p', { class: 'empty' }, 'This project has no layer to export yet: make one in the Layers view.'));
      return;
    }
    exportButton.disabled = true;
    exportResult.replaceChildren(h('div', { class: 'result-status' }, `Exporting ${layer} …`));
    try {
      const path = (await runTicket('layer2xml', { projectid: app.projectId, layer }, { label: `Exporting ${layer}` })).trim();
      const where = h('p', {}, 'The server wrote ', h('span', { class: 'path' }, path));
      const match = /^(.*)\/Results\/[^/]+$/.exec(path);
      if (match) projectFolder = match[1];
      let bytes = null;
      try {
        bytes = await fetchBytes(path);
      } catch (e) {
        exportResult.replaceChildren(where, h('div', { class: 'notice', role: 'note' },
          `The archive could not be downloaded here: ${e.message}`));
        return;
      }
      download(path.split('/').pop(), bytes, 'application/zip');
      exportResult.replaceChildren(where, h('p', { class: 'muted' }, `Downloaded (${bytes.length} bytes).`));
      showMessage(`${layer} exported`, 'ok');
    } catch (e) {
      exportResult.replaceChildren(h('div', { class: 'notice error', role: 'alert' }, e.message || String(e)));
    } finally {
      exportButton.disabled = false;
    }
  }

  app.on('files-changed', refresh);
  app.on('layers-changed', refresh);
  await refresh();
}
