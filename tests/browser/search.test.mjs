// The search view against the real server: a concordance of hits, none, a query error,
// sorting by the contexts, the TSV export, a segment hit opened in the editor, and the
// note of a search cut short.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startServer, openBrowser, screenshot } from './harness.mjs';
import { makeCodedProject } from './analysis-fixture.mjs';

async function openSearch(server, options) {
  const session = await openBrowser(options);
  await session.page.goto(`${server.url}/MainPage.html?project=0#search`);
  await session.page.waitForSelector('.query-help .example');
  return session;
}

async function search(page, query) {
  await page.fill('#search-query', query);
  await page.click('#search-run');
  await page.waitForFunction(() => !document.querySelector('#search-run').disabled &&
                                   !/^Searching/.test(document.querySelector('.result-status').textContent));
}

const column = (page, name) => page.$$eval(`.concordance td.${name}`, (tds) => tds.map((td) => td.textContent));

test('search view: hits as a concordance, sorting, export, errors and opening a segment', async (t) => {
  const server = await startServer();
  // Stopped even when the set-up fails, so that no server outlives the test.
  t.after(() => server.stop());
  await makeCodedProject(server);
  const { browser, page, consoleErrors } = await openSearch(server);
  try {
    // The examples use the project's own layer and features.
    const examples = await page.$$eval('.query-help .example', (b) => b.map((x) => x.textContent));
    assert.ok(examples.includes('<Mood feature="declarative"/>'), examples.join(' | '));

    await search(page, '[lemma="cat"]');
    assert.match(await page.textContent('.result-status'), /3 hits in 2 documents/);
    assert.deepEqual(await column(page, 'hit'), ['cat', 'cat', 'cat']);
    assert.deepEqual(await column(page, 'left'), ['The', 'The cat sat on the mat. Did the', 'A dog saw the']);
    await screenshot(page, 'search-hits');

    // Sorting by the right context both ways, by document, then by the left context
    // (nearest word first: "The", "the" after "Did", "the" after "saw").
    await page.click('.concordance th[data-key="right"]');
    assert.deepEqual(await column(page, 'right'), ['. The dog ran away.', 'purr?', 'sat on the mat. Did the cat purr?']);
    await page.click('.concordance th[data-key="right"]');
    assert.deepEqual(await column(page, 'right'), ['sat on the mat. Did the cat purr?', 'purr?', '. The dog ran away.']);
    await page.click('.concordance th[data-key="doc"]');
    await page.click('.concordance th[data-key="doc"]');
    assert.deepEqual(await column(page, 'left'), ['A dog saw the', 'The', 'The cat sat on the mat. Did the']);
    await page.click('.concordance th[data-key="left"]');
    assert.deepEqual(await column(page, 'left'), ['The', 'The cat sat on the mat. Did the', 'A dog saw the']);

    // The export holds the rows in the order shown.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#search-export')]);
    const tsv = readFileSync(await download.path(), 'utf8').split('\n');
    assert.equal(tsv[0], 'Subcorpus\tFile\tLeft context\tHit\tRight context\tLayer\tSegment');
    assert.equal(tsv[1], 'News\ta.txt\tThe\tcat\tsat on the mat. Did the cat purr?\t\t');
    assert.equal(tsv[3], 'News\tb.txt\tA dog saw the\tcat\t. The dog ran away.\t\t');
    assert.equal(tsv.length, 5);

    // A segment hit opens its segment in the editor.
    await page.evaluate(async () => {
      const { app } = await import('/js/main.js');
      app.openInEditor = (target) => { window.openedInEditor = target; };
    });
    await search(page, '<interrogative/>');
    // Blogs/c.txt comes first in the corpus.
    assert.deepEqual(await column(page, 'hit'), ['Is the weather nice today?', 'Did the cat purr?']);
    await screenshot(page, 'search-segments');
    await page.click('.concordance td.hit >> nth=0');
    assert.deepEqual(await page.evaluate(() => window.openedInEditor),
                     { subcorp: 'Blogs', fname: 'c.txt', layer: 'Mood', segment: 1 });

    // Restricting the search to a layer's segments adds "within" (a value holding the
    // word "in" is no containment of the query's own).
    await page.selectOption('#search-scope', 'Mood');
    await search(page, '[word="in|on"]');
    assert.match(await page.textContent('.result-status'), /2 hits .*\[word="in\|on"\] within <Mood\/>/);
    await page.selectOption('#search-scope', '');

    await search(page, '"zebra"');
    assert.equal(await page.textContent('.results .empty'), 'No hits found.');
    assert.equal(await page.isDisabled('#search-export'), true);
    await screenshot(page, 'search-none');

    await search(page, '<Nope/>');
    assert.match(await page.textContent('.results .notice.error'),
                 /ERROR in parsing segment spec: unknown feature or layer name: Nope/);
    await screenshot(page, 'search-error');

    // No hits, and a document that could not be searched: the server's reason is shown.
    await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 'Blogs', fname: 'de.txt',
                                       text: 'Der Hund schläft.', lang: 'german' });
    await search(page, '"hund"');
    assert.equal(await page.textContent('.results .empty'), 'No hits found.');
    assert.match(await page.textContent('.results .notice'),
                 /1 document could not be searched and was left out:\s*Blogs\/de\.txt: /);
    assert.equal(await page.$('.results .notice.error'), null);
    // With hits, the same documents are named above the table.
    await search(page, '[lemma="the"]');
    assert.ok((await column(page, 'hit')).length > 0);
    assert.match(await page.textContent('.results .notice'),
                 /1 document could not be searched and was left out: Blogs\/de\.txt: /);
    assert.deepEqual(consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('search view: a search cut short says so above its hits', async (t) => {
  const server = await startServer({ env: { LEMVARA_SEARCH_MAX_HITS: '2' } });
  // Stopped even when the set-up fails, so that no server outlives the test.
  t.after(() => server.stop());
  await makeCodedProject(server);
  const { browser, page } = await openSearch(server);
  try {
    await search(page, '[lemma="the"]');
    assert.equal((await column(page, 'hit')).length, 2);
    assert.match(await page.textContent('.results .notice'),
                 /cut short: .*only the first 2 hits are listed \(LEMVARA_SEARCH_MAX_HITS\)/);
  } finally {
    await browser.close();
    await server.stop();
  }
});
