// What the hosted-mode tests need: lighttpd started by scripts/hosted-server.sh on a free
// port over a storage folder of its own (and stopped through its pid file), and clients
// that talk to it over real HTTP as a browser does, each keeping the session cookie that
// "register" and "login" set.
import { spawnSync } from 'node:child_process';
import { request } from 'node:http';
import { mkdtempSync, rmSync, readdirSync, readFileSync, statSync, existsSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32 } from 'node:zlib';
import { freePort, decodeEnvelope } from '../browser/harness.mjs';

export { decodeEnvelope };

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = resolve(here, '..', '..');
export const buildDir = process.env.LEMVARA_BUILD_DIR || join(sourceDir, 'build');
const script = join(sourceDir, 'scripts', 'hosted-server.sh');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One HTTP request; the status, the headers (lower-case names) and the body as text.
export function httpRequest(url, { method = 'GET', body = '', headers = {} } = {}) {
  return new Promise((resolveReply, reject) => {
    const req = request(url, {
      method,
      headers: method === 'POST'
        ? { 'Content-Type': 'application/x-www-form-urlencoded',
            'Content-Length': Buffer.byteLength(body), ...headers }
        : headers,
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolveReply({ status: res.statusCode, headers: res.headers,
                                         body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(method === 'POST' ? body : undefined);
  });
}

// A client of one hosted account. Commands carry `user` unless the arguments name another;
// the session cookie of the last "register" or "login" goes with every request (as a
// browser sends it), and `token` can be given as an argument instead.
export class HostedClient {
  constructor(server, user) {
    this.server = server;
    this.user = user;
    this.cookie = '';
    this.token = '';
  }

  // One command: { status, headers, text } with the reply text taken out of its envelope.
  async send(command, args = {}, { cookie = this.cookie } = {}) {
    const body = new URLSearchParams({ user: this.user, ...args }).toString();
    const headers = cookie ? { Cookie: `lemvara_session=${cookie}` } : {};
    const reply = await httpRequest(`${this.server.url}/cgi-bin/x?${command}`,
                                     { method: 'POST', body, headers });
    if (reply.status !== 200) throw new Error(`${command}: HTTP ${reply.status}: ${reply.body.slice(0, 300)}`);
    const text = decodeEnvelope(reply.body);
    const set = [].concat(reply.headers['set-cookie'] || []).join('\n');
    const match = /lemvara_session=([^;]*)/.exec(set);
    if (match) this.cookie = match[1];
    return { status: reply.status, headers: reply.headers, text };
  }

  async post(command, args = {}, options = {}) {
    return (await this.send(command, args, options)).text;
  }

  // Sends a command; a ticket ("STARTED\t<n>") is polled with "checkTicket" until it is
  // done, and its answer ("RESULT ..." or "Error: ...") is given.
  async command(command, args = {}, options = {}) {
    const first = await this.post(command, args, options);
    if (!first.startsWith('STARTED\t')) return first;
    const polling = {};
    for (const key of ['user', 'token']) if (key in args) polling[key] = args[key];
    return this.finish(first.split('\t')[1].trim(), polling, options);
  }

  // Polls the ticket (with the user and token of `args`, if given) until it is done.
  async finish(ticket, args = {}, options = {}) {
    for (let i = 0; i < 1200; i++) {
      const state = await this.post('checkTicket', { ...args, ticket }, options);
      if (!state.startsWith('PROCESSING')) return state;
      await sleep(i < 20 ? 50 : 200);
    }
    throw new Error(`ticket ${ticket} of ${this.user} did not finish`);
  }

  // "register" or "login": the reply without its token, which is kept.
  async open(command, passw) {
    const text = await this.post(command, { passw });
    const [answer, token = ''] = text.split('\t');
    if (token) this.token = token;
    return answer;
  }
}

// Starts lighttpd with scripts/hosted-server.sh over a temporary storage folder; `env`
// adds settings (LEMVARA_SESSION_IDLE_MINUTES ...). A taken port is tried again.
export async function startHosted({ env = {} } = {}) {
  for (const program of ['lemvara-cgi', 'lemvara-ticket']) {
    if (!existsSync(join(buildDir, program))) throw new Error(`no ${program} in ${buildDir}; build it first`);
  }
  const root = mkdtempSync(join(tmpdir(), 'lemvara-hosted-'));
  // A dedicated account that lighttpd runs as must reach the storage folder inside.
  if (env.LEMVARA_RUN_AS) chmodSync(root, 0o755);
  const storage = join(root, 'store');
  let port = 0;
  let started = null;
  for (let attempt = 0; attempt < 5; attempt++) {
    port = await freePort();
    started = spawnSync('bash', [script, storage, String(port)], {
      env: { ...process.env, LEMVARA_BUILD_DIR: buildDir, ...env }, encoding: 'utf8' });
    if (started.status === 0) break;
  }
  if (started.status !== 0) {
    rmSync(root, { recursive: true, force: true });
    throw new Error(`hosted-server.sh failed:\n${started.stdout}${started.stderr}`);
  }
  const server = {
    url: `http://127.0.0.1:${port}`, port, root, storage, usersDir: join(storage, 'Users'),
    userDir: (user) => join(storage, 'Users', user.replaceAll('@', '_')),
    client: (user) => new HostedClient(server, user),
    get: (path, headers = {}) => httpRequest(`${server.url}${path}`, { headers }),
    async stop() {
      const stopped = spawnSync('bash', [script, '--stop', storage], { encoding: 'utf8' });
      rmSync(root, { recursive: true, force: true });
      if (stopped.status !== 0) throw new Error(`could not stop lighttpd: ${stopped.stderr}`);
    },
  };
  return server;
}

// Every file below `folder`: its path relative to the folder and its bytes.
export function snapshot(folder) {
  const files = new Map();
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      const name = prefix ? `${prefix}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        files.set(`${name}/`, '');
        walk(path, name);
      } else if (entry.isFile()) {
        files.set(name, readFileSync(path).toString('base64'));
      } else {
        files.set(name, `(${statSync(path).mode})`);
      }
    }
  };
  if (existsSync(folder)) walk(folder, '');
  return files;
}

// A zip archive of stored (uncompressed) entries, { name: text }, as an upload would send.
// Entry names are written as given, so an archive can hold names that climb out; names in
// `links` are Unix symbolic links whose target is their text.
export function makeZip(entries, links = []) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of Object.entries(entries)) {
    const nameBytes = Buffer.from(name, 'utf8');
    const data = Buffer.from(text, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6);  // UTF-8 names
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE((3 << 8) | 20, 4);  // made on Unix, so the mode below counts
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    const mode = links.includes(name) ? 0o120777 : name.endsWith('/') ? 0o40755 : 0o100644;
    central.writeUInt32LE((mode << 16) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(centrals.length / 2, 8);
  end.writeUInt16LE(centrals.length / 2, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
