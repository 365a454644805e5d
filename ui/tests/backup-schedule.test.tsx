import { beforeEach, describe, expect, it } from 'vitest';
import type { PlanView } from '../src/bridge/contract';
import { Schedule } from '../src/modules/backup/Schedule';
import { localOfUtc, scheduleMinutes, utcOfLocal } from '../src/modules/backup/schedule-times';
import { useActions } from '../src/shared/use-action';
import { backend, callsOf, handle, settle } from './fake-backend';
import { click, enter } from './page-input';
import { mount } from './mount';

beforeEach(() => backend.reset());

const plan: PlanView = {
  plan: {
    id: 'plano-1', name: 'Fotografias', sourceLabels: ['Fotografias'], destinationLabel: 'Disco', exclusions: [], persistence: 'saved',
    scopeSentence: 'Copia Fotografias para Disco.', preservedMetadata: [], notPreservedMetadata: [], createdAtMs: 0,
  },
  authorised: true,
  schedule: { enabled: false, dailyMinutes: [], nextOpportunityMs: null, lastAttemptMs: null, lastCompletedVersion: null, missed: [], catchUp: 'ask', availability: 'Só com o programa aberto.' },
  retention: { enabled: false, keepVersions: null, keepDays: null, keepBytes: null },
  running: false,
};

function Shown({ offsetMinutes, shown = plan }: { offsetMinutes: number; shown?: PlanView }) {
  return <Schedule actions={useActions()} plan={shown} refresh={async () => {}} offsetMinutes={offsetMinutes} />;
}


describe('the schedule times, kept in UTC, entered and shown in local time', () => {
  it.each([
    ['west of Greenwich, back across midnight', 135, 300, '21:15'],
    ['east of Greenwich by a half hour zone, on across midnight', 1200, -330, '01:30'],
    ['at Greenwich', 810, 0, '13:30'],
  ])('%s', (_name, utc, offset, local) => {
    expect(localOfUtc(utc, offset)).toBe(local);
    expect(localOfUtc(utcOfLocal(utc, offset), offset)).toBe(`${String(Math.floor(utc / 60)).padStart(2, '0')}:${String(utc % 60).padStart(2, '0')}`);
  });

  it.each([
    [['13:30', '', '2:15', '13:30'], [135, 810]],
    [['00:00', '23:59'], [0, 1439]],
    [['24:00'], null],
    [['7h30'], null],
    [Array.from({ length: 9 }, (_, hour) => `0${hour}:00`), null],
  ])('takes %j at Greenwich as %j', (fields, minutes) => {
    expect(scheduleMinutes(fields, 0)).toEqual(minutes);
  });

  it('takes local times west of Greenwich as the UTC minutes, across midnight', () => {
    expect(scheduleMinutes(['21:15', '08:30'], 300)).toEqual([135, 810]);
  });

  it('shows each typed local time in UTC beside it and sends the minutes after 00:00 UTC', async () => {
    handle('zelvo_backup_set_schedule', ({ request }) => ({ ...plan.schedule, enabled: request.schedule.enabled, catchUp: request.schedule.catchUp }));
    const host = mount(<Shown offsetMinutes={300} />);
    const field = (index: number) => host.querySelector(`[data-time="${index}"]`) as HTMLInputElement;
    const utc = (index: number) => host.querySelector(`[data-utc="${index}"]`)?.textContent;
    const save = () => host.querySelector('[data-backup="save-schedule"]') as HTMLButtonElement;

    await enter(field(0), '08:30');
    await click(host, '[data-backup="add-time"]');
    await enter(field(1), '25:00');
    expect(utc(0)).toBe('13:30 UTC');
    expect(utc(1)).toBe('Escreve uma hora como 07:30.');
    expect(save().disabled).toBe(true);

    await enter(field(1), '21:15');
    expect(utc(1)).toBe('02:15 UTC');
    await click(host, '[data-backup="schedule-enabled"]');
    save().click();
    await settle();
    expect(callsOf('zelvo_backup_set_schedule')).toEqual([
      { request: { planId: 'plano-1', schedule: { enabled: true, dailyMinutes: [135, 810], catchUp: 'ask' } } },
    ]);
  });

  it('opens with the stored times, so a save that changes only the catch-up keeps them', async () => {
    handle('zelvo_backup_set_schedule', ({ request }) => ({ ...plan.schedule, ...request.schedule }));
    const stored: PlanView = { ...plan, schedule: { ...plan.schedule, enabled: true, dailyMinutes: [810, 135] } };
    const host = mount(<Shown offsetMinutes={300} shown={stored} />);
    await settle();
    const fields = [...host.querySelectorAll('[data-time]')].map((field) => (field as HTMLInputElement).value);
    expect(fields).toEqual(['08:30', '21:15']);
    expect(host.querySelector('[data-utc="1"]')?.textContent).toBe('02:15 UTC');
    const catchUp = host.querySelector('[data-backup="catch-up"]') as HTMLSelectElement;
    catchUp.value = 'skip';
    catchUp.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    await click(host, '[data-backup="save-schedule"]');
    expect(callsOf('zelvo_backup_set_schedule')).toEqual([
      { request: { planId: 'plano-1', schedule: { enabled: true, dailyMinutes: [135, 810], catchUp: 'skip' } } },
    ]);
  });
});
