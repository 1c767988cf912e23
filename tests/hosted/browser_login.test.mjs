// The front end in the hosted mode, through lighttpd as scripts/hosted-server.sh sets it
// up: Chromium opens the site, is sent to the login page, registers, logs in again after
// logging out, lands on the project chooser and creates a project, which is made in the
// user's own folder on the server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { openBrowser, screenshot } from '../browser/harness.mjs';
import { startHosted } from './hosted-harness.mjs';

test('a user registers and logs in through lighttpd, lands on the project chooser and creates a project', async () => {
  const server = await startHosted();
  const { browser, context, page, consoleErrors } = await openBrowser();
  try {
    // The site's address opens the chooser, which sends a visitor without a session to log in.
    await page.goto(`${server.url}/`);
    await page.waitForURL(/\/Login\.html\?next=/);
    await page.click('#switch');
    await page.fill('#user', 'ann@uni.org');
    await page.fill('#password', 'Ann-pass-7731');
    await page.fill('#repeat', 'Ann-pass-7731');
    await screenshot(page, 'hosted-register');
    await page.click('#submit');
    await page.waitForURL(/\/ProjectChooser\.html$/);
    await page.waitForSelector('#no-projects:not([hidden])');
    assert.ok(existsSync(join(server.userDir('ann@uni.org'), 'pass.txt')));
    const [cookie] = await context.cookies();
    assert.equal(cookie.name, 'lemvara_session');
    assert.equal(cookie.httpOnly, true);

    // Out and in again with the password.
    await page.goto(`${server.url}/Login.html?logout`);
    await page.locator('.message.ok').waitFor();
    await page.goto(`${server.url}/ProjectChooser.html`);
    await page.waitForURL(/\/Login\.html\?next=ProjectChooser\.html/);
    await page.fill('#user', 'ann@uni.org');
    await page.fill('#password', 'Ann-pass-7731');
    await page.click('#submit');
    await page.waitForURL(/\/ProjectChooser\.html$/);
    await page.waitForSelector('#no-projects:not([hidden])');
    await screenshot(page, 'hosted-chooser-empty');
    // Projects live on the server: no folder to choose, no paths to add, and no desktop
    // command sent (it would have become a ticket of its own).
    assert.equal(await page.isVisible('#new-folder'), false);
    assert.equal(await page.isVisible('#add-project'), false);
    assert.equal(existsSync(join(server.userDir('ann@uni.org'), '_TICKETS')), false);

    // A new project goes into the user's own folder on the server and opens.
    await page.fill('#new-name', 'Essays');
    await page.click('#new-project button[type=submit]');
    await page.waitForURL(/MainPage\.html\?project=0/);
    await page.waitForFunction(() => document.getElementById('project-name').textContent === 'Essays');
    await screenshot(page, 'hosted-project-open');
    assert.ok(existsSync(join(server.userDir('ann@uni.org'), 'Projects', 'Essays', 'Essays.lv3')));
    await page.goto(`${server.url}/ProjectChooser.html`);
    await page.waitForSelector('#project-list li.project');
    assert.deepEqual(await page.locator('#project-list li.project').evaluateAll(
      (items) => items.map((li) => li.dataset.name)), ['Essays']);
    assert.equal(await page.locator('#project-list button', { hasText: 'Show folder' }).count(), 0);
    assert.deepEqual(consoleErrors.filter((e) => !/status of 404/.test(e)), []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
