// The camera tab: the runtime's status, the virtual camera's readiness, the physical camera,
// starting and stopping the virtual camera, the live settings and effects, the preview and
// camera safe mode. The choices are stored as the camera quick action reads them; a change
// while the camera runs is also sent to it. Showing the tab only reads.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { VirtualCameraReadiness, ZelvoCamStatus } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { deviceState } from '../../shared/device-state';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { DeviceStateNote } from '../../shared/States';
import { useModuleSettings } from '../../shared/use-module-settings';
import { QuickActions } from '../../shared/workspace-scaffold';
import type { ZelvoCamDevice, ZelvoCamEffectCommand, ZelvoCamSlot } from './camera-types';
import { cameraModuleId, livePatchFor, readCameraChoices, startRequest, withChoice } from './camera-choices';
import { ChoicesPanel, type Choose } from './ChoicesPanel';
import { PreviewPanel } from './PreviewPanel';
import { SafeModeControl } from './SafeModeControl';
import { Switch } from './Switch';
import { useCameraRuntime } from './use-camera-runtime';
import './zelvocam.css';

const sessionPhases = new Set(['sidecar_ready', 'starting', 'running', 'stopping']);

function rounded(value: number | null): string {
  return value === null ? '–' : value.toFixed(1);
}

// Without the engine nothing can be listed or started; with it, a listing that found no camera
// says so.
function CameraState({ status, devices }: { status: ZelvoCamStatus; devices: ZelvoCamDevice[] | null }) {
  const t = useT();
  const state = deviceState({ engineInstalled: status.available, found: devices?.length ?? null });
  return <DeviceStateNote state={state} texts={{
    engineMissing: { what: t('cam.state.engineMissing'), action: t('cam.state.engineMissingAction') },
    noneFound: { what: t('cam.state.noneFound'), action: t('cam.state.noneFoundAction') },
  }} />;
}

function StatusPanel({ status }: { status: ZelvoCamStatus }) {
  const t = useT();
  const { stats } = status;
  return (
    <section class="cam-status" data-cam="status">
      <h3>{t('cam.status')}</h3>
      <p class="cam-facts">
        <span class={`badge ${status.phase === 'running' ? 'on' : status.phase === 'failed' ? 'warn' : ''}`}
          data-cam="phase" data-phase={status.phase}>
          {t(`cam.phase.${status.phase}`)}
        </span>
        <span data-cam="output">{t(status.outputActive ? 'cam.output.on' : 'cam.output.off')}</span>
      </p>
      {status.generation !== null && (
        <p class="cam-facts" data-cam="stats">
          <span>{t('cam.stats.rates', { capture: rounded(stats.captureFps), output: rounded(stats.outputFps),
            latency: rounded(stats.latencyMs) })}</span>
          <span>{t('cam.stats.frames', { captured: stats.captureFrames, sent: stats.outputFrames,
            dropped: stats.droppedCaptureFrames })}</span>
          <span>{t('cam.stats.size', { width: stats.actualWidth, height: stats.actualHeight, fps: stats.targetFps })}</span>
        </p>
      )}
      {status.lastError && (
        <p class="error-text" data-cam="last-error">
          {status.lastError}
        </p>
      )}
    </section>
  );
}

function CameraPicker({ devices, cameraId, choose, disabled }: {
  devices: ZelvoCamDevice[] | null;
  cameraId: string;
  choose: (cameraId: string) => void;
  disabled: boolean;
}) {
  const t = useT();
  const listed = devices ?? [];
  const known = listed.some((device) => device.cameraId === cameraId);
  if (listed.length === 0 && !cameraId) return <p class="workspace-note">{t('cam.cameras.none')}</p>;
  return (
    <select data-cam="camera" aria-label={t('cam.cameras')} value={cameraId} disabled={disabled}
      onChange={(event) => choose(event.currentTarget.value)}>
      {cameraId && !known && <option value={cameraId}>{t('cam.cameras.saved', { id: cameraId })}</option>}
      {!cameraId && <option value="">{t('cam.cameras.none')}</option>}
      {listed.map((device) => (
        <option key={device.cameraId} value={device.cameraId}>
          {device.displayName}
        </option>
      ))}
    </select>
  );
}

export default function Page(props: ModulePageProps) {
  const t = useT();
  const runtime = useCameraRuntime();
  const settings = useModuleSettings(cameraModuleId);
  const [devices, setDevices] = useState<ZelvoCamDevice[] | null>(null);
  const [readiness, setReadiness] = useState<VirtualCameraReadiness | null>(null);
  const [previewOnStart, setPreviewOnStart] = useState(true);
  const { status, change, working } = runtime;
  const chosen = readCameraChoices(settings.snapshot?.settings ?? {});
  const inSession = status !== null && sessionPhases.has(status.phase);
  const running = status?.phase === 'running';
  const busy = working || status === null || status.busy || !status.available;

  useEffect(() => {
    invoke('get_zelvocam_virtual_camera_readiness').then(setReadiness, () => undefined);
  }, []);

  // A change is stored; while the camera runs it is sent first and stored only when taken,
  // so the stored choices stay ones the camera accepts.
  const { save } = settings;
  const choose: Choose = useCallback(
    (key, value) => {
      const store = () => void save((stored) => withChoice(stored, key, value));
      const patch = livePatchFor(key, value);
      if (!running || !patch) return store();
      void change((revision) => invoke('update_zelvocam_live', { patch, expectedRevision: revision })).then(
        (taken) => taken && store(),
      );
    },
    [save, running, change],
  );

  const listCameras = () =>
    change(async () => {
      const list = await invoke('list_zelvocam_cameras');
      setDevices(list.devices);
      const first = list.devices[0];
      if (!chosen.cameraId && first) choose('cameraId', first.cameraId);
      return list.status;
    });
  // The shell's badges and the quick action follow the output.
  const { refreshSnapshot } = props;
  const start = () =>
    change((revision) => invoke('start_zelvocam_virtual_camera', { request: startRequest(chosen, previewOnStart, revision) }))
      .then(refreshSnapshot);
  const stop = () =>
    change((revision) => invoke('stop_zelvocam_virtual_camera', { expectedRevision: revision })).then(refreshSnapshot);
  const switchPreview = (enabled: boolean) =>
    void change((revision) => invoke('set_zelvocam_preview_enabled', { enabled, expectedRevision: revision }));
  const sendEffectCommand = (command: ZelvoCamEffectCommand, slot: ZelvoCamSlot) =>
    void change((revision) => invoke('send_zelvocam_effect_command', { command, slot, expectedRevision: revision }));

  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings} error={runtime.error ?? settings.error}>
      {settings.reloaded && <p class="workspace-note">{t('settings.reloaded')}</p>}
      <div class="cam-layout">
        <div class="cam-column">
          {status && <StatusPanel status={status} />}
          {status && <CameraState status={status} devices={devices} />}
          {readiness && (
            <section class="cam-readiness" data-cam="readiness" data-state={readiness.state}>
              <h3>{t('cam.readiness')}</h3>
              <p class={readiness.startPreconditionMet ? 'cam-facts' : 'workspace-note'}>
                {t(`cam.readiness.${readiness.state}`)}
              </p>
            </section>
          )}
          <section class="cam-output">
            <h3>{t('cam.cameras')}</h3>
            <div class="actions">
              <CameraPicker devices={devices} cameraId={chosen.cameraId} disabled={busy || inSession}
                choose={(cameraId) => choose('cameraId', cameraId)} />
              <button type="button" data-cam="list" disabled={busy} onClick={() => void listCameras()}>
                {t('cam.cameras.refresh')}
              </button>
            </div>
            <Switch name="lowLatency" label={t('cam.choice.lowLatency')} checked={chosen.lowLatency}
              disabled={busy || inSession} onChange={(checked) => choose('lowLatency', checked)} />
            <div class="actions">
              {inSession ? (
                <button type="button" data-cam="stop" disabled={busy} onClick={() => void stop()}>
                  {t('cam.stop')}
                </button>
              ) : (
                <button type="button" data-cam="start" disabled={busy || !chosen.cameraId} onClick={() => void start()}>
                  {t('cam.start')}
                </button>
              )}
            </div>
          </section>
          <PreviewPanel status={status} previewOnStart={previewOnStart} setPreviewOnStart={setPreviewOnStart}
            switchPreview={switchPreview} disabled={busy} />
          <SafeModeControl />
          <QuickActions {...props} />
        </div>
        <ChoicesPanel chosen={chosen} choose={choose} disabled={settings.snapshot === null}
          effects={running ? status.effects : undefined} sendEffectCommand={sendEffectCommand} />
      </div>
    </ModuleWorkspaceShell>
  );
}
