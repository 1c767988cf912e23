// A layer's scheme as the pages use it: parsed from the "scheme" reply (a "defmetadata"
// line, one "defsystem" line per system, one "defgloss" line per glossed feature) into
// systems with entry conditions, features and glosses, with the look-ups that the
// annotation editor and the scheme editor share.
import { getData } from './protocol.js';

// An entry condition as the reply writes it: one feature name, or "and(a,b)" / "or(a,b)".
export function parseCondition(text) {
  const match = /^(and|or)\((.*)\)$/i.exec(text.trim());
  if (!match) return { op: 'simple', args: [text.trim()] };
  const args = match[2].split(',').map((a) => a.trim()).filter(Boolean);
  return { op: args.length === 1 ? 'simple' : match[1].toLowerCase(), args };
}

export function conditionText(cond) {
  return cond.op === 'simple' ? cond.args[0] : `${cond.op}(${cond.args.join(',')})`;
}

function decodeGloss(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function parseScheme(reply) {
  const scheme = { layer: '', root: '', systems: [], glosses: new Map(),
                   systemOf: new Map(), order: new Map(), byName: new Map() };
  for (const line of reply.split('\n')) {
    const cells = line.split('\t');
    if (cells[0] === 'defmetadata') {
      scheme.layer = cells[1] || '';
      scheme.root = (cells[2] || '').trim();
    } else if (cells[0] === 'defsystem') {
      const system = { name: cells[1], cond: parseCondition(cells[2] || ''),
                       features: cells.slice(3).map((f) => f.trim()).filter(Boolean) };
      scheme.systems.push(system);
      scheme.byName.set(system.name, system);
    } else if (cells[0] === 'defgloss') {
      scheme.glosses.set(cells[1], decodeGloss(cells.slice(2).join('\t')));
    }
  }
  // Scheme order: the root first, then the features of each system in system order,
  // which is how the server sorts a segment's features.
  scheme.order.set(scheme.root, 0);
  for (const system of scheme.systems) {
    for (const feature of system.features) {
      scheme.systemOf.set(feature, system);
      if (!scheme.order.has(feature)) scheme.order.set(feature, scheme.order.size);
    }
  }
  return scheme;
}

export async function loadScheme(projectId, layer) {
  return parseScheme(await getData(projectId, 'scheme', { layer }));
}

export function hasFeature(scheme, name) {
  return name === scheme.root || scheme.systemOf.has(name);
}

// Whether a system can be entered once the features in `chosen` (a Set) are chosen.
export function conditionMet(cond, chosen) {
  if (cond.op === 'or') return cond.args.some((a) => chosen.has(a));
  return cond.args.every((a) => chosen.has(a));
}

// The systems open to a segment with these features, in scheme order.
export function availableSystems(scheme, features) {
  const chosen = new Set(features);
  chosen.add(scheme.root);
  return scheme.systems.filter((s) => conditionMet(s.cond, chosen));
}

// Sorts names by scheme order; names the scheme lacks keep their order after the others.
export function sortFeatures(scheme, names) {
  const known = names.filter((n) => scheme.order.has(n));
  const unknown = names.filter((n) => !scheme.order.has(n));
  known.sort((a, b) => scheme.order.get(a) - scheme.order.get(b));
  return [...known, ...unknown];
}

// The features a segment keeps once `features` are chosen: the root, at most one
// feature per system, and only features of systems whose entry condition the kept
// features still meet (so changing a choice drops the choices that depended on it).
// Names the scheme lacks are kept, after the others, so that nothing is lost unseen.
export function settleFeatures(scheme, features) {
  const wanted = new Set(features);
  const kept = new Set([scheme.root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const system of scheme.systems) {
      if (system.features.some((f) => kept.has(f))) continue;
      if (!conditionMet(system.cond, kept)) continue;
      const pick = features.find((f) => wanted.has(f) && system.features.includes(f));
      if (pick) { kept.add(pick); grew = true; }
    }
  }
  const unknown = features.filter((f) => !hasFeature(scheme, f));
  return [...sortFeatures(scheme, [...kept]), ...unknown.filter((f, i) => unknown.indexOf(f) === i)];
}

// Chooses `feature` for a segment: it replaces the other feature of its system, and
// choosing a chosen feature again takes it back. Gives the settled feature list.
export function toggleFeature(scheme, features, feature) {
  const system = scheme.systemOf.get(feature);
  if (!system) return settleFeatures(scheme, features);
  if (features.includes(feature)) {
    return settleFeatures(scheme, features.filter((f) => f !== feature));
  }
  const rest = features.filter((f) => !system.features.includes(f));
  return settleFeatures(scheme, [...rest, feature]);
}

// The systems entered by a feature, in scheme order (a system with an "and" or "or"
// condition is listed under each of its entry features).
export function systemsUnder(scheme, feature) {
  return scheme.systems.filter((s) => s.cond.args.includes(feature));
}
