// The layers view against the real server: every choice of the new-layer form gives the
// layer it describes in the project file, an automatic layer is filled through tickets,
// failures are shown in the server's words, and layers are deleted after confirmation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, openBrowser, makeProject, screenshot } from './harness.mjs';

const resources = join(import.meta.dirname, '..', '..', 'resources', 'Schemes');

// The layers of the project file, by name: segtype, segmentation, autocode, special.
function projectLayers(folder) {
  const text = readFileSync(join(folder, 'Texts.lv3'), 'utf8');
  const layers = {};
  for (const [, body] of text.matchAll(/<layer[^>]*>([\s\S]*?)<\/layer>/g)) {
    const get = (tag) => (new RegExp(`<${tag}>([^<]*)</${tag}>`).exec(body) || [])[1];
    layers[get('name')] = { segtype: get('segtype'), segmentation: get('segmentation'),
                            autocode: get('autocode'), special: get('special') };
  }
  return layers;
}

async function withLayers(body) {
  const server = await startServer();
  const session = await openBrowser();
  try {
    const { folder } = await makeProject(server, 'Texts');
    await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 'en', fname: 'a.txt',
                                       text: 'The cat sat on the mat. Could you close the door?', lang: 'english' });
    const { page } = session;
    await page.goto(`${server.url}/MainPage.html?project=0#layers`);
    await page.waitForSelector('.layer-list .first-steps, .layer-list table');
    await page.evaluate(async () => {
      const { app } = await import('./js/main.js');
      window.layersChanged = 0;
      app.on('layers-changed', () => { window.layersChanged += 1; });
    });
    await body(server, page, folder);
    assert.deepEqual(session.consoleErrors.filter((e) => !/status of 404/.test(e)), []);
  } finally {
    await session.browser.close();
    await server.stop();
  }
}

async function create(page, name, choose) {
  await page.fill('.layer-form input[name=layername]', name);
  await choose();
  await page.click('.layer-form button[type=submit]');
}

async function createAndWait(page, name, choose) {
  await create(page, name, choose);
  await page.waitForSelector(`.layer-list tr[data-layer="${name}"]`);
}

const manual = (segments, kind, scheme) => async (page) => {
  await page.check('input[name=how][value=manual]');
  await page.check(`input[name=segments][value=${segments}]`);
  await page.check(`input[name=kind][value=${kind}]`);
  await page.selectOption('select[name=scheme-choice]', scheme);
};

test('every hand-coded choice of the form gives the layer it describes', async () => {
  await withLayers(async (server, page, folder) => {
    assert.match(await page.textContent('.layer-list'), /No layers yet/);
    await screenshot(page, 'layers-empty');
    const cases = [
      { name: 'Free', choose: manual('free', 'plain', 'new'), expect: { segtype: 'segment', segmentation: 'None', autocode: 'None', special: 'None' } },
      { name: 'Genre', choose: manual('document', 'plain', 'new'), expect: { segtype: 'document', segmentation: 'None', special: 'None' } },
      { name: 'Sentences', choose: manual('sentences', 'plain', 'new'), expect: { segtype: 'segment', segmentation: 'sentence' } },
      { name: 'Paragraphs', choose: manual('paragraphs', 'plain', 'new'), expect: { segmentation: 'paragraph' } },
      { name: 'Words', choose: manual('words', 'plain', 'new'), expect: { segmentation: 'word' } },
      { name: 'Clauses', choose: manual('clauses', 'plain', 'new'), expect: { segmentation: 'clause', autocode: 'None' } },
      { name: 'Groups', choose: manual('nps', 'plain', 'new'), expect: { segmentation: 'np' } },
      { name: 'Errors', choose: manual('free', 'error', 'new'), expect: { special: 'error' } },
      { name: 'Syntax', choose: manual('free', 'structure', 'new'), expect: { special: 'structure' } },
      { name: 'Rhetoric', choose: manual('sentences', 'rst', 'new'), expect: { special: 'rst', segmentation: 'sentence' } },
      { name: 'Attitude', choose: manual('free', 'plain', 'attitude'), expect: { special: 'None' }, scheme: 'Ostrel-Attitude.xml' },
      { name: 'Engagement', choose: manual('free', 'plain', 'engagement'), expect: {}, scheme: 'Ostrel-Engagement.xml' },
      { name: 'Graduation', choose: manual('free', 'plain', 'graduation'), expect: {}, scheme: 'Ostrel-Graduation.xml' },
      { name: 'Appraisal', choose: manual('free', 'plain', 'appraisal'), expect: {}, scheme: 'Appraisal_max.xml' },
      { name: 'Affect', choose: manual('document', 'plain', 'affect'), expect: { segtype: 'document' }, scheme: 'Bednarek-Affect.xml' },
      // An error scheme makes an error layer of its own accord.
      { name: 'Louvain', choose: manual('free', 'plain', 'louvain'), expect: { special: 'error' }, scheme: 'Error-Granger.xml' },
      { name: 'Vaskor', choose: manual('free', 'plain', 'vaskor'), expect: { special: 'error' }, scheme: 'Error-Vaskor.xml' },
      { name: 'Vaskor short', choose: manual('free', 'plain', 'vaskor-simple'), expect: { special: 'error' }, scheme: 'Error-Vaskor-simplified.xml' },
    ];
    for (const c of cases) await createAndWait(page, c.name, () => c.choose(page));
    const layers = projectLayers(folder);
    for (const c of cases) {
      for (const [key, value] of Object.entries(c.expect)) {
        assert.equal(layers[c.name][key], value, `${c.name}: ${key}`);
      }
      if (c.scheme) {
        assert.equal(readFileSync(join(folder, 'Schemes', `${c.name}.xml`), 'utf8'),
                     readFileSync(join(resources, c.scheme), 'utf8'), `${c.name}: scheme`);
      }
    }
    // The list describes them in words.
    assert.equal(await page.textContent('tr[data-layer="Genre"] td.segments'), 'The whole text');
    assert.equal(await page.textContent('tr[data-layer="Sentences"] td.segments'), 'Sentences (found automatically)');
    assert.equal(await page.textContent('tr[data-layer="Louvain"] td.kind'), 'Error annotation');
    assert.equal(await page.textContent('tr[data-layer="Free"] td.scheme .root'), 'free');
    assert.equal(await page.evaluate(() => window.layersChanged), cases.length);
    await screenshot(page, 'layers-list');
  });
});

test('a scheme file from this computer is used; one that is not a scheme is refused', async () => {
  await withLayers(async (server, page, folder) => {
    const scheme = readFileSync(join(resources, 'Ostrel-Graduation.xml'), 'utf8');
    await page.selectOption('select[name=scheme-choice]', 'file');
    await page.setInputFiles('input[name=scheme-file]', { name: 'mine.xml', mimeType: 'text/xml', buffer: Buffer.from(scheme) });
    await createAndWait(page, 'Mine', async () => {});
    assert.equal(readFileSync(join(folder, 'Schemes', 'Mine.xml'), 'utf8'), scheme);
    assert.equal(await page.textContent('tr[data-layer="Mine"] td.scheme .root'), 'graduation');

    const error = page.locator('.layer-form .form-error');
    await page.setInputFiles('input[name=scheme-file]', { name: 'page.xml', mimeType: 'text/xml', buffer: Buffer.from('<html><body/></html>') });
    await create(page, 'Other', async () => {});
    await error.waitFor({ state: 'visible' });
    assert.match(await error.textContent(), /"page\.xml" is not a Lemvara scheme: its top element is <html>/);
    await page.setInputFiles('input[name=scheme-file]', { name: 'broken.xml', mimeType: 'text/xml', buffer: Buffer.from('<NETWORK>') });
    await create(page, 'Other', async () => {});
    await page.waitForFunction(() => /broken\.xml/.test(document.querySelector('.layer-form .form-error').textContent));
    assert.match(await error.textContent(), /"broken\.xml" is not a readable XML file/);
    assert.equal(Object.keys(projectLayers(folder)).includes('Other'), false);

    // The server's refusals: a name taken, a name that cannot be a file name.
    await page.selectOption('select[name=scheme-choice]', 'new');
    await create(page, 'Mine', async () => {});
    await page.waitForFunction(() => /already exists/.test(document.querySelector('.layer-form .form-error').textContent));
    assert.match(await error.textContent(), /^Error: Problem in createLayer: A layer named 'Mine' already exists\./);
    await create(page, 'a/b', async () => {});
    await page.waitForFunction(() => /cannot be used/.test(document.querySelector('.layer-form .form-error').textContent));
    assert.match(await error.textContent(), /The layer name 'a\/b' cannot be used/);
    await screenshot(page, 'layers-error');
    assert.deepEqual(Object.keys(projectLayers(folder)), ['Mine']);
  });
});

test('every automatic choice gives its annotator', async () => {
  await withLayers(async (server, page, folder) => {
    await page.check('input[name=how][value=automatic]');
    await page.uncheck('input[name=fill]');
    await screenshot(page, 'layers-automatic-form');
    const cases = [
      ['mood', 'sfl-mood', 'None'], ['mood-extended', 'sfl-mood', 'extended'],
      ['transitivity', 'sfl-transitivity', 'None'], ['theme', 'halliday-theme', 'None'],
      ['berry-theme', 'berry-theme', 'None'], ['pos', 'udtagger', 'None'],
      ['pos-extended', 'udtagger', 'extended'], ['udparse', 'udparse', 'None'],
      ['stanford', 'stanford', 'None'], ['modality', 'modality', 'None'],
      ['intensifiers', 'intensifiers', 'None'], ['event-semantics', 'event-semantics', 'None'],
      ['authresp', 'authresponsmarkers', 'None'], ['autoerror', 'autoerror', 'None'],
    ];
    for (const [choice] of cases) {
      await createAndWait(page, `L-${choice}`, () => page.check(`input[name=annotator][value=${choice}]`));
    }
    const layers = projectLayers(folder);
    for (const [choice, autocode, special] of cases) {
      assert.equal(layers[`L-${choice}`].autocode, autocode, choice);
      assert.equal(layers[`L-${choice}`].special, special, choice);
    }
    // The extended Mood layer has the larger scheme.
    assert.notEqual(readFileSync(join(folder, 'Schemes', 'L-mood-extended.xml'), 'utf8'),
                    readFileSync(join(folder, 'Schemes', 'L-mood.xml'), 'utf8'));
    assert.equal(await page.textContent('tr[data-layer="L-transitivity"] td.coded'), 'Automatic: Transitivity');
    // Nothing was analysed: no store was made.
    assert.equal(existsSync(join(folder, 'Annotations', 'en', 'a.txt', 'L-mood.idx')), false);
  });
});

test('an automatic Mood layer is filled through tickets, failures named; layers are deleted after confirmation', async () => {
  await withLayers(async (server, page, folder) => {
    // A text in a language without a tagging model cannot be analysed.
    await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 'fr', fname: 'b.txt',
                                       text: 'Le chat dort.', lang: 'klingon' });
    await page.check('input[name=how][value=automatic]');
    await create(page, 'Mood', () => page.check('input[name=annotator][value=mood]'));
    const state = page.locator('tr[data-layer="Mood"] .fill-state');
    await page.waitForFunction(() => /Filled for/.test(document.querySelector('tr[data-layer="Mood"] .fill-state')?.textContent || ''),
                               null, { timeout: 300000 });
    assert.equal(await state.textContent(), 'Filled for 1 of 2 texts.');
    const failure = page.locator('#messages .message.error');
    await failure.waitFor();
    assert.match(await failure.textContent(), /could not be filled for 1 text:\s*fr\/b\.txt: Error: /);
    await screenshot(page, 'layers-filled');

    // The English text's Mood codings exist: clauses with their roles.
    assert.ok(existsSync(join(folder, 'Annotations', 'en', 'a.txt', 'Mood.idx')));
    const listing = await server.command('getData', { projectid: '0', aspect: 'annotations', subcorp: 'en', fname: 'a.txt', layer: 'Mood' });
    assert.match(listing, /;clause;finite-clause;declarative-clause;/);
    assert.match(listing, /\tSubj\t/);

    // Delete: cancelling keeps everything; confirming removes the scheme and the codings.
    await page.click('tr[data-layer="Mood"] button:has-text("Delete")');
    const dialog = page.locator('dialog.confirm');
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Delete the layer "Mood"\?.*scheme and its codings in every text are deleted/s);
    await dialog.locator('button:has-text("Cancel")').click();
    assert.ok(existsSync(join(folder, 'Schemes', 'Mood.xml')));
    await page.click('tr[data-layer="Mood"] button:has-text("Delete")');
    await dialog.locator('button:has-text("Delete layer")').click();
    await page.waitForSelector('tr[data-layer="Mood"]', { state: 'detached' });
    assert.equal(existsSync(join(folder, 'Annotations', 'en', 'a.txt', 'Mood.idx')), false);
    assert.equal(existsSync(join(folder, 'Schemes', 'Mood.xml')), false);
    assert.deepEqual(projectLayers(folder), {});
    assert.equal(await page.evaluate(() => window.layersChanged), 2);

    // A layer whose scheme file went missing cannot be deleted: the server's reason shows.
    await server.command('sendData', { projectid: '0', aspect: 'createLayer', layername: 'Kept' });
    await page.evaluate(async () => { const { app } = await import('./js/main.js'); app.show('layers'); });
    await page.waitForSelector('tr[data-layer="Kept"]');
    unlinkSync(join(folder, 'Schemes', 'Kept.xml'));
    await page.click('tr[data-layer="Kept"] button:has-text("Delete")');
    await dialog.locator('button:has-text("Delete layer")').click();
    await failure.filter({ hasText: 'Problem deleting' }).waitFor();
    assert.match(await failure.filter({ hasText: 'Problem deleting' }).textContent(),
                 /Error: Problem deleting: Kept : The scheme file 'Kept\.xml' of layer 'Kept' does not exist\./);
    assert.deepEqual(Object.keys(projectLayers(folder)), ['Kept']);
  });
});

test('Fill now runs once per layer at a time: a second click while it fills starts nothing', async () => {
  await withLayers(async (server, page) => {
    await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 'en', fname: 'b.txt',
                                       text: 'Nobody knows why it barked. It was late.', lang: 'english' });
    await page.check('input[name=how][value=automatic]');
    await page.uncheck('input[name=fill]');
    await createAndWait(page, 'Mood', () => page.check('input[name=annotator][value=mood]'));
    const fills = [];
    page.on('request', (r) => { if (/aspect=tagAnnotations/.test(r.postData() || '')) fills.push(r.postData()); });
    const button = page.locator('tr[data-layer="Mood"] button.fill');
    await button.click();
    await button.click({ force: true });
    assert.equal(await button.isDisabled(), true);
    await page.waitForFunction(() => /Filled for/.test(document.querySelector('tr[data-layer="Mood"] .fill-state')?.textContent || ''),
                               null, { timeout: 300000 });
    await page.waitForLoadState('networkidle');
    assert.equal(await page.textContent('tr[data-layer="Mood"] .fill-state'), 'Filled for 2 of 2 texts.');
    assert.equal(fills.length, 2, fills.join('\n'));
    assert.equal(await button.isDisabled(), false);
  });
});

test('the progress of a running fill leaves the Create layer button free to see and click', async () => {
  await withLayers(async (server, page) => {
    for (const name of ['b.txt', 'c.txt', 'd.txt']) {
      await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 'en', fname: name,
                                         text: 'Nobody knows why it barked. It was late, and the night was cold.', lang: 'english' });
    }
    await page.check('input[name=how][value=automatic]');
    await create(page, 'Mood', () => page.check('input[name=annotator][value=mood]'));
    await page.locator('#progress').waitFor();
    const free = await page.evaluate(() => {
      const button = document.querySelector('.layer-form button[type=submit]');
      const box = button.getBoundingClientRect();
      const progress = document.getElementById('progress').getBoundingClientRect();
      const overlaps = box.left < progress.right && progress.left < box.right &&
                       box.top < progress.bottom && progress.top < box.bottom;
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return { overlaps, clickable: hit === button || button.contains(hit), onScreen: box.bottom <= innerHeight };
    });
    assert.deepEqual(free, { overlaps: false, clickable: true, onScreen: true });
    await page.waitForFunction(() => /Filled for/.test(document.querySelector('tr[data-layer="Mood"] .fill-state')?.textContent || ''),
                               null, { timeout: 300000 });
  });
});
