import { describe, expect, it } from 'vitest';
import type { CopyProgressView } from '../src/bridge/contract';
import { copyMeasure, timeLeftMs } from '../src/modules/backup/copy-progress';
import { CopyOutcome, CopyRunning } from '../src/modules/backup/Plans';
import { mount, mountIn } from './mount';

const view = (filesDone: number, filesTotal: number, bytesDone: number, bytesTotal: number): CopyProgressView =>
  ({ running: true, filesDone, filesTotal, bytesDone, bytesTotal });

describe('how far a running copy is', () => {
  it.each([
    ['no read yet', null, 10_000, null, null],
    ['a copy that ended', { ...view(2, 2, 6, 6), running: false }, 10_000, null, null],
    ['sources still being listed', view(0, 0, 0, 0), 10_000, null, null],
    ['nothing copied yet', view(0, 4, 0, 400), 10_000, { done: 0, total: 400, unit: 'bytes' }, null],
    ['a quarter of the bytes in 10 s', view(3, 4, 100, 400), 10_000, { done: 100, total: 400, unit: 'bytes' }, 30_000],
    ['every byte', view(4, 4, 400, 400), 10_000, { done: 400, total: 400, unit: 'bytes' }, 0],
    ['empty files, measured by files', view(1, 4, 0, 0), 2_000, { done: 1, total: 4, unit: 'items' }, 6_000],
  ] as const)('%s', (_name, progress, elapsed, measure, left) => {
    expect(copyMeasure(progress)).toEqual(measure);
    expect(timeLeftMs(copyMeasure(progress), elapsed)).toBe(left);
  });

  it('shows the share of its bytes, its files and the time left in the page\'s language', () => {
    const host = mount(
      <CopyRunning running={{ planId: 'plano-1', name: 'Fotos', startedAt: 1_000, progress: view(1, 4, 25 * 1024 * 1024, 100 * 1024 * 1024) }}
        onStop={() => undefined} now={() => 21_000} />,
    );
    expect(host.querySelector('progress')?.getAttribute('value')).toBe(String(25 * 1024 * 1024));
    expect(host.querySelector('.progress-count')?.textContent).toContain('25');
    expect(host.querySelector('[data-backup="copy-files"]')?.textContent).toBe('1 de 4 ficheiros · faltam cerca de 1 min');
  });

  it('says one file in the singular', () => {
    const host = mount(
      <CopyRunning running={{ planId: 'plano-1', name: 'Fotos', startedAt: 1_000, progress: view(0, 1, 0, 10) }}
        onStop={() => undefined} now={() => 2_000} />,
    );
    expect(host.querySelector('[data-backup="copy-files"]')?.textContent).toBe('0 de 1 ficheiro');
  });
});

describe('the outcome of a copy', () => {
  // Each count is labelled, so no word has to agree with a number that may be one.
  it.each([
    ['pt-PT', [1, 0, 2], 'Versão 1: copiados: 1, ignorados: 0, falhados: 2, '],
    ['pt-PT', [2, 1, 0], 'Versão 1: copiados: 2, ignorados: 1, falhados: 0, '],
    ['en-US', [1, 2, 0], 'Version 1: 1 copied, 2 skipped, 0 failed, '],
  ] as const)('in %s counts %j as %j', (locale, [copied, skipped, failed], words) => {
    const host = mountIn(locale, <CopyOutcome report={{
      versionId: 'v000001', complete: true, cancelled: false, copied, skipped, failed, totalBytes: 10, entries: [],
    }} />);
    expect(host.querySelector('[data-backup-report="v000001"]')?.textContent).toContain(words);
  });
});
