// The timer of a session as its last view left it: the clock face (what remains of a
// countdown or of the phase of an interval plan, the worked time of a stopwatch), what the
// face counts, the phase and cycle of an interval plan, the worked time beside a countdown,
// and the focus app's own label and explanation of the timer's state (during a break, that the
// break is not counted as work).
import type { TimerStatusView } from '../../bridge/contract';
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { clockText } from './model';

export function TimerDisplay({ timer }: { timer: TimerStatusView }) {
  const t = useT();
  const format = useFormat();
  const counting = timer.remainingMs !== null;
  const face = counting ? clockText(timer.remainingMs ?? 0, true) : clockText(timer.workedMs, false);
  const mode = timer.mode;
  // A running break moves the plan on but is not time worked.
  const onBreak = mode.kind === 'interval' && timer.phase === 'break' && timer.state === 'running';
  return (
    <div class="focus-timer" data-focus="timer" data-state={timer.state} data-phase={timer.phase}>
      <p class="focus-clock-label">{counting ? t('focus.timer.remaining') : t('focus.timer.worked')}</p>
      <p class="focus-clock" role="timer" data-focus="clock"
        aria-label={counting ? t('focus.timer.remainingSpoken', { time: format.duration(timer.remainingMs ?? 0) })
          : t('focus.timer.workedSpoken', { time: format.duration(timer.workedMs) })}>
        {face}
      </p>
      {mode.kind === 'interval' && (
        <p data-focus="phase">
          {t(timer.phase === 'work' ? 'focus.timer.phaseWork' : 'focus.timer.phaseBreak')}
          {' · '}
          {t('focus.timer.cycle', { cycle: timer.cycle, cycles: mode.cycles })}
        </p>
      )}
      {counting && <p data-focus="worked">{t('focus.timer.workedSoFar', { time: format.duration(timer.workedMs) })}</p>}
      {timer.suspendedMs > 0 && <p data-focus="suspended">{t('focus.timer.suspended', { time: format.duration(timer.suspendedMs) })}</p>}
      <p class="focus-state" data-focus="state-label"><strong>{timer.stateLabel}</strong></p>
      <p class="workspace-note" data-focus="explanation">
        {onBreak ? t('focus.timer.breakNotWork') : timer.explanation}
      </p>
    </div>
  );
}
