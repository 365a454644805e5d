// Choosing files or folders through the backend's own picker: the page gets handle tokens
// tied to a selection revision, never a path. When a later command says the selection is
// stale or expired, the page shows that text beside the button, where nothing below it moves,
// and the user chooses again.
import { useState } from 'preact/hooks';
import { failureText } from '../bridge/commands';
import { usePlural, useT } from '../i18n';
import { picked } from './picked';

export interface HandleSelection {
  revision: number;
  tokens: string[];
  labels?: string[];
}

export interface HandleChooserProps {
  pick: () => Promise<HandleSelection | null>;  // null, or the picker's refusal of a closed dialog: nothing chosen
  selection: HandleSelection | null;
  onChosen: (selection: HandleSelection) => void;
  error?: string | null;  // a stale or expired selection, as the backend said it
}

export function HandleChooser({ pick, selection, onChosen, error }: HandleChooserProps) {
  const t = useT();
  const plural = usePlural();
  const [failure, setFailure] = useState<string | null>(null);
  const choose = async () => {
    setFailure(null);
    try {
      const chosen = await picked(pick());
      if (chosen) onChosen(chosen);
    } catch (reason) {
      setFailure(failureText(reason));
    }
  };
  const shown = failure ?? error;
  return (
    <div class="chooser">
      <button type="button" onClick={() => void choose()}>
        {shown ? t('chooser.chooseAgain') : t('chooser.choose')}
      </button>
      <span class="chooser-state">
        {selection && selection.tokens.length > 0
          ? (selection.labels?.join(', ') ?? plural('chooser.count', selection.tokens.length))
          : t('chooser.none')}
      </span>
      {shown && <span class="error-text" role="alert">{shown}</span>}
    </div>
  );
}
