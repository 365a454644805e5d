// The displays: the topology and each monitor's modes as queried, a planned topology shown
// before and after with its warnings and reversal notice, and, once applied, the countdown in
// which the user keeps the change or it is reverted by the display watchdog.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type {
  ModeView,
  MonitorModesView,
  ScreenProfileKind,
  ScreenProfileRequest,
  ScreenRequestDto,
  TopologyApplyView,
  TopologyMode,
  TopologyPlanView,
  TopologyView,
} from '../../bridge/contract';
import { poll } from '../../bridge/poll';
import { usePlural, useT } from '../../i18n';
import { ErrorText } from '../../shared/Progress';
import { DisplaysState } from './Inspection';
import type { Actions } from '../../shared/use-action';
import { answered, countdownOver, secondsLeft, startCountdown, watchdogTickMs, type Countdown } from './model';

export const topologyModes: TopologyMode[] = ['internal', 'external', 'clone', 'extend'];
export const screenProfiles: ScreenProfileKind[] = ['single', 'duplicate', 'extend'];

// Each monitor's pick in the mode picker: '' keeps its current mode, else the index of one of
// its modes.
export type ModePicks = Record<string, string>;

function screenRequest(monitor: string, mode: ModeView): ScreenRequestDto {
  return { monitor, width: mode.width, height: mode.height, refreshMhz: mode.refreshMhz, orientationDegrees: mode.orientationDegrees };
}

function pickedMode(monitor: MonitorModesView, picks: ModePicks): ModeView | null {
  const pick = picks[monitor.monitor] ?? '';
  return pick === '' ? null : (monitor.modes[Number(pick)] ?? null);
}

// A topology lists every ready monitor at the mode picked for it, its current one by default;
// the backend judges what the topology allows.
export function topologyScreens(monitors: MonitorModesView[], picks: ModePicks): ScreenRequestDto[] {
  return monitors.flatMap((monitor) => {
    const mode = monitor.state === 'ready' ? (pickedMode(monitor, picks) ?? monitor.current) : null;
    return mode ? [screenRequest(monitor.monitor, mode)] : [];
  });
}

// A screen profile asks only for the modes picked: the other screens keep their current ones.
export function profileScreens(monitors: MonitorModesView[], picks: ModePicks): ScreenRequestDto[] {
  return monitors.flatMap((monitor) => {
    const mode = monitor.state === 'ready' ? pickedMode(monitor, picks) : null;
    return mode ? [screenRequest(monitor.monitor, mode)] : [];
  });
}

// A screen profile's request: the screen that stays (single, with only its own mode) or the
// primary one (extend), and the modes picked.
export function screenProfileRequest(profile: ScreenProfileKind, monitor: string, screens: ScreenRequestDto[] = []): ScreenProfileRequest {
  const request: ScreenProfileRequest =
    profile === 'single' ? { profile, monitor } : profile === 'extend' ? { profile, primary: monitor } : { profile };
  const wanted = profile === 'single' ? screens.filter((screen) => screen.monitor === monitor) : screens;
  return wanted.length > 0 ? { ...request, screens: wanted } : request;
}

export function Displays({ actions }: { actions: Actions }) {
  const t = useT();
  const plural = usePlural();
  const [topology, setTopology] = useState<TopologyView | null>(null);
  const [modes, setModes] = useState<MonitorModesView[] | null>(null);
  const [mode, setMode] = useState<TopologyMode>('extend');
  const [profile, setProfile] = useState<ScreenProfileKind>('single');
  const [screen, setScreen] = useState('');
  const [picks, setPicks] = useState<ModePicks>({});
  const [plan, setPlan] = useState<TopologyPlanView | null>(null);
  const [applied, setApplied] = useState<TopologyApplyView | null>(null);
  const [countdown, setCountdown] = useState<Countdown | null>(null);

  const query = () =>
    actions.run('query-topology', async () => {
      setTopology(await invoke('zelvo_desktop_query_topology', { request: {} }));
      setModes(await invoke('zelvo_desktop_monitor_modes', { request: {} }));
      setPicks({});
    });
  const planTopology = () =>
    actions.run('plan-topology', async () => {
      const screens = topologyScreens(modes ?? [], picks);
      setApplied(null);
      setCountdown(null);
      setPlan(await invoke('zelvo_desktop_plan_topology', { request: { mode, screens } }));
    });
  const planProfile = () =>
    actions.run('plan-screen-profile', async () => {
      setApplied(null);
      setCountdown(null);
      const monitor = screen || (modes?.[0]?.monitor ?? '');
      const request = screenProfileRequest(profile, monitor, profileScreens(modes ?? [], picks));
      setPlan(await invoke('zelvo_desktop_plan_screen_profile', { request }));
    });
  const apply = (current: TopologyPlanView) =>
    actions.run('apply-topology', async () => {
      const nowMs = Date.now();
      const answer = await invoke('zelvo_desktop_apply_topology', {
        request: { planId: current.planId, planRevision: current.planRevision, nowMs },
      });
      setPlan(null);
      setApplied(answer);
      if (answer.awaitingConfirmation) setCountdown(startCountdown(nowMs, answer.reversalSeconds));
    });
  const discard = (current: TopologyPlanView) =>
    actions.run('discard-topology', async () => {
      await invoke('zelvo_desktop_discard_topology', { request: { planId: current.planId } });
      setPlan(null);
    });

  return (
    <section class="desktop-displays" aria-labelledby="desktop-displays-title">
      <h3 id="desktop-displays-title">{t('desktop.displays.title')}</h3>
      <div class="row">
        <button type="button" data-desktop="query-topology" disabled={actions.busy !== null} onClick={() => void query()}>
          {t('desktop.displays.query')}
        </button>
      </div>
      {topology && <TopologyLine label={t('desktop.displays.current')} topology={topology} />}
      {modes && <DisplaysState count={modes.length} />}
      {modes && (
        <ul class="desktop-modes">
          {modes.map((monitor) => (
            <li key={monitor.monitor} data-modes={monitor.monitor}>
              {monitor.label}: {monitor.state === 'ready'
                ? plural('desktop.displays.modes', monitor.modes.length, { current: monitor.current?.label ?? '—' })
                : monitor.reason}
            </li>
          ))}
        </ul>
      )}
      {modes && <ModePicker modes={modes} picks={picks} onPick={(monitor, pick) => setPicks((current) => ({ ...current, [monitor]: pick }))} />}
      {modes && (
        <div class="row">
          <label>
            {t('desktop.displays.mode')}
            <select id="desktop-topology-mode" value={mode} onChange={(event) => setMode(event.currentTarget.value as TopologyMode)}>
              {topologyModes.map((candidate) => <option key={candidate} value={candidate}>{t(`desktop.topology.${candidate}`)}</option>)}
            </select>
          </label>
          <button type="button" data-desktop="plan-topology" disabled={actions.busy !== null || (countdown !== null && !countdownOver(countdown))}
            onClick={() => void planTopology()}>
            {t('desktop.displays.plan')}
          </button>
        </div>
      )}
      {modes && (
        <div class="row">
          <select id="desktop-screen-profile" aria-label={t('desktop.screenProfile.label')} value={profile} onChange={(event) => setProfile(event.currentTarget.value as ScreenProfileKind)}>
            {screenProfiles.map((candidate) => <option key={candidate} value={candidate}>{t(`desktop.screenProfile.${candidate}`)}</option>)}
          </select>
          {profile !== 'duplicate' && (
            <label>
              {profile === 'single' ? t('desktop.screenProfile.stays') : t('desktop.screenProfile.primary')}
              <select id="desktop-screen-profile-monitor" value={screen} onChange={(event) => setScreen(event.currentTarget.value)}>
                {modes.map((monitor) => <option key={monitor.monitor} value={monitor.monitor}>{monitor.label}</option>)}
              </select>
            </label>
          )}
          <button type="button" data-desktop="plan-screen-profile"
            disabled={actions.busy !== null || modes.length === 0 || (countdown !== null && !countdownOver(countdown))}
            onClick={() => void planProfile()}>
            {t('desktop.displays.plan')}
          </button>
        </div>
      )}
      {plan && (
        <div class="desktop-topology-plan" data-topology-plan={plan.planId}>
          <TopologyLine label={t('desktop.displays.before')} topology={plan.previous} />
          <TopologyLine label={t('desktop.displays.after')} topology={plan.requested} />
          {plan.warnings.map((warning) => <p key={warning} class="plan-warning" role="note">{warning}</p>)}
          <p class="workspace-note" role="note">{t('desktop.displays.reversal', { seconds: plan.reversalSeconds })}</p>
          <p class="workspace-note" role="note">{plan.reversalNotice}</p>
          <div class="actions">
            <button type="button" data-desktop="apply-topology" disabled={actions.busy !== null} onClick={() => void apply(plan)}>
              {t('desktop.displays.apply')}
            </button>
            <button type="button" data-desktop="discard-topology" disabled={actions.busy !== null} onClick={() => void discard(plan)}>
              {t('desktop.plan.discard')}
            </button>
          </div>
        </div>
      )}
      {applied && <p role="status" data-topology-outcome={applied.outcome.kind}>
        {applied.outcomeLabel}{'reason' in applied.outcome && applied.outcome.reason ? ` · ${applied.outcome.reason}` : ''}
      </p>}
      {countdown && <KeepOrRevert countdown={countdown} onCountdown={setCountdown} />}
    </section>
  );
}

// One choice per ready monitor, for either plan: its current mode or another it offers.
function ModePicker({ modes, picks, onPick }: { modes: MonitorModesView[]; picks: ModePicks; onPick: (monitor: string, pick: string) => void }) {
  const t = useT();
  const ready = modes.filter((monitor) => monitor.state === 'ready');
  if (ready.length === 0) return null;
  return (
    <fieldset class="desktop-mode-picker">
      <legend>{t('desktop.displays.screenModes')}</legend>
      {ready.map((monitor) => (
        <label key={monitor.monitor}>
          {monitor.label}
          <select data-mode-for={monitor.monitor} value={picks[monitor.monitor] ?? ''}
            onChange={(event) => onPick(monitor.monitor, event.currentTarget.value)}>
            <option value="">{t('desktop.displays.currentMode', { mode: monitor.current?.label ?? '—' })}</option>
            {monitor.modes.map((mode, at) => <option key={at} value={String(at)}>{mode.label}</option>)}
          </select>
        </label>
      ))}
    </fieldset>
  );
}

function TopologyLine({ label, topology }: { label: string; topology: TopologyView }) {
  const t = useT();
  return (
    <p class="desktop-topology" data-topology-mode={topology.mode}>
      {label}: {t(`desktop.topology.${topology.mode}`)} · {topology.screens.map((screen) => `${screen.monitor} ${screen.label}`).join(' · ')}
    </p>
  );
}

interface CountdownProps {
  countdown: Countdown;
  onCountdown: (update: (current: Countdown | null) => Countdown | null) => void;
}

// While the change awaits a decision, the watchdog is told about once a second that the hub
// still runs; each answer is shown until the change is kept or the displays restored.
export function KeepOrRevert({ countdown, onCountdown }: CountdownProps) {
  const t = useT();
  const [error, setError] = useState<string | null>(null);
  const running = !countdownOver(countdown);
  useEffect(() => {
    if (!running) return;
    const controller = new AbortController();
    poll({
      read: () => invoke('zelvo_desktop_watchdog_tick', { request: { nowMs: Date.now(), parentAlive: true } }),
      onValue: (status) => {
        setError(null);
        const nowMs = Date.now();
        onCountdown((current) => current && answered(current, status, nowMs));
      },
      onError: (reason) => setError(failureText(reason)),
      intervalMs: watchdogTickMs,
      maxBackoffMs: watchdogTickMs,
      signal: controller.signal,
    });
    return () => controller.abort();
  }, [running, onCountdown]);
  const decide = (command: 'zelvo_desktop_keep_topology' | 'zelvo_desktop_revert_topology') =>
    invoke(command, { request: {} }).then(
      (status) => onCountdown((current) => current && answered(current, status, Date.now(), true)),
      (reason: unknown) => setError(failureText(reason)),
    );
  const { status } = countdown;
  return (
    <div class="desktop-countdown" data-watchdog={status.kind} role="status">
      {running ? (
        <>
          <p>{secondsLeft(countdown) > 0
            ? t('desktop.countdown.waiting', { seconds: secondsLeft(countdown) })
            : t('desktop.countdown.restoring')}</p>
          <div class="actions">
            <button type="button" data-desktop="keep-topology" onClick={() => void decide('zelvo_desktop_keep_topology')}>
              {t('desktop.countdown.keep')}
            </button>
            <button type="button" data-desktop="revert-topology" onClick={() => void decide('zelvo_desktop_revert_topology')}>
              {t('desktop.countdown.revert')}
            </button>
          </div>
        </>
      ) : (
        <p>{status.kind === 'restoreFailed'
          ? t('desktop.countdown.restoreFailed', { reason: status.reason ?? '' })
          : t(`desktop.countdown.${status.kind}`)}</p>
      )}
      <ErrorText text={error} />
    </div>
  );
}
