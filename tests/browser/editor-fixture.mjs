// A small project for the tests of the annotation editor and the scheme editor, made
// through the server's own commands: one English text and a manual layer "Mood" whose
// scheme has two systems under the root, a more delicate system under "interrogative",
// a system entered by "and(declarative,negative)", and glosses.
import { makeProject } from './harness.mjs';

export const moodScheme = `<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT><FEATURE><NAME>clause</NAME><STATE>active</STATE></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>MOOD-TYPE</NAME>
      <EC>clause</EC>
      <FEATURES>
        <FEATURE><NAME>declarative</NAME><STATE>active</STATE><GLOSS>gives information</GLOSS></FEATURE>
        <FEATURE><NAME>interrogative</NAME><STATE>active</STATE><GLOSS>asks &amp; waits</GLOSS></FEATURE>
      </FEATURES>
    </SYSTEM>
    <SYSTEM>
      <NAME>INTERROGATIVE-TYPE</NAME>
      <EC>interrogative</EC>
      <FEATURES>
        <FEATURE><NAME>polar</NAME><STATE>active</STATE></FEATURE>
        <FEATURE><NAME>wh</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
    <SYSTEM>
      <NAME>POLARITY</NAME>
      <EC>clause</EC>
      <FEATURES>
        <FEATURE><NAME>positive</NAME><STATE>active</STATE></FEATURE>
        <FEATURE><NAME>negative</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
    <SYSTEM>
      <NAME>TAG</NAME>
      <EC><OP>and</OP><FEATURE><NAME>declarative</NAME></FEATURE><FEATURE><NAME>negative</NAME></FEATURE></EC>
      <FEATURES>
        <FEATURE><NAME>tagged</NAME><STATE>active</STATE></FEATURE>
        <FEATURE><NAME>untagged</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
  </SYSTEMS>
</NETWORK>
`;

export const text = 'The cat sat on the mat. Did the dog bark?\n\nNobody knows why it barked. It was late.';

export async function ok(promise, what) {
  const reply = await promise;
  if (!/^(Success|success|OK)/.test(reply)) throw new Error(`${what}: ${reply}`);
  return reply;
}

// Makes the project (id 0) with the text sub1/a.txt and the layer "Mood".
export async function makeMoodProject(server, { fileText = text } = {}) {
  await makeProject(server, 'Coding');
  await ok(server.command('sendData', { projectid: '0', aspect: 'addFile', subcorp: 'sub1', fname: 'a.txt',
                                        lang: 'english', text: fileText }), 'adding the text');
  await ok(server.command('sendData', { projectid: '0', aspect: 'createLayer', layername: 'Mood',
                                        schemetext: moodScheme }), 'making the layer');
}

// The segment lines of the "annotations" listing, as arrays of their nine fields.
export async function storedSegments(server, layer = 'Mood', subcorp = 'sub1', fname = 'a.txt') {
  const reply = await server.command('getData', { projectid: '0', aspect: 'annotations', subcorp, fname, layer });
  if (reply.startsWith('Error')) throw new Error(reply);
  return reply.split('\n').slice(2).filter((l) => l.trim()).map((l) => l.split('\t'));
}

export async function changeCodings(server, changes, layer = 'Mood') {
  return server.command('sendData', { projectid: '0', aspect: 'changeCodings', subcorp: 'sub1',
                                      fname: 'a.txt', layer, changes });
}

// Opens the main page at the editor with sub1/a.txt in the layer and waits until shown.
export async function openEditor(page, server, layer = 'Mood') {
  await page.goto(`${server.url}/MainPage.html?project=0#editor`);
  await page.waitForSelector('#editor-file option[value="sub1/a.txt"]', { state: 'attached' });
  await page.selectOption('#editor-file', 'sub1/a.txt');
  await page.selectOption('#editor-layer', layer);
  await page.waitForSelector(`section[data-doc="sub1/a.txt|${layer}"][data-state="ready"]`);
}

// Drags the mouse over the text from character `start` to character `end` (offsets as
// the server counts them, within one sentence block).
export async function dragSelect(page, start, end) {
  const box = await page.evaluate(([s, e]) => {
    const point = (offset, after) => {
      const target = after ? offset - 1 : offset;
      const pieces = [...document.querySelectorAll('#editor-text [data-s]')];
      const piece = pieces.filter((p) => Number(p.dataset.s) <= target).pop();
      const range = document.createRange();
      const at = target - Number(piece.dataset.s);
      range.setStart(piece.firstChild, at);
      range.setEnd(piece.firstChild, at + 1);
      const rect = range.getBoundingClientRect();
      return { x: after ? rect.right - 1 : rect.left + 1, y: rect.top + rect.height / 2 };
    };
    return { from: point(s, false), to: point(e, true) };
  }, [start, end]);
  await page.mouse.move(box.from.x, box.from.y);
  await page.mouse.down();
  await page.mouse.move((box.from.x + box.to.x) / 2, box.to.y, { steps: 3 });
  await page.mouse.move(box.to.x, box.to.y, { steps: 3 });
  await page.mouse.up();
}

export async function waitSaved(page) {
  await page.waitForSelector('#editor-save-status.saved');
}
