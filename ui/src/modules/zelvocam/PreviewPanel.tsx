// The engine's preview: the newest picture, or the picture before and after the settings
// and effects, read again whenever the status names a newer preview frame.
import { useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { ZelvoCamStatus } from '../../bridge/contract';
import { useT } from '../../i18n';
import { ErrorText } from '../../shared/Progress';
import { decodePreviewPair } from './preview-pair';
import { Switch } from './Switch';

interface Pictures {
  after: string;
  before?: string;
}

function pictureUrl(jpeg: Uint8Array<ArrayBuffer>): string {
  return URL.createObjectURL(new Blob([jpeg], { type: 'image/jpeg' }));
}

// Decoded before it is shown, so the picture on screen is replaced without a blank between.
async function decoded(pictures: Pictures | null): Promise<Pictures | null> {
  if (!pictures) return null;
  const urls = pictures.before ? [pictures.before, pictures.after] : [pictures.after];
  await Promise.all(urls.map((url) => Object.assign(new Image(), { src: url }).decode().catch(() => undefined)));
  return pictures;
}

async function readPictures(compare: boolean): Promise<Pictures | null> {
  if (compare) {
    const pair = decodePreviewPair(await invoke('get_zelvocam_preview_pair'));
    return decoded(pair && { before: pictureUrl(pair.before), after: pictureUrl(pair.after) });
  }
  const jpeg = await invoke('get_zelvocam_preview');
  return decoded(jpeg.length > 0 ? { after: pictureUrl(jpeg) } : null);
}

function revoke(pictures: Pictures | null) {
  if (!pictures) return;
  URL.revokeObjectURL(pictures.after);
  if (pictures.before) URL.revokeObjectURL(pictures.before);
}

export interface PreviewPanelProps {
  status: ZelvoCamStatus | null;
  // Whether a start from this tab asks for previews.
  previewOnStart: boolean;
  setPreviewOnStart: (enabled: boolean) => void;
  // Switches the previews of the running camera.
  switchPreview: (enabled: boolean) => void;
  disabled: boolean;
}

export function PreviewPanel({ status, previewOnStart, setPreviewOnStart, switchPreview, disabled }: PreviewPanelProps) {
  const t = useT();
  const [compare, setCompare] = useState(false);
  const [pictures, setPictures] = useState<Pictures | null>(null);
  const [error, setError] = useState<string | null>(null);
  const session = status !== null && status.generation !== null;
  const showing = session && status.previewEnabled;
  const sequence = showing ? status.latestPreviewSequence : null;

  useEffect(() => {
    if (sequence === null) {
      setPictures(null);
      return;
    }
    let current = true;
    readPictures(compare).then(
      (read) => {
        if (!current) return revoke(read);
        setError(null);
        // An empty answer keeps the picture shown until the next frame.
        if (read) setPictures(read);
      },
      (reason) => current && setError(failureText(reason)),
    );
    return () => {
      current = false;
    };
  }, [sequence, compare]);

  // A picture replaced is given back one frame later, so the one shown never loses its bytes
  // while the next decodes.
  const retired = useRef<Pictures | null>(null);
  useEffect(
    () => () => {
      revoke(retired.current);
      retired.current = pictures;
    },
    [pictures],
  );
  useEffect(() => () => revoke(retired.current), []);

  const enabled = session ? status.previewEnabled : previewOnStart;
  return (
    <section class="cam-preview" data-cam="preview">
      <h3>{t('cam.preview')}</h3>
      <Switch name="preview" label={t('cam.preview.enabled')} checked={enabled} disabled={disabled}
        onChange={session ? switchPreview : setPreviewOnStart} />
      <Switch name="compare" label={t('cam.preview.compare')} checked={compare} onChange={setCompare} />
      <ErrorText text={error} />
      {showing && !pictures && <p class="workspace-note">{t('cam.preview.none')}</p>}
      {showing && pictures && (
        <div class="cam-pictures">
          {pictures.before && (
            <figure>
              <img data-cam="preview-before" src={pictures.before} alt={t('cam.preview.before')} />
              <figcaption>{t('cam.preview.before')}</figcaption>
            </figure>
          )}
          <figure>
            <img data-cam="preview-image" src={pictures.after} alt={t('cam.preview.image')} />
            {pictures.before && <figcaption>{t('cam.preview.after')}</figcaption>}
          </figure>
        </div>
      )}
    </section>
  );
}
