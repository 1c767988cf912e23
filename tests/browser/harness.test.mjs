// The harness itself: the server starts, commands reach it, and a page loads in Chromium
// with the shared modules and no script errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openBrowser, makeProject } from './harness.mjs';

test('the main page of a new project loads its first view without errors', async () => {
  const server = await startServer();
  const { browser, page, consoleErrors, missingFiles } = await openBrowser();
  try {
    await makeProject(server, 'Harness');
    const name = await server.command('getData', { projectid: '0', aspect: 'projName' });
    assert.equal(name, 'Harness');
    await page.goto(`${server.url}/MainPage.html?project=0`);
    await page.waitForSelector('#tabs button[aria-selected="true"]');
    assert.equal(await page.textContent('#project-name'), 'Harness');
    assert.equal(await page.locator('#tabs button').count(), 8);
    assert.deepEqual(missingFiles, []);
    assert.deepEqual(consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
