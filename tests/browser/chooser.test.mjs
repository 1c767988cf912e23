// The project chooser page against the real server: the first-steps hint of an empty
// list, creating (with its failures), opening, hiding, adding back, and deleting projects.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, openBrowser, makeProject, screenshot } from './harness.mjs';

async function listedNames(page) {
  return page.locator('#project-list li.project').evaluateAll((items) => items.map((li) => li.dataset.name));
}

async function withChooser(options, body) {
  const server = await startServer(options);
  const session = await openBrowser();
  try {
    await body(server, session);
    assert.deepEqual(session.consoleErrors.filter((e) => !/status of 404/.test(e)), []);
  } finally {
    await session.browser.close();
    await server.stop();
  }
}

test('an empty list shows the first steps; a project is created in the suggested folder and opens', async () => {
  await withChooser({}, async (server, { page }) => {
    await page.goto(`${server.url}/ProjectChooser.html`);
    await page.waitForSelector('#no-projects:not([hidden])');
    assert.equal(await page.isVisible('#project-list'), false);
    // The desktop folder of the server's home is suggested, without a trailing "/".
    assert.equal(await page.inputValue('#new-folder'), join(server.home, 'Desktop'));
    await screenshot(page, 'chooser-empty');

    await page.fill('#new-name', 'Essays');
    await page.click('#new-project button[type=submit]');
    await page.waitForURL(/MainPage\.html\?project=0/);
    await page.waitForFunction(() => document.getElementById('project-name').textContent === 'Essays');
    assert.ok(existsSync(join(server.home, 'Desktop', 'Essays', 'Essays.lv3')));
    assert.equal(await server.command('getprojectlist'), 'Essays');
  });
});

test('failures to create or add a project are shown with the server\'s words', async () => {
  await withChooser({}, async (server, { page }) => {
    const { folder } = await makeProject(server, 'Demo');
    await page.goto(`${server.url}/ProjectChooser.html`);
    await page.waitForSelector('#project-list li.project');
    const cases = [
      // A folder in which nothing can be created, even by root.
      { name: 'Blocked', folder: '/proc', expect: /The project was not created\. Error: could not create the project folder '\/proc\/Blocked'/ },
      { name: 'Nowhere', folder: join(server.root, 'missing'), expect: /Error: the folder '.*missing' does not exist\./ },
      { name: 'Demo', folder: join(server.root, 'projects'), expect: /Error: a project called Demo already exists\./ },
    ];
    for (const c of cases) {
      await page.fill('#new-name', c.name);
      await page.fill('#new-folder', c.folder);
      await page.click('#new-project button[type=submit]');
      const error = page.locator('#new-project .form-error');
      await error.waitFor({ state: 'visible' });
      await page.waitForFunction((re) => new RegExp(re).test(document.querySelector('#new-project .form-error').textContent),
                                 c.expect.source);
      assert.match(await error.textContent(), c.expect);
    }
    await screenshot(page, 'chooser-create-error');
    assert.ok(page.url().endsWith('ProjectChooser.html'));
    assert.deepEqual(await listedNames(page), ['Demo']);

    await page.fill('#add-path', join(folder, 'Nothing.lv3'));
    await page.click('#add-project button[type=submit]');
    await page.locator('#add-project .form-error').waitFor({ state: 'visible' });
    assert.match(await page.textContent('#add-project .form-error'),
                 /The project was not added\. Error: there is no project file at '.*Nothing\.lv3'/);
  });
});

test('projects are opened, hidden, added back by path and deleted after confirmation', async () => {
  await withChooser({}, async (server, { page }) => {
    const alpha = (await makeProject(server, 'Alpha')).folder;
    const beta = (await makeProject(server, 'Beta')).folder;
    const gamma = (await makeProject(server, 'Gamma')).folder;
    await page.goto(`${server.url}/ProjectChooser.html`);
    await page.waitForSelector('#project-list li.project');
    assert.deepEqual(await listedNames(page), ['Gamma', 'Beta', 'Alpha']);
    await screenshot(page, 'chooser-list');

    // Opening the last one makes it the most recent project, and the main page shows it.
    await page.click('li.project[data-name="Alpha"] .actions button:has-text("Open")');
    await page.waitForURL(/MainPage\.html\?project=0/);
    await page.waitForFunction(() => document.getElementById('project-name').textContent === 'Alpha');
    assert.equal(await server.command('getprojectlist'), 'Alpha\nGamma\nBeta');

    // Hiding leaves the folder on disk; adding its file puts it back at the top.
    await page.goto(`${server.url}/ProjectChooser.html`);
    await page.waitForSelector('li.project[data-name="Beta"]');
    await page.click('li.project[data-name="Beta"] button:has-text("Hide")');
    await page.waitForSelector('li.project[data-name="Beta"]', { state: 'detached' });
    assert.deepEqual(await listedNames(page), ['Alpha', 'Gamma']);
    assert.ok(existsSync(join(beta, 'Beta.lv3')));
    await page.fill('#add-path', join(beta, 'Beta.lv3'));
    await page.click('#add-project button[type=submit]');
    await page.waitForSelector('li.project[data-name="Beta"]');
    assert.deepEqual(await listedNames(page), ['Beta', 'Alpha', 'Gamma']);

    // Delete asks first and says what goes; cancelling keeps the project.
    await page.click('li.project[data-name="Gamma"] button:has-text("Delete")');
    const dialog = page.locator('dialog.confirm');
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Delete the project "Gamma"\?.*deletes the project's folder from disk.*cannot be undone/s);
    await screenshot(page, 'chooser-delete-confirm');
    await dialog.locator('button:has-text("Cancel")').click();
    await dialog.waitFor({ state: 'detached' });
    assert.ok(existsSync(gamma));
    assert.deepEqual(await listedNames(page), ['Beta', 'Alpha', 'Gamma']);

    await page.click('li.project[data-name="Gamma"] button:has-text("Delete")');
    await page.click('dialog.confirm button:has-text("Delete project")');
    await page.waitForSelector('li.project[data-name="Gamma"]', { state: 'detached' });
    assert.equal(existsSync(gamma), false);
    assert.deepEqual(await listedNames(page), ['Beta', 'Alpha']);

    // A folder holding things that are not the project's is not deleted; the reason shows.
    mkdirSync(join(alpha, 'Private'));
    writeFileSync(join(alpha, 'Private', 'notes.txt'), 'mine');
    await page.click('li.project[data-name="Alpha"] button:has-text("Delete")');
    await page.click('dialog.confirm button:has-text("Delete project")');
    const message = page.locator('#messages .message.error');
    await message.waitFor();
    assert.match(await message.textContent(), /The project "Alpha" was not deleted\.\s*Error: .*Private/);
    assert.ok(existsSync(join(alpha, 'Alpha.lv3')));
    assert.deepEqual(await listedNames(page), ['Beta', 'Alpha']);
  });
});

test('without a Desktop folder the folder field stays empty and says why', async () => {
  await withChooser({ env: { HOME: '/nonexistent-home' } }, async (server, { page }) => {
    await page.goto(`${server.url}/ProjectChooser.html`);
    await page.waitForFunction(() => /no Desktop folder/.test(document.getElementById('folder-hint').textContent));
    assert.equal(await page.inputValue('#new-folder'), '');
  });
});

test('the zip warning page explains what to do and links to the project list', async () => {
  await withChooser({}, async (server, { page }) => {
    await page.goto(`${server.url}/ZipWarning.html`);
    assert.match(await page.textContent('h1'), /inside a zip archive/);
    await screenshot(page, 'zip-warning');
    await page.click('a[href="ProjectChooser.html"]');
    await page.waitForSelector('#no-projects:not([hidden])');
  });
});
