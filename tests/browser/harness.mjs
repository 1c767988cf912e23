// What every browser test needs: the real desktop server started as a process with a
// data folder of its own, a headless Chromium driven by Playwright, a way to send
// commands to the server directly (to set up a project before a page is opened), and
// screenshots saved into the build folder for a reviewer to look at.
import { spawn } from 'node:child_process';
import { request } from 'node:http';
import { mkdtempSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { createServer } from 'node:net';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const sourceDir = resolve(here, '..', '..');

export const lemvaraBin = process.env.LEMVARA_BIN || join(sourceDir, 'build', 'lemvara');
export const screenshotDir = process.env.LEMVARA_SCREENSHOT_DIR || join(sourceDir, 'build', 'screenshots');
const chromiumPath = process.env.LEMVARA_CHROMIUM || '/usr/bin/chromium';

// A free port on 127.0.0.1: the server counts down from the port it is given, so an
// unused one is handed to it and read back from its first line.
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });
}

// Decodes the reply envelope: base64 of UTF-8 between "b'" and "'".
export function decodeEnvelope(body) {
  const match = /b'([^']*)'/.exec(body);
  if (!match) throw new Error(`not a reply envelope: ${body.slice(0, 200)}`);
  return Buffer.from(match[1], 'base64').toString('utf8');
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts build/lemvara with a temporary XDG_DATA_HOME (and HOME, so "defaultFolder"
// has a Desktop of its own) and no browser shell. `env` adds settings.
export async function startServer({ env = {}, args = [] } = {}) {
  if (!existsSync(lemvaraBin)) throw new Error(`no server binary at ${lemvaraBin}; build it first`);
  const root = mkdtempSync(join(tmpdir(), 'lemvara-browser-'));
  const home = join(root, 'home');
  mkdirSync(join(home, 'Desktop'), { recursive: true });
  // The data folder's parent must exist, or the server falls back to a data folder beside
  // the binary, which every server of the build folder would share.
  mkdirSync(join(root, 'data'), { recursive: true });
  const port = await freePort();
  const proc = spawn(lemvaraBin, args, {
    cwd: dirname(lemvaraBin),
    env: { ...process.env, XDG_DATA_HOME: join(root, 'data'), HOME: home,
           LEMVARA_SHELL: 'none', LEMVARA_PORT: String(port), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  proc.stdout.on('data', (d) => { output += d; });
  proc.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((r) => proc.once('exit', r));
  const boundPort = await new Promise((resolvePort, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start:\n${output}`)), 20000);
    const check = () => {
      const m = /OPEN ON PORT: (\d+)/.exec(output);
      if (m) { clearTimeout(timer); resolvePort(Number(m[1])); }
    };
    proc.stdout.on('data', check);
    proc.once('exit', (code) => { clearTimeout(timer); reject(new Error(`server exited (${code}):\n${output}`)); });
    check();
  });
  const url = `http://127.0.0.1:${boundPort}`;

  // The envelope's head lines end in single line feeds, which browsers accept and
  // Node's strict parser does not; the lenient parser reads them as a browser does.
  function raw(command, args = {}) {
    const body = new URLSearchParams({ user: 'Standalone', ...args }).toString();
    return new Promise((resolveReply, reject) => {
      const req = request(`${url}/cgi-bin/x?${command}`, {
        method: 'POST',
        insecureHTTPParser: true,
        headers: { 'Content-Type': 'application/x-www-form-urlencoded',
                   'Content-Length': Buffer.byteLength(body) },
      }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          try { resolveReply(decodeEnvelope(Buffer.concat(chunks).toString('utf8'))); } catch (e) { reject(e); }
        });
        res.on('error', reject);
      });
      req.on('error', reject);
      req.end(body);
    });
  }

  // Sends a command; a ticket ("STARTED\t<n>") is polled until done and its result
  // given ("RESULT " removed); error texts come back as they are.
  async function command(cmd, args = {}) {
    const first = await raw(cmd, args);
    if (!first.startsWith('STARTED')) return first;
    const ticket = first.split('\t')[1].trim();
    for (let i = 0; i < 1200; i++) {
      const state = await raw('checkTicket', { ticket });
      if (state.startsWith('RESULT ')) return state.slice(7);
      if (!state.startsWith('PROCESSING')) return state;
      await sleep(100);
    }
    throw new Error(`ticket ${ticket} of ${cmd} did not finish`);
  }

  async function stop() {
    if (proc.exitCode === null) {
      proc.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      if (proc.exitCode === null) proc.kill('SIGKILL');
    }
    rmSync(root, { recursive: true, force: true });
  }

  return { url, port: boundPort, root, home, dataDir: join(root, 'data', 'Lemvara6Data'),
           command, raw, stop, output: () => output, process: proc };
}

// Makes a project named `name` in a fresh folder under the server's temporary root and
// gives its id (the position in the project list, as "addnewproject" reports it).
export async function makeProject(server, name = 'Demo') {
  const folder = join(server.root, 'projects');
  mkdirSync(folder, { recursive: true });
  const reply = await server.command('addnewproject', { name, folder });
  if (reply.startsWith('Error')) throw new Error(reply);
  return { reply, folder: join(folder, name) };
}

// A headless Chromium with one page of the given size.
export async function openBrowser({ width = 1280, height = 800 } = {}) {
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true,
                                          args: ['--no-sandbox'] });
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  // Page files the server could not give (404 and the like), by address.
  const missingFiles = [];
  page.on('response', (r) => { if (r.status() >= 400 && r.request().method() === 'GET') missingFiles.push(r.url()); });
  return { browser, context, page, consoleErrors, missingFiles };
}

// Saves a full-page screenshot as <screenshotDir>/<name>.png and gives its path.
export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  await page.screenshot({ path, fullPage: false });
  return path;
}
