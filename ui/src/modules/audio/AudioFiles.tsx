// Audio files and sound profiles: what a file holds (read without decoding it), whether the
// in-process reader is available, and the factory sound profiles with their figures.
import { useContext, useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { AudioDecoderStatus, AudioMediaInspection, FactoryProfile } from '../../bridge/contract';
import { I18nContext, usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import type { Actions } from '../../shared/use-action';
import { useMediaName } from '../media/model';

// A level in decibels as the language writes its numbers: "0,0 dB" in Portuguese.
function decibels(value: number | null, number: (value: number, digits?: number) => string): string {
  return value === null ? '—' : `${number(value, 1)} dB`;
}

// A factory profile's name in the page's language; a profile the catalogue does not know keeps
// the name the backend gave it.
function profileName(texts: object, profile: FactoryProfile): string {
  return (texts as Record<string, string | undefined>)[`audio.profile.${profile.id}`] ?? profile.name;
}

export function AudioFiles({ actions }: { actions: Actions }) {
  const t = useT();
  const format = useFormat();
  const { texts } = useContext(I18nContext);
  const [path, setPath] = useState('');
  const [inspection, setInspection] = useState<AudioMediaInspection | null>(null);
  const [decoder, setDecoder] = useState<AudioDecoderStatus | null>(null);
  const [profiles, setProfiles] = useState<FactoryProfile[] | null>(null);
  useEffect(() => {
    invoke('get_audio_file_runtime_status').then(setDecoder, () => setDecoder(null));
  }, []);
  const inspect = () =>
    actions.run('inspect', async () => {
      setInspection(null);
      setInspection(await invoke('inspect_audio_media_file', { path }));
    });
  const loadProfiles = () => actions.run('profiles', async () => setProfiles(await invoke('get_audio_factory_profiles')));
  return (
    <section class="audio-files" aria-labelledby="audio-files-title">
      <h3 id="audio-files-title">{t('audio.files.title')}</h3>
      {decoder && (
        <p data-decoder={decoder.available ? 'available' : 'unavailable'}>
          {decoder.available ? t('audio.files.readerAvailable', { version: decoder.version ?? '' }) : decoder.detail ?? t('audio.files.readerUnavailable')}
        </p>
      )}
      <div class="row">
        <label>
          {t('audio.files.path')}
          <input id="inspect-path" type="text" value={path} onInput={(event) => setPath(event.currentTarget.value)} />
        </label>
        <button type="button" data-audio="inspect" disabled={actions.busy !== null || path.trim() === ''} onClick={() => void inspect()}>
          {t('audio.files.inspect')}
        </button>
      </div>
      {inspection && <InspectionView inspection={inspection} />}
      <h4>{t('audio.profiles.title')}</h4>
      <button type="button" data-audio="profiles" disabled={actions.busy !== null} onClick={() => void loadProfiles()}>
        {t('audio.profiles.show')}
      </button>
      {profiles && (
        <table class="table" data-profiles>
          <thead>
            <tr>
              <th>{t('audio.profiles.name')}</th>
              <th>{t('audio.profiles.modules')}</th>
              <th>{t('audio.profiles.maxBoost')}</th>
              <th>{t('audio.profiles.preamp')}</th>
            </tr>
          </thead>
          <tbody>
            {profiles.map((profile) => (
              <tr key={profile.id} data-profile={profile.id}>
                <td title={profile.description}>{profileName(texts, profile)}</td>
                <td>{profile.moduleCount}</td>
                <td>{decibels(profile.estimatedMaxBoostDb, format.number)}</td>
                <td>{decibels(profile.automaticPreampDb, format.number)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

function InspectionView({ inspection }: { inspection: AudioMediaInspection }) {
  const t = useT();
  const plural = usePlural();
  const codecName = useMediaName();
  const format = useFormat();
  return (
    <div class="inspection" data-inspection>
      <p>
        {t('audio.files.summary', {
          format: inspection.formatLongName ?? inspection.formatNames.join(', '),
          size: format.size(inspection.fileSizeBytes),
          seconds: inspection.durationMs === null ? '—' : format.number(inspection.durationMs / 1000, 2),
        })}
      </p>
      <ul>
        {inspection.audioStreams.map((stream) => (
          <li key={stream.index}>
            {t('audio.files.stream', {
              index: stream.index, codec: codecName(stream.codecName), rate: stream.sampleRateHz === null ? '—' : format.number(stream.sampleRateHz),
              channels: stream.channels === null ? '—' : plural('audio.files.channels', stream.channels),
            })}
          </li>
        ))}
      </ul>
      {(inspection.videoStreamCount > 0 || inspection.subtitleStreamCount > 0) && (
        <p>{t('audio.files.otherStreams', { video: inspection.videoStreamCount, subtitles: inspection.subtitleStreamCount })}</p>
      )}
    </div>
  );
}
