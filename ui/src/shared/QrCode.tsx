// A pairing link as a QR code the page draws, with a quiet zone of four modules.
import { qrMatrix } from './qr';

const quiet = 4;

export function QrCode({ text, label }: { text: string; label: string }) {
  const matrix = qrMatrix(text);
  const size = matrix.length + quiet * 2;
  const path = matrix.flatMap((row, y) => row.map((on, x) => (on ? `M${x + quiet},${y + quiet}h1v1h-1z` : ''))).join('');
  return (
    <svg class="qr-code" role="img" aria-label={label} viewBox={`0 0 ${size} ${size}`} shape-rendering="crispEdges">
      <rect width={size} height={size} fill="#fff" />
      <path d={path} fill="#000" />
    </svg>
  );
}
