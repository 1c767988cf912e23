// The project chooser: the user's project list with open, show folder, hide and delete,
// and the forms that create a project or add one that exists on disk. A project id is
// the project's position in the list the server gave last, so the list is read again
// after every change.
//
// On the hosted server (any user but "Standalone") projects live in the user's own folder
// there: the page asks for no folder, and offers neither "Show folder" nor adding a project
// from a path, which would name places on the server, not on the user's computer.
import { send, sendRaw, expectSuccess, currentUser } from './protocol.js';
import { h, showMessage, showError, confirmAction, installProgress } from './ui.js';

const list = document.getElementById('project-list');
const empty = document.getElementById('no-projects');
const loading = document.getElementById('projects-loading');
const hosted = currentUser() !== 'Standalone';

// Registry commands that change something answer "Success"; their failures may begin
// "Error", "ERROR:" or "Failed", and the user sees each as it stands.
async function change(command, args) {
  return expectSuccess(await sendRaw(command, args), command);
}

function openProject(id) {
  // Opening makes the project the most recent one, so it is then project 0.
  return change('openProject', { projectid: id })
    .then(() => { location.href = 'MainPage.html?project=0'; });
}

function projectItem(name, id) {
  const open = () => openProject(id).catch((e) => showFailure(`"${name}" could not be opened.`, e));
  const item = h('li', { class: 'project', dataset: { id: String(id), name } },
    h('button', { class: 'project-name', title: `Open ${name}`, onclick: open }, name),
    h('span', { class: 'actions' },
      h('button', { class: 'primary', onclick: open }, 'Open'),
      hosted ? null : h('button', { title: 'Show the project folder in the file browser',
                    onclick: () => change('showProjFolder', { projectid: id })
                      .catch((e) => showFailure(`The folder of "${name}" could not be shown.`, e)) },
        'Show folder'),
      h('button', { title: 'Remove from this list; the project stays on disk',
                    onclick: () => hideProject(name, id) }, 'Hide'),
      h('button', { class: 'danger', onclick: () => deleteProject(name, id) }, 'Delete…')));
  return item;
}

function showFailure(what, error) {
  showMessage(`${what}\n${error && error.message ? error.message : error}`, 'error');
}

async function hideProject(name, id) {
  try {
    await change('hideProj', { projectid: id });
    showMessage(`"${name}" is no longer listed. Its folder stays on disk; add it again to list it.`, 'ok');
  } catch (e) {
    showFailure(`"${name}" could not be hidden.`, e);
  }
  await loadProjects();
}

async function deleteProject(name, id) {
  const confirmed = await confirmAction({
    title: `Delete the project "${name}"?`,
    text: `This deletes the project's folder from disk with everything in it: its texts, ` +
          `layers, schemes and all codings. This cannot be undone.\n\n` +
          `To only remove it from this list, use Hide instead.`,
    confirmLabel: 'Delete project',
    danger: true,
  });
  if (!confirmed) return;
  try {
    await change('deleteProj', { projectid: id });
    showMessage(`The project "${name}" was deleted.`, 'ok');
  } catch (e) {
    showFailure(`The project "${name}" was not deleted.`, e);
  }
  await loadProjects();
}

async function loadProjects() {
  let names;
  try {
    const reply = await send('getprojectlist');
    names = reply.split('\n').map((n) => n.trim()).filter(Boolean);
  } catch (e) {
    loading.hidden = false;
    loading.textContent = `The project list could not be read. ${e.message}`;
    loading.classList.add('error');
    return;
  }
  loading.hidden = true;
  list.replaceChildren(...names.map(projectItem));
  list.hidden = names.length === 0;
  empty.hidden = names.length !== 0;
}

function formError(form, text) {
  const box = form.querySelector('.form-error');
  box.textContent = text || '';
  box.hidden = !text;
}

async function busy(form, work) {
  const buttons = form.querySelectorAll('button');
  buttons.forEach((b) => { b.disabled = true; });
  try {
    await work();
  } finally {
    buttons.forEach((b) => { b.disabled = false; });
  }
}

async function prefillFolder() {
  const folder = document.getElementById('new-folder');
  const hint = document.getElementById('folder-hint');
  try {
    // The desktop folder, with a trailing "/"; an error when there is none.
    const reply = await sendRaw('defaultFolder');
    if (reply.startsWith('Error')) {
      hint.textContent = 'This computer has no Desktop folder to suggest, so type the folder ' +
                         'the project should go into (for example your Documents folder).';
      return;
    }
    if (!folder.value) folder.value = reply.trim().replace(/\/+$/, '') || reply.trim();
  } catch (e) {
    hint.textContent = `No folder could be suggested: ${e.message} Type the folder yourself.`;
  }
}

document.getElementById('new-project').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.currentTarget;
  const name = form.elements.name.value.trim();
  const folder = form.elements.folder.value.trim();
  formError(form, '');
  busy(form, async () => {
    try {
      await change('addnewproject', hosted ? { name } : { name, folder });
    } catch (e) {
      formError(form, `The project was not created. ${e.message}`);
      return;
    }
    // A new project becomes the most recent one: project 0.
    location.href = 'MainPage.html?project=0';
  });
});

document.getElementById('add-project').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.currentTarget;
  const projfile = form.elements.projfile.value.trim();
  formError(form, '');
  busy(form, async () => {
    try {
      await change('addProject', { projfile });
    } catch (e) {
      formError(form, `The project was not added. ${e.message}`);
      return;
    }
    form.reset();
    showMessage('The project was added at the top of your list.', 'ok');
    await loadProjects();
  });
});

installProgress();
if (hosted) {
  const folder = document.getElementById('new-folder');
  folder.required = false;
  for (const element of [folder, document.querySelector('label[for=new-folder]'),
                         document.getElementById('folder-hint'), document.getElementById('add-project'),
                         ...document.querySelectorAll('.desktop-only')]) {
    element.hidden = true;
  }
} else {
  prefillFolder();
}
loadProjects().catch(showError);
