// The agenda's data as one snapshot: written out as text to keep elsewhere, and read back in
// from such a text after a confirmation that says the import replaces the whole agenda.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { StoreSnapshot } from '../../bridge/contract';
import { useT } from '../../i18n';
import { Dialog } from '../../shared/Dialog';
import { ErrorText } from '../../shared/Progress';
import type { Agenda } from './use-agenda';

export function Snapshot({ agenda, idle }: { agenda: Agenda; idle: boolean }) {
  const t = useT();
  const [text, setText] = useState('');
  const [confirming, setConfirming] = useState<StoreSnapshot | null>(null);
  const [unreadable, setUnreadable] = useState(false);
  const exportNow = async () => {
    const snapshot = await agenda.change('export-snapshot', () => invoke('zelvo_agenda_export_snapshot', { request: { excludePrivate: false } }));
    if (snapshot) setText(JSON.stringify(snapshot, null, 1));
  };
  const ask = () => {
    try {
      setConfirming(JSON.parse(text) as StoreSnapshot);
      setUnreadable(false);
    } catch {
      setUnreadable(true);
    }
  };
  const importNow = async () => {
    const snapshot = confirming;
    setConfirming(null);
    if (snapshot) await agenda.change('import-snapshot', (revision) => invoke('zelvo_agenda_import_snapshot', { request: { revision, snapshot } }));
  };
  return (
    <section class="agenda-snapshot" aria-labelledby="agenda-snapshot-title">
      <h3 id="agenda-snapshot-title">{t('agenda.snapshot.title')}</h3>
      <p>{t('agenda.snapshot.explained')}</p>
      <label>
        {t('agenda.snapshot.text')}
        <textarea data-agenda="snapshot-text" rows={4} value={text} onInput={(event) => setText(event.currentTarget.value)} />
      </label>
      <ErrorText text={unreadable ? t('agenda.snapshot.unreadable') : null} />
      <div class="row">
        <button type="button" data-agenda="export-snapshot" disabled={!idle} onClick={() => void exportNow()}>{t('agenda.snapshot.export')}</button>
        <button type="button" data-agenda="import-snapshot" disabled={!idle || text.trim() === ''} onClick={ask}>{t('agenda.snapshot.import')}</button>
      </div>
      {confirming && (
        <Dialog label={t('agenda.snapshot.confirmTitle')} class="agenda-snapshot-confirm" onCancel={() => setConfirming(null)}>
          <h2>{t('agenda.snapshot.confirmTitle')}</h2>
          <p>{t('agenda.snapshot.replaces')}</p>
          <div class="actions">
            <button type="button" class="primary" data-agenda="confirm-snapshot" onClick={() => void importNow()}>{t('agenda.snapshot.confirm')}</button>
            <button type="button" data-autofocus onClick={() => setConfirming(null)}>{t('agenda.cancel')}</button>
          </div>
        </Dialog>
      )}
    </section>
  );
}
