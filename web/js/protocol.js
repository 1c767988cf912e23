// The command protocol between the pages and the server: every command is a POST of
// URL-encoded arguments to "<endpoint>?<command>", and every answer is an HTML envelope
// holding the base64 of the reply text. Commands that take long answer "STARTED\t<ticket>";
// their result is fetched with "checkTicket" until the ticket is done.
//
// Replies that start with "Error" are failures; they reject with a ServerError whose
// message is the server's text, so that a view can show it to the user as it stands.

const endpointMeta = document.querySelector('meta[name="lemvara-endpoint"]');
let endpoint = endpointMeta ? endpointMeta.content : '/cgi-bin/x';

// The user every command acts for: "Standalone" on the desktop, the logged-in account
// in the hosted mode (kept for the browser tab's life; Login.html sets it).
export function currentUser() {
  return sessionStorage.getItem('lemvara.user') || 'Standalone';
}

export function setCurrentUser(user) {
  if (user) sessionStorage.setItem('lemvara.user', user);
  else sessionStorage.removeItem('lemvara.user');
}

export function setEndpoint(address) {
  endpoint = address;
}

export class ServerError extends Error {
  constructor(message, command) {
    super(message);
    this.name = 'ServerError';
    this.command = command;
  }
}

// Decodes the reply envelope: the text between "b'" and the closing "'" is base64 of
// UTF-8 bytes.
export function decodeEnvelope(body) {
  const start = body.indexOf("b'");
  if (start < 0) throw new ServerError('The server sent an answer this page cannot read.');
  const end = body.indexOf("'", start + 2);
  if (end < 0) throw new ServerError('The server sent an incomplete answer.');
  const binary = atob(body.slice(start + 2, end));
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8').decode(bytes);
}

function encodeArgs(args) {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined && value !== null) params.append(key, String(value));
  }
  return params.toString();
}

const connectionListeners = new Set();
let reachable = true;

// Calls fn(false) when a command finds the server gone (nothing answers), and fn(true)
// when one gets through again, so that a page can say that Lemvara has stopped.
export function onConnectionChange(fn) {
  connectionListeners.add(fn);
  return () => connectionListeners.delete(fn);
}

function setReachable(now) {
  if (now === reachable) return;
  reachable = now;
  for (const fn of connectionListeners) fn(now);
}

// Sends one command and gives its reply text, whatever it says.
export async function sendRaw(command, args = {}) {
  const withUser = { user: currentUser(), ...args };
  let response;
  try {
    response = await fetch(`${endpoint}?${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded; charset=UTF-8' },
      body: encodeArgs(withUser),
      credentials: 'same-origin',
    });
  } catch (e) {
    setReachable(false);
    const error = new ServerError('The server cannot be reached. Is Lemvara still running?', command);
    error.unreachable = true;
    throw error;
  }
  setReachable(true);
  const body = await response.text();
  if (!response.ok) {
    throw new ServerError(`The server refused "${command}": ${response.status} ${body.trim()}`,
                          command);
  }
  const text = decodeEnvelope(body);
  // The hosted server refuses commands without a live session (the session cookie that
  // "login" sets, HttpOnly): the user logs in again and comes back to this page.
  if (text.startsWith('Error: not logged in') && !location.pathname.endsWith('/Login.html')) {
    const here = location.pathname.split('/').pop() + location.search;
    location.href = `Login.html?next=${encodeURIComponent(here)}`;
  }
  return text;
}

// Ends the hosted session of the current user and shows the login page.
export function logout() {
  location.href = 'Login.html?logout';
}

function isError(text) {
  return text.startsWith('Error');
}

// Sends a command answered at once; rejects when the reply is an error text.
export async function send(command, args = {}) {
  const text = await sendRaw(command, args);
  if (isError(text)) throw new ServerError(text, command);
  return text;
}

const listeners = new Set();

// Calls fn({command, label, startedAt}) when a ticket starts and fn(null-free {done:true})
// when it ends, so that the page can show a spinner while tickets run.
export function onTicketActivity(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function notify(event) {
  for (const fn of listeners) fn(event);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Sends a command that runs as a ticket and waits for its result text. A command that
// the server answers at once (not "STARTED") gives that answer. `label` is what the
// progress display names; `onPoll` is told each time the ticket is still running.
export async function runTicket(command, args = {}, { label, onPoll } = {}) {
  const id = Symbol(command);
  const startedAt = performance.now();
  notify({ id, command, label: label || command, startedAt, running: true });
  try {
    const first = await sendRaw(command, args);
    if (!first.startsWith('STARTED')) {
      if (isError(first)) throw new ServerError(first, command);
      return first;
    }
    const ticket = first.split('\t')[1].trim();
    let wait = 100;
    for (;;) {
      await sleep(wait);
      wait = Math.min(wait * 2, 1000);
      const state = await sendRaw('checkTicket', { ticket });
      if (state.startsWith('RESULT ')) return state.slice('RESULT '.length);
      if (state.startsWith('PROCESSING')) {
        if (onPoll) onPoll(performance.now() - startedAt);
        continue;
      }
      // A failed ticket is answered "Error: " and its result, which is most often an
      // error text itself; the user is shown that text once.
      if (isError(state)) throw new ServerError(state.replace(/^Error: (?=Error)/, ''), command);
      return state;
    }
  } finally {
    notify({ id, command, label: label || command, startedAt, running: false });
  }
}

// getData/sendData helpers: `aspect` plus the project id and any further arguments.
export function getData(projectid, aspect, args = {}, options = {}) {
  return runOrSend('getData', { projectid, aspect, ...args }, options);
}

export function sendData(projectid, aspect, args = {}, options = {}) {
  return runOrSend('sendData', { projectid, aspect, ...args }, options);
}

// Aspects the server answers at once; all others run as tickets.
const immediateAspects = new Set([
  'projName', 'filelanguage', 'fileencoding', 'filefont', 'filetext', 'filelist',
  'layerlist', 'layerdat', 'scheme', 'isanswerfolder',
  'addFile', 'createLayer', 'deleteLayer', 'addFolder', 'changeFileAspect',
]);

function runOrSend(command, args, options) {
  if (immediateAspects.has(args.aspect)) return send(command, args);
  return runTicket(command, args, { label: options.label || `${command} ${args.aspect}`, ...options });
}

// Commands that change something answer "Success" (or "success"); anything else, also a
// failure that begins "ERROR:" or "Failed", is thrown as a ServerError with its text.
export function expectSuccess(reply, command) {
  if (reply.trim().toLowerCase() !== 'success') throw new ServerError(reply, command);
  return reply;
}
