import { beforeEach, describe, expect, it } from 'vitest';
import type { PlanView } from '../src/bridge/contract';
import { bytesOrNone, Retention, shownSpace, wholeOrNone } from '../src/modules/backup/Retention';
import { useActions } from '../src/shared/use-action';
import { backend, callsOf, handle, settle } from './fake-backend';
import { mount } from './mount';

beforeEach(() => backend.reset());

const MiB = 1024 ** 2;
const GiB = 1024 ** 3;

const plan: PlanView = {
  plan: {
    id: 'plano-1', name: 'Fotografias', sourceLabels: ['Fotografias'], destinationLabel: 'Disco', exclusions: [], persistence: 'saved',
    scopeSentence: '', preservedMetadata: [], notPreservedMetadata: [], createdAtMs: 0,
  },
  authorised: true,
  schedule: { enabled: false, dailyMinutes: [], nextOpportunityMs: null, lastAttemptMs: null, lastCompletedVersion: null, missed: [], catchUp: 'ask', availability: '' },
  retention: { enabled: true, keepVersions: 0, keepDays: null, keepBytes: 512 * MiB },
  running: false,
};

function Shown() {
  return <Retention actions={useActions()} plan={plan} refresh={async () => {}} />;
}

describe('the clean-up limits as typed', () => {
  it.each([
    ['', null], ['0', 0], ['3', 3], ['-1', undefined], ['2.5', undefined], ['x', undefined],
  ])('counts: %j is %j', (text, value) => expect(wholeOrNone(text)).toBe(value));

  it.each([
    ['', 'GiB', null], ['0', 'GiB', 0], ['0,5', 'GiB', 512 * MiB], ['0.25', 'GiB', 256 * MiB], ['700', 'MiB', 700 * MiB],
    ['-1', 'MiB', undefined], ['um', 'GiB', undefined],
  ] as const)('space: %j %s is %j bytes', (text, unit, bytes) => expect(bytesOrNone(text, unit)).toBe(bytes));

  it.each([
    [null, { text: '', unit: 'GiB' }], [2 * GiB, { text: '2', unit: 'GiB' }], [512 * MiB, { text: '512', unit: 'MiB' }], [0, { text: '0', unit: 'GiB' }],
  ] as const)('a stored %j shows as %j', (bytes, shown) => expect(shownSpace(bytes)).toEqual(shown));

  it('opens with a stored 0 and a limit under 1 GiB, and saves them as they were', async () => {
    handle('zelvo_backup_set_retention', () => ({ enabled: true, decisions: [], retiring: 0, keeping: 0, sentence: '' }));
    const host = mount(<Shown />);
    await settle();
    const field = (name: string) => host.querySelector<HTMLInputElement>(`[data-backup="${name}"]`)!;
    expect(field('keep-versions').value).toBe('0');
    expect(field('keep-space').value).toBe('512');
    expect(host.querySelector<HTMLSelectElement>('[data-backup="keep-space-unit"]')!.value).toBe('MiB');
    host.querySelector<HTMLButtonElement>('[data-backup="save-retention"]')!.click();
    await settle();
    expect(callsOf('zelvo_backup_set_retention')).toEqual([
      { request: { planId: 'plano-1', policy: { enabled: true, keepVersions: 0, keepDays: null, keepBytes: 512 * MiB } } },
    ]);
  });
});
