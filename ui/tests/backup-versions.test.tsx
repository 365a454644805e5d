import { beforeEach, describe, expect, it } from 'vitest';
import type { PlanView, VersionView } from '../src/bridge/contract';
import { versionNumber } from '../src/modules/backup/version-name';
import { Versions } from '../src/modules/backup/Versions';
import { useActions } from '../src/shared/use-action';
import { backend, handle, settle } from './fake-backend';
import { mountIn } from './mount';

beforeEach(() => backend.reset());

// 27 December 2026, 10:30 in the test's own zone.
const made = new Date(2026, 11, 27, 10, 30).getTime();
const version = (versionId: string): VersionView => ({
  versionId, createdAtMs: made, complete: true, entryCount: 3, skippedCount: 0, totalBytes: 4810854, unfinished: false,
  level: 'copied', levelLabel: 'Copiada', levelSentence: '',
});
const plan = { plan: { id: 'plano-1', name: 'Documentos' } } as PlanView;

function Shown() {
  return <Versions actions={useActions()} plan={plan} capabilities={null} />;
}

describe("a version's name", () => {
  it.each([['v000001', 1], ['v000123', 123], ['v1000000', 1000000], ['latest', null], ['v', null], ['v12a', null]] as const)(
    '%s is number %s', (id, number) => {
      expect(versionNumber(id)).toBe(number);
    });

  it('lists a version by its number and size, and opens its panels under its number and date', async () => {
    handle('zelvo_backup_list_versions', () => [version('v000011')]);
    handle('zelvo_backup_search_version', () => []);
    const host = mountIn('pt-PT', <Shown />);
    await settle();
    expect(host.querySelector('[data-version="v000011"]')!.textContent).toBe('11');
    expect(host.textContent).not.toContain('v000011');
    expect(host.textContent).toContain('4,6 MB');
    host.querySelector<HTMLButtonElement>('[data-backup="restore"]')!.click();
    await settle();
    expect(host.querySelector('.backup-restore h4')!.textContent).toBe(`Recuperar a versão 11 de ${new Intl.DateTimeFormat('pt-PT', { dateStyle: 'medium', timeStyle: 'short' }).format(made)}`);
  });
});

describe('the count of a verification', () => {
  it.each([
    ['pt-PT', 0, '0 de 0 ficheiros conferem'], ['pt-PT', 1, '1 de 1 ficheiro confere'],
    ['pt-PT', 2, '2 de 2 ficheiros conferem'], ['pt-PT', 5, '5 de 5 ficheiros conferem'],
    ['en-US', 0, '0 of 0 files match'], ['en-US', 1, '1 of 1 file matches'],
    ['en-US', 2, '2 of 2 files match'], ['en-US', 5, '5 of 5 files match'],
  ] as const)('in %s counts %d files as %j', async (locale, count, words) => {
    handle('zelvo_backup_list_versions', () => [version('v000002')]);
    handle('zelvo_backup_verify_version', () => ({
      versionId: 'v000002', level: 'integrity_verified', declared: count, matched: count, mismatched: [], missing: [], intact: true,
      sentence: '', scope: null,
    }));
    const host = mountIn(locale, <Shown />);
    await settle();
    host.querySelector<HTMLButtonElement>('[data-backup="verify"]')!.click();
    await settle();
    expect(host.querySelector('[data-backup-verification] p')!.textContent).toBe(`${words} · `);
  });
});
