// A question before something the page cannot undo: what goes, then go ahead or keep it.
import { useT } from '../../i18n';
import { Dialog } from '../../shared/Dialog';

export function Confirm({ title, text, action, onConfirm, onCancel }: {
  title: string;
  text: string;
  action: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const t = useT();
  return (
    <Dialog label={title} class="focus-confirm" onCancel={onCancel}>
      <h2>{title}</h2>
      <p>{text}</p>
      <div class="actions">
        <button type="button" class="primary" data-focus="confirm" onClick={onConfirm}>{action}</button>
        <button type="button" data-autofocus onClick={onCancel}>{t('focus.cancel')}</button>
      </div>
    </Dialog>
  );
}
