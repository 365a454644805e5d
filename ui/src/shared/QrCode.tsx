// A pairing link as a QR code the page draws, with a quiet zone of four modules, and what it
// cannot do: a link whose address is this machine's own cannot be opened by a phone, so no code
// nor field of its pairing is shown then.
import type { ComponentChildren } from 'preact';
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

// Whether a phone could open the pairing link: not when it names this machine alone.
export function phoneCanOpen(link: string): boolean {
  const host = pairingHost(link);
  return host === null || !onlyThisMachine(host);
}

// The QR code of a pairing link with what pairing through it takes (`children`: the link, the
// code, the fields for the phone's answer); where no phone can open the link, only the plain
// sentence that says so, since nothing of the rest could work.
export function PairingCode({ link, label, children }: { link: string; label: string; children?: ComponentChildren }) {
  const t = useT();
  if (!phoneCanOpen(link)) {
    return <p class="workspace-note" data-pairing="this-machine-only">{t('pairing.thisMachineOnly', { host: pairingHost(link) ?? '' })}</p>;
  }
  return (
    <>
      <QrCode text={link} label={label} />
      {children}
    </>
  );
}
