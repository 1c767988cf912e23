// The corpus view against the real server: adding texts (typed, from local files, from a
// zip archive, from a folder), changing metadata, incorporating, unincorporating and
// deleting, with what the server stores checked through its own commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32 } from 'node:zlib';
import { startServer, openBrowser, makeProject, screenshot } from './harness.mjs';

// A zip archive of stored (uncompressed) entries: [name, text] pairs.
function storedZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const nameBytes = Buffer.from(name, 'utf8');
    const data = Buffer.from(text, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt16LE(0x0800, 6);
    local.writeUInt32LE(crc, 14); local.writeUInt32LE(data.length, 18); local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0); central.writeUInt16LE(20, 4); central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8); central.writeUInt32LE(crc, 16); central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24); central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(entries.length, 8); end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// The server's file list as records keyed "subcorpus/file".
async function serverFiles(server) {
  const reply = await server.command('getData', { projectid: '0', aspect: 'filelist' });
  const files = {};
  for (const line of reply.split('\n').filter(Boolean)) {
    const [subcorp, fname, ...meta] = line.split('\t');
    files[`${subcorp}/${fname}`] = meta.filter((m) => m !== '');
  }
  return files;
}

async function withCorpus(body) {
  const server = await startServer();
  const session = await openBrowser();
  try {
    const project = await makeProject(server, 'Texts');
    const { page } = session;
    await page.goto(`${server.url}/MainPage.html?project=0#corpus`);
    await page.waitForSelector('.corpus-files table, .corpus-files .first-steps');
    // Count the "files-changed" events the view sends to the other views.
    await page.evaluate(async () => {
      const { app } = await import('./js/main.js');
      window.filesChanged = 0;
      app.on('files-changed', () => { window.filesChanged += 1; });
    });
    await body(server, page, project.folder);
    assert.deepEqual(session.consoleErrors.filter((e) => !/status of 404/.test(e)), []);
  } finally {
    await session.browser.close();
    await server.stop();
  }
}

const row = (page, key) => page.locator(`.corpus-files tr[data-key="${key}"]`);

async function select(page, keys) {
  for (const key of keys) await row(page, key).locator('input[type=checkbox]').check();
}

async function formError(page) {
  const error = page.locator('.corpus-form .form-error');
  await error.waitFor({ state: 'visible' });
  return error.textContent();
}

test('texts are added typed and from local files; replacing a text is asked first', async () => {
  await withCorpus(async (server, page) => {
    assert.match(await page.textContent('.corpus-files'), /No texts yet/);
    await screenshot(page, 'corpus-empty');

    await page.click('button[data-panel="text"]');
    await page.fill('.corpus-form input[name=subcorp]', 'essays');
    await page.fill('.corpus-form input[name=lang]', 'French');
    await page.fill('.corpus-form input[name=fname]', 'premier');
    await page.fill('.corpus-form textarea[name=text]', 'Le chat dort.\nIl fait beau.');
    await page.click('.corpus-form button[type=submit]');
    await row(page, 'essays/premier.txt').waitFor();
    assert.deepEqual((await serverFiles(server))['essays/premier.txt'], ['french', 'utf-8', 'Arial', '14']);
    assert.equal(await server.command('getData', { projectid: '0', aspect: 'filetext', subcorp: 'essays', fname: 'premier.txt' }),
                 'Le chat dort.\nIl fait beau.');

    // Two local files written in windows-1252: read as UTF-8 they are refused, nothing is
    // added; read in their encoding, the server keeps them as UTF-8.
    await page.click('button[data-panel="text"]');
    await page.check('.corpus-form input[value=files]');
    await page.setInputFiles('.corpus-form input[name=files]', [
      { name: 'cafe.txt', mimeType: 'text/plain', buffer: Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x2e]) },
      { name: 'notes', mimeType: 'text/plain', buffer: Buffer.from('na\xefve', 'latin1') },
    ]);
    await page.click('.corpus-form button[type=submit]');
    assert.match(await formError(page), /"cafe\.txt" is not written in utf-8\. Choose the encoding it was saved in; nothing was added\./);
    assert.equal(Object.keys(await serverFiles(server)).length, 1);
    await page.selectOption('.corpus-form select[name=fileenc]', 'windows-1252');
    await page.fill('.corpus-form input[name=lang]', 'english');
    await page.click('.corpus-form button[type=submit]');
    await row(page, 'essays/notes.txt').waitFor();
    assert.equal(await server.command('getData', { projectid: '0', aspect: 'filetext', subcorp: 'essays', fname: 'cafe.txt' }), 'café.');
    assert.equal(await server.command('getData', { projectid: '0', aspect: 'filetext', subcorp: 'essays', fname: 'notes.txt' }), 'naïve');

    // The same name again is refused: the old text and its codings stay.
    await page.click('button[data-panel="text"]');
    await page.fill('.corpus-form input[name=subcorp]', 'essays');
    await page.fill('.corpus-form input[name=fname]', 'premier.txt');
    await page.fill('.corpus-form textarea[name=text]', 'Autre texte.');
    await page.click('.corpus-form button[type=submit]');
    assert.match(await formError(page),
                 /already in the subcorpus "essays": premier\.txt\. A text is not replaced.*Nothing was added\./);
    assert.equal(await server.command('getData', { projectid: '0', aspect: 'filetext', subcorp: 'essays', fname: 'premier.txt' }),
                 'Le chat dort.\nIl fait beau.');

    // An empty text is refused by the page before anything is sent.
    await page.fill('.corpus-form textarea[name=text]', '   ');
    await page.click('.corpus-form button[type=submit]');
    assert.match(await formError(page), /The text is empty/);

    // A text opens in the preview, in its font.
    await page.click('.corpus-files button.link:has-text("cafe.txt")');
    await page.waitForFunction(() => document.querySelector('.preview-text')?.textContent === 'café.');
    await screenshot(page, 'corpus-list');
    assert.equal(Object.keys(await serverFiles(server)).length, 3);
    assert.equal(await page.evaluate(() => window.filesChanged), 2);
  });
});

test('language, encoding and font of the selected texts are changed', async () => {
  await withCorpus(async (server, page) => {
    for (const fname of ['a.txt', 'b.txt', 'c.txt']) {
      await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 'sub', fname, text: 'Some words.', lang: 'english' });
    }
    await page.evaluate(async () => { const { app } = await import('./js/main.js'); app.show('corpus'); });
    await row(page, 'sub/c.txt').waitFor();

    await select(page, ['sub/a.txt', 'sub/b.txt']);
    await page.click('.selection-bar button:has-text("Language")');
    await page.fill('.corpus-form input[name=language]', 'German');
    await page.click('.corpus-form button[type=submit]');
    await page.waitForFunction(() => document.querySelector('tr[data-key="sub/b.txt"] td.lang')?.textContent === 'german');
    let files = await serverFiles(server);
    assert.equal(files['sub/a.txt'][0], 'german');
    assert.equal(files['sub/b.txt'][0], 'german');
    assert.equal(files['sub/c.txt'][0], 'english');

    await page.click('.selection-bar button:has-text("Encoding")');
    await page.fill('.corpus-form input[name=encoding]', 'ISO-8859-1');
    await page.click('.corpus-form button[type=submit]');
    await page.waitForFunction(() => document.querySelector('tr[data-key="sub/a.txt"] td.enc')?.textContent === 'iso-8859-1');

    // One text: the form shows its present font as the server has it.
    await page.click('.selection-bar button:has-text("Clear selection")');
    await server.command('sendData', { projectid: '0', aspect: 'changeFileAspect', action: 'filefont', files: '2',
                                       fontface: 'Georgia', fontsize: '20' });
    await select(page, ['sub/c.txt']);
    await page.click('.selection-bar button:has-text("Font")');
    await page.waitForFunction(() => document.querySelector('.corpus-form input[name=fontface]')?.value === 'georgia');
    assert.equal(await page.inputValue('.corpus-form input[name=fontsize]'), '20');
    await screenshot(page, 'corpus-metadata');
    await page.fill('.corpus-form input[name=fontface]', 'Times New Roman');
    await page.fill('.corpus-form input[name=fontsize]', '12');
    await page.click('.corpus-form button[type=submit]');
    await page.waitForFunction(() => document.querySelector('tr[data-key="sub/c.txt"] td.font')?.textContent === 'times new roman 12');
    files = await serverFiles(server);
    assert.deepEqual(files['sub/c.txt'], ['english', 'utf-8', 'times new roman', '12']);
    assert.deepEqual(files['sub/a.txt'], ['german', 'iso-8859-1', 'Arial', '14']);
  });
});

test('a zip archive and a folder of texts are imported, incorporated as asked; failures are shown', async () => {
  await withCorpus(async (server, page, projectFolder) => {
    const archive = storedZip([['letters/a.txt', 'Dear Sir.'], ['letters/b.txt', 'Dear Madam.'], ['letters/readme.md', 'x']]);
    await page.click('button[data-panel="zip"]');
    await page.setInputFiles('.corpus-form input[name=archive]', { name: 'post.zip', mimeType: 'application/zip', buffer: archive });
    await page.fill('.corpus-form input[name=lang]', 'spanish');
    await page.click('.corpus-form button[type=submit]');
    await page.waitForFunction(() => document.querySelector('tr[data-key="letters/b.txt"] td.lang')?.textContent === 'spanish');
    let files = await serverFiles(server);
    assert.deepEqual(Object.keys(files).sort(), ['letters/a.txt', 'letters/b.txt']);
    assert.deepEqual(files['letters/a.txt'], ['spanish', 'utf-8', 'Arial', '14']);

    // The same archive again: the server refuses, and nothing changes.
    await page.click('button[data-panel="zip"]');
    await page.setInputFiles('.corpus-form input[name=archive]', { name: 'post.zip', mimeType: 'application/zip', buffer: archive });
    await page.click('.corpus-form button[type=submit]');
    assert.match(await formError(page), /Error: file already in corpus: letters\/a\.txt/);
    await page.setInputFiles('.corpus-form input[name=archive]', { name: 'broken.zip', mimeType: 'application/zip', buffer: Buffer.from('not a zip') });
    await page.click('.corpus-form button[type=submit]');
    await page.waitForFunction(() => !/letters\/a\.txt/.test(document.querySelector('.corpus-form .form-error').textContent));
    assert.match(await formError(page), /^Error/);

    // A folder of sub-folders: one subcorpus each, left out of the annotated corpus when asked.
    const source = join(projectFolder, '..', 'incoming');
    mkdirSync(join(source, 'spring'), { recursive: true });
    mkdirSync(join(source, 'autumn'), { recursive: true });
    writeFileSync(join(source, 'spring', 's1.txt'), 'Rain.');
    writeFileSync(join(source, 'autumn', 'f1.txt'), 'Leaves.');
    await page.click('button[data-panel="folder"]');
    await page.fill('.corpus-form input[name=folder]', source);
    await page.uncheck('.corpus-form input[name=incorp]');
    await page.click('.corpus-form button[type=submit]');
    await row(page, 'spring/s1.txt').waitFor();
    files = await serverFiles(server);
    assert.deepEqual(files['spring/s1.txt'], []);
    assert.deepEqual(files['autumn/f1.txt'], []);
    assert.equal(await row(page, 'autumn/f1.txt').locator('.badge').textContent(), 'Not yet');

    await page.click('button[data-panel="folder"]');
    await page.fill('.corpus-form input[name=folder]', join(source, 'nothing-here'));
    mkdirSync(join(source, 'nothing-here'));
    await page.click('.corpus-form button[type=submit]');
    assert.match(await formError(page), /Error: no text files in specified folder\./);
    await screenshot(page, 'corpus-import-error');

    // Incorporating the selected texts gives them the default metadata.
    await page.click('.corpus-form button:has-text("Close")');
    await select(page, ['spring/s1.txt', 'autumn/f1.txt']);
    await page.click('.selection-bar button:has-text("Incorporate")');
    await page.waitForFunction(() => document.querySelector('tr[data-key="spring/s1.txt"] .badge')?.textContent === 'Yes');
    files = await serverFiles(server);
    assert.deepEqual(files['autumn/f1.txt'], ['english', 'utf-8', 'Arial', '14']);
  });
});

test('texts are unincorporated and deleted only after confirmation', async () => {
  await withCorpus(async (server, page, projectFolder) => {
    for (const fname of ['keep.txt', 'out.txt', 'gone.txt']) {
      await server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 's', fname, text: 'Words here.', lang: 'english' });
    }
    await page.evaluate(async () => { const { app } = await import('./js/main.js'); app.show('corpus'); });
    await row(page, 's/out.txt').waitFor();

    await select(page, ['s/out.txt']);
    await page.click('.selection-bar button:has-text("Unincorporate")');
    const dialog = page.locator('dialog.confirm');
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /codings in every layer.*deleted.*text files themselves stay.*s\/out\.txt/s);
    await dialog.locator('button:has-text("Delete codings and unincorporate")').click();
    await page.waitForFunction(() => document.querySelector('tr[data-key="s/out.txt"] .badge')?.textContent === 'Not yet');
    assert.equal(existsSync(join(projectFolder, 'Annotations', 's', 'out.txt')), false);
    assert.ok(existsSync(join(projectFolder, 'Corpus', 's', 'out.txt')));

    await page.click('.selection-bar button:has-text("Clear selection")');
    await select(page, ['s/gone.txt']);
    await page.click('.selection-bar button:has-text("Delete")');
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Delete 1 text\?.*cannot be undone.*s\/gone\.txt/s);
    await screenshot(page, 'corpus-delete-confirm');
    await dialog.locator('button:has-text("Cancel")').click();
    assert.ok(existsSync(join(projectFolder, 'Corpus', 's', 'gone.txt')));

    await page.click('.selection-bar button:has-text("Delete")');
    await dialog.locator('button:has-text("Delete")').last().click();
    await row(page, 's/gone.txt').waitFor({ state: 'detached' });
    assert.equal(existsSync(join(projectFolder, 'Corpus', 's', 'gone.txt')), false);
    assert.deepEqual(Object.keys(await serverFiles(server)).sort(), ['s/keep.txt', 's/out.txt']);
    assert.equal(await page.evaluate(() => window.filesChanged), 2);
  });
});

test('an import that adds no new text says why, and does not claim that texts were replaced', async () => {
  await withCorpus(async (server, page, projectFolder) => {
    const source = join(projectFolder, '..', 'again');
    mkdirSync(join(source, 'notes'), { recursive: true });
    writeFileSync(join(source, 'notes', 'n1.txt'), 'A note.');
    assert.equal(await server.command('sendData', { projectid: '0', aspect: 'addFolder', folder: source }), 'Success');
    await page.reload();
    await row(page, 'notes/n1.txt').waitFor();
    const cases = [
      { panel: 'zip', fill: () => page.setInputFiles('.corpus-form input[name=archive]', {
          name: 'plain.zip', mimeType: 'application/zip', buffer: storedZip([['docs/readme.md', 'x']]) }),
        says: 'No new text was added: "plain.zip" holds no .txt texts.' },
      { panel: 'folder', fill: () => page.fill('.corpus-form input[name=folder]', source),
        says: 'No new text was added: the corpus has every text of the folder already.' },
    ];
    for (const c of cases) {
      await page.click(`button[data-panel="${c.panel}"]`);
      await c.fill();
      await page.click('.corpus-form button[type=submit]');
      const message = page.locator('#messages .message.info').last();
      await message.waitFor();
      const text = await message.locator('.text').textContent();
      assert.equal(text, c.says);
      assert.doesNotMatch(text, /replaced/);
      await message.locator('.close').click();
    }
    assert.deepEqual(Object.keys(await serverFiles(server)), ['notes/n1.txt']);
  });
});
