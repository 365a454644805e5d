// The agenda page: opened in the device's zone when its tab is opened; the month, week and day
// views; appointments and series; reminders while the page is shown; the house's handoffs;
// meetings with their votes, tasks, expenses and phone sessions; calendar files and the
// agenda's snapshot. Every change names the revision the last answer left.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { OccurrenceView, ZoneId } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { LoadingState } from '../../shared/States';
import { useActions } from '../../shared/use-action';
import { Appointments, newEditing, type Editing } from './Appointments';
import { Calendar } from './Calendar';
import { CalendarFiles } from './CalendarFiles';
import { Handoffs } from './Handoffs';
import { Meetings } from './Meetings';
import { civilAt } from './model';
import { Reminders } from './Reminders';
import { Snapshot } from './Snapshot';
import { deviceZoneName, useAgenda } from './use-agenda';
import './agenda.css';

function todayIn(zone: ZoneId | null) {
  const now = civilAt(Date.now(), zone ?? 'UTC');
  return { year: now.year, month: now.month, day: now.day };
}

export default function Page(props: ModulePageProps) {
  const t = useT();
  const actions = useActions();
  const [today] = useState(() => {
    const device = deviceZoneName();
    try {
      return todayIn(device as ZoneId);
    } catch {
      return todayIn(null);
    }
  });
  const agenda = useAgenda(actions, today);
  const [chosen, setChosen] = useState<OccurrenceView | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const idle = actions.busy === null;
  const { overview } = agenda;

  // The agenda is read once, when its tab is opened; reading it starts no work.
  useEffect(() => {
    void agenda.open();
  }, []);

  const setZone = (zone: ZoneId) =>
    agenda.change('set-zone', (revision) => invoke('zelvo_agenda_set_zone', { request: { revision, zone } }));

  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings} reserveError error={actions.error}>
      {!overview ? (
        actions.busy === 'open' ? <LoadingState /> : (
          <button type="button" data-agenda="open" onClick={() => void agenda.open()}>{t('agenda.open')}</button>
        )
      ) : (
        <div class="agenda" data-agenda-busy={actions.busy ?? ''}>
          <section class="agenda-zone row" aria-label={t('agenda.zone.title')}>
            <label>
              {t('agenda.zone.title')}
              <select data-agenda="zone" value={overview.workingZone} disabled={!idle}
                onChange={(event) => void setZone(event.currentTarget.value as ZoneId)}>
                {overview.zones.map((zone) => <option key={zone.zone} value={zone.zone}>{zone.label}</option>)}
              </select>
            </label>
            <span>{overview.zoneSentence}</span>
          </section>
          {overview.zoneNotice && <p class="agenda-note" role="note" data-agenda="zone-notice">{overview.zoneNotice}</p>}
          <Calendar agenda={agenda} today={today} idle={idle} onPick={setChosen}
            onNew={(day) => setEditing(newEditing(day, agenda))} />
          <Appointments agenda={agenda} idle={idle} error={actions.error} chosen={chosen} onChosen={setChosen} editing={editing} onEditing={setEditing}
            showNotice={props.showNotice} />
          <Reminders agenda={agenda} />
          <Handoffs agenda={agenda} idle={idle} />
          <Meetings agenda={agenda} idle={idle} />
          <CalendarFiles agenda={agenda} idle={idle} />
          <Snapshot agenda={agenda} idle={idle} />
        </div>
      )}
      {actions.busy && <p class="workspace-note" role="status">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
