// A small coded project for the tests of the analysis views (search, statistics,
// keywords, compare and export), made through the server's own commands: two English
// texts in the subcorpus "News" and one in "Blogs", and a manual layer "Mood" whose
// clauses are declarative or interrogative.
import { mkdtempSync, writeFileSync, chmodSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { makeProject } from './harness.mjs';

export const moodScheme = `<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT><FEATURE><NAME>clause</NAME><STATE>active</STATE></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>MOOD</NAME>
      <EC>clause</EC>
      <FEATURES>
        <FEATURE><NAME>declarative</NAME><STATE>active</STATE></FEATURE>
        <FEATURE><NAME>interrogative</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
  </SYSTEMS>
</NETWORK>
`;

export const texts = {
  'News/a.txt': 'The cat sat on the mat. Did the cat purr?',
  'News/b.txt': 'A dog saw the cat. The dog ran away.',
  'Blogs/c.txt': 'Is the weather nice today? The sun is shining on the hills.',
};

// Segment spans of the clauses (declarative or interrogative) of each text.
export const clauses = {
  'News/a.txt': [[0, 23, 'declarative'], [24, 41, 'interrogative']],
  'News/b.txt': [[0, 18, 'declarative'], [19, 36, 'declarative']],
  'Blogs/c.txt': [[0, 26, 'interrogative'], [27, 59, 'declarative']],
};

async function check(promise, what) {
  const reply = await promise;
  if (!/^(Success|success|OK)/.test(reply)) throw new Error(`${what}: ${reply}`);
  return reply;
}

// Codes a text's clauses in a layer of the project `projectid`.
export async function codeClauses(server, projectid, path, spans, layer = 'Mood') {
  const [subcorp, fname] = path.split('/');
  const changes = spans.map(([start, end, feature], i) =>
    `addSeg\t${i + 1}\t${start}\t${end}\t${feature};clause\t\t\t\tfalse\ttrue\n`).join('');
  await check(server.command('sendData', { projectid, aspect: 'changeCodings', subcorp, fname, layer, changes }),
              `coding ${path}`);
}

// Makes the project (id 0 when it is the first) with its texts, the layer and codings.
export async function makeCodedProject(server, name = 'Demo') {
  const project = await makeProject(server, name);
  const projectid = '0';
  for (const [path, text] of Object.entries(texts)) {
    const [subcorp, fname] = path.split('/');
    await check(server.command('sendData', { projectid, aspect: 'addFile', subcorp, fname, text, lang: 'english' }),
                `adding ${path}`);
  }
  await check(server.command('sendData', { projectid, aspect: 'createLayer', layername: 'Mood', schemetext: moodScheme }),
              'creating Mood');
  for (const [path, spans] of Object.entries(clauses)) await codeClauses(server, projectid, path, spans);
  return { ...project, projectid };
}

// The server opens a written report with xdg-open; a stand-in records the path instead.
export function fakeOpener() {
  const dir = mkdtempSync(join(tmpdir(), 'lemvara-opener-'));
  const log = join(dir, 'opened.txt');
  writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh\necho "$1" >> '${log}'\n`);
  chmodSync(join(dir, 'xdg-open'), 0o755);
  return { path: `${dir}:${process.env.PATH}`, log, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
