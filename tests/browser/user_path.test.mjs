// A new user's whole path through the pages alone, against the real server: a project
// made in the chooser, texts added, a hand-coded layer and an automatic one, segments
// coded by selecting text, the scheme's features renamed, a search whose hit opens the
// editor, statistics, keywords, the comparison with a teacher's project and the XML
// export. A screenshot is saved at each step. Only the teacher's project, which a
// student would be given, is made through commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, openBrowser, makeProject, screenshot } from './harness.mjs';
import { dragSelect, waitSaved } from './editor-fixture.mjs';
import { fakeOpener } from './analysis-fixture.mjs';

const texts = {
  'one.txt': 'I really love this city. The museums are wonderful, but the traffic is terrible.',
  'two.txt': 'The food was bad. Nobody liked the hotel, and the staff were rude.',
};
const span = (text, words) => [text.indexOf(words), text.indexOf(words) + words.length];

const stanceScheme = `<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT><FEATURE><NAME>stance</NAME><STATE>active</STATE></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>STANCE-TYPE</NAME>
      <EC>stance</EC>
      <FEATURES>
        <FEATURE><NAME>positive</NAME><STATE>active</STATE></FEATURE>
        <FEATURE><NAME>negative</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
  </SYSTEMS>
</NETWORK>
`;

// The teacher's answers: essays/one.txt with its three evaluations, the last one read
// as positive (the student will call it negative).
async function makeTeacherProject(server) {
  const { folder } = await makeProject(server, 'Teacher');
  const ok = async (args) => assert.match(await server.command('sendData', { projectid: '0', ...args }), /^Success/);
  await ok({ aspect: 'addFile', subcorp: 'essays', fname: 'one.txt', text: texts['one.txt'], lang: 'english' });
  await ok({ aspect: 'createLayer', layername: 'Stance', schemetext: stanceScheme });
  const t = texts['one.txt'];
  const seg = (id, words, feature) => `addSeg\t${id}\t${span(t, words).join('\t')}\t${feature};stance\t\t\t\tfalse\ttrue\n`;
  await ok({ aspect: 'changeCodings', subcorp: 'essays', fname: 'one.txt', layer: 'Stance',
             changes: seg(1, 'really love this city', 'positive') + seg(2, 'wonderful', 'positive') + seg(3, 'terrible', 'positive') });
  return join(folder, 'Teacher.lv3');
}

const tab = (page, view) => page.click(`#tabs button[data-view="${view}"]`);

test('a new user goes from an empty chooser to statistics, comparison and export through the pages', async (t) => {
  const opener = fakeOpener();
  const server = await startServer({ env: { PATH: opener.path } });
  // Stopped even when the set-up fails, so that no server outlives the test.
  t.after(() => server.stop());
  const teacher = await makeTeacherProject(server);
  const { browser, page, consoleErrors } = await openBrowser({ width: 1280, height: 800 });
  try {
    // 1. The chooser: a new project in the suggested folder.
    await page.goto(`${server.url}/ProjectChooser.html`);
    await page.waitForSelector('#project-list li.project[data-name="Teacher"]');
    await page.fill('#new-name', 'Essays');
    await screenshot(page, 'path-01-chooser');
    await page.click('#new-project button[type=submit]');
    await page.waitForURL(/MainPage\.html\?project=0/);
    await page.waitForFunction(() => document.getElementById('project-name').textContent === 'Essays');
    const folder = join(server.home, 'Desktop', 'Essays');

    // 2. Texts typed into the corpus view.
    await page.waitForSelector('.corpus-files .first-steps, .corpus-files table');
    for (const [fname, text] of Object.entries(texts)) {
      await page.click('button[data-panel="text"]');
      await page.fill('.corpus-form input[name=subcorp]', 'essays');
      await page.fill('.corpus-form input[name=lang]', 'english');
      await page.fill('.corpus-form input[name=fname]', fname);
      await page.fill('.corpus-form textarea[name=text]', text);
      await page.click('.corpus-form button[type=submit]');
      await page.waitForSelector(`.corpus-files tr[data-key="essays/${fname}"]`);
    }
    await screenshot(page, 'path-02-corpus');

    // 3. A hand-coded layer with a new scheme, and an automatic Mood layer filled now.
    await tab(page, 'layers');
    await page.waitForSelector('.layer-form input[name=layername]');
    await page.fill('.layer-form input[name=layername]', 'Stance');
    await page.check('input[name=how][value=manual]');
    await page.check('input[name=segments][value=free]');
    await page.check('input[name=kind][value=plain]');
    await page.selectOption('select[name=scheme-choice]', 'new');
    await page.click('.layer-form button[type=submit]');
    await page.waitForSelector('.layer-list tr[data-layer="Stance"]');
    await page.fill('.layer-form input[name=layername]', 'Mood');
    await page.check('input[name=how][value=automatic]');
    await page.check('input[name=annotator][value=mood]');
    await page.click('.layer-form button[type=submit]');
    await page.waitForFunction(() => /Filled for/.test(document.querySelector('tr[data-layer="Mood"] .fill-state')?.textContent || ''),
                               null, { timeout: 300000 });
    assert.equal(await page.textContent('tr[data-layer="Mood"] .fill-state'), 'Filled for 2 of 2 texts.');
    await screenshot(page, 'path-03-layers');

    // 4. Segments coded by selecting text in the editor.
    await tab(page, 'editor');
    await page.waitForSelector('#editor-file option[value="essays/one.txt"]', { state: 'attached' });
    await page.selectOption('#editor-file', 'essays/one.txt');
    await page.selectOption('#editor-layer', 'Stance');
    await page.waitForSelector('section[data-doc="essays/one.txt|Stance"][data-state="ready"]');
    const one = texts['one.txt'];
    for (const [words, feature] of [['really love this city', 'stance-1'], ['wonderful', 'stance-1'], ['terrible', 'stance-2']]) {
      await dragSelect(page, ...span(one, words));
      const dialog = page.locator('#editor-new-segment');
      await dialog.waitFor();
      await dialog.locator(`button[data-feature="${feature}"]`).click();
      await waitSaved(page);
    }
    await screenshot(page, 'path-04-editor');

    // 5. The scheme's features get names that say what they mean; the codings follow.
    await tab(page, 'scheme');
    await page.selectOption('#scheme-layer', 'Stance');
    await page.waitForSelector('section[data-layer="Stance"] #scheme-tree .node[data-feature="stance-1"]');
    for (const [from, to] of [['stance-1', 'positive'], ['stance-2', 'negative']]) {
      await page.click(`#scheme-tree .node[data-feature="${from}"]`);
      await page.fill('#scheme-rename', to);
      await page.click('#scheme-rename-go');
      const dialog = page.locator('dialog.confirm');
      await dialog.waitFor();
      await dialog.locator('button[value="ok"]').click();
      await page.waitForSelector(`#scheme-tree .node[data-feature="${to}"]`);
    }
    await screenshot(page, 'path-05-scheme');

    // 6. A search for the positive evaluations inside clauses; a hit opens the editor.
    await tab(page, 'search');
    await page.waitForSelector('.query-help .example');
    await page.fill('#search-query', '<positive/> within <Mood/>');
    await page.click('#search-run');
    await page.waitForSelector('.concordance td.hit');
    assert.deepEqual(await page.$$eval('.concordance td.hit', (t) => t.map((x) => x.textContent)),
                     ['really love this city', 'wonderful']);
    await screenshot(page, 'path-06-search');
    await page.click('.concordance td.hit >> nth=1');
    await page.waitForSelector('section[data-doc="essays/one.txt|Stance"][data-state="ready"]');
    await page.waitForSelector('#editor-features button.feature.chosen[data-feature="positive"]');

    // 7. Statistics of the stance segments, file by file.
    await tab(page, 'stats');
    await page.waitForSelector('#stats-unit');
    await page.check('input[name="stats-task"][value="comparefiles"]');
    await page.fill('#stats-unit', '<Stance/>');
    await page.click('#stats-run');
    await page.waitForSelector('.stats-view .data-table-wrap tbody tr');
    const stats = await page.$$eval('.stats-view .data-table-wrap tbody tr',
      (trs) => trs.map((tr) => [...tr.cells].map((td) => td.firstChild ? td.firstChild.textContent : '')));
    assert.deepEqual(stats, [['STANCE-TYPE', 'positive', '2', '0'], ['STANCE-TYPE', 'negative', '1', '0']]);
    await screenshot(page, 'path-07-stats');

    // 8. Keywords of the first essay against the whole corpus.
    await tab(page, 'keywords');
    await page.waitForSelector('#kw-focus-file option[value="essays/one.txt"]', { state: 'attached' });
    await page.selectOption('#kw-focus-file', 'essays/one.txt');
    await page.click('#kw-run');
    await page.waitForSelector('.keywords-view .data-table tbody tr');
    await screenshot(page, 'path-08-keywords');

    // 9. The comparison with the teacher's project: the report in the page after the
    // export below has shown where the project lives, a note before.
    await tab(page, 'compare');
    await page.waitForSelector('.compare-form[data-ready]');
    await page.selectOption('#compare-doc', 'essays/one.txt');
    await page.selectOption('#compare-layer', 'Stance');
    await page.fill('#compare-path', teacher);
    await page.click('#compare-run');
    await page.waitForSelector('#compare-result .notice, #compare-result iframe');
    assert.match(await page.textContent('#compare-result'), /ProjectComparisonessays-one\.txt-Stance\.html/);

    // 10. The export of the hand-coded layer, downloaded.
    await page.selectOption('#export-layer', 'Stance');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-run')]);
    assert.deepEqual(readFileSync(await download.path()), readFileSync(join(folder, 'Results', 'Stance-XML.zip')));
    await page.click('#compare-run');
    const report = page.frameLocator('iframe.report');
    await report.locator('h1').waitFor();
    const body = await report.locator('body').textContent();
    assert.match(body, /Coded differently/);
    assert.match(body, /Student segments that match teacher's:\s*2\s*66\.7%/);
    await screenshot(page, 'path-09-compare-export');

    assert.deepEqual(consoleErrors.filter((e) => !/Failed to load resource/.test(e)), []);
  } finally {
    await browser.close();
    await server.stop();
    opener.remove();
  }
});
