import { beforeEach, describe, expect, it } from 'vitest';
import type { LinkOverview, LinkSessionView, LinkTransferStatus } from '../src/bridge/contract';
import LinkPage from '../src/modules/link/index';
import { backend, callsOf, handle, settle } from './fake-backend';
import { click, enter } from './page-input';
import { mount, mountIn } from './mount';
import { moduleOf } from './page-module';

beforeEach(() => backend.reset());

const session: LinkSessionView = {
  sessionId: 's1', scope: 'transfer', openedMs: 0, consentSentence: 'Consentes em partilhar ficheiros.', certificateFingerprint: 'AA:BB',
  devices: [{ deviceId: 'd'.repeat(32), displayName: 'Telemóvel da Ana', pairedMs: 0, remembered: false }],
};
const overviewOf = (sessions: LinkSessionView[], transfers: LinkTransferStatus = { complete: [], incomplete: [] }): LinkOverview => ({
  sessions, trusted: [], transfers, payloads: [], destinationChosen: false, scopes: ['transfer', 'present'], guarantees: [],
  control: { target: null, generation: 1, verbs: [], notice: '' },
});

// Every read of the page, with the overview `overview()` gives at each read.
function backendWith(overview: () => LinkOverview) {
  handle('zelvo_link_overview', overview);
  handle('zelvo_link_destination', () => ({ chosen: true, label: 'Recebidos' }));
  handle('zelvo_link_coverage', () => ({ guarantees: ['G1'], proven: [], honestStatement: 'Nada foi provado.' }));
  handle('zelvo_link_control_status', () => ({ status: { target: null, generation: 1, verbs: [], notice: '' }, actions: [], notice: '' }));
  handle('zelvo_link_handoffs', () => []);
}

const page = () => mount(<LinkPage module={moduleOf('com.zelvo.link')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);

describe('the link page', () => {
  it('says without a phone transport that nothing arrived, and names the receive folder by its label', async () => {
    backendWith(() => overviewOf([]));
    const host = page();
    await settle();
    expect(host.querySelector('[data-link="no-sessions"]')).not.toBeNull();
    expect(host.querySelector('[data-link="no-transfers"]')).not.toBeNull();
    expect(host.querySelector('[data-link="no-payloads"]')).not.toBeNull();
    expect(host.querySelector('[data-link="destination"]')!.textContent).toBe('Os ficheiros recebidos são guardados em Recebidos.');
    expect(host.querySelector('[data-link="honest"]')!.textContent).toBe('Nada foi provado.');
  });

  it('shows an opened session, pairs with the code and name typed, and keeps a closed session as closed', async () => {
    let sessions: LinkSessionView[] = [];
    backendWith(() => overviewOf(sessions));
    handle('zelvo_link_open_session', ({ request }) => {
      sessions = [{ ...session, scope: request.scope, devices: [] }];
      return {
        sessionId: 's1', scope: request.scope, pairingPayload: 'https://192.168.1.20:4443/p#abc', code: 'K7P2Q9XZ', readableFingerprint: 'AB12 CD34',
        fingerprint: 'ab12cd34', expiresInMs: 300000, consentSentence: 'Consentes.', addresses: ['192.168.1.20'], trustStep: 'Confirma a impressão digital.',
      };
    });
    handle('zelvo_link_pair_device', () => {
      sessions = [session];
      return { device: session.devices[0]!, notice: 'Emparelhado.' };
    });
    handle('zelvo_link_close_session', () => {
      sessions = [];
      return null;
    });
    const host = page();
    await settle();
    await click(host, '[data-link="open-transfer"]');
    expect(callsOf('zelvo_link_open_session')[0]!.request.scope).toBe('transfer');
    expect(host.querySelector('[data-link="payload"]')!.textContent).toBe('https://192.168.1.20:4443/p#abc');
    expect(host.querySelector('[data-link="code"]')!.textContent).toContain('K7P2Q9XZ');
    expect(host.querySelector('[data-link="fingerprint"]')!.textContent).toBe('AB12 CD34');
    expect(host.querySelector('.qr-code path')!.getAttribute('d')!.length).toBeGreaterThan(0);
    await enter(host.querySelector<HTMLInputElement>('[data-link="pair-code"]')!, ' K7P2Q9XZ ');
    await enter(host.querySelector<HTMLInputElement>('[data-link="pair-name"]')!, 'Telemóvel da Ana');
    await click(host, '[data-link="pair"]');
    expect(callsOf('zelvo_link_pair_device')[0]!.request).toEqual({ sessionId: 's1', code: 'K7P2Q9XZ', displayName: 'Telemóvel da Ana' });
    expect(host.querySelector('[data-link-device="Telemóvel da Ana"]')).not.toBeNull();
    await click(host, '[data-link="close-session"]');
    expect(host.querySelector('[data-link-session]')).toBeNull();
    expect(host.querySelector('[data-link-closed="s1"]')!.textContent).toContain('Sessão fechada.');
    expect(host.querySelector('[data-link-opened]')).toBeNull();
  });

  it('offers the picked files with their tokens and revision, and saves the chosen received files through the plan', async () => {
    const transfers: LinkTransferStatus = { complete: [{ transferId: 7, name: 'foto.jpg', bytes: 10, digest: 'd', risky: false }], incomplete: [] };
    backendWith(() => overviewOf([session], transfers));
    handle('zelvo_link_pick_files', () => ({ tokens: ['t1', 't2'], labels: ['a.txt', 'b.txt'], revision: 3 }));
    handle('zelvo_link_offer_files', ({ request }) => ({
      offer: { offerId: 1, sessionId: request.sessionId, deviceId: request.deviceId, totalBytes: 4, state: 'offered',
        items: [{ itemId: 1, name: 'a.txt', bytes: 2, digest: '', sentBytes: 0 }, { itemId: 2, name: 'b.txt', bytes: 2, digest: '', sentBytes: 0 }] },
      reviewLine: '2 ficheiros, 4 B, para Telemóvel da Ana', chunkBytes: 65536, maximumItems: 100,
    }));
    handle('zelvo_link_plan_save', () => ({
      plan: { id: 5, revision: 2, app: 'link', items: [{ id: 7, action: 'copy', label: 'foto.jpg', destinationLabel: 'foto (1).jpg', bytes: 10, blockedReason: null }] },
      totalBytes: 10, actionableCount: 1, blockedCount: 0, irreversible: false,
    }));
    handle('zelvo_link_confirm_save', ({ request }) => ({
      planId: request.planId, revision: request.revision, app: 'link', cancelled: false, atomicBatch: false, atomicityNote: '',
      items: [{ itemId: 7, label: 'foto (1).jpg', outcome: 'done', message: null }],
    }));
    const host = page();
    await settle();
    await click(host, '.link-offers .chooser button');
    await click(host, '[data-link="offer"]');
    expect(callsOf('zelvo_link_offer_files')[0]!.request).toEqual({ sessionId: 's1', deviceId: session.devices[0]!.deviceId, fileTokens: ['t1', 't2'], revision: 3 });
    // What was offered in the page's words: counted, sized and named, not the link's raw line.
    expect(host.querySelector('[data-link="review"]')!.textContent).toBe('2 ficheiros (4 B) oferecidos a Telemóvel da Ana.');
    expect(host.querySelector('[data-link-offer="1"]')!.getAttribute('data-state')).toBe('offered');
    await click(host, '.link-received tbody input[type="checkbox"]');
    await click(host, '[data-link="plan-save"]');
    expect(callsOf('zelvo_link_plan_save')[0]!.request.transferIds).toEqual([7]);
    expect(document.querySelector('.plan-dialog')!.textContent).toContain('foto (1).jpg');
    await click(document, '.plan-dialog [data-plan="confirm"]');
    expect(callsOf('zelvo_link_confirm_save')[0]!.request).toEqual({ planId: 5, revision: 2 });
    expect(document.querySelector('.plan-dialog')).toBeNull();
  });
});

describe('what the page says of an offer', () => {
  const offered = (count: number, state: 'offered' | 'cancelled' = 'offered') => {
    const names = Array.from({ length: count }, (_, index) => `f${index}.txt`);
    handle('zelvo_link_pick_files', () => ({ tokens: names, labels: names, revision: 3 }));
    handle('zelvo_link_offer_files', ({ request }) => ({
      offer: { offerId: 1, sessionId: request.sessionId, deviceId: request.deviceId, totalBytes: 4810854, state,
        items: names.map((name, index) => ({ itemId: index + 1, name, bytes: 2, digest: '', sentBytes: 0 })) },
      reviewLine: `${count} ficheiros · 4810854 bytes`, chunkBytes: 65536, maximumItems: 100,
    }));
  };
  const offer = async (host: HTMLElement) => {
    await settle();
    await click(host, '.link-offers .chooser button');
    await click(host, '[data-link="offer"]');
  };

  // An offer holds at least one file.
  it.each([
    ['pt-PT', 1, '1 ficheiro (4,6 MB) oferecido a Telemóvel da Ana.'], ['pt-PT', 2, '2 ficheiros (4,6 MB) oferecidos a Telemóvel da Ana.'],
    ['pt-PT', 5, '5 ficheiros (4,6 MB) oferecidos a Telemóvel da Ana.'],
    ['en-US', 1, '1 file (4.6 MB) offered to Telemóvel da Ana.'], ['en-US', 2, '2 files (4.6 MB) offered to Telemóvel da Ana.'],
    ['en-US', 5, '5 files (4.6 MB) offered to Telemóvel da Ana.'],
  ] as const)('in %s counts %d offered files as %j', async (locale, count, sentence) => {
    backendWith(() => overviewOf([session]));
    offered(count);
    const host = mountIn(locale, <LinkPage module={moduleOf('com.zelvo.link')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await offer(host);
    expect(host.querySelector('[data-link="review"]')!.textContent).toBe(sentence);
  });

  it('says under an offer still offered that it waits for the phone, and nothing once it is cancelled', async () => {
    backendWith(() => overviewOf([session]));
    offered(1);
    const host = page();
    await offer(host);
    expect(host.querySelector('[data-link-offer="1"] [data-link="offer-waiting"]')!.textContent).toContain('não expira');
    handle('zelvo_link_cancel_offer', () => ({
      offerId: 1, sessionId: 's1', deviceId: session.devices[0]!.deviceId, totalBytes: 4810854, state: 'cancelled',
      items: [{ itemId: 1, name: 'f0.txt', bytes: 2, digest: '', sentBytes: 0 }],
    }));
    await click(host, '[data-link="offer-cancel"]');
    expect(host.querySelector('[data-link-offer="1"]')!.getAttribute('data-state')).toBe('cancelled');
    expect(host.querySelector('[data-link="offer-waiting"]')).toBeNull();
  });
});

describe('the coverage and the presentation control', () => {
  it('lists the proven phones without a form to make one up, and names what a phone may do in words', async () => {
    backendWith(() => overviewOf([]));
    handle('zelvo_link_coverage', () => ({
      guarantees: ['G1'], honestStatement: 'Provado.',
      proven: [{ platform: 'Android', osVersion: '14', browser: 'Firefox', network: 'Wi-Fi', fingerprintMatched: true, fileSentBothWays: true, recordedMs: 5 }],
    }));
    handle('zelvo_link_control_status', () => ({
      status: { target: null, generation: 1, verbs: [], notice: '' }, notice: '',
      actions: [{ verb: 'present.next', label: 'Avançar' }, { verb: 'present.previous', label: 'Recuar' },
        { verb: 'present.play-pause', label: 'Reproduzir ou pausar' }, { verb: 'present.stop', label: 'Terminar a sessão' }],
    }));
    const host = mountIn('en-US', <LinkPage module={moduleOf('com.zelvo.link')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    const coverage = host.querySelector('[data-link="coverage"]')!;
    expect(coverage.querySelector('input, form, button')).toBeNull();
    expect(coverage.textContent).toContain('Android · 14 · Firefox · Wi-Fi');
    expect([...host.querySelectorAll('.link-verbs li')].map((verb) => verb.textContent))
      .toEqual(['Go to the next slide', 'Go back to the previous slide', 'Play or pause', 'End the presentation']);
    expect(host.textContent).not.toContain('present.');
  });
});

describe('the row of an offer', () => {
  // The word for the files agrees with how many the offer holds.
  it.each([
    ['pt-PT', 1, '1 ficheiro, '], ['pt-PT', 2, '2 ficheiros, '], ['en-US', 1, '1 file, '], ['en-US', 2, '2 files, '],
  ] as const)('in %s names %d offered files as %j', async (locale, count, words) => {
    backendWith(() => overviewOf([session]));
    const names = Array.from({ length: count }, (_, index) => `f${index}.txt`);
    handle('zelvo_link_pick_files', () => ({ tokens: names, labels: names, revision: 3 }));
    handle('zelvo_link_offer_files', ({ request }) => ({
      offer: { offerId: 1, sessionId: request.sessionId, deviceId: request.deviceId, totalBytes: 2 * count, state: 'offered',
        items: names.map((name, index) => ({ itemId: index + 1, name, bytes: 2, digest: '', sentBytes: 0 })) },
      reviewLine: '', chunkBytes: 65536, maximumItems: 100,
    }));
    const host = mountIn(locale, <LinkPage module={moduleOf('com.zelvo.link')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '.link-offers .chooser button');
    await click(host, '[data-link="offer"]');
    expect(host.querySelector('[data-link-offer="1"]')!.textContent).toContain(`${names.join(', ')} · ${words}`);
  });
});
