// What the analysis views need to know about the open project: its layers (with their
// features) and its corpus files, read through the immediate "getData" aspects
// "layerlist" and "filelist" (a layer's systems come from scheme-model.js).
import { getData } from './protocol.js';

// "layerlist": name, manual/automatic, autocode or segment type, segmentation, special,
// the features (root first) joined by ";", the systems joined by ";".
export function parseLayerList(text) {
  return text.split('\n').filter((line) => line.trim() !== '').map((line) => {
    const cells = line.split('\t');
    const features = (cells[5] || '').split(';').filter(Boolean);
    return {
      name: cells[0],
      kind: cells[1] || '',
      code: cells[2] || '',
      segmentation: cells[3] || '',
      special: cells[4] || '',
      root: features[0] || '',
      features,
      systems: (cells[6] || '').split(';').filter(Boolean),
    };
  });
}

// "filelist": subcorpus, file name, then the metadata (language, encoding, font, size)
// of an incorporated text. The n-th line is file id n.
export function parseFileList(text) {
  return text.split('\n').filter((line) => line.trim() !== '').map((line, fid) => {
    const cells = line.split('\t');
    return { fid, subcorp: cells[0], fname: cells[1], language: cells[2] || '' };
  });
}

export async function loadLayers(projectId) {
  return parseLayerList(await getData(projectId, 'layerlist'));
}

export async function loadFiles(projectId) {
  return parseFileList(await getData(projectId, 'filelist'));
}

// The layer a query's first segment element names, by layer name (exact, else in any
// letter case) or else by a feature of the layer's scheme, as the query parser resolves it.
export function layerOfQuery(query, layers) {
  const match = /<\s*\/?\s*([^\s/>=]+)/.exec(query || '');
  if (!match) return null;
  const name = match[1];
  return layers.find((l) => l.name === name)
      || [...layers].reverse().find((l) => l.name.toLowerCase() === name.toLowerCase())
      || layers.find((l) => l.features.includes(name))
      || null;
}

// A value for a query test that matches the text exactly: regular-expression characters
// are escaped, since values holding them are read as patterns.
export function literalValue(text) {
  return String(text).replace(/[\\^$.?*+()[\]{}|"]/g, '\\$&');
}
