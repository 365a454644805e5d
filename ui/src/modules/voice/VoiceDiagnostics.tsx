// The audio hardware as the voice engine sees it, and the default microphone's latency floor:
// read on request only.
import { useState } from 'preact/hooks';
import { invoke, type AnswerOf } from '../../bridge/commands';
import { useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';

type Devices = AnswerOf<'list_voice_devices'>;
type LatencyFloor = AnswerOf<'measure_voice_latency_floor'>;

export function VoiceDiagnostics({ actions }: { actions: Actions }) {
  const t = useT();
  const [devices, setDevices] = useState<Devices | null>(null);
  const [floor, setFloor] = useState<LatencyFloor | null>(null);
  const list = () => actions.run('devices', async () => setDevices(await invoke('list_voice_devices')));
  const measure = () => actions.run('latency', async () => setFloor(await invoke('measure_voice_latency_floor')));
  const ms = (value: number | null) => (value === null ? '—' : t('voice.latency.ms', { value: value.toFixed(2) }));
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
          {t('voice.latency.value', {
            device: floor.device, rate: floor.sample_rate, min: ms(floor.min_buffer_ms), max: ms(floor.max_buffer_ms),
          })}
        </p>
      )}
      {devices && (
        <table class="table">
          <caption>{devices.host}</caption>
          <thead>
            <tr>
              <th>{t('voice.devices.name')}</th>
              <th>{t('voice.devices.direction')}</th>
              <th>{t('voice.devices.kind')}</th>
              <th>{t('voice.devices.channels')}</th>
              <th>{t('voice.devices.rates')}</th>
            </tr>
          </thead>
          <tbody>
            {[...devices.inputs.map((d) => ['in', d] as const), ...devices.outputs.map((d) => ['out', d] as const)].map(
              ([direction, device], index) => (
                <tr key={index}>
                  <td>{device.is_default ? t('voice.device.default', { name: device.name }) : device.name}</td>
                  <td>{t(direction === 'in' ? 'voice.devices.input' : 'voice.devices.output')}</td>
                  <td>{`${device.device_type} · ${device.interface_type}`}</td>
                  <td>{device.max_channels}</td>
                  <td>{device.sample_rates.join(', ')}</td>
                </tr>
              ),
            )}
          </tbody>
        </table>
      )}
    </section>
  );
}
