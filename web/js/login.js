// The login page of the hosted server: logs in or registers through the account commands
// and then goes on to the project chooser (or the page that sent the user here).
//
// A successful "login" or "register" answers "Success" (or "success"), a tab and the
// session token, and sets the same token as an HttpOnly cookie, which the browser sends
// with every later command by itself. The page keeps only the user's name
// (setCurrentUser); the token is never kept where page scripts could read it.
//
// Login.html?logout ends the session of the current user first.
import { sendRaw, setCurrentUser, currentUser, ServerError } from './protocol.js';
import { showMessage, showError } from './ui.js';

const form = document.getElementById('login-form');
const userInput = document.getElementById('user');
const password = document.getElementById('password');
const repeat = document.getElementById('repeat');
const repeatRow = document.getElementById('repeat-row');
const submit = document.getElementById('submit');
const switchButton = document.getElementById('switch');
const title = document.getElementById('form-title');
let registering = false;

// Where to go once logged in: a page of this application named in ?next=, else the
// project chooser. Only a bare page name is followed, never another site.
function nextPage() {
  const next = new URLSearchParams(location.search).get('next') || '';
  return /^[A-Za-z]+\.html(\?[^#]*)?$/.test(next) ? next : 'ProjectChooser.html';
}

function setMode(register) {
  registering = register;
  title.textContent = register ? 'Create an account' : 'Log in';
  submit.textContent = register ? 'Create account' : 'Log in';
  switchButton.textContent = register ? 'I have an account' : 'I have no account yet';
  repeatRow.hidden = !register;
  repeat.required = register;
  password.autocomplete = register ? 'new-password' : 'current-password';
}

async function account(command, user, passw) {
  const reply = await sendRaw(command, { user, passw });
  if (!reply.toLowerCase().startsWith('success')) throw new ServerError(reply, command);
}

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  const user = userInput.value.trim();
  if (registering && password.value !== repeat.value) {
    showMessage('The two passwords differ: type the same password twice.', 'error');
    return;
  }
  submit.disabled = true;
  try {
    await account(registering ? 'register' : 'login', user, password.value);
    setCurrentUser(user);
    location.href = nextPage();
  } catch (e) {
    if (e.message && e.message.includes('only available on the hosted server')) {
      document.getElementById('desktop-note').hidden = false;
      form.hidden = true;
    } else {
      showError(e);
    }
  } finally {
    submit.disabled = false;
  }
});

switchButton.addEventListener('click', () => setMode(!registering));

if (new URLSearchParams(location.search).has('logout')) {
  const user = currentUser();
  setCurrentUser(null);
  // The session ends on the server and its cookie is removed; a session that has
  // already ended is just as good.
  sendRaw('logout', { user })
    .then(() => showMessage('You are logged out.', 'ok'))
    .catch(() => {});
  history.replaceState(null, '', 'Login.html');
} else if (currentUser() !== 'Standalone') {
  userInput.value = currentUser();
}
