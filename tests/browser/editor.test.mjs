// The annotation editor against the real server: making segments with the mouse, coding
// them system by system, keyboard work, saves that fail, opening a document at a
// segment, and the time a large document takes to open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openBrowser, screenshot } from './harness.mjs';
import { makeMoodProject, storedSegments, changeCodings, openEditor, dragSelect, waitSaved, ok }
  from './editor-fixture.mjs';

const chosen = (page) => page.$$eval('#editor-features button.feature.chosen', (b) => b.map((x) => x.dataset.feature));
const offered = (page) => page.$$eval('#editor-features .system', (s) => s.map((x) => x.dataset.system));

async function withEditor(fn, { size } = {}) {
  const server = await startServer();
  const { browser, page, consoleErrors } = await openBrowser(size);
  try {
    await makeMoodProject(server);
    await fn({ server, page });
    assert.deepEqual(consoleErrors.filter((e) => !/Failed to load resource/.test(e)), []);
  } finally {
    await browser.close();
    await server.stop();
  }
}

test('a selection becomes a segment coded system by system, saved and shown again after a reload', async () => {
  await withEditor(async ({ server, page }) => {
    await openEditor(page, server);
    // From inside "cat" to inside "sat": the span grows to the whole words 4..11.
    await dragSelect(page, 5, 10);
    const dialog = page.locator('#editor-new-segment');
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /cat sat/);
    // Only the systems the root enters are offered at first, with their glosses.
    assert.deepEqual(await dialog.locator('button.feature').evaluateAll((b) => b.map((x) => x.dataset.feature)),
                     ['declarative', 'interrogative', 'positive', 'negative']);
    assert.match(await dialog.textContent(), /asks & waits/);
    await screenshot(page, 'editor-new-segment');
    await dialog.locator('button[data-feature="interrogative"]').click();
    await waitSaved(page);

    // The more delicate system opens under "interrogative"; the "and" system does not yet.
    assert.deepEqual(await offered(page), ['MOOD-TYPE', 'INTERROGATIVE-TYPE', 'POLARITY']);
    await page.click('#editor-features button[data-feature="wh"]');
    await page.click('#editor-features button[data-feature="negative"]');
    assert.deepEqual(await chosen(page), ['interrogative', 'wh', 'negative']);
    // Changing the first choice drops the choice that depended on it and opens TAG.
    await page.click('#editor-features button[data-feature="declarative"]');
    assert.deepEqual(await chosen(page), ['declarative', 'negative']);
    assert.deepEqual(await offered(page), ['MOOD-TYPE', 'POLARITY', 'TAG']);
    await page.click('#editor-features button[data-feature="tagged"]');

    await page.fill('#editor-role', 'Subj');
    await page.press('#editor-role', 'Enter');
    await page.fill('#editor-comment', 'two\nlines & 100%');
    await page.click('#editor-field-name');
    await page.fill('#editor-field-name', 'lemma');
    await page.fill('#editor-field-value', 'cat');
    await page.press('#editor-field-value', 'Enter');
    await waitSaved(page);
    await screenshot(page, 'editor-coded');

    const stored = await storedSegments(server);
    assert.equal(stored.length, 1);
    const [sid, start, end, features, role, , comment, fields, active] = stored[0];
    assert.deepEqual([sid, start, end, features, role, decodeURIComponent(comment), fields, active],
                     ['1', '4', '11', 'clause;declarative;negative;tagged', 'Subj', 'two\nlines & 100%', 'lemma=cat', 'True']);

    // After a reload the editor opens the same document, with the segment highlighted.
    await page.reload();
    await page.waitForSelector('section[data-doc="sub1/a.txt|Mood"][data-state="ready"]');
    const piece = page.locator('#editor-text [data-segs="1"]').first();
    assert.equal(await piece.textContent(), 'cat sat');
    await piece.hover();
    assert.match(await page.locator('.seg-tooltip').textContent(), /declarative, negative, tagged\s*Subj/);
    await piece.click();
    assert.deepEqual(await chosen(page), ['declarative', 'negative', 'tagged']);
    assert.equal(await page.inputValue('#editor-role'), 'Subj');
    assert.equal(await page.inputValue('#editor-comment'), 'two\nlines & 100%');
    assert.match(await page.locator('#editor-seg-state').textContent(), /saved/);

    // Ignoring the segment keeps all the rest of it.
    await page.keyboard.press('i');
    await waitSaved(page);
    const [ignored] = await storedSegments(server);
    assert.deepEqual(ignored, [sid, start, end, features, role, '', comment, fields, 'False']);
  });
});

test('keyboard: Enter and numbers in the new-segment dialog, N/P, numbers per system, span edges, ignore, delete, Escape', async () => {
  await withEditor(async ({ server, page }) => {
    await openEditor(page, server);
    await dragSelect(page, 24, 41); // "Did the dog bark?"
    await page.waitForSelector('#editor-new-segment');
    await page.keyboard.press('2'); // interrogative
    await page.waitForSelector('#editor-new-segment', { state: 'detached' });
    // The marked system moved on to INTERROGATIVE-TYPE: "1" is polar, then POLARITY: "2" negative.
    await page.keyboard.press('1');
    await page.keyboard.press('2');
    assert.deepEqual(await chosen(page), ['interrogative', 'polar', 'negative']);
    // Shift+arrows move the end by a word, with Ctrl the start.
    await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('Control+Shift+ArrowRight');
    await waitSaved(page);
    assert.deepEqual((await storedSegments(server)).map((s) => [s[1], s[2]]), [['28', '40']]);
    assert.equal(await page.locator('#editor-text .sel').first().textContent(), 'the dog bark');

    await dragSelect(page, 0, 23); // "The cat sat on the mat."
    await page.waitForSelector('#editor-new-segment');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#editor-new-segment', { state: 'detached' });
    await dragSelect(page, 0, 23);
    await page.waitForSelector('#editor-new-segment');
    await page.keyboard.press('Enter'); // no feature
    await waitSaved(page);
    assert.equal(await page.getAttribute('section[data-view="editor"]', 'data-selected'), '2');
    assert.deepEqual(await chosen(page), []);

    // N and P follow the text order: segment 2 (0..23) comes before segment 1 (24..41).
    await page.keyboard.press('n');
    assert.equal(await page.getAttribute('section[data-view="editor"]', 'data-selected'), '1');
    await page.keyboard.press('p');
    assert.equal(await page.getAttribute('section[data-view="editor"]', 'data-selected'), '2');
    // Arrow down marks the next system; its numbers choose there.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('1');
    assert.deepEqual(await chosen(page), ['positive']);

    await page.keyboard.press('i');
    await waitSaved(page);
    assert.equal(await page.locator('#editor-text [data-segs="2"]').first().getAttribute('class').then((c) => /ignored/.test(c)), true);
    let stored = await storedSegments(server);
    assert.deepEqual(stored.map((s) => [s[0], s[3], s[8]]),
                     [['2', 'clause;positive', 'False'], ['1', 'clause;interrogative;polar;negative', 'True']]);
    await page.keyboard.press('i');
    await waitSaved(page);

    // R goes to the role; Escape leaves it without keeping what was typed.
    await page.keyboard.press('r');
    await page.keyboard.type('Mood');
    await page.keyboard.press('Escape');
    assert.equal(await page.inputValue('#editor-role'), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), '');

    await page.keyboard.press('Delete');
    await page.waitForSelector('#editor-confirm-delete');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#editor-confirm-delete', { state: 'detached' });
    await page.keyboard.press('Delete');
    await page.waitForSelector('#editor-confirm-delete:focus');
    await page.keyboard.press('Enter');
    await waitSaved(page);
    stored = await storedSegments(server);
    assert.deepEqual(stored.map((s) => [s[0], s[3], s[8]]), [['1', 'clause;interrogative;polar;negative', 'True']]);
    // The segment after the deleted one is selected; Escape closes it.
    assert.equal(await page.getAttribute('section[data-view="editor"]', 'data-selected'), '1');
    await page.keyboard.press('Escape');
    assert.equal(await page.getAttribute('section[data-view="editor"]', 'data-selected'), '');
    assert.match(await page.textContent('#editor-help'), /N \/ P.*next \/ previous segment/);
  });
});

test('Ctrl+Z undoes the changes one by one, in the page and in the store', async () => {
  await withEditor(async ({ server, page }) => {
    await ok(changeCodings(server, 'addSeg\t1\t43\t70\tclause;declarative\tTheme\t\tkeep%20me\tfalse\ttrue\n' +
                                   'changeField\t1\tlemma\ta&b'), 'coding');
    await openEditor(page, server);
    await dragSelect(page, 0, 23);
    await page.waitForSelector('#editor-new-segment');
    await page.keyboard.press('1'); // declarative: segment 2
    await page.click('#editor-features button[data-feature="negative"]');
    await page.fill('#editor-role', 'Subj');
    await page.press('#editor-role', 'Enter');
    await page.keyboard.press('Escape'); // out of the role, which stays as saved
    await waitSaved(page);
    assert.equal(await page.inputValue('#editor-role'), 'Subj');
    const stored = async () => (await storedSegments(server)).map((s) => [s[0], s[3], s[4], s[6], s[7]]);
    assert.deepEqual(await stored(), [['2', 'clause;declarative;negative', 'Subj', '', ''],
                                      ['1', 'clause;declarative', 'Theme', 'keep%20me', 'lemma=a&b']]);
    await page.keyboard.press('Control+z');
    await waitSaved(page);
    assert.equal(await page.inputValue('#editor-role'), '');
    assert.deepEqual((await stored())[0], ['2', 'clause;declarative;negative', '', '', '']);
    await page.keyboard.press('Control+z');
    await waitSaved(page);
    assert.deepEqual(await chosen(page), ['declarative']);
    await page.keyboard.press('Control+z');
    await waitSaved(page);
    assert.deepEqual(await stored(), [['1', 'clause;declarative', 'Theme', 'keep%20me', 'lemma=a&b']]);
    assert.equal(await page.locator('#editor-text [data-segs="2"]').count(), 0);

    // A deleted segment comes back whole.
    await page.locator('#editor-text [data-segs="1"]').first().click();
    await page.keyboard.press('Delete');
    await page.keyboard.press('Enter');
    await waitSaved(page);
    assert.deepEqual(await stored(), []);
    await page.click('#editor-undo');
    await waitSaved(page);
    assert.deepEqual(await stored(), [['1', 'clause;declarative', 'Theme', 'keep%20me', 'lemma=a&b']]);
    assert.equal(await page.getAttribute('section[data-view="editor"]', 'data-selected'), '1');
    assert.equal(await page.isDisabled('#editor-undo'), true);
  });
});

test('a change the server refuses stays on screen with its error until Retry saves it', async () => {
  await withEditor(async ({ server, page }) => {
    await ok(changeCodings(server, 'addSeg\t1\t0\t23\tclause\t\t\t\tfalse\ttrue'), 'coding');
    await openEditor(page, server);
    await page.locator('#editor-text [data-segs="1"]').first().click();
    // Someone else deletes the segment; the editor does not know yet.
    await ok(changeCodings(server, 'delSeg\t1'), 'deleting');
    await page.click('#editor-features button[data-feature="declarative"]');
    await page.waitForSelector('#editor-save-status.failed');
    const status = await page.textContent('#editor-save-status');
    assert.match(status, /Not saved: Error.*change coding failed.*no segment 1/);
    assert.match(await page.textContent('#messages'), /no segment 1/);
    assert.deepEqual(await chosen(page), ['declarative']);
    assert.equal(await page.textContent('#editor-seg-state'), 'not saved');
    // A later change waits behind the failed one instead of being lost.
    await page.click('#editor-features button[data-feature="positive"]');
    await screenshot(page, 'editor-save-failed');

    await ok(changeCodings(server, 'addSeg\t1\t0\t23\tclause\t\t\t\tfalse\ttrue'), 'restoring');
    await page.click('#editor-retry');
    await waitSaved(page);
    assert.deepEqual((await storedSegments(server)).map((s) => s[3]), ['clause;declarative;positive']);

    // With the server gone, the change stays and the error says why.
    await server.stop();
    await page.click('#editor-features button[data-feature="negative"]');
    await page.waitForSelector('#editor-save-status.failed');
    assert.match(await page.textContent('#editor-save-status'), /cannot be reached/);
    assert.deepEqual(await chosen(page), ['declarative', 'negative']);
  });
});

test('a parent follows containment until the layer has roles, then it is chosen and saved', async () => {
  await withEditor(async ({ server, page }) => {
    await ok(changeCodings(server, 'addSeg\t1\t0\t23\tclause\t\t\t\tfalse\ttrue\n' +
                                   'addSeg\t2\t4\t11\tclause\t\t\t\tfalse\ttrue'), 'coding');
    await openEditor(page, server);
    await page.locator('#editor-text [data-segs="1 2"]').first().click();
    assert.equal(await page.getAttribute('section[data-view="editor"]', 'data-selected'), '2');
    // Without roles the listing gives the containing segment as parent; it cannot be changed.
    assert.equal(await page.inputValue('#editor-parent'), '1');
    assert.equal(await page.isDisabled('#editor-parent'), true);
    await page.fill('#editor-role', 'Subj');
    await page.press('#editor-role', 'Enter');
    await page.waitForSelector('#editor-parent:not([disabled])');
    await page.selectOption('#editor-parent', '');
    await waitSaved(page);
    assert.deepEqual((await storedSegments(server)).map((s) => [s[0], s[4], s[5]]), [['1', '', ''], ['2', 'Subj', '']]);
    await page.selectOption('#editor-parent', '1');
    await waitSaved(page);
    assert.deepEqual((await storedSegments(server)).map((s) => [s[0], s[4], s[5]]), [['1', '', ''], ['2', 'Subj', '1']]);
  });
});

test('openInEditor opens a document in a layer with the given segment selected', async () => {
  await withEditor(async ({ server, page }) => {
    await ok(server.command('sendData', { projectid: '0', aspect: 'createLayer', layername: 'Other' }), 'layer');
    await ok(changeCodings(server, 'addSeg\t1\t0\t23\tclause;declarative\t\t\t\tfalse\ttrue\n' +
                                   'addSeg\t7\t43\t70\tclause;interrogative;wh\t\t\t\tfalse\ttrue'), 'coding');
    await page.goto(`${server.url}/MainPage.html?project=0#corpus`);
    await page.waitForSelector('#tabs button[aria-selected="true"]');
    await page.evaluate(async () => {
      const { app } = await import('/js/main.js');
      await app.openInEditor({ subcorp: 'sub1', fname: 'a.txt', layer: 'Mood', segment: 7 });
    });
    await page.waitForSelector('section[data-doc="sub1/a.txt|Mood"][data-state="ready"]');
    assert.equal(await page.getAttribute('section[data-view="editor"]', 'data-selected'), '7');
    assert.deepEqual(await chosen(page), ['interrogative', 'wh']);
    assert.equal(await page.locator('#editor-text .sel').first().textContent(), 'Nobody knows why it barked.');
    assert.equal(await page.inputValue('#editor-layer'), 'Mood');
  });
});

// A document of 20,000 words with 2,000 segments opens in the editor: the time from the
// choice of the layer to the rendered text is printed (see docs/PERFORMANCE.md).
test('a document of 20,000 words with 2,000 segments opens in the editor', async () => {
  const words = ['the', 'linguist', 'codes', 'a', 'clause', 'with', 'care', 'and', 'patience', 'today'];
  const sentences = [];
  for (let i = 0; i < 2000; i++) {
    const w = [];
    for (let k = 0; k < 10; k++) w.push(words[(i * 7 + k * 3) % words.length]);
    sentences.push(`${w.join(' ')}.`);
  }
  const big = sentences.join(' ');
  const server = await startServer();
  const { browser, page } = await openBrowser();
  try {
    await makeMoodProject(server, { fileText: big });
    // One segment per sentence, in one change text.
    const lines = [];
    let at = 0;
    sentences.forEach((s, i) => {
      lines.push(`addSeg\t${i + 1}\t${at}\t${at + s.length}\tclause;${i % 2 ? 'declarative' : 'interrogative'}\t\t\t\tfalse\ttrue`);
      at += s.length + 1;
    });
    await ok(changeCodings(server, lines.join('\n')), 'coding 2,000 segments');
    await page.goto(`${server.url}/MainPage.html?project=0#editor`);
    await page.waitForSelector('#editor-file option[value="sub1/a.txt"]', { state: 'attached' });
    await page.selectOption('#editor-file', 'sub1/a.txt');
    const ms = await page.evaluate(() => new Promise((resolve) => {
      const section = document.querySelector('section[data-view="editor"]');
      const t0 = performance.now();
      const select = document.getElementById('editor-layer');
      select.value = 'Mood';
      select.dispatchEvent(new Event('change'));
      const wait = () => {
        if (section.dataset.state === 'ready') {
          // The next frame: the text is laid out and painted.
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
        } else {
          requestAnimationFrame(wait);
        }
      };
      wait();
    }));
    const timing = await page.evaluate(() => window.lemvaraEditor.lastTiming);
    assert.equal(timing.segments, 2000);
    assert.equal(await page.locator('#editor-text .block').count(), 2000);
    console.log(`editor: 20,000 words, 2,000 segments opened in ${ms.toFixed(0)} ms ` +
                `(server replies ${timing.fetchMs.toFixed(0)} ms, rendering ${timing.renderMs.toFixed(0)} ms)`);
    await screenshot(page, 'editor-large');

    // A segment far down (as a search hit opens it) is selected and scrolled into view.
    await page.evaluate(async () => {
      const { app } = await import('/js/main.js');
      await app.openInEditor({ subcorp: 'sub1', fname: 'a.txt', layer: 'Mood', segment: 1500 });
    });
    const [top, bottom, paneTop, paneBottom] = await page.evaluate(() => {
      const r = document.querySelector('#editor-text .sel').getBoundingClientRect();
      const p = document.querySelector('#editor-text').getBoundingClientRect();
      return [r.top, r.bottom, p.top, p.bottom];
    });
    assert.ok(top >= paneTop && bottom <= paneBottom, `segment at ${top}..${bottom}, pane ${paneTop}..${paneBottom}`);
    assert.equal(await page.getAttribute('section[data-view="editor"]', 'data-selected'), '1500');
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('closing the page asks first while a change is refused or on its way, and not once all is saved or dropped', async () => {
  await withEditor(async ({ server, page }) => {
    await ok(changeCodings(server, 'addSeg\t1\t0\t23\tclause\t\t\t\tfalse\ttrue'), 'coding');
    await openEditor(page, server);
    await page.locator('#editor-text [data-segs="1"]').first().click();
    await ok(changeCodings(server, 'delSeg\t1'), 'deleting');
    await page.click('#editor-features button[data-feature="declarative"]');
    await page.waitForSelector('#editor-save-status.failed');

    // Whether closing the page now asks before leaving: the dialog is dismissed, so the
    // page stays when it asks.
    const asks = async () => {
      let asked = null;
      const onDialog = (dialog) => { asked = dialog.type(); dialog.dismiss(); };
      page.on('dialog', onDialog);
      await page.close({ runBeforeUnload: true });
      const closed = await Promise.race([page.waitForEvent('close').then(() => true),
                                         new Promise((r) => setTimeout(() => r(false), 2000))]);
      page.off('dialog', onDialog);
      return { asked, closed };
    };
    assert.deepEqual(await asks(), { asked: 'beforeunload', closed: false });

    // Dropping the refused change: nothing is left to lose.
    await page.click('#editor-save-status button:has-text("Discard")');
    await page.waitForSelector('#editor-save-status.saved');
    assert.deepEqual(await asks(), { asked: null, closed: true });
  });
});
