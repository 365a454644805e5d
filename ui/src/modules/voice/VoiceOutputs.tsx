// The voice session's two outputs: the monitor (to hear oneself) and the virtual cable (to hand
// the processed voice to another program). Each role takes a device of the last refresh.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { VoiceOutputCandidateRow, VoiceOutputRole, VoicePhysicalSessionStatus } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';
import type { StatusSink } from './index';

const roles: VoiceOutputRole[] = ['monitor', 'virtualCable'];

interface OutputsProps {
  status: VoicePhysicalSessionStatus;
  actions: Actions;
  show: StatusSink;
}

export function VoiceOutputs({ status, actions, show }: OutputsProps) {
  const t = useT();
  const [outputs, setOutputs] = useState<VoiceOutputCandidateRow[] | null>(null);
  const [cableDetected, setCableDetected] = useState(false);
  const [chosen, setChosen] = useState<Record<VoiceOutputRole, string>>({ monitor: '', virtualCable: '' });

  const refresh = () =>
    actions.run('refresh-outputs', async () => {
      const answer = await invoke('refresh_voice_outputs');
      show(answer.status);
      setOutputs(answer.outputs);
      setCableDetected(answer.virtualCableDetected);
      const fallback = answer.outputs.find((output) => output.isDefault) ?? answer.outputs[0];
      const cable = answer.outputs.find((output) => output.isVirtualCable);
      setChosen({ monitor: fallback?.token ?? '', virtualCable: cable?.token ?? '' });
    });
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

  return (
    <section class="voice-outputs" aria-labelledby="voice-outputs-title">
      <h3 id="voice-outputs-title">{t('voice.outputs.title')}</h3>
      <button type="button" data-voice="refresh-outputs" disabled={actions.busy !== null} onClick={() => void refresh()}>
        {t('voice.outputs.refresh')}
      </button>
      {outputs && !cableDetected && <p class="workspace-note">{t('voice.outputs.noCable')}</p>}
      <table class="table">
        <tbody>
          {roles.map((role) => {
            const output = status.outputs[role];
            return (
              <tr key={role} data-voice-output={role}>
                <th scope="row">{t(`voice.outputs.${role}`)}</th>
                <td>
                  {output.active
                    ? t(output.playing ? 'voice.outputs.playing' : 'voice.outputs.waiting', { name: output.displayName ?? '' })
                    : t('voice.outputs.off')}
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
                    <button type="button" disabled={actions.busy !== null || !status.active || !chosen[role]}
                      onClick={() => void start(role)}>
                      {t('voice.outputs.start')}
                    </button>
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
