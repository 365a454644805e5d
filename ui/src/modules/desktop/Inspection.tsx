// The inspected desktop: monitors drawn to scale with their work areas and scale, the windows'
// frames on them and, while a plan is shown, where it puts each window; the windows with their
// application, title and why a window is not moved, and the windows not supported.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { InspectionView, MonitorView, Rect, StepView, WindowView } from '../../bridge/contract';
import { useT } from '../../i18n';
import { deviceState } from '../../shared/device-state';
import { DeviceStateNote } from '../../shared/States';
import type { Actions } from '../../shared/use-action';
import { monitorMap, onMap } from './model';

const mapWidth = 480;

interface Props {
  inspection: InspectionView | null;
  actions: Actions;
  onInspect: () => void;
  onForget: () => void;
  chosen: string[];
  onChoose: (token: string, chosen: boolean) => void;
  // The steps of the plan shown, drawn where they put their windows.
  planned: StepView[];
}

export function Inspection({ inspection, actions, onInspect, onForget, chosen, onChoose, planned }: Props) {
  const t = useT();
  const [unsupported, setUnsupported] = useState<string[] | null>(null);
  const listUnsupported = () =>
    actions.run('unsupported', async () => setUnsupported(await invoke('zelvo_desktop_unsupported_windows', { request: {} })));
  return (
    <section class="desktop-inspection" aria-labelledby="desktop-inspection-title">
      <h3 id="desktop-inspection-title">{t('desktop.inspect.title')}</h3>
      <div class="row">
        <button type="button" data-desktop="inspect" disabled={actions.busy !== null} onClick={onInspect}>
          {t('desktop.inspect.run')}
        </button>
        <button type="button" data-desktop="unsupported" disabled={actions.busy !== null || !inspection}
          onClick={() => void listUnsupported()}>
          {t('desktop.inspect.unsupported')}
        </button>
        <button type="button" data-desktop="forget" disabled={actions.busy !== null || !inspection} onClick={onForget}>
          {t('desktop.inspect.forget')}
        </button>
      </div>
      {!inspection && <p class="workspace-note">{t('desktop.inspect.none')}</p>}
      {inspection && (
        <>
          <MonitorMapView monitors={inspection.monitors} windows={inspection.windows} planned={planned} />
          {inspection.capability.limitations.map((text) => <p key={text} class="workspace-note" role="note">{text}</p>)}
          <WindowList windows={inspection.windows} chosen={chosen} onChoose={onChoose} />
        </>
      )}
      {unsupported && inspection && (
        <div data-desktop-list="unsupported">
          <h4>{t('desktop.inspect.unsupportedTitle')}</h4>
          {unsupported.length === 0 ? <p>{t('desktop.inspect.unsupportedNone')}</p> : (
            <ul>{unsupported.map((reason, at) => <li key={at}>{reason}</li>)}</ul>
          )}
        </div>
      )}
    </section>
  );
}

function box(rect: Rect) {
  return { left: `${rect.left}px`, top: `${rect.top}px`, width: `${rect.width}px`, height: `${rect.height}px` };
}

interface MapProps {
  monitors: MonitorView[];
  windows: WindowView[];
  planned: StepView[];
}

// Windows are drawn bottom first, so the topmost (listed first) ends on top.
function MonitorMapView({ monitors, windows, planned }: MapProps) {
  const t = useT();
  const map = monitorMap(monitors, mapWidth);
  if (!map) return <DisplaysState count={monitors.length} />;
  return (
    <div class="desktop-map" role="img" aria-label={t('desktop.inspect.map')}
      style={{ position: 'relative', overflow: 'hidden', width: `${map.width}px`, height: `${map.height}px` }}>
      {monitors.map((monitor) => (
        <div key={monitor.key} class="desktop-monitor" data-monitor={monitor.key}
          style={{ position: 'absolute', border: '1px solid currentColor', ...box(onMap(map, monitor.bounds)) }}>
          <div class="desktop-work-area" style={{ position: 'absolute', outline: '1px dashed currentColor',
            ...box({ ...onMap(map, monitor.workArea),
              left: (monitor.workArea.left - monitor.bounds.left) * map.scale,
              top: (monitor.workArea.top - monitor.bounds.top) * map.scale }) }} />
          <span class="desktop-monitor-label">
            {monitor.label}
            {' · '}
            {monitor.scalePercent === null ? t('desktop.monitor.scaleUnknown') : t('desktop.monitor.scale', { percent: monitor.scalePercent })}
          </span>
        </div>
      ))}
      {[...windows].reverse().map((window) => (
        <div key={window.token} class="desktop-map-window" data-map-window={window.token} title={window.title}
          style={{ position: 'absolute', overflow: 'hidden', whiteSpace: 'nowrap', fontSize: '10px', border: '1px solid currentColor',
            background: window.manageable ? 'Canvas' : 'GrayText', opacity: 0.85, ...box(onMap(map, window.rect)) }}>
          {window.title}
        </div>
      ))}
      {planned.map((step) => (
        <div key={step.entryId} class="desktop-map-target" data-map-target={step.entryId} title={step.label}
          style={{ position: 'absolute', overflow: 'hidden', whiteSpace: 'nowrap', fontSize: '10px', border: '2px dashed Highlight',
            ...box(onMap(map, step.target)) }}>
          {t('desktop.inspect.target', { label: step.label })}
        </div>
      ))}
    </div>
  );
}

// The X session always shows the hub at least its whole screen, so an inspection without a
// monitor comes from the simulated display the hub uses where the session gives it none.
export function DisplaysState({ count }: { count: number }) {
  const t = useT();
  const state = deviceState({ simulated: count === 0, found: count });
  return <DeviceStateNote state={state}
    texts={{ simulated: { what: t('desktop.state.simulated'), action: t('desktop.state.simulatedAction') } }} />;
}

interface WindowListProps {
  windows: WindowView[];
  chosen: string[];
  onChoose: (token: string, chosen: boolean) => void;
}

// Each window with its application and title; manageable ones can be chosen for the
// arrangements, profiles and presentation.
function WindowList({ windows, chosen, onChoose }: WindowListProps) {
  const t = useT();
  if (windows.length === 0) return <p>{t('desktop.windows.none')}</p>;
  return (
    <ul class="desktop-windows">
      {windows.map((window) => (
        <li key={window.token} data-window={window.token}>
          {window.manageable && (
            <input type="checkbox" data-choose={window.token} aria-label={t('desktop.windows.choose', { title: window.title })}
              checked={chosen.includes(window.token)} onChange={(event) => onChoose(window.token, event.currentTarget.checked)} />
          )}
          <strong>{window.application}</strong> — {window.title || t('desktop.windows.untitled')}
          {window.notice && <span class="workspace-note" role="note"> · {window.notice}</span>}
        </li>
      ))}
    </ul>
  );
}
