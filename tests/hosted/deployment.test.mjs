// The hosted deployment as scripts/hosted-server.sh sets it up: lighttpd on the loopback
// address serves the front-end pages and runs lemvara-cgi for the commands, and nothing of
// the storage folder or its own configuration is reachable over HTTP.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, statSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { startHosted, decodeEnvelope, httpRequest, sourceDir, buildDir } from './hosted-harness.mjs';

test('lighttpd serves the pages and the commands, nothing else', async () => {
  const server = await startHosted();
  try {
    const page = await server.get('/ProjectChooser.html');
    assert.equal(page.status, 200);
    assert.match(page.headers['content-type'], /^text\/html/);
    assert.equal((await server.get('/')).body, page.body);
    // Commands reach the program with their arguments decoded.
    const echoed = await httpRequest(`${server.url}/cgi-bin/x?echoPage`, { method: 'POST',
                                     body: 'html=%C3%A9t%C3%A9+a%26b%3Dc' });
    assert.equal(echoed.status, 200);
    assert.equal(decodeEnvelope(echoed.body), 'été a&b=c');
    // A GET of the command path runs nothing.
    const get = await server.get('/cgi-bin/x?getprojectlist');
    assert.equal(get.status, 200);
    assert.match(get.body, /b'/);
    assert.equal(decodeEnvelope(get.body), 'Error: server called with GET');
    for (const path of ['/Users/', '/lighttpd.conf', '/state/lighttpd.pid', '/js/', '/.git/config',
                        '/../store/lighttpd.conf', '/%2e%2e/store/lighttpd.conf', '/cgi-bin/lemvara-cgi']) {
      const reply = await server.get(path);
      assert.ok([403, 404, 400].includes(reply.status), `${path}: ${reply.status}`);
    }
    // Only the loopback address is bound.
    assert.match(readFileSync(join(server.storage, 'lighttpd.conf'), 'utf8'), /^server\.bind = "127\.0\.0\.1"$/m);
  } finally {
    await server.stop();
  }
});

test('the stop mode ends lighttpd through its pid file', async () => {
  const server = await startHosted();
  const pidFile = join(server.storage, 'state', 'lighttpd.pid');
  const pid = Number(readFileSync(pidFile, 'utf8'));
  assert.ok(pid > 0);
  process.kill(pid, 0);  // running
  const stopped = spawnSync('bash', [join(sourceDir, 'scripts', 'hosted-server.sh'), '--stop', server.storage],
                            { encoding: 'utf8' });
  assert.equal(stopped.status, 0, stopped.stderr);
  assert.throws(() => process.kill(pid, 0), { code: 'ESRCH' });
  assert.equal(existsSync(pidFile), false);
  await assert.rejects(server.get('/ProjectChooser.html'), { code: 'ECONNREFUSED' });
  await server.stop();  // nothing left to stop: succeeds, and removes the folder
});

test('request bodies over the set size are refused by lighttpd before they reach the program', async () => {
  const server = await startHosted({ env: { LEMVARA_MAX_REQUEST_KIB: '4' } });
  try {
    const post = (body) => httpRequest(`${server.url}/cgi-bin/x?echoPage`, { method: 'POST', body });
    const small = await post(`html=${'a'.repeat(3000)}`);
    assert.equal(decodeEnvelope(small.body), 'a'.repeat(3000));
    assert.equal((await post(`html=${'a'.repeat(5000)}`)).status, 413);
  } finally {
    await server.stop();
  }
});

// The account lighttpd and the program run as when the script is started by root.
function dedicatedAccount() {
  if (process.getuid() !== 0) return null;
  const line = readFileSync('/etc/passwd', 'utf8').split('\n').find((l) => l.startsWith('www-data:'));
  return line ? Number(line.split(':')[2]) : null;
}

test('started by root with LEMVARA_RUN_AS, lighttpd and the program run as that account and own the data',
     { skip: dedicatedAccount() === null && 'needs root and the www-data account' }, async () => {
  const uid = dedicatedAccount();
  const server = await startHosted({ env: { LEMVARA_RUN_AS: 'www-data' } });
  try {
    const pid = readFileSync(join(server.storage, 'state', 'lighttpd.pid'), 'utf8').trim();
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    assert.match(status, new RegExp(`^Uid:\\s+${uid}\\s+${uid}\\s+${uid}\\s+${uid}$`, 'm'));
    const eve = server.client('eve');
    assert.equal(await eve.open('register', 'Eve-pass-9137'), 'success');
    assert.equal(await eve.post('addnewproject', { name: 'Demo' }), 'Success');
    assert.equal(await eve.command('archiveProject', { projectid: 0 }), 'RESULT temp/1/Demo.zip');
    for (const path of ['', 'Users/eve', 'Users/eve/Projects/Demo/Demo.lv3', 'Users/eve/_TICKETS/1.result',
                        'Users/eve/temp/1/Demo.zip']) {
      assert.equal(statSync(join(server.storage, path)).uid, uid, path);
    }
  } finally {
    await server.stop();
  }
});

test('behind an HTTPS proxy (LEMVARA_BEHIND_HTTPS) the session cookie is marked Secure, and not otherwise', async () => {
  for (const [env, secure] of [[{ LEMVARA_BEHIND_HTTPS: 'yes' }, true], [{}, false]]) {
    const server = await startHosted({ env });
    try {
      const reply = await server.client('eve').send('register', { passw: 'Eve-pass-9137' });
      const [cookie] = [].concat(reply.headers['set-cookie']);
      assert.match(cookie, /^lemvara_session=[0-9a-f]{64}; Path=\/; HttpOnly; SameSite=Strict/);
      assert.equal(/; Secure\b/.test(cookie), secure, cookie);
    } finally {
      await server.stop();
    }
  }
});

test('the master password reaches the configuration only as its hash, and logs in with it', async () => {
  const master = 'Master-secret-5521';
  const server = await startHosted({ env: { LEMVARA_MASTER_PASSWORD: master } });
  try {
    const conf = readFileSync(join(server.storage, 'lighttpd.conf'), 'utf8');
    assert.equal(conf.includes(master), false);
    assert.doesNotMatch(conf, /"LEMVARA_MASTER_PASSWORD"/);
    assert.match(conf, /^ {2}"LEMVARA_MASTER_PASSWORD_HASH" => "\$argon2id\$[^"]+",$/m);
    const eve = server.client('eve');
    assert.equal(await eve.open('register', 'Eve-pass-9137'), 'success');
    for (const [passw, answer] of [[master, 'Success'], [` ${master} `, 'Success'],
                                   ['Eve-pass-9137', 'Success'],
                                   [`${master}x`, 'Error: password does not match for: eve'],
                                   ['quimb', 'Error: password does not match for: eve'],
                                   ['', 'Error: password does not match for: eve']]) {
      const admin = server.client('eve');
      assert.equal(await admin.open('login', passw), answer, `login with ${JSON.stringify(passw)}`);
      if (answer === 'Success') assert.equal(await admin.post('getprojectlist'), '');
    }
    const access = readFileSync(join(server.storage, 'LogAccess.txt'), 'utf8');
    assert.match(access, / master password login for user eve /);
    assert.equal(access.includes(master), false);
  } finally {
    await server.stop();
  }
});

test('lemvara-cgi --hash-password hashes the first line of standard input and refuses an empty one', () => {
  const cgi = join(buildDir, 'lemvara-cgi');
  const hashed = spawnSync(cgi, ['--hash-password'], { input: 'pw one\nsecond line\n', encoding: 'utf8' });
  assert.equal(hashed.status, 0, hashed.stderr);
  assert.match(hashed.stdout, /^\$argon2id\$v=19\$[^\s]+\n$/);
  assert.equal(hashed.stdout.includes('pw one'), false);
  const empty = spawnSync(cgi, ['--hash-password'], { input: '  \n', encoding: 'utf8' });
  assert.notEqual(empty.status, 0);
  assert.equal(empty.stdout, '');
});
