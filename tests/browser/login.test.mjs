// The hosted login page: a small CGI web server in the test serves the pages of the build
// folder and runs the real lemvara-cgi once per command, as a department's web server
// would; Chromium registers, is sent to the project chooser, is sent back to the login
// page once its session has gone, logs in again and logs out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, normalize, extname } from 'node:path';
import { lemvaraBin, openBrowser, screenshot } from './harness.mjs';

const buildDir = dirname(lemvaraBin);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Runs lemvara-cgi for one POST and copies its CGI header lines onto the reply.
function runCgi(req, res, storage) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const query = req.url.slice(req.url.indexOf('?') + 1);
    const proc = spawn(join(buildDir, 'lemvara-cgi'), [], {
      env: { PATH: process.env.PATH, LEMVARA_STORAGE: storage, REQUEST_METHOD: 'POST',
             QUERY_STRING: query, CONTENT_LENGTH: String(body.length),
             HTTP_COOKIE: req.headers.cookie || '', REMOTE_ADDR: '127.0.0.1' },
    });
    const out = [];
    proc.stdout.on('data', (c) => out.push(c));
    proc.on('close', () => {
      const text = Buffer.concat(out).toString('utf8');
      const end = text.indexOf('\n\n');
      const headers = {};
      for (const line of text.slice(0, end).split('\n')) {
        const colon = line.indexOf(':');
        const name = line.slice(0, colon);
        const value = line.slice(colon + 1).trim();
        headers[name] = headers[name] ? [].concat(headers[name], value) : value;
      }
      res.writeHead(200, headers);
      res.end(text.slice(end + 2));
    });
    proc.stdin.end(body);
  });
}

async function startHosted() {
  const storage = mkdtempSync(join(tmpdir(), 'lemvara-login-'));
  mkdirSync(join(storage, 'Users'));
  const server = createServer((req, res) => {
    if (req.method === 'POST' && req.url.startsWith('/cgi-bin/')) return runCgi(req, res, storage);
    const path = normalize(join(buildDir, decodeURIComponent(req.url.split('?')[0])));
    if (!path.startsWith(buildDir) || !existsSync(path)) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': types[extname(path)] || 'application/octet-stream' });
    res.end(readFileSync(path));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { storage, url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

test('a student registers, is kept out once the session is gone, logs in again and out', async () => {
  const hosted = await startHosted();
  const { browser, context, page } = await openBrowser();
  try {
    // Any page without a session leads to the login page, which then leads back.
    await page.goto(`${hosted.url}/ProjectChooser.html`);
    await page.waitForURL(/Login\.html\?next=ProjectChooser\.html/);
    await screenshot(page, 'login');

    await page.click('#switch');
    await page.fill('#user', 'ann@uni.org');
    await page.fill('#password', 's3cret');
    await page.fill('#repeat', 'other');
    await page.click('#submit');
    await page.locator('.message.error').waitFor();
    assert.match(await page.locator('.message.error').textContent(), /The two passwords differ/);

    await page.fill('#repeat', 's3cret');
    await page.click('#submit');
    await page.waitForURL(/\/ProjectChooser\.html$/);
    assert.ok(existsSync(join(hosted.storage, 'Users', 'ann_uni.org', 'pass.txt')));
    const cookies = await context.cookies();
    assert.equal(cookies.length, 1);
    assert.equal(cookies[0].name, 'lemvara_session');
    assert.equal(cookies[0].httpOnly, true);
    assert.equal(cookies[0].sameSite, 'Strict');
    // The page scripts cannot read the token.
    assert.equal(await page.evaluate(() => document.cookie), '');
    await page.waitForSelector('#no-projects:not([hidden])');

    // The session is gone (the cookie with it): the next command sends the user to log in.
    await context.clearCookies();
    await page.reload();
    await page.waitForURL(/Login\.html\?next=ProjectChooser\.html/);
    assert.equal(await page.inputValue('#user'), 'ann@uni.org');
    await page.fill('#password', 'wrong');
    await page.click('#submit');
    await page.locator('.message.error').waitFor();
    assert.match(await page.locator('.message.error').textContent(),
                 /Error: password does not match for: ann@uni.org/);
    await page.fill('#password', 's3cret');
    await page.click('#submit');
    await page.waitForURL(/\/ProjectChooser\.html$/);
    await page.waitForSelector('#no-projects:not([hidden])');

    // Logging out ends the session on the server and removes the cookie.
    await page.goto(`${hosted.url}/Login.html?logout`);
    await page.locator('.message.ok').waitFor();
    assert.deepEqual(await context.cookies(), []);
    await page.goto(`${hosted.url}/ProjectChooser.html`);
    await page.waitForURL(/Login\.html/);
  } finally {
    await browser.close();
    hosted.close();
  }
});

test('the login page loads with no failed request and no console error', async () => {
  const hosted = await startHosted();
  const { browser, page, consoleErrors } = await openBrowser();
  const failed = [];
  page.on('response', (r) => { if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`); });
  page.on('requestfailed', (r) => failed.push(`failed ${r.url()}`));
  try {
    await page.goto(`${hosted.url}/Login.html`);
    await page.waitForSelector('#submit');
    // The page names its own (empty) icon, so the browser asks for no /favicon.ico.
    assert.equal(await page.evaluate(() => document.querySelector('link[rel="icon"]')?.href),
                 'data:,');
    assert.deepEqual(failed, []);
    assert.deepEqual(consoleErrors, []);
  } finally {
    await browser.close();
    hosted.close();
  }
});
