// The keywords view against the real server: the words of a document against the whole
// corpus with log-likelihood and %DIFF, a frequency list with its filters, the features
// of a layer, the TSV export, and an error of a query shown to the user.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startServer, openBrowser, screenshot } from './harness.mjs';
import { makeCodedProject } from './analysis-fixture.mjs';

async function compute(page) {
  await page.click('#kw-run');
  await page.waitForFunction(() => !document.querySelector('#kw-run').disabled &&
                                   !/^Counting/.test(document.querySelector('.keywords-view .result-status').textContent));
}

// The table as objects keyed by column heading (each cell's first text).
const rows = (page) => page.$$eval('.keywords-view .data-table', ([table]) => {
  if (!table) return [];
  const heads = [...table.tHead.rows[0].cells].map((th) => th.textContent);
  return [...table.tBodies[0].rows].map((tr) => Object.fromEntries(
    [...tr.cells].map((td, i) => [heads[i], td.firstChild ? td.firstChild.textContent : ''])));
});

test('keywords view: keyness of words and features, frequency lists, export and errors', async (t) => {
  const server = await startServer();
  // Stopped even when the set-up fails, so that no server outlives the test.
  t.after(() => server.stop());
  await makeCodedProject(server);
  const { browser, page, consoleErrors } = await openBrowser();
  try {
    await page.goto(`${server.url}/MainPage.html?project=0#keywords`);
    await page.waitForSelector('#kw-focus-file option[value="News/a.txt"]', { state: 'attached' });

    // News/a.txt (10 words) against the whole corpus (31 words): "cat" is 2 against 3, so
    // G² = 2 (2 ln(2/1.22) + 3 ln(3/3.78)) = 0.59 and %DIFF = (2/10 − 3/31) ÷ (3/31) = 106.7.
    await page.selectOption('#kw-focus-file', 'News/a.txt');
    await compute(page);
    assert.match(await page.textContent('.keywords-view .result-status'),
                 /focus: News\/a.txt \(10 words\) · reference: the whole corpus \(31 words\)/);
    const cat = (await rows(page)).find((r) => r.Word === 'cat');
    assert.deepEqual([cat.Focus, cat.Reference, cat['Log-likelihood'], cat['%DIFF'], cat.Use],
                     ['2', '3', '0.59', '106.7', 'more']);
    // Words of the reference alone are the negative keywords.
    const dog = (await rows(page)).find((r) => r.Word === 'dog');
    assert.deepEqual([dog.Focus, dog.Reference, dog.Use], ['0', '2', 'less']);
    // Sorted by log-likelihood, largest first.
    const ll = (await rows(page)).map((r) => Number(r['Log-likelihood']));
    assert.deepEqual(ll, [...ll].sort((x, y) => y - x));
    await screenshot(page, 'keywords-words');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#kw-export')]);
    const tsv = readFileSync(await download.path(), 'utf8').split('\n');
    assert.equal(tsv[0], 'Word\tPOS\tFocus\tFocus ‰\tReference\tReference ‰\tUse\tLog-likelihood\t%DIFF');
    assert.ok(tsv.some((line) => /^cat\tnoun\t2\t200\.000\t3\t96\.774\tmore\t0\.591\t106\.67$/.test(line)), tsv.join('\n'));

    // Without a reference: a frequency list of the whole corpus, filtered to open classes.
    await page.selectOption('#kw-focus-kind', 'corpus');
    await page.selectOption('#kw-ref-kind', 'none');
    await compute(page);
    let list = await rows(page);
    assert.deepEqual([list[0].Word, list[0].Focus], ['the', '8']);
    await page.check('#kw-open');
    list = await rows(page);
    assert.ok(!list.some((r) => r.Word === 'the'));
    assert.deepEqual([list[0].Word, list[0].Focus], ['cat', '3']);
    // Lemmas: "is" twice is "be" twice (an auxiliary, so not an open-class word).
    await page.uncheck('#kw-open');
    await page.check('#kw-lemma');
    assert.ok((await rows(page)).some((r) => r.Lemma === 'be' && r.Focus === '2'));
    await screenshot(page, 'keywords-frequencies');

    // Features of the layer Mood: News/b.txt (2 clauses, both declarative) against the
    // corpus (4 of 6): interrogative 0 against 2 gives G² = 2 · 2 ln(2/1.5) = 1.15.
    await page.selectOption('#kw-mode', 'features');
    await page.selectOption('#kw-focus-kind', 'document');
    await page.selectOption('#kw-focus-file', 'News/b.txt');
    await page.selectOption('#kw-ref-kind', 'corpus');
    await compute(page);
    assert.deepEqual((await rows(page)).map((r) => [r.Feature, r.System, r.Focus, r.Reference, r['Log-likelihood'], r['%DIFF'], r.Use]),
                     [['interrogative', 'MOOD', '0', '2', '1.15', '-100.0', 'less'],
                      ['declarative', 'MOOD', '2', '4', '0.21', '50.0', 'more']]);
    // Features are counted per 100 units of the layer.
    assert.deepEqual((await rows(page)).map((r) => [r['Focus %'], r['Reference %']]), [['0.00', '33.33'], ['100.00', '66.67']]);
    await screenshot(page, 'keywords-features');

    // A focus query the server cannot parse: its message.
    await page.selectOption('#kw-mode', 'words');
    await page.selectOption('#kw-focus-kind', 'query');
    await page.fill('#kw-focus-query', '<Nope/>');
    await compute(page);
    assert.match(await page.textContent('.keywords-view .notice.error'), /unknown feature or layer name: Nope/);

    // A text that cannot be tagged is left out of the corpus list, and named.
    await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 'Blogs', fname: 'de.txt',
                                       text: 'Der Hund schläft.', lang: 'german' });
    await page.selectOption('#kw-focus-kind', 'corpus');
    await page.selectOption('#kw-ref-kind', 'none');
    await page.uncheck('#kw-lemma');
    await compute(page);
    assert.match(await page.textContent('.keywords-view .notice'), /Blogs\/de\.txt: /);
    assert.deepEqual((await rows(page)).find((r) => r.Word === 'the').Focus, '8');
    assert.deepEqual(consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
