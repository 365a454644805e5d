// The voice session's two outputs: the monitor (to hear oneself) and the virtual cable (to hand
// the processed voice to another program). Each role takes a device of the last refresh.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type {
  VoiceOutputCandidateRow, VoiceOutputRole, VoiceOutputStatus, VoicePhysicalSessionStatus,
} from '../../bridge/contract';
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import type { Actions } from '../../shared/use-action';
import type { StatusSink } from './index';
import { useListOnce } from './list-once';

const roles: VoiceOutputRole[] = ['monitor', 'virtualCable'];

interface OutputsProps {
  status: VoicePhysicalSessionStatus;
  actions: Actions;
  show: StatusSink;
}

export function VoiceOutputs({ status, actions, show }: OutputsProps) {
  const t = useT();
  const format = useFormat();
  const [outputs, setOutputs] = useState<VoiceOutputCandidateRow[] | null>(null);
  const [cableDetected, setCableDetected] = useState(false);
  const [chosen, setChosen] = useState<Record<VoiceOutputRole, string>>({ monitor: '', virtualCable: '' });

  const chosenName = (role: VoiceOutputRole) => outputs?.find((output) => output.token === chosen[role])?.displayName;
  const list = async () => {
    const answer = await invoke('refresh_voice_outputs');
    show(answer.status);
    setOutputs(answer.outputs);
    setCableDetected(answer.virtualCableDetected);
    // A choice the person made stays while a device of that name is still offered (each
    // refresh issues new tokens); otherwise the default output and the first cable.
    const offered = (name: string | undefined) => answer.outputs.find((output) => output.displayName === name)?.token;
    const fallback = answer.outputs.find((output) => output.isDefault) ?? answer.outputs[0];
    const cable = answer.outputs.find((output) => output.isVirtualCable);
    setChosen({
      monitor: offered(chosenName('monitor')) ?? fallback?.token ?? '',
      virtualCable: offered(chosenName('virtualCable')) ?? cable?.token ?? '',
    });
  };
  useListOnce(actions, 'refresh-outputs', list);
  const refresh = () => actions.run('refresh-outputs', list);
  const start = (role: VoiceOutputRole) =>
    actions.run(`start-${role}`, async () =>
      show(await invoke('start_voice_output', {
        request: { role, candidateToken: chosen[role], expectedRevision: status.runtimeRevision },
      })),
    );
  const stop = (role: VoiceOutputRole) =>
    actions.run(`stop-${role}`, async () =>
      show(await invoke('stop_voice_output', { request: { role, expectedRevision: status.runtimeRevision } })),
    );

  // What an output does, with the delay the person hears once it plays.
  const outputState = (output: VoiceOutputStatus): string => {
    if (!output.active) return t('voice.outputs.off');
    const name = output.displayName ?? '';
    if (!output.playing) return t('voice.outputs.waiting', { name });
    const latency = output.telemetry.estimatedLatencyMs;
    return latency === null
      ? t('voice.outputs.playing', { name })
      : t('voice.outputs.playingWithLatency', { name, value: format.number(latency) });
  };
  // Why "Ligar" cannot act yet, in the order the person has to mend it; null when it can.
  const blocked = (role: VoiceOutputRole): string | null => {
    if (!status.active) return t('voice.outputs.startSessionFirst');
    if (!outputs) return t('voice.outputs.refreshFirst');
    if (role === 'virtualCable' && !cableDetected) return t('voice.outputs.noCable');
    if (!chosen[role]) return t('voice.outputs.chooseFirst');
    return null;
  };

  return (
    <section class="voice-outputs" aria-labelledby="voice-outputs-title">
      <h3 id="voice-outputs-title">{t('voice.outputs.title')}</h3>
      <button type="button" data-voice="refresh-outputs" disabled={actions.busy !== null} onClick={() => void refresh()}>
        {t('voice.outputs.refresh')}
      </button>
      <table class="table">
        <tbody>
          {roles.map((role) => {
            const output = status.outputs[role];
            return (
              <tr key={role} data-voice-output={role}>
                <th scope="row">{t(`voice.outputs.${role}`)}</th>
                <td>
                  {outputState(output)}
                  {output.lastError && <span class="error-text"> {output.lastError}</span>}
                </td>
                <td>
                  {outputs && (
                    <select aria-label={t(`voice.outputs.${role}`)} value={chosen[role]} disabled={output.active}
                      onChange={(event) => setChosen({ ...chosen, [role]: event.currentTarget.value })}>
                      <option value="">{t('voice.none')}</option>
                      {outputs.map((candidate) => (
                        <option key={candidate.token} value={candidate.token}>
                          {candidate.isDefault ? t('voice.device.default', { name: candidate.displayName }) : candidate.displayName}
                        </option>
                      ))}
                    </select>
                  )}
                </td>
                <td>
                  {output.active ? (
                    <button type="button" disabled={actions.busy !== null} onClick={() => void stop(role)}>
                      {t('voice.outputs.stop')}
                    </button>
                  ) : (
                    <>
                      <button type="button" disabled={actions.busy !== null || blocked(role) !== null}
                        aria-describedby={`voice-output-${role}-why`} onClick={() => void start(role)}>
                        {t('voice.outputs.start')}
                      </button>
                      <span id={`voice-output-${role}-why`} class="workspace-note" data-voice-output-why>
                        {blocked(role) ?? ''}
                      </span>
                    </>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}
