// The pages opened straight from an address, as a bookmark or a link would open them: each
// page loads without missing files, a project id that names no project says so with the
// way back to the project list, a view named in the address is shown (also when only the
// address's view part changes), the page says plainly when the server has stopped, and a
// failed long command shows the server's text once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openBrowser, makeProject, screenshot } from './harness.mjs';

async function withPage(body, { project = true } = {}) {
  const server = await startServer();
  const session = await openBrowser();
  try {
    if (project) {
      await makeProject(server, 'Direct');
      const added = await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 'texts',
                                                       fname: 'a.txt', lang: 'english', text: 'The cat sat on the mat.' });
      assert.equal(added, 'Success');
    }
    await body(server, session);
  } finally {
    await session.browser.close();
    await server.stop();
  }
}

test('every page opened by its address loads with no missing file and no script error', async () => {
  await withPage(async (server, { page, consoleErrors, missingFiles }) => {
    const pages = [
      { address: 'ProjectChooser.html', ready: '#project-list li.project[data-name="Direct"]' },
      { address: 'MainPage.html?project=0#search', ready: '#search-query' },
      { address: 'MainPage.html?project=0#editor', ready: '#editor-file option[value="texts/a.txt"]' },
      { address: 'MainPage.html', ready: '.corpus-files tr[data-key="texts/a.txt"]' },
      { address: 'ZipWarning.html', ready: 'header#top' },
    ];
    for (const { address, ready } of pages) {
      await page.goto(`${server.url}/${address}`);
      await page.waitForSelector(ready, { state: 'attached' });
      await page.waitForLoadState('networkidle');
      assert.deepEqual(missingFiles, [], address);
      assert.deepEqual(consoleErrors, [], address);
    }
  });
});

test('a project id that names no project says so and leads back to the project list', async () => {
  await withPage(async (server, { page }) => {
    const cases = [
      { id: '7', view: 'corpus', says: /There is no project with id 7/ },
      { id: 'abc', view: 'search', says: /The project id 'abc' is not a number/ },
      { id: '-1', view: 'editor', says: /The project id '-1' is not a number/ },
    ];
    for (const c of cases) {
      await page.goto(`${server.url}/MainPage.html?project=${c.id}#${c.view}`);
      const problem = page.locator('.project-problem');
      await problem.waitFor();
      assert.match(await problem.textContent(), /This project could not be opened/);
      assert.match(await problem.textContent(), c.says);
      // No view of an empty project to work in, and the reason is said once.
      assert.equal(await page.isVisible('#tabs'), false);
      assert.equal(await page.locator('#views > section[data-view]').count(), 0);
      assert.equal(await page.locator('#messages .message').count(), 0);
    }
    await screenshot(page, 'pages-no-such-project');
    await page.click('.project-problem a');
    await page.waitForURL(/ProjectChooser\.html/);
    await page.waitForSelector('#project-list li.project[data-name="Direct"]');
  });
});

test('changing the view named in the address shows that view', async () => {
  await withPage(async (server, { page }) => {
    await page.goto(`${server.url}/MainPage.html?project=0#corpus`);
    await page.waitForSelector('.corpus-files tr[data-key="texts/a.txt"]');
    for (const view of ['search', 'layers', 'corpus']) {
      await page.evaluate((v) => { location.hash = v; }, view);
      await page.waitForSelector(`#views > section[data-view="${view}"]:not([hidden])`);
      assert.equal(await page.getAttribute(`#tabs button[data-view="${view}"]`, 'aria-selected'), 'true');
      assert.equal(await page.locator('#views > section:not([hidden])').count(), 1);
    }
  });
});

test('when the server has stopped the page says so, in the banner and in a view that cannot load', async () => {
  await withPage(async (server, { page }) => {
    await page.goto(`${server.url}/MainPage.html?project=0#corpus`);
    await page.waitForSelector('.corpus-files tr[data-key="texts/a.txt"]');
    assert.equal(await page.isVisible('#server-gone'), false);
    const exited = new Promise((resolve) => server.process.once('exit', resolve));
    server.process.kill('SIGTERM');
    await exited;

    // A view not loaded yet cannot be fetched: the reason is the server, not a module.
    await page.click('#tabs button[data-view="stats"]');
    const failed = page.locator('#views > section[data-view="stats"] p.error');
    await failed.waitFor();
    assert.match(await failed.textContent(), /The server cannot be reached\. Is Lemvara still running\?/);
    assert.doesNotMatch(await failed.textContent(), /dynamically imported module/);
    await page.locator('#server-gone').waitFor();
    assert.match(await page.textContent('#server-gone'), /Lemvara does not answer/);
    await screenshot(page, 'pages-server-stopped');

    // A view already loaded: its command fails and the banner stays; the same failure
    // met again is shown once.
    for (let i = 0; i < 3; i++) {
      await page.click('#tabs button[data-view="layers"]');
      await page.click('#tabs button[data-view="corpus"]');
      await page.locator('#messages .message.error').first().waitFor();
    }
    await page.waitForLoadState('networkidle');
    assert.equal(await page.isVisible('#server-gone'), true);
    const shown = await page.locator('#messages .message.error .text').allTextContents();
    assert.deepEqual(shown, [...new Set(shown)]);
  });
});

test('a long command that fails shows the server\'s text once, without a doubled "Error:"', async () => {
  await withPage(async (server, { page }) => {
    await page.goto(`${server.url}/MainPage.html?project=0#search`);
    await page.waitForSelector('#search-query');
    const cases = [
      { query: '[lemma=', says: "Error: '[' not terminated by ']'." },
      { query: '<Nope/>', says: 'ERROR in parsing segment spec: unknown feature or layer name: Nope' },
    ];
    for (const c of cases) {
      await page.fill('#search-query', c.query);
      await page.click('#search-run');
      const notice = page.locator('.results .notice.error');
      await notice.waitFor();
      const text = await notice.textContent();
      assert.ok(text.includes(c.says), text);
      assert.doesNotMatch(text, /Error: Error/);
    }
  });
});

test('no view is wider than the window at 1280x800 and 1920x1080, also with a large scheme', async () => {
  await withPage(async (server, { browser }) => {
    // A layer whose systems list many features: their names make long choices.
    assert.equal(await server.command('sendData', { projectid: '0', aspect: 'createLayer', layername: 'POS',
                                                    'extended-pos': 'simple' }), 'Success');
    const views = [
      { view: 'corpus', ready: '.corpus-files table' },
      { view: 'layers', ready: 'table.layers' },
      { view: 'editor', ready: '#editor-file' },
      { view: 'scheme', ready: '#scheme-tree .node' },
      { view: 'search', ready: '#search-query' },
      { view: 'stats', ready: '#stats-fill-sets optgroup', then: (page) => page.check('input[name=stats-task][value=compare]') },
      { view: 'keywords', ready: '#kw-run' },
      { view: 'compare', ready: 'form.compare-form[data-ready=yes]' },
    ];
    for (const size of [{ width: 1280, height: 800 }, { width: 1920, height: 1080 }]) {
      const page = await browser.newPage({ viewport: size });
      for (const { view, ready, then } of views) {
        await page.goto(`${server.url}/MainPage.html?project=0#${view}`);
        await page.waitForSelector(ready, { state: 'attached' });
        if (then) await then(page);
        const wide = await page.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(wide <= size.width, `${view} at ${size.width}: ${wide} pixels wide`);
      }
      await page.close();
    }
  });
});

test('compare and export say what they need: a layer to export, an answers project or a project file', async () => {
  await withPage(async (server, { page }) => {
    // Without a layer there is nothing to export, and the page says so.
    await page.goto(`${server.url}/MainPage.html?project=0#compare`);
    await page.waitForSelector('form.compare-form[data-ready=yes]');
    await page.click('#export-run');
    assert.equal(await page.textContent('#export-result'), 'This project has no layer to export yet: make one in the Layers view.');

    assert.equal(await server.command('sendData', { projectid: '0', aspect: 'createLayer', layername: 'Notes' }), 'Success');
    await page.goto('about:blank');
    await page.goto(`${server.url}/MainPage.html?project=0#compare`);
    await page.waitForSelector('form.compare-form[data-ready=yes]');
    assert.equal(await page.isDisabled('#compare-answers'), true);
    assert.match(await page.textContent('.compare-form'), /no project file \(\.lv3\) directly inside this project’s Answers folder/);
    await page.selectOption('#compare-doc', 'texts/a.txt');
    await page.selectOption('#compare-layer', 'Notes');
    await page.click('#compare-run');
    await page.waitForSelector('#compare-result .empty');
    assert.equal(await page.textContent('#compare-result'), 'Type the path of the project file (.lv3) to compare with.');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'compare-path');
  });
});

test('a long project name is cut in the top bar and the tabs stay on one line', async () => {
  await withPage(async (server, { browser }) => {
    const long = 'Learner_essays_of_the_second_year_students_collected_in_spring_2026_with_comments';
    await makeProject(server, long);
    for (const width of [1280, 1920]) {
      const page = await browser.newPage({ viewport: { width, height: 800 } });
      await page.goto(`${server.url}/MainPage.html?project=0#corpus`);
      await page.waitForFunction((name) => document.getElementById('project-name').textContent === name, long);
      assert.equal(await page.getAttribute('#project-name', 'title'), long);
      const rows = await page.$$eval('#tabs button', (tabs) => new Set(tabs.map((t) => t.getBoundingClientRect().top)).size);
      assert.equal(rows, 1, `tabs on ${rows} lines at ${width}`);
      await page.close();
    }
  }, { project: false });
});

test('Compute without units says what to give, with and without layers in the project', async () => {
  await withPage(async (server, { page }) => {
    const cases = [
      { before: null, says: /nothing to count yet: make a layer in the Layers view/ },
      { before: () => server.command('sendData', { projectid: '0', aspect: 'createLayer', layername: 'Notes' }),
        says: /Type the units to count, for example <Layer\/>, or choose a layer/ },
    ];
    for (const c of cases) {
      if (c.before) assert.equal(await c.before(), 'Success');
      await page.goto('about:blank');
      await page.goto(`${server.url}/MainPage.html?project=0#stats`);
      await page.waitForSelector('#stats-run');
      await page.waitForLoadState('networkidle');
      await page.fill('#stats-unit', '');
      await page.click('#stats-run');
      assert.match(await page.textContent('.stats-view .result-status'), c.says);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'stats-unit');
    }
  });
});
