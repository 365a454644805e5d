// The audio hardware as the voice engine sees it, and the default microphone's latency floor:
// read on request only.
import { useContext, useState } from 'preact/hooks';
import { invoke, type AnswerOf } from '../../bridge/commands';
import { I18nContext, useT } from '../../i18n';
import type { Texts } from '../../i18n/pt-PT';
import { useFormat } from '../../shared/format';
import { DataTable, type Column } from '../../shared/DataTable';
import { deviceState, simulatedAudioHost } from '../../shared/device-state';
import { DeviceStateNote } from '../../shared/States';
import type { Actions } from '../../shared/use-action';

type Devices = AnswerOf<'list_voice_devices'>;
type LatencyFloor = AnswerOf<'measure_voice_latency_floor'>;
type Device = Devices['inputs'][number];
interface DeviceRow {
  key: string;
  direction: 'input' | 'output';
  device: Device;
}

export function VoiceDiagnostics({ actions }: { actions: Actions }) {
  const t = useT();
  const [devices, setDevices] = useState<Devices | null>(null);
  const [floor, setFloor] = useState<LatencyFloor | null>(null);
  const list = () => actions.run('devices', async () => setDevices(await invoke('list_voice_devices')));
  const measure = () => actions.run('latency', async () => setFloor(await invoke('measure_voice_latency_floor')));
  const format = useFormat();
  const ms = (value: number) => t('voice.latency.ms', { value: format.number(value, 1) });
  return (
    <section class="voice-devices" aria-labelledby="voice-devices-title">
      <h3 id="voice-devices-title">{t('voice.devices.title')}</h3>
      <div class="row">
        <button type="button" data-voice="devices" disabled={actions.busy !== null} onClick={() => void list()}>
          {t('voice.devices.list')}
        </button>
        <button type="button" data-voice="latency" disabled={actions.busy !== null} onClick={() => void measure()}>
          {t('voice.latency.measure')}
        </button>
      </div>
      {floor && (
        <p data-voice-latency>
          {floor.min_buffer_ms === null || floor.max_buffer_ms === null
            ? t('voice.latency.unknown', { device: floor.device, rate: format.number(floor.sample_rate) })
            : t('voice.latency.value', {
              device: floor.device, rate: format.number(floor.sample_rate), min: ms(floor.min_buffer_ms),
              max: ms(floor.max_buffer_ms),
            })}
        </p>
      )}
      {devices && <DeviceList devices={devices} />}
    </section>
  );
}

// A device's kind and connection in the person's words, each once: "Virtual", not
// "Virtual · Virtual"; an unknown connection is left out. A label the texts do not know shows
// as the sound system gives it.
export function kindText(texts: Texts, device: Pick<Device, 'device_type' | 'interface_type'>): string {
  const all = texts as Record<string, string>;
  const kind = all[`voice.kind.${device.device_type}`] ?? device.device_type;
  const connection = all[`voice.interface.${device.interface_type}`] ?? device.interface_type;
  return device.interface_type === 'Unknown' || connection === kind ? kind : `${kind} · ${connection}`;
}

// The devices the sound server offers, inputs first; on the simulated sound system, or when the
// server offers none, the page says so instead of an empty table.
function DeviceList({ devices }: { devices: Devices }) {
  const t = useT();
  const { texts } = useContext(I18nContext);
  const rows: DeviceRow[] = [
    ...devices.inputs.map((device, at): DeviceRow => ({ key: `input-${at}`, direction: 'input', device })),
    ...devices.outputs.map((device, at): DeviceRow => ({ key: `output-${at}`, direction: 'output', device })),
  ];
  const state = deviceState({ simulated: devices.host === simulatedAudioHost, found: rows.length });
  const columns: Column<DeviceRow>[] = [
    { id: 'name', label: t('voice.devices.name'), value: (row) => row.device.name,
      render: (row) => (row.device.is_default ? t('voice.device.default', { name: row.device.name }) : row.device.name) },
    { id: 'direction', label: t('voice.devices.direction'), value: (row) => t(`voice.devices.${row.direction}`) },
    { id: 'kind', label: t('voice.devices.kind'), value: (row) => kindText(texts, row.device) },
    { id: 'channels', label: t('voice.devices.channels'), value: (row) => row.device.max_channels, numeric: true },
    { id: 'rates', label: t('voice.devices.rates'), value: (row) => row.device.sample_rates.join(', ') },
  ];
  return (
    <>
      <DeviceStateNote state={state} texts={{
        simulated: { what: t('state.soundSimulated'), action: t('state.soundSimulatedAction') },
        noneFound: { what: t('voice.state.noneFound'), action: t('voice.state.noneFoundAction') },
      }} />
      {state !== 'simulated' && <p data-voice-host>{t('voice.devices.host', { host: devices.host })}</p>}
      {rows.length > 0 && <DataTable label={t('voice.devices.title')} rows={rows} rowKey={(row) => row.key} columns={columns} />}
    </>
  );
}
