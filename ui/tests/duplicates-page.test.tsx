import { beforeEach, describe, expect, it } from 'vitest';
import type { DeletionReport, DuplicateGroup, DuplicateScanStatus } from '../src/bridge/contract';
import { canChoose, chooseInGroup, currentChoice } from '../src/modules/duplicates/choice';
import DuplicatesPage from '../src/modules/duplicates/index';
import { minimumMbOf } from '../src/modules/duplicates/use-duplicates';
import { backend, callsOf, handle, settle } from './fake-backend';
import { mount } from './mount';
import { click, enter } from './page-input';
import { moduleOf } from './page-module';

beforeEach(() => backend.reset());

const dupFile = (path: string, sizeBytes = 204800) => ({ path, sizeBytes, modifiedUnixMs: 1_760_000_000_000 });
const dupGroup = (id: number, confirmation: DuplicateGroup['confirmation'], paths: string[]): DuplicateGroup => ({
  id, fileSize: 204800, confirmation, files: paths.map((path) => dupFile(path)),
  reclaimableBytes: confirmation === 'byteIdentical' ? 204800 * (paths.length - 1) : 0,
});
const same = dupGroup(1, 'byteIdentical', ['/f/a', '/f/b', '/f/c']);
const pair = dupGroup(2, 'byteIdentical', ['/f/x', '/f/y']);
const probable = dupGroup(3, 'sampleOnly', ['/f/p', '/f/q']);
const dupStatus = (phase: DuplicateScanStatus['phase'], groups: DuplicateGroup[] = [], scanId = 4): DuplicateScanStatus => ({
  phase, scanId, roots: ['/f'], filesSeen: 7, bytesSeen: 1433600, truncated: false, groups,
  reclaimableTotalBytes: groups.reduce((sum, group) => sum + group.reclaimableBytes, 0), error: null,
});

describe('the choice of files for the Trash', () => {
  it('takes what is ticked in one group, never its last file nor a probable match, and leaves the other groups alone', () => {
    const cases: { name: string; group: DuplicateGroup; before: string[]; wanted: string[]; after: string[] }[] = [
      { name: 'one file ticked', group: same, before: ['/f/x'], wanted: ['/f/x', '/f/b'], after: ['/f/x', '/f/b'] },
      { name: 'every file at once keeps the first', group: same, before: [], wanted: ['/f/a', '/f/b', '/f/c'], after: ['/f/b', '/f/c'] },
      { name: 'the last one left stays', group: same, before: ['/f/a', '/f/c'], wanted: ['/f/a', '/f/b', '/f/c'], after: ['/f/a', '/f/c'] },
      { name: 'a range over the rest keeps the first it adds', group: same, before: ['/f/c'], wanted: ['/f/a', '/f/b', '/f/c'], after: ['/f/c', '/f/b'] },
      { name: 'unticking clears only this group', group: same, before: ['/f/a', '/f/x'], wanted: ['/f/x'], after: ['/f/x'] },
      { name: 'a pair gives up one file', group: pair, before: [], wanted: ['/f/x', '/f/y'], after: ['/f/y'] },
      { name: 'a probable match takes nothing', group: probable, before: ['/f/a'], wanted: ['/f/a', '/f/p'], after: ['/f/a'] },
    ];
    for (const c of cases) {
      expect([...chooseInGroup(c.group, new Set(c.before), new Set(c.wanted))].sort(), c.name).toEqual([...c.after].sort());
    }
    expect(canChoose(same, new Set(['/f/a']), '/f/b')).toBe(true);
    expect(canChoose(same, new Set(['/f/a', '/f/b']), '/f/c')).toBe(false);
    expect(canChoose(same, new Set(['/f/a', '/f/b']), '/f/b')).toBe(true);
    expect(canChoose(probable, new Set(), '/f/p')).toBe(false);
  });

  it('holds against the groups a later status shows: files gone or never deletable drop out, a shrunk group keeps one', () => {
    // After a deletion of /f/a the first group keeps b and c; y was refused and stays chosen.
    const after = [dupGroup(1, 'byteIdentical', ['/f/b', '/f/c']), pair, probable];
    expect([...currentChoice(after, new Set(['/f/a', '/f/b', '/f/c', '/f/y', '/f/p']))].sort()).toEqual(['/f/c', '/f/y']);
    expect([...currentChoice([], new Set(['/f/b']))]).toEqual([]);
  });

  it('reads the minimum size as a whole number of MB up to 8192', () => {
    const cases: [string, number | null][] = [['0', 0], [' 12 ', 12], ['8192', 8192], ['8193', null], ['-1', null], ['1.5', null], ['', null], ['x', null]];
    for (const [text, value] of cases) expect(minimumMbOf(text), text).toBe(value);
  });
});

const open = async () => {
  const host = mount(<DuplicatesPage module={moduleOf('com.zelvo.duplicates')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
  await settle();
  return host;
};
const press = async (host: HTMLElement, selector: string) => {
  const button = host.querySelector<HTMLButtonElement>(selector);
  expect(button, selector).not.toBeNull();
  expect(button!.disabled, selector).toBe(false);
  button!.click();
  await settle();
};
const tick = async (host: HTMLElement, path: string) => {
  host.querySelector(`tr[data-row="${path}"] input`)!.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
  await settle();
};
// Waits for the page's next polls to show what `shown` holds, for at most two seconds.
const pollShows = async (shown: () => boolean) => {
  const deadline = Date.now() + 2000;
  while (!shown() && Date.now() < deadline) await settle(1);
  expect(shown()).toBe(true);
};
const fates = (host: HTMLElement, group: number) =>
  [...host.querySelectorAll(`[data-duplicates-group="${group}"] [data-fate]`)].map((fate) => fate.getAttribute('data-fate'));

describe('the duplicates page', () => {
  it('only reads the status when opened, then picks folders, starts a scan with the minimum size, follows it and stops it', async () => {
    let shown: DuplicateScanStatus = { ...dupStatus('idle', [], 0), roots: [] };
    handle('get_duplicate_scan_status', () => shown);
    handle('pick_duplicate_scan_folders', () => ['/home/ana/Fotos', '/home/ana/Cópias']);
    handle('start_duplicate_scan', () => (shown = { ...dupStatus('walking'), filesSeen: 0, bytesSeen: 0 }));
    handle('cancel_duplicate_scan', () => shown);
    const host = await open();
    expect(backend.calls.map((call) => call.command)).toEqual(['get_duplicate_scan_status']);
    expect(host.querySelector('[data-duplicates="idle"]')).not.toBeNull();
    expect(host.querySelector<HTMLButtonElement>('[data-duplicates="start"]')!.disabled).toBe(true);

    await press(host, '[data-duplicates="pick"]');
    expect([...host.querySelectorAll('[data-duplicates-folder]')].map((item) => item.textContent)).toEqual(['/home/ana/Fotos', '/home/ana/Cópias']);
    const minimum = host.querySelector<HTMLInputElement>('[data-duplicates="minimum"]')!;
    for (const [typed, startable] of [['9000', false], ['', false], ['5', true]] as const) {
      await enter(minimum, typed);
      expect(host.querySelector<HTMLButtonElement>('[data-duplicates="start"]')!.disabled, typed).toBe(!startable);
    }
    await press(host, '[data-duplicates="start"]');
    expect(callsOf('start_duplicate_scan')).toEqual([{ roots: ['/home/ana/Fotos', '/home/ana/Cópias'], minimumFileMb: 5 }]);
    expect(host.querySelector('[data-duplicates="running"]')?.getAttribute('data-phase')).toBe('walking');
    expect(host.querySelector<HTMLButtonElement>('[data-duplicates="pick"]')!.disabled).toBe(true);

    // The poll shows the counters as the scan moves on.
    shown = { ...shown, phase: 'hashing', filesSeen: 256, bytesSeen: 3 * 1048576 };
    await pollShows(() => host.querySelector('[data-duplicates="running"]')?.getAttribute('data-phase') === 'hashing');
    expect(host.querySelector('[data-duplicates="seen"]')!.textContent).toBe('256 ficheiros vistos, 3,0 MB');

    await press(host, '[data-progress="stop"]');
    expect(callsOf('cancel_duplicate_scan')).toHaveLength(1);
    shown = { ...shown, phase: 'cancelled' };
    await pollShows(() => host.querySelector('[data-duplicates="running"]') === null);
    expect(host.querySelector('[data-duplicates="cancelled"]')).not.toBeNull();
  });

  it('shows a refused pick with the backend\'s text and keeps the folders it had', async () => {
    handle('get_duplicate_scan_status', () => dupStatus('complete', [same]));
    handle('pick_duplicate_scan_folders', () => {
      throw 'as pastas de sistema não podem ser analisadas pelo Zelvo';
    });
    const host = await open();
    await press(host, '[data-duplicates="pick"]');
    expect(host.querySelector('.error-text')?.textContent).toBe('as pastas de sistema não podem ser analisadas pelo Zelvo');
    expect([...host.querySelectorAll('[data-duplicates-folder]')].map((item) => item.textContent)).toEqual(['/f']);
  });

  it('lets files of identical groups be chosen but never the last, confirms the Trash, and shows each outcome and the groups after', async () => {
    let shown = dupStatus('complete', [same, pair, probable]);
    handle('get_duplicate_scan_status', () => shown);
    handle('delete_duplicate_files', ({ paths }): DeletionReport => {
      shown = dupStatus('complete', [dupGroup(1, 'byteIdentical', ['/f/a', '/f/c']), pair, probable]);
      return { requested: paths.length, deleted: 1, freedBytes: 204800,
        skipped: [{ path: '/f/c', reason: 'o ficheiro mudou desde a análise; volta a analisar' }] };
    });
    const host = await open();
    expect(host.querySelector('[data-duplicates="summary"]')!.textContent).toBe('3 grupos, 600 KB recuperáveis');
    // The probable match has no box to tick, and says why in the backend's words.
    expect(host.querySelectorAll('[data-duplicates-group="3"] input')).toHaveLength(0);
    expect(host.querySelector('[data-duplicates-group="3"] [data-duplicates="probable"]')!.textContent)
      .toBe('este ficheiro é apenas um duplicado provável; compara-o à mão, o Zelvo nunca o elimina');
    expect(fates(host, 3)).toEqual(['compare', 'compare']);

    // Choosing the whole group leaves its first file; the one left has no box.
    await click(host, '[data-duplicates-group="1"] thead input');
    expect(fates(host, 1)).toEqual(['keeps', 'trash', 'trash']);
    expect(host.querySelector('tr[data-row="/f/a"] input')).toBeNull();
    // The group counts as fully chosen, so a second press clears it, and a third chooses again.
    for (const expected of [['keeps', 'keeps', 'keeps'], ['keeps', 'trash', 'trash']]) {
      await click(host, '[data-duplicates-group="1"] thead input');
      expect(fates(host, 1)).toEqual(expected);
    }
    await tick(host, '/f/x');
    expect(host.querySelector('tr[data-row="/f/y"] input')).toBeNull();
    await tick(host, '/f/x');
    expect(host.querySelector('[data-duplicates="chosen"]')!.textContent).toBe('2 ficheiros escolhidos, 400 KB');

    await press(host, '[data-duplicates="delete"]');
    const dialog = document.querySelector('.plan-dialog')!;
    expect([...dialog.querySelectorAll('[data-plan-item]')].map((item) => item.getAttribute('data-plan-item'))).toEqual(['/f/b', '/f/c']);
    expect(dialog.querySelector('.plan-warning')!.textContent).toContain('vão para o Lixo');
    expect(callsOf('delete_duplicate_files')).toEqual([]);
    await click(dialog, '[data-plan="confirm"]');

    expect(callsOf('delete_duplicate_files')).toEqual([{ scanId: 4, paths: ['/f/b', '/f/c'] }]);
    expect(document.querySelector('.plan-dialog')).toBeNull();
    expect(host.querySelector('[data-duplicates="deleted"]')!.textContent).toBe('1 de 2 foram para o Lixo, 200 KB libertados.');
    expect([...host.querySelectorAll('[data-duplicates-outcome]')].map((item) => [item.getAttribute('data-duplicates-outcome'), item.getAttribute('data-outcome'), item.querySelector('.badge')!.textContent]))
      .toEqual([['/f/b', 'recycled', 'No Lixo'], ['/f/c', 'refused', 'Recusado: o ficheiro mudou desde a análise; volta a analisar']]);
    // The groups as they stand now: b has gone; c, refused, is still chosen in a group of two.
    expect([...host.querySelectorAll('[data-duplicates-group="1"] tbody tr')].map((row) => row.getAttribute('data-row'))).toEqual(['/f/a', '/f/c']);
    expect(fates(host, 1)).toEqual(['keeps', 'trash']);
  });

  it('keeps the confirmation open with the backend\'s refusal when the whole deletion is refused', async () => {
    handle('get_duplicate_scan_status', () => dupStatus('complete', [pair]));
    handle('delete_duplicate_files', () => {
      throw 'a análise já foi substituída; confirma os grupos actuais';
    });
    const host = await open();
    await tick(host, '/f/y');
    await press(host, '[data-duplicates="delete"]');
    await click(document, '[data-plan="confirm"]');
    expect(document.querySelector('.plan-dialog .error-text')?.textContent).toBe('a análise já foi substituída; confirma os grupos actuais');
    expect(host.querySelector('[data-duplicates="deletion"]')).toBeNull();
  });
});
