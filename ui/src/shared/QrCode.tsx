// A pairing link as a QR code the page draws, with a quiet zone of four modules, and what it
// cannot do: a link whose address is this machine's own cannot be opened by a phone.
import { useT } from '../i18n';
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

// The host a pairing link ("zelvo1://host?…") names; null when it names none.
export function pairingHost(link: string): string | null {
  try {
    return new URL(link).hostname || null;
  } catch {
    return null;
  }
}

// Whether only this machine can reach the host: its loopback names and addresses.
export function onlyThisMachine(host: string): boolean {
  const bare = host.replace(/^\[|\]$/g, '').toLowerCase();
  return bare === 'localhost' || bare.endsWith('.localhost') || bare === '::1' || /^127\.\d+\.\d+\.\d+$/.test(bare);
}

// The QR code of a pairing link, saying plainly beside it when no phone can open it.
export function PairingCode({ link, label }: { link: string; label: string }) {
  const t = useT();
  const host = pairingHost(link);
  return (
    <>
      <QrCode text={link} label={label} />
      {host !== null && onlyThisMachine(host) && (
        <p class="workspace-note" data-pairing="this-machine-only">{t('pairing.thisMachineOnly', { host })}</p>
      )}
    </>
  );
}
