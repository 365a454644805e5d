// The organise rules and the folder watcher: the rules are kept in the module's settings
// (no command reads them back), simulated on the folder shown (nothing moves), and given
// to one watch of that folder, whose events each prepare a plan to confirm.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { OrganiseRule, RuleSimulation, WatcherEvent, WatcherStatus } from '../../bridge/contract';
import { poll } from '../../bridge/poll';
import { usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { ErrorText } from '../../shared/Progress';
import { useModuleSettings } from '../../shared/use-module-settings';
import type { FolderRef, PageActions } from './model';
import { RulesEditor, storedRules } from './RulesEditor';

export const watcherPollMs = 1000;
export const rulesSettingKey = 'organiseRules';

export interface WatcherPanelProps {
  moduleId: string;
  folder: FolderRef | null;
  revision: number;
  actions: PageActions;
}

export function WatcherPanel({ moduleId, folder, revision, actions }: WatcherPanelProps) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const settings = useModuleSettings(moduleId);
  const [rules, setRules] = useState<OrganiseRule[]>([]);
  const [simulation, setSimulation] = useState<RuleSimulation | null>(null);
  const [watch, setWatch] = useState<{ status: WatcherStatus; folder: FolderRef } | null>(null);
  const [events, setEvents] = useState<WatcherEvent[]>([]);
  const [error, setError] = useState<string | null>(null);
  const watcherId = watch?.status.watcherId;

  useEffect(() => setRules(storedRules(settings.snapshot?.settings[rulesSettingKey])), [settings.snapshot]);

  useEffect(() => {
    if (watcherId === undefined) return;
    const controller = new AbortController();
    poll({
      read: async () => ({
        status: await invoke('zelvo_files_watcher_status', { request: { watcherId } }),
        events: await invoke('zelvo_files_watcher_events', { request: { watcherId } }),
      }),
      intervalMs: watcherPollMs,
      signal: controller.signal,
      onValue: (value) => {
        setWatch((current) => current && { ...current, status: value.status });
        setEvents(value.events.events);
      },
      onError: (reason) => setError(failureText(reason)),
    });
    return () => controller.abort();
  }, [watcherId]);

  const attempt = (work: () => Promise<void>) => async () => {
    setError(null);
    try {
      await work();
    } catch (reason) {
      setError(failureText(reason));
    }
  };
  const save = () => void settings.save((current) => ({ ...current, [rulesSettingKey]: rules }));
  const simulate = attempt(async () => {
    if (!folder) return;
    setSimulation(await invoke('zelvo_files_simulate_rules', { request: { folderToken: folder.token, revision, rules } }));
  });
  const start = attempt(async () => {
    if (!folder) return;
    const status = await invoke('zelvo_files_start_watcher', { request: { folderToken: folder.token, revision, rules } });
    setEvents([]);
    setWatch({ status, folder });
  });
  const stop = attempt(async () => {
    if (watcherId === undefined) return;
    const status = await invoke('zelvo_files_stop_watcher', { request: { watcherId } });
    setWatch(null);
    actions.notice(t('files.watch.stopped', { folder: status.rootLabel }));
  });
  const prepare = (event: WatcherEvent) =>
    attempt(async () => {
      if (!watch) return;
      const plan = await invoke('zelvo_files_prepare_watcher_event', {
        request: { watcherId: watch.status.watcherId, eventId: event.eventId, revision },
      });
      actions.openPlan({ title: t('files.plan.event', { name: event.name }), plan, destinationToken: watch.folder.token });
    })();

  return (
    <section class="files-watch" data-files-section="rules">
      <RulesEditor rules={rules} onChange={setRules} />
      <div class="actions">
        <button type="button" data-files="save-rules" disabled={settings.saving} onClick={save}>{t('files.rules.save')}</button>
        <button type="button" data-files="simulate" disabled={!folder} onClick={() => void simulate()}>{t('files.rules.simulate')}</button>
        <button type="button" data-files="start-watch" disabled={!folder || watch !== null} onClick={() => void start()}>
          {t('files.watch.start', { folder: folder?.label ?? '—' })}
        </button>
        <button type="button" data-files="stop-watch" disabled={watch === null} onClick={() => void stop()}>{t('files.watch.stop')}</button>
      </div>
      {settings.reloaded && <p class="files-note">{t('settings.reloaded')}</p>}
      <ErrorText text={settings.error ?? error} />
      {simulation && (
        <div class="files-simulation">
          <p class="files-note">{t('files.rules.simulatedOnly', { matched: simulation.matched, untouched: simulation.untouched })}</p>
          <ul>
            {[...simulation.outcomes].sort((a, b) => format.compare(a.name, b.name)).map((outcome) => (
              <li key={outcome.id} data-outcome-name={outcome.name}>
                {outcome.name} → {outcome.destinationFolder ?? '—'} {outcome.ruleName && `(${outcome.ruleName})`}
                {outcome.issue && <span class="badge warn" data-issue={outcome.issue}>{t(`files.rules.issue.${outcome.issue}`)}</span>}
              </li>
            ))}
          </ul>
        </div>
      )}
      {watch && (
        <div class="files-watcher" data-watcher={watch.status.watcherId}>
          <p>
            {t('files.watch.status', { folder: watch.status.rootLabel, events: watch.status.eventCount, pending: watch.status.pendingCount })}
            {watch.status.droppedEventCount > 0 && ` · ${plural('files.watch.dropped', watch.status.droppedEventCount)}`}
          </p>
          <ErrorText text={watch.status.lastError} />
          <ul>
            {events.map((event) => (
              <li key={event.eventId} data-watch-event={event.eventId} data-status={event.status}>
                {event.name} {event.destinationFolder && `→ ${event.destinationFolder}`} {event.message}
                {event.status === 'pending' && (
                  <button type="button" onClick={() => void prepare(event)}>{t('files.watch.prepare')}</button>
                )}
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
