// The scheme editor against the real server: the network drawn as a tree, adding
// features and systems (which the annotation editor then offers), renames and merges
// confirmed with the number of coded segments and carried into the stored codings,
// moves, deletions, and errors of the server shown to the user.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openBrowser, screenshot } from './harness.mjs';
import { makeMoodProject, storedSegments, changeCodings, ok } from './editor-fixture.mjs';

async function withScheme(fn, codings) {
  const server = await startServer();
  const { browser, page, consoleErrors } = await openBrowser();
  try {
    await makeMoodProject(server);
    if (codings) await ok(changeCodings(server, codings), 'coding');
    await fn({ server, page });
    assert.deepEqual(consoleErrors.filter((e) => !/Failed to load resource/.test(e)), []);
  } finally {
    await browser.close();
    await server.stop();
  }
}

async function openScheme(page, server) {
  await page.goto(`${server.url}/MainPage.html?project=0#scheme`);
  await page.waitForSelector('section[data-layer="Mood"] #scheme-tree .node');
}

async function schemeLines(server) {
  return (await server.command('getData', { projectid: '0', aspect: 'scheme', layer: 'Mood' }))
    .split('\n').filter((l) => l.startsWith('defsystem'));
}

const node = (kind, name) => `#scheme-tree .node[data-${kind}="${name}"]`;

// Answers the confirmation dialog and gives the text it showed.
async function answer(page, confirm) {
  const dialog = page.locator('dialog.confirm');
  await dialog.waitFor();
  const text = await dialog.textContent();
  await dialog.locator(`button[value="${confirm ? 'ok' : 'cancel'}"]`).click();
  await dialog.waitFor({ state: 'detached' });
  return text;
}

test('the network is drawn as a tree; added features and systems are offered in the editor', async () => {
  await withScheme(async ({ server, page }) => {
    await page.goto(`${server.url}/MainPage.html?project=0#editor`);
    await page.selectOption('#editor-file', 'sub1/a.txt');
    await page.selectOption('#editor-layer', 'Mood');
    await page.waitForSelector('section[data-doc="sub1/a.txt|Mood"][data-state="ready"]');
    await page.keyboard.press('n');
    await page.click('#tabs button[data-view="scheme"]');
    await page.waitForSelector('section[data-layer="Mood"] #scheme-tree .node');

    // Systems hang under their entry feature; an "and" system says what enters it.
    const tree = await page.evaluate(() => {
      const path = (el) => {
        const names = [];
        for (let li = el.closest('li'); li; li = li.parentElement.closest('li')) {
          names.unshift(li.querySelector(':scope > .node .name').textContent);
        }
        return names.join(' > ');
      };
      return [...document.querySelectorAll('#scheme-tree .node')].map(path);
    });
    assert.ok(tree.includes('clause > MOOD-TYPE > interrogative > INTERROGATIVE-TYPE > wh'), tree.join('\n'));
    assert.ok(tree.includes('clause > POLARITY > negative'));
    assert.match(await page.textContent(node('system', 'TAG')), /entered by and\(declarative,negative\)/);
    assert.match(await page.textContent(node('feature', 'interrogative')), /asks & waits/);
    await page.fill('#scheme-find', 'INTERRO');
    assert.deepEqual(await page.$$eval('#scheme-tree .node.found .name', (n) => n.map((x) => x.textContent)),
                     ['interrogative', 'INTERROGATIVE-TYPE']);
    await page.fill('#scheme-find', '');

    await page.click(node('system', 'MOOD-TYPE'));
    await page.fill('#scheme-new-feature', 'imperative');
    await page.click('#scheme-add-feature');
    await page.waitForSelector(node('feature', 'imperative'));
    await page.click('#scheme-add-system');
    await page.waitForSelector(node('system', 'IMPERATIVE-TYPE'));
    assert.ok((await schemeLines(server)).includes('defsystem\tIMPERATIVE-TYPE\timperative\tfeature1\tfeature2'));
    // A name the scheme has already is refused before anything is sent.
    await page.click(node('system', 'MOOD-TYPE'));
    await page.fill('#scheme-new-feature', 'declarative');
    await page.click('#scheme-add-feature');
    assert.match(await page.textContent('#messages'), /has a feature “declarative” already/);
    await screenshot(page, 'scheme-tree');

    await page.keyboard.press('Alt+3');
    await page.waitForSelector('#editor-features button[data-feature="imperative"]');
    await page.click('#editor-features button[data-feature="imperative"]');
    await page.waitForSelector('#editor-features [data-system="IMPERATIVE-TYPE"] button[data-feature="feature1"]');
  }, 'addSeg\t1\t0\t23\tclause\t\t\t\tfalse\ttrue');
});

test('a rename says how many segments it changes, asks, and the codings follow', async () => {
  const codings = 'addSeg\t1\t0\t23\tclause;declarative\t\t\t\tfalse\ttrue\n' +
                  'addSeg\t2\t24\t41\tclause;interrogative\t\t\t\tfalse\ttrue\n' +
                  'addSeg\t3\t43\t70\tclause;declarative;negative\t\t\t\tfalse\ttrue';
  await withScheme(async ({ server, page }) => {
    await openScheme(page, server);
    await page.click(node('feature', 'declarative'));
    await page.fill('#scheme-rename', 'statement');
    await page.click('#scheme-rename-go');
    await page.waitForSelector('dialog.confirm');
    await screenshot(page, 'scheme-confirm-rename');
    assert.match(await answer(page, false), /2 segments in 1 document are coded “declarative”/);
    assert.ok((await schemeLines(server)).includes('defsystem\tMOOD-TYPE\tclause\tdeclarative\tinterrogative'));

    await page.click('#scheme-rename-go');
    await answer(page, true);
    await page.waitForSelector(node('feature', 'statement'));
    assert.match(await page.textContent(node('system', 'TAG')), /and\(statement,negative\)/);
    assert.deepEqual((await storedSegments(server)).map((s) => s[3]),
                     ['clause;statement', 'clause;interrogative', 'clause;statement;negative']);

    // The editor shows the new name on the stored segment.
    await page.evaluate(async () => {
      const { app } = await import('/js/main.js');
      await app.openInEditor({ subcorp: 'sub1', fname: 'a.txt', layer: 'Mood', segment: 3 });
    });
    await page.waitForSelector('#editor-features button.feature.chosen[data-feature="statement"]');
  }, codings);
});

test('merging and moving features show their effect on codings before they change them', async () => {
  const codings = 'addSeg\t1\t0\t23\tclause;interrogative;polar;negative\t\t\t\tfalse\ttrue\n' +
                  'addSeg\t2\t24\t41\tclause;interrogative;wh\t\t\t\tfalse\ttrue';
  await withScheme(async ({ server, page }) => {
    await openScheme(page, server);
    await page.click(node('feature', 'polar'));
    await page.selectOption('#scheme-merge-with', 'wh');
    await page.click('#scheme-merge-go');
    const merge = await answer(page, true);
    assert.match(merge, /1 segment in 1 document is coded “polar”/);
    assert.match(merge, /coded “wh” instead/);
    // Both are in INTERROGATIVE-TYPE: "wh" only takes the other's place there.
    assert.match(merge, /“wh” takes the place of “polar” in INTERROGATIVE-TYPE\./);
    assert.doesNotMatch(merge, /leaves|lose/);
    await page.waitForSelector(node('feature', 'polar'), { state: 'detached' });
    assert.deepEqual((await storedSegments(server)).map((s) => s[3]),
                     ['clause;interrogative;wh;negative', 'clause;interrogative;wh']);

    // Moving "wh" into POLARITY: its segments lose the polarity they had.
    await page.click(node('feature', 'wh'));
    await page.selectOption('#scheme-move-to', 'POLARITY');
    await page.click('#scheme-move-go');
    const move = await answer(page, true);
    assert.match(move, /2 segments in 1 document are coded “wh”/);
    assert.match(move, /lose “positive”, “negative”/);
    await page.waitForFunction(() => document.querySelector('#scheme-tree .node[data-system="POLARITY"]')
      .closest('li').textContent.includes('wh'));
    assert.deepEqual((await storedSegments(server)).map((s) => s[3]),
                     ['clause;interrogative;wh', 'clause;interrogative;wh']);

    // Deleting asks too; a system entered by "and" keeps its other entry feature.
    await page.click(node('feature', 'negative'));
    await page.click('#scheme-delete-feature');
    assert.match(await answer(page, true), /No segment of the layer is coded “negative”.*dropped/s);
    await page.waitForSelector(node('feature', 'negative'), { state: 'detached' });
    const lines = await schemeLines(server);
    assert.equal(lines.some((l) => l.includes('negative')), false);
    assert.ok(lines.includes('defsystem\tTAG\tdeclarative\ttagged\tuntagged'), lines.join('\n'));

    // A whole system: the count covers all its features.
    await page.click(node('system', 'POLARITY'));
    await page.click('#scheme-delete-system');
    assert.match(await answer(page, true), /2 segments in 1 document are coded with any of “positive”, “wh”/);
    await page.waitForSelector(node('system', 'POLARITY'), { state: 'detached' });
    assert.equal((await schemeLines(server)).some((l) => l.includes('POLARITY')), false);
  }, codings);
});

test('a change the server refuses is shown with its error and leaves the tree as the server has it', async () => {
  await withScheme(async ({ server, page }) => {
    await openScheme(page, server);
    await page.click(node('feature', 'positive'));
    // The feature goes behind the page's back.
    await ok(server.command('sendData', { projectid: '0', aspect: 'changeScheme', layer: 'Mood',
                                          change: 'deleteFeature&positive' }), 'deleting');
    await page.click('#scheme-feature-up');
    await page.waitForSelector('#messages .message.error');
    assert.match(await page.textContent('#messages'), /Error.*positive/);
    // A name with a character the protocol uses is refused before anything is sent.
    await page.click(node('feature', 'negative'));
    await page.fill('#scheme-rename', 'not;this');
    await page.click('#scheme-rename-go');
    assert.match(await page.textContent('#messages'), /cannot hold spaces/);
    assert.ok((await schemeLines(server)).includes('defsystem\tPOLARITY\tclause\tnegative'));
  });
});
