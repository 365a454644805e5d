// What this machine can read and write, with the output profiles and the limits, folded
// below the work. Read when the user unfolds it: the video answer probes the machine's
// encoders.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { MediaCapabilities } from '../../bridge/contract';
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import type { Actions } from '../../shared/use-action';

export function Capabilities({ actions }: { actions: Actions }) {
  const t = useT();
  const format = useFormat();
  const [shown, setShown] = useState<{ media: MediaCapabilities; videoLimitation: string } | null>(null);
  const read = () =>
    actions.run('capabilities', async () => {
      const media = await invoke('zelvo_media_capabilities', { request: {} });
      const video = await invoke('zelvo_media_video_capabilities', { request: {} });
      setShown({ media, videoLimitation: video.limitation });
    });
  return (
    <details class="media-capabilities" data-media-section="capabilities"
      onToggle={(e) => { if (e.currentTarget.open && !shown) void read(); }}>
      <summary data-media="read-capabilities">{t('media.caps.title')}</summary>
      {shown && (
        <button type="button" data-media="read-again" disabled={actions.busy !== null} onClick={() => void read()}>{t('media.caps.readAgain')}</button>
      )}
      {shown && (
        <>
          <table class="media-matrix">
            <thead>
              <tr>
                {(['family', 'format', 'engine', 'read', 'preview', 'write', 'note'] as const).map((column) => (
                  <th key={column}>{t(`media.caps.column.${column}`)}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {shown.media.matrix.map((row) => (
                <tr key={`${row.family}-${row.format}-${row.codec}`} data-format={row.format}>
                  <td>{t(`media.family.${row.family}`)}</td>
                  <td>{row.codec && row.codec !== '—' ? `${row.format} (${row.codec})` : row.format}</td>
                  <td>{row.engine}</td>
                  {([row.read, row.preview, row.write] as const).map((level, index) => (
                    <td key={index} data-support={level}>{t(`media.support.${level}`)}</td>
                  ))}
                  <td>{row.note}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <ul class="media-profiles">
            {shown.media.profiles.map((profile) => (
              <li key={profile.profile} data-profile={profile.profile}>
                <strong>{profile.label}</strong> {profile.description}
              </li>
            ))}
          </ul>
          <p class="workspace-note">
            {t('media.caps.limits', {
              items: format.number(shown.media.maxBatchItems),
              bytes: format.size(shown.media.maxInspectBytes),
              megapixels: Math.round(shown.media.maxPixels / 1_000_000),
              duration: format.duration(shown.media.maxAudioSeconds * 1000),
            })}
          </p>
          <p class="workspace-note" data-media="video-limitation">{shown.videoLimitation}</p>
          <p class="workspace-note">{shown.media.backgroundRemovalNotice}</p>
        </>
      )}
    </details>
  );
}
