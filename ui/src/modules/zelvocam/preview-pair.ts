// The before/after preview pair as the backend sends it: "ZPP1", generation, sequence and
// timestamp (8 bytes each), width, height and the two JPEG lengths (4 bytes each), all
// big-endian, then the two JPEGs. An empty body means there is no complete pair yet.
export interface PreviewPair {
  generation: number;
  sequence: number;
  width: number;
  height: number;
  before: Uint8Array<ArrayBuffer>;
  after: Uint8Array<ArrayBuffer>;
}

const headerBytes = 44;
const magic = [0x5a, 0x50, 0x50, 0x31];

// The pair, null for an empty body; throws on a body that is not a whole pair.
export function decodePreviewPair(body: Uint8Array<ArrayBuffer>): PreviewPair | null {
  if (body.length === 0) return null;
  if (body.length < headerBytes || magic.some((byte, at) => body[at] !== byte)) throw new Error('not a preview pair');
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const beforeLength = view.getUint32(36);
  const afterLength = view.getUint32(40);
  if (body.length !== headerBytes + beforeLength + afterLength) throw new Error('preview pair of the wrong length');
  return {
    generation: Number(view.getBigUint64(4)),
    sequence: Number(view.getBigUint64(12)),
    width: view.getUint32(28),
    height: view.getUint32(32),
    before: body.subarray(headerBytes, headerBytes + beforeLength),
    after: body.subarray(headerBytes + beforeLength),
  };
}
