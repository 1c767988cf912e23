// The hosted mode end to end: lighttpd started by scripts/hosted-server.sh runs lemvara-cgi
// for every command, over real HTTP. Two users register and log in, make and upload
// projects and run tickets; neither reaches the other's projects by any command; commands
// without a live session of their user are refused; passwords and tokens are kept hashed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, utimesSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startHosted, snapshot, makeZip } from './hosted-harness.mjs';

const EVE = 'eve@uni.org';
const EVE_PASSWORD = 'Eve-pass-9137';
const BOB = 'bob';
const BOB_PASSWORD = 'Bob-pass-2468';
// A word only eve's text holds: no reply to bob may show it.
const SECRET = 'marmoset';
const EVE_TEXT = `The ${SECRET} sat on the mat. Did the dog see it?`;
const CODING = 'addSeg\t1\t0\t12\tnotes-1\t\t\t\tfalse\ttrue';
const PROJECT_FILE = "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n" +
  '  <mediatype>text</mediatype>\n</project>';

async function withHosted(options, body) {
  const server = await startHosted(options);
  try {
    await body(server);
  } finally {
    await server.stop();
  }
}

// Eve's project EveThesis with her text, a layer Notes and one coded segment.
async function makeEvesProject(eve) {
  assert.equal(await eve.post('addnewproject', { name: 'EveThesis' }), 'Success');
  assert.equal(await eve.post('sendData', { projectid: 0, aspect: 'addFile', subcorp: 'sub1',
                                            fname: 'essay.txt', lang: 'english', text: EVE_TEXT }), 'Success');
  assert.equal(await eve.post('sendData', { projectid: 0, aspect: 'createLayer', layername: 'Notes' }), 'Success');
  assert.equal(await eve.command('sendData', { projectid: 0, aspect: 'changeCodings', subcorp: 'sub1',
                                               fname: 'essay.txt', layer: 'Notes', changes: CODING }),
               'RESULT Success');
}

const search = (client, query) => client.command('getData', { projectid: 0, aspect: 'getSearch', query });

// The base64 of the bytes of a file in the user's folder, read through "fileText" in
// ISO-8859-1 as the pages download archives.
async function download(client, path) {
  const text = await client.post('fileText', { fpath: path, encoding: 'iso-8859-1' });
  assert.ok(!text.startsWith('Error'), text);
  return Buffer.from(text, 'latin1');
}

test('two users register, log in, make and upload projects and run tickets through lighttpd', async () => {
  await withHosted({}, async (server) => {
    const eve = server.client(EVE);
    const bob = server.client(BOB);
    const registered = await eve.send('register', { passw: EVE_PASSWORD });
    assert.match(registered.text, /^success\t[0-9a-f]{64}$/);
    // The cookie holds the same token, for scripts of the page it is out of reach.
    const cookie = [].concat(registered.headers['set-cookie'])[0];
    assert.match(cookie, /^lemvara_session=[0-9a-f]{64}; Path=\/; HttpOnly; SameSite=Strict$/);
    assert.equal(eve.cookie, registered.text.split('\t')[1]);
    assert.equal(await bob.open('register', BOB_PASSWORD), 'success');
    assert.equal(await bob.open('login', BOB_PASSWORD), 'Success');
    assert.equal(await eve.open('login', EVE_PASSWORD), 'Success');
    assert.equal(await eve.post('getprojectlist'), '');

    await makeEvesProject(eve);
    assert.equal(await eve.post('getprojectlist'), 'EveThesis');
    // The user's folder is the account name with "@" as "_", its projects under Projects.
    assert.ok(existsSync(join(server.userDir(EVE), 'Projects', 'EveThesis', 'EveThesis.lv3')));
    assert.match(await eve.command('getData', { projectid: 0, aspect: 'annotations', subcorp: 'sub1',
                                                fname: 'essay.txt', layer: 'Notes' }),
                 /^1\t0\t12\tnotes;notes-1\t\t\t\t\tTrue$/m);
    const scheme = await eve.post('getData', { projectid: 0, aspect: 'scheme', layer: 'Notes' });
    assert.match(scheme, /^defsystem\tNOTES-TYPE\tnotes\tnotes-1\tnotes-2$/m);
    // Searches over codings and over the words (the text is tagged on the way).
    const coded = await search(eve, '<notes-1/>');
    assert.match(coded, /^RESULT File\tPretext\t[^\n]*\nsub1\tessay\.txt\t/);
    assert.equal(coded.trim().split('\n').length, 2, coded);
    const seen = await search(eve, '[lemma="see"]');
    assert.match(seen, /^sub1\tessay\.txt\t\S+\tc2Vl\t/m);  // the hit "see" in base64
    const stats = await eve.command('getData', { projectid: 0, aspect: 'getStats', type: 'describe',
                                                 statsaspect: 'feature', unit: '<Notes/>' });
    assert.match(stats, /^notes-1\t1$/m);
    assert.match(stats, /^notes-2\t0$/m);

    // Exports and archives land in the user's own temporary folder, one per ticket; the
    // replies name them by their path inside the user's folder, which "fileText" reads.
    const xml = await eve.command('layer2xml', { projectid: 0, layer: 'Notes' });
    assert.match(xml, /^RESULT temp\/\d+\/Notes\.zip$/);
    assert.ok(existsSync(join(server.userDir(EVE), xml.slice(7))), xml);
    assert.equal((await download(eve, xml.slice(7))).subarray(0, 4).toString('latin1'), 'PK\x03\x04');
    const archived = await eve.command('archiveProject', { projectid: 0 });
    assert.match(archived, /^RESULT temp\/\d+\/EveThesis\.zip$/);
    const archive = await download(eve, archived.slice(7));
    assert.equal(archive.subarray(0, 4).toString('latin1'), 'PK\x03\x04');

    // Bob uploads the archive eve gave him: a copy of his own, which he can change
    // without touching hers.
    assert.equal(await bob.command('storeProject', { name: 'EveThesis.zip', data: archive.toString('base64') }),
                 'RESULT Success');
    const upload = makeZip({ 'BobNotes/BobNotes.lv3': PROJECT_FILE, 'BobNotes/Corpus/s/b.txt': 'Bob writes here.' });
    assert.equal(await bob.command('storeProject', { name: 'BobNotes.zip', data: upload.toString('base64') }),
                 'RESULT Success');
    assert.deepEqual((await bob.post('getprojectlist')).split('\n').sort(), ['BobNotes', 'EveThesis']);
    const bobsCopy = (await bob.post('getprojectlist')).split('\n').indexOf('EveThesis');
    assert.equal(await bob.post('openProject', { projectid: bobsCopy }), 'Success');
    assert.match(await bob.post('getData', { projectid: 0, aspect: 'filelist' }), /^sub1\tessay\.txt\t/);
    assert.equal(await search(bob, '<notes-1/>'), coded);
    const evesFolder = snapshot(join(server.userDir(EVE), 'Projects'));
    assert.equal(await bob.command('sendData', { projectid: 0, aspect: 'changeCodings', subcorp: 'sub1',
                                                 fname: 'essay.txt', layer: 'Notes',
                                                 changes: 'delSeg\t1' }), 'RESULT Success');
    assert.equal(await search(bob, '<notes-1/>'), 'RESULT No hits found');
    assert.equal(await search(eve, '<notes-1/>'), coded);
    assert.deepEqual(snapshot(join(server.userDir(EVE), 'Projects')), evesFolder);

    // Deleting a project removes its folder; logging out ends the session.
    assert.equal(await eve.post('deleteProj', { projectid: 0 }), 'Success');
    assert.equal(await eve.post('getprojectlist'), '');
    assert.equal(await eve.post('logout'), 'Success');
    assert.match(await eve.post('getprojectlist'), /^Error: not logged in as eve@uni\.org: /);
  });
});

test('neither user can read, list, change or delete the other\'s projects by any command', async () => {
  await withHosted({}, async (server) => {
    const eve = server.client(EVE);
    const bob = server.client(BOB);
    assert.equal(await eve.open('register', EVE_PASSWORD), 'success');
    assert.equal(await bob.open('register', BOB_PASSWORD), 'success');
    await makeEvesProject(eve);
    const evesSearch = await search(eve, `"${SECRET}"`);
    assert.match(evesSearch, /^RESULT /);
    const archived = await eve.command('archiveProject', { projectid: 0 });
    const xml = await eve.command('layer2xml', { projectid: 0, layer: 'Notes' });
    const upload = makeZip({ 'BobNotes/BobNotes.lv3': PROJECT_FILE, 'BobNotes/Corpus/s/b.txt': 'Bob writes here.' });
    assert.equal(await bob.command('storeProject', { name: 'BobNotes.zip', data: upload.toString('base64') }),
                 'RESULT Success');
    assert.equal(await bob.post('getprojectlist'), 'BobNotes');
    // His project has a layer of the same name as hers, so that names climbing out of it
    // are refused for what they are.
    assert.equal(await bob.post('sendData', { projectid: 0, aspect: 'createLayer', layername: 'Notes' }), 'Success');

    const eveDir = server.userDir(EVE);
    const eveProject = join(eveDir, 'Projects', 'EveThesis');
    const eveText = join(eveProject, 'Corpus', 'sub1', 'essay.txt');
    const eveArchive = join(eveDir, archived.slice(7));
    // Eve's ticket numbers that bob has not used.
    const evesTickets = ['2', '3'];
    // From bob's project folder (Users/bob/Projects/BobNotes/Corpus/<subcorpus>) to eve's.
    const climb = '../../../../eve_uni.org/Projects/EveThesis/Corpus/sub1';
    const layerClimb = '../../../eve_uni.org/Projects/EveThesis/Schemes/Notes';
    const notLoggedIn = /^Error: not logged in as eve@uni\.org: /;
    const refused = /^(Error|ERROR|Failed)/;
    const asEve = { user: EVE };
    const evesIds = { ...asEve, projectid: 0 };
    const data = (aspect, args = {}) => ({ ...evesIds, aspect, ...args });

    const cases = [
      // Every command in eve's name with bob's session.
      ['getprojectlist', asEve, notLoggedIn],
      ['openProject', evesIds, notLoggedIn],
      ['hideProj', evesIds, notLoggedIn],
      ['deleteProj', evesIds, notLoggedIn],
      ['addnewproject', { ...asEve, name: 'Planted' }, notLoggedIn],
      ['addProject', { ...asEve, projfile: join(eveProject, 'EveThesis.lv3') }, notLoggedIn],
      ['getData', data('projName'), notLoggedIn],
      ['getData', data('filelist'), notLoggedIn],
      ['getData', data('filetext', { subcorp: 'sub1', fname: 'essay.txt' }), notLoggedIn],
      ['getData', data('filelanguage', { fid: 0 }), notLoggedIn],
      ['getData', data('layerlist'), notLoggedIn],
      ['getData', data('layerdat', { layer: 'Notes' }), notLoggedIn],
      ['getData', data('scheme', { layer: 'Notes' }), notLoggedIn],
      ['getData', data('annotations', { subcorp: 'sub1', fname: 'essay.txt', layer: 'Notes' }), notLoggedIn],
      ['getData', data('getSearch', { query: `"${SECRET}"` }), notLoggedIn],
      ['getData', data('getStats', { type: 'describe', statsaspect: 'feature', unit: '<Notes/>' }), notLoggedIn],
      ['getData', data('keywordDat', { subcorp: 'sub1', fname: 'essay.txt' }), notLoggedIn],
      ['sendData', data('addFile', { subcorp: 'sub1', fname: 'x.txt', lang: 'english', text: 'planted' }), notLoggedIn],
      ['sendData', data('createLayer', { layername: 'Planted' }), notLoggedIn],
      ['sendData', data('deleteLayer', { layer: 'Notes' }), notLoggedIn],
      ['sendData', data('changeFileAspect', { fid: 0, lang: 'french' }), notLoggedIn],
      ['sendData', data('changeCodings', { subcorp: 'sub1', fname: 'essay.txt', layer: 'Notes', changes: 'delSeg\t1' }), notLoggedIn],
      ['sendData', data('changeScheme', { layer: 'Notes', op: 'renameFeature', args: 'notes-1&x' }), notLoggedIn],
      ['sendData', data('storeTextArchive', { name: 't.zip', data: makeZip({ 'p.txt': 'planted' }).toString('base64') }), notLoggedIn],
      ['archiveProject', evesIds, notLoggedIn],
      ['layer2xml', { ...evesIds, layer: 'Notes' }, notLoggedIn],
      ['storeProject', { ...asEve, name: 'p.zip', data: upload.toString('base64') }, notLoggedIn],
      ...evesTickets.map((ticket) => ['checkTicket', { ...asEve, ticket }, notLoggedIn]),
      ['fileText', { ...asEve, fpath: eveText, encoding: 'utf-8' }, notLoggedIn],
      ['getlog', asEve, notLoggedIn],
      ['getlog2', asEve, notLoggedIn],
      ['clearlog', asEve, notLoggedIn],
      ['logout', asEve, notLoggedIn],
      // The account itself cannot be taken or read.
      ['register', { ...asEve, passw: 'taken-over' }, /^Error: {2}account already exists for user: eve@uni\.org$/],
      ['login', { ...asEve, passw: BOB_PASSWORD }, /^Error: password does not match for: eve@uni\.org$/],
      ['recoverpass', asEve, /^Error: passwords are stored encrypted/],
      // User names that would name another folder.
      ['getprojectlist', { user: '../eve_uni.org' }, /^Error: invalid user name: /],
      ['getprojectlist', { user: 'bob/../eve_uni.org' }, /^Error: invalid user name: /],
      // In his own name: ids index his own list only.
      ['openProject', { projectid: 1 }, refused],
      ['deleteProj', { projectid: 1 }, refused],
      ['hideProj', { projectid: 1 }, refused],
      ['getData', { projectid: -1, aspect: 'filelist' }, refused],
      ['archiveProject', { projectid: 1 }, refused],
      // Eve's tickets are not his: the numbers name his own tickets only.
      ...evesTickets.map((ticket) => ['checkTicket', { ticket }, /^Error in executing task: checkTicket: /]),
      ['checkTicket', { ticket: `../../eve_uni.org/_TICKETS/${evesTickets[0]}` }, /^Error in executing task: checkTicket: /],
      // Paths into eve's folder, absolute, relative, or through his project's folders.
      ['fileText', { fpath: eveText, encoding: 'utf-8' }, /^Error: access denied to file: /],
      ['fileText', { fpath: `../eve_uni.org/Projects/EveThesis/Corpus/sub1/essay.txt`, encoding: 'utf-8' }, /^Error: access denied to file: /],
      ['fileText', { fpath: eveArchive, encoding: 'iso-8859-1' }, /^Error: access denied to file: /],
      ['fileText', { fpath: join(eveDir, xml.slice(7)), encoding: 'iso-8859-1' }, /^Error: access denied to file: /],
      ['fileText', { fpath: `../eve_uni.org/${xml.slice(7)}`, encoding: 'iso-8859-1' }, /^Error: access denied to file: /],
      // Her reply's path, relative, names his own folder: nothing of hers is there.
      ['fileText', { fpath: xml.slice(7), encoding: 'iso-8859-1' }, /^Error: File not found: /],
      ['addProject', { projfile: join(eveProject, 'EveThesis.lv3') }, /^Error: the project file '.*' is not in your own folder\.$/],
      ['addProject', { projfile: '../eve_uni.org/Projects/EveThesis/EveThesis.lv3' }, /^Error: the project file '.*' is not in your own folder\.$/],
      ['sendData', { projectid: 0, aspect: 'addFolder', folder: join(eveProject, 'Corpus', 'sub1') }, /^Error: the folder '.*' is not in your own folder\.$/],
      ['sendData', { projectid: 0, aspect: 'createLayer', layername: 'Stolen', scheme: join(eveProject, 'Schemes', 'Notes.xml') }, /^Error: Problem in createLayer: the scheme file '.*' is not in your own folder$/],
      ['getData', { projectid: 0, aspect: 'filetext', subcorp: climb, fname: 'essay.txt' }, refused],
      ['getData', { projectid: 0, aspect: 'annotations', subcorp: climb, fname: 'essay.txt', layer: 'Notes' }, refused],
      ['getData', { projectid: 0, aspect: 'layerdat', layer: layerClimb }, refused],
      ['getData', { projectid: 0, aspect: 'scheme', layer: layerClimb }, refused],
      ['sendData', { projectid: 0, aspect: 'changeCodings', subcorp: climb, fname: 'essay.txt', layer: 'Notes', changes: 'delSeg\t1' }, refused],
      ['sendData', { projectid: 0, aspect: 'addFile', subcorp: climb, fname: 'planted.txt', lang: 'english', text: 'planted' }, refused],
      ['sendData', { projectid: 0, aspect: 'deleteLayer', layer: layerClimb }, refused],
      ['layer2xml', { projectid: 0, layer: layerClimb }, refused],
      ['getData', { projectid: 0, aspect: 'compareProject', layer: 'Notes', subjcorp: 'sub1', fname: 'essay.txt',
                    target: join(eveProject, 'EveThesis.lv3') }, refused],
    ];

    const before = snapshot(eveDir);
    for (const [command, args, expected] of cases) {
      const reply = await bob.command(command, args);
      assert.match(reply, expected, `${command} ${JSON.stringify(args)}`);
      assert.ok(!reply.includes(SECRET), `${command}: ${reply}`);
    }
    // Archives that name eve's folder or link to it unpack inside bob's own folder, if at all.
    const climbing = makeZip({
      '../../eve_uni.org/Projects/EveThesis/Corpus/sub1/essay.txt': 'overwritten',
      '../eve_uni.org/Recent.txt': '/etc\n',
      'Linked/Linked.lv3': join(eveProject, 'EveThesis.lv3'),
      'Evelink': eveProject,
    }, ['Linked/Linked.lv3', 'Evelink']);
    await bob.command('storeProject', { name: '../../eve_uni.org/up.zip', data: climbing.toString('base64') });
    await bob.command('sendData', { projectid: 0, aspect: 'storeTextArchive', name: 't.zip',
                                    data: climbing.toString('base64') });
    const bobsList = (await bob.post('getprojectlist')).split('\n');
    assert.ok(!bobsList.includes('EveThesis'), bobsList.join(','));
    for (let id = 0; id < bobsList.length; id++) {
      const files = await bob.post('getData', { projectid: id, aspect: 'filelist' });
      assert.ok(!files.includes('essay.txt'), files);
    }
    assert.deepEqual(snapshot(eveDir), before);

    // Eve's own work is all there and hers alone.
    assert.equal(await eve.post('getprojectlist'), 'EveThesis');
    assert.equal(await eve.post('getData', { projectid: 0, aspect: 'filetext', subcorp: 'sub1', fname: 'essay.txt' }),
                 EVE_TEXT);
    assert.equal(await search(eve, `"${SECRET}"`), evesSearch);
    assert.match(await eve.post('checkTicket', { ticket: evesTickets[0] }), /^RESULT /);
  });
});

test('a command without a live session of its own user is refused and does nothing', async () => {
  await withHosted({ env: { LEMVARA_SESSION_IDLE_MINUTES: '1' } }, async (server) => {
    const eve = server.client(EVE);
    const bob = server.client(BOB);
    assert.equal(await eve.open('register', EVE_PASSWORD), 'success');
    const first = eve.token;
    // A session is an empty file named by a hash of its token.
    const sessions = join(server.userDir(EVE), '_SESSIONS');
    const [firstFile] = readdirSync(sessions);
    assert.equal(await eve.open('login', EVE_PASSWORD), 'Success');
    const second = eve.token;
    assert.equal(await eve.open('login', EVE_PASSWORD), 'Success');
    const third = eve.token;
    assert.equal(await bob.open('register', BOB_PASSWORD), 'success');
    assert.equal(new Set([first, second, third, bob.token]).size, 4);

    // The first session is left unused for longer than the idle time; the second is ended.
    assert.equal(readdirSync(sessions).length, 3);
    assert.equal(await eve.post('logout', { token: second }, { cookie: '' }), 'Success');
    const past = new Date(Date.now() - 90_000);
    utimesSync(join(sessions, firstFile), past, past);

    const refusals = [
      ['no cookie and no token', {}, ''],
      ['a token of the wrong form', { token: 'abc' }, ''],
      ['a well-formed token nobody holds', { token: 'a'.repeat(64) }, ''],
      ['a cookie nobody holds', {}, 'b'.repeat(64)],
      ['an expired session', { token: first }, ''],
      ['an expired session as the cookie', {}, first],
      ['a session ended by logout', { token: second }, ''],
      ['bob\'s token', { token: bob.token }, ''],
      ['bob\'s cookie', {}, bob.token],
      ['eve\'s token given for bob', { user: BOB, token: third }, ''],
    ];
    const eveBefore = snapshot(join(server.userDir(EVE), 'Projects'));
    for (const [what, args, cookie] of refusals) {
      for (const [command, extra] of [['addnewproject', { name: 'Planted' }], ['getprojectlist', {}],
                                      ['sendData', { projectid: 0, aspect: 'noSuchAspect' }]]) {
        const reply = await eve.post(command, { ...extra, ...args }, { cookie });
        const user = args.user || EVE;
        assert.ok(reply.startsWith(`Error: not logged in as ${user}: please log in`), `${what}: ${command}: ${reply}`);
      }
    }
    assert.deepEqual(snapshot(join(server.userDir(EVE), 'Projects')), eveBefore);
    assert.equal(await bob.post('getprojectlist'), '');
    // The expired session was removed; the live one still works, as token or cookie.
    assert.equal(readdirSync(sessions).length, 1);
    assert.equal(await eve.post('addnewproject', { name: 'Mine', token: third }, { cookie: '' }), 'Success');
    assert.equal(await eve.post('getprojectlist', {}, { cookie: third }), 'Mine');
  });
});

test('passwords and session tokens are stored only as hashes', async () => {
  await withHosted({}, async (server) => {
    const eve = server.client(EVE);
    const bob = server.client(BOB);
    const secrets = [EVE_PASSWORD, BOB_PASSWORD, 'Wrong-guess-5521'];
    assert.equal(await eve.open('register', EVE_PASSWORD), 'success');
    secrets.push(eve.token);
    assert.equal(await bob.open('register', BOB_PASSWORD), 'success');
    secrets.push(bob.token);
    assert.match(await bob.post('login', { passw: 'Wrong-guess-5521' }), /^Error: password does not match/);
    assert.equal(await eve.open('login', EVE_PASSWORD), 'Success');
    secrets.push(eve.token);
    // Commands that carry the token as an argument, tickets among them, and a logout.
    const token = eve.token;
    assert.equal(await eve.post('addnewproject', { name: 'P', token }, { cookie: '' }), 'Success');
    assert.match(await eve.command('sendData', { projectid: 0, aspect: 'noSuchAspect', token }, { cookie: '' }),
                 /^Error: /);
    assert.match(await eve.command('archiveProject', { projectid: 0, token }, { cookie: '' }), /^RESULT /);
    assert.equal(await bob.post('logout'), 'Success');

    for (const user of [EVE, BOB]) {
      assert.match(readFileSync(join(server.userDir(user), 'pass.txt'), 'utf8'), /^\$argon2id?\$/);
    }
    const found = [];
    const walk = (dir) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name);
        for (const secret of secrets) if (entry.name.includes(secret)) found.push(`${path} (name)`);
        if (entry.isDirectory()) walk(path);
        else if (entry.isFile()) {
          const bytes = readFileSync(path).toString('latin1');
          for (const secret of secrets) if (bytes.includes(secret)) found.push(path);
        }
      }
    };
    walk(server.storage);
    assert.deepEqual(found, []);
  });
});

test('hosted replies name files inside the user\'s own folder, and a desktop-only command starts no ticket', async () => {
  await withHosted({}, async (server) => {
    const eve = server.client(EVE);
    assert.equal(await eve.open('register', EVE_PASSWORD), 'success');
    const tickets = join(server.userDir(EVE), '_TICKETS');
    const cases = [
      ['defaultFolder', {}, 'Error: the command defaultFolder is only available in the desktop version of Lemvara'],
      ['checkTicket', { ticket: '43' },
       'Error in executing task: checkTicket: cannot open _TICKETS/43.state: No such file or directory'],
    ];
    for (const [command, args, answer] of cases) {
      const reply = await eve.post(command, args);
      assert.equal(reply, answer, command);
      assert.equal(reply.includes(server.storage), false, reply);
    }
    // Nothing was handed to a ticket.
    assert.equal(existsSync(join(tickets, '1.request')), false);
    // A ticket that does run still gets the next number, and its reply a relative path.
    assert.equal(await eve.post('addnewproject', { name: 'Demo' }), 'Success');
    const started = await eve.post('archiveProject', { projectid: 0 });
    assert.equal(started, 'STARTED\t1');
    assert.equal(await eve.finish('1'), 'RESULT temp/1/Demo.zip');
  });
});
