// Small pieces every view uses: element building, messages to the user, the progress
// spinner for running tickets, and TSV download.
import { onTicketActivity } from './protocol.js';

// h('div', {class: 'x', onclick: fn}, child, 'text', ...) makes an element.
export function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith('on') && typeof value === 'function') {
      el.addEventListener(key.slice(2), value);
    } else if (key === 'dataset') {
      Object.assign(el.dataset, value);
    } else if (value === true) {
      el.setAttribute(key, '');
    } else {
      el.setAttribute(key, value);
    }
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

// Shows a message in the page's message bar: kind is "error", "ok" or "info". Errors
// stay until closed; other messages fade after a few seconds.
export function showMessage(text, kind = 'info') {
  let bar = document.getElementById('messages');
  if (!bar) {
    bar = h('div', { id: 'messages', role: 'status', 'aria-live': 'polite' });
    document.body.append(bar);
  }
  // The same message again (a failure met by each retry) replaces the one shown, so
  // that copies do not pile up over the page.
  for (const shown of bar.querySelectorAll(`.message.${kind}`)) {
    if (shown.querySelector('.text').textContent === text) shown.remove();
  }
  const close = h('button', { class: 'close', title: 'Close', 'aria-label': 'Close' }, '×');
  const item = h('div', { class: `message ${kind}` }, h('span', { class: 'text' }, text), close);
  close.addEventListener('click', () => item.remove());
  bar.append(item);
  if (kind !== 'error') setTimeout(() => item.remove(), 5000);
  return item;
}

export function showError(error) {
  showMessage(error && error.message ? error.message : String(error), 'error');
}

// Installs the spinner that shows, while any ticket runs, its command and elapsed time.
export function installProgress() {
  const running = new Map();
  const box = h('div', { id: 'progress', hidden: true },
                h('span', { class: 'spinner', 'aria-hidden': 'true' }),
                h('span', { class: 'label' }));
  document.body.append(box);
  let timer = null;
  const render = () => {
    if (running.size === 0) {
      box.hidden = true;
      clearInterval(timer);
      timer = null;
      return;
    }
    box.hidden = false;
    const now = performance.now();
    box.querySelector('.label').textContent = [...running.values()]
      .map((t) => `${t.label} (${((now - t.startedAt) / 1000).toFixed(0)} s)`).join(' · ');
  };
  onTicketActivity((event) => {
    if (event.running) running.set(event.id, event);
    else running.delete(event.id);
    if (running.size && !timer) timer = setInterval(render, 500);
    render();
  });
}

// Offers rows (arrays of cells) as a tab-separated file to save.
export function downloadTsv(fileName, rows) {
  const clean = (cell) => String(cell ?? '').replace(/[\t\r\n]+/g, ' ');
  const text = rows.map((row) => row.map(clean).join('\t')).join('\n') + '\n';
  const url = URL.createObjectURL(new Blob([text], { type: 'text/tab-separated-values' }));
  const link = h('a', { href: url, download: fileName });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// Asks the user to confirm an action in a modal dialog; resolves true when confirmed.
// `text` says plainly what will happen (what is deleted, whether it can be undone).
export function confirmAction({ title, text, confirmLabel = 'OK', danger = false }) {
  return new Promise((resolve) => {
    const ok = h('button', { type: 'submit', value: 'ok', class: danger ? 'danger-solid' : 'primary' },
                 confirmLabel);
    const cancel = h('button', { type: 'submit', value: 'cancel' }, 'Cancel');
    const dialog = h('dialog', { class: 'confirm', 'aria-labelledby': 'confirm-title' },
                     h('form', { method: 'dialog' },
                       h('h2', { id: 'confirm-title' }, title),
                       h('p', { class: 'confirm-text' }, text),
                       h('div', { class: 'dialog-buttons' }, cancel, ok)));
    dialog.addEventListener('close', () => {
      dialog.remove();
      resolve(dialog.returnValue === 'ok');
    });
    document.body.append(dialog);
    dialog.showModal();
    cancel.focus();
  });
}
