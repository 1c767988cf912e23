// The compare & export view against the real server: a layer exported as XML and its zip
// archive downloaded byte for byte; the comparison with the teacher's project in the
// Answers folder, its report shown in the page; and the comparison's own messages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, openBrowser, screenshot } from './harness.mjs';
import { makeCodedProject, moodScheme, texts, codeClauses, fakeOpener } from './analysis-fixture.mjs';

async function waitIdle(page, button) {
  await page.waitForFunction((b) => !document.querySelector(b).disabled, button);
}

test('compare & export view: XML archive downloaded, comparison report shown, messages', async (t) => {
  const opener = fakeOpener();
  const server = await startServer({ env: { PATH: opener.path } });
  // Stopped even when the set-up fails, so that no server outlives the test.
  t.after(() => server.stop());
  const demo = await makeCodedProject(server);
  // The teacher's project, Demo's Answers folder, with News/a.txt coded otherwise: the
  // second clause declarative instead of interrogative. Making it puts it first in the
  // project list; opening Demo puts Demo back.
  const reply = await server.command('addnewproject', { name: 'Answers', folder: demo.folder });
  assert.equal(reply, 'Success');
  const [subcorp, fname] = ['News', 'a.txt'];
  await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp, fname, text: texts['News/a.txt'], lang: 'english' });
  await server.command('sendData', { projectid: '0', aspect: 'createLayer', layername: 'Mood', schemetext: moodScheme });
  await codeClauses(server, '0', 'News/a.txt', [[0, 23, 'declarative'], [24, 41, 'declarative']]);
  assert.equal(await server.command('openProject', { projectid: '1' }), 'Success');
  assert.equal(await server.command('getData', { projectid: '0', aspect: 'projName' }), 'Demo');
  await server.command('sendData', { projectid: '0', aspect: 'createLayer', layername: 'Notes' });

  const { browser, page, consoleErrors } = await openBrowser();
  try {
    await page.goto(`${server.url}/MainPage.html?project=0#compare`);
    await page.waitForSelector('.compare-form[data-ready]');
    assert.equal(await page.isChecked('#compare-answers'), true);

    // Before any export the page does not know where the project lives: it says where
    // the report went, and the server opened it.
    await page.selectOption('#compare-doc', 'News/a.txt');
    await page.selectOption('#compare-layer', 'Mood');
    await page.click('#compare-run');
    await waitIdle(page, '#compare-run');
    assert.match(await page.textContent('#compare-result'),
                 /written to the project’s Results folder as ProjectComparisonNews-a\.txt-Mood\.html/);
    const report = join(demo.folder, 'Results', 'ProjectComparisonNews-a.txt-Mood.html');
    assert.ok(existsSync(report));

    // The export: the archive the server wrote, downloaded byte for byte.
    await page.selectOption('#export-layer', 'Mood');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-run')]);
    await waitIdle(page, '#export-run');
    const archive = join(demo.folder, 'Results', 'Mood-XML.zip');
    assert.equal(download.suggestedFilename(), 'Mood-XML.zip');
    assert.deepEqual(readFileSync(await download.path()), readFileSync(archive));
    assert.ok(readFileSync(archive).includes('News/a.xml'));
    assert.equal(await page.textContent('#export-result .path'), archive);
    await screenshot(page, 'compare-export');

    // Now the report is read back and shown in the page.
    await page.click('#compare-run');
    await waitIdle(page, '#compare-run');
    const frame = page.frameLocator('iframe.report');
    assert.equal(await frame.locator('h1').textContent(), 'Comparison with Tutor\'s coding');
    assert.match(await frame.locator('body').textContent(), /Coded differently/);
    assert.match(await frame.locator('body').textContent(), /Student segments that match teacher's:\s*1\s*50\.0%/);
    await screenshot(page, 'compare-report');
    assert.deepEqual(readFileSync(opener.log, 'utf8').trim().split('\n'), [report, report]);

    // The comparison's own message when it cannot compare.
    await page.selectOption('#compare-layer', 'Notes');
    await page.click('#compare-run');
    await waitIdle(page, '#compare-run');
    assert.equal(await page.textContent('#compare-result .notice'), 'Sorry, no layer of same name in that project.');

    // A project file that does not exist: the server's error.
    await page.fill('#compare-path', join(demo.folder, 'Nowhere.lv3'));
    await page.selectOption('#compare-layer', 'Mood');
    await page.click('#compare-run');
    await waitIdle(page, '#compare-run');
    assert.match(await page.textContent('#compare-result .notice.error'), /^Error/);
    await screenshot(page, 'compare-error');
    assert.deepEqual(consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
    opener.remove();
  }
});
