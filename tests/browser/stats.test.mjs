// The statistics view against the real server: every task and aspect of "getStats" as
// tables (features grouped by their systems, with shares and bars), the TSV export, and
// an error of the unit query shown to the user.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startServer, openBrowser, screenshot } from './harness.mjs';
import { makeCodedProject, codeClauses } from './analysis-fixture.mjs';

async function compute(page, { task = 'describe', aspect = 'feature', unit = '<Mood/>', sets = [] } = {}) {
  await page.check(`input[name="stats-task"][value="${task}"]`);
  await page.selectOption('#stats-aspect', aspect);
  await page.fill('#stats-unit', unit);
  if (task === 'compare') {
    const inputs = page.locator('.set-query');
    for (let i = 0; i < sets.length; i++) await inputs.nth(i).fill(sets[i]);
  }
  await page.click('#stats-run');
  await page.waitForFunction(() => !document.querySelector('#stats-run').disabled &&
                                   !/^Computing/.test(document.querySelector('.stats-view .result-status').textContent));
}

// The main table as rows of cell texts (the first cells, and the numbers before any share).
const tableRows = (page) => page.$$eval('.stats-view .data-table-wrap tbody tr', (trs) =>
  trs.map((tr) => [...tr.children].map((td) => td.firstChild ? td.firstChild.textContent : '')));
const headings = (page) => page.$$eval('.stats-view .data-table-wrap thead th', (ths) => ths.map((th) => th.textContent));

test('statistics view: describe, compare and compare files, exported as TSV', async (t) => {
  const server = await startServer();
  // Stopped even when the set-up fails, so that no server outlives the test.
  t.after(() => server.stop());
  await makeCodedProject(server);
  const { browser, page, consoleErrors } = await openBrowser();
  try {
    await page.goto(`${server.url}/MainPage.html?project=0#stats`);
    await page.waitForSelector('#stats-unit-layer option[value="Mood"]', { state: 'attached' });
    assert.equal(await page.inputValue('#stats-unit'), '<Mood/>');

    // Features of all clauses, under their system, with their share of the units.
    await compute(page);
    assert.deepEqual(await headings(page), ['System', 'Feature', 'All units']);
    assert.deepEqual(await tableRows(page), [['MOOD', 'declarative', '4'], ['MOOD', 'interrogative', '2']]);
    assert.match(await page.textContent('.stats-view .data-table-wrap tbody tr:first-child td:last-child'), /66\.7%/);
    assert.match(await page.textContent('.summary-table'), /Units counted\s*6/);
    await screenshot(page, 'stats-describe-features');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#stats-export')]);
    assert.equal(readFileSync(await download.path(), 'utf8'),
                 'System\tFeature\tAll units\n\tinwords\t31\n\tintokens\t37\n\tTOTN\t6\n' +
                 'MOOD\tdeclarative\t4\nMOOD\tinterrogative\t2\n');

    // Sorting a count column puts the largest first, a second click the smallest.
    await page.click('.stats-view th[data-key="set0"]');
    await page.click('.stats-view th[data-key="set0"]');
    assert.deepEqual((await tableRows(page)).map((r) => r[1]), ['interrogative', 'declarative']);

    // One set per file, in corpus order.
    await compute(page, { task: 'comparefiles' });
    assert.deepEqual(await headings(page), ['System', 'Feature', 'Blogs/c.txt', 'News/a.txt', 'News/b.txt']);
    assert.deepEqual(await tableRows(page), [['MOOD', 'declarative', '1', '1', '2'],
                                            ['MOOD', 'interrogative', '1', '1', '0']]);
    await screenshot(page, 'stats-compare-files');

    // Containers: each document counts a feature once.
    await compute(page, { aspect: 'inclusion' });
    assert.deepEqual(await tableRows(page), [['MOOD', 'declarative', '3'], ['MOOD', 'interrogative', '2']]);

    // General measures of the words in declarative and in interrogative clauses: two sets
    // bring the two rows of standard deviations.
    // The sets come from the features of the system MOOD.
    await page.check('input[name="stats-task"][value="compare"]');
    await page.waitForSelector('#stats-fill-sets optgroup[label="Mood"] option', { state: 'attached' });
    await page.selectOption('#stats-fill-sets', { label: 'MOOD (declarative, interrogative)' });
    assert.deepEqual(await page.$$eval('.set-query', (inputs) => inputs.map((i) => i.value)),
                     ['<Mood feature="declarative"/>', '<Mood feature="interrogative"/>']);
    await compute(page, { task: 'compare', aspect: 'general', unit: '[]' });
    const general = await tableRows(page);
    assert.deepEqual(await headings(page), ['Measure', 'declarative', 'interrogative']);
    assert.deepEqual(general[0], ['Number of  segments', '26', '11']);
    assert.deepEqual(general.slice(-2).map((r) => r[0]), ['Av. Word Length SD', 'Av. Segment Length SD']);
    await screenshot(page, 'stats-compare-general');

    // Wordings, and lemma sequences.
    await compute(page, { aspect: 'wordings', unit: '<interrogative/>' });
    assert.deepEqual(await tableRows(page), [['is the weather nice today?', '1'], ['did the cat purr?', '1']]);
    await page.check('#stats-lemmas');
    // (A "+" in a query reaches the server as written.)
    await compute(page, { aspect: 'wordings', unit: '[tag="no+un.*"]' });
    assert.deepEqual(await headings(page), ['Lemmas', 'All units']);
    assert.deepEqual((await tableRows(page))[0], ['cat', '3']);

    // A unit the server cannot set up: its message, as the server words it.
    await compute(page, { unit: '<Nope/>' });
    assert.match(await page.textContent('.stats-view .notice.error'),
                 /unknown feature or layer name: Nope/);
    assert.equal(await page.isDisabled('#stats-export'), true);
    await screenshot(page, 'stats-error');

    // A text that cannot be tagged (German, for which no model is at hand): the table of
    // the others, and the server's note that names it.
    await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 'Blogs', fname: 'de.txt',
                                       text: 'Der Hund schläft.', lang: 'german' });
    await codeClauses(server, '0', 'Blogs/de.txt', [[0, 17, 'declarative']]);
    await compute(page, { aspect: 'general' });
    assert.match(await page.textContent('.stats-view .notice'), /left out:\s*Blogs\/de\.txt: /);
    assert.deepEqual((await tableRows(page))[0], ['Number of  segments', '6']);
    assert.deepEqual(consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
