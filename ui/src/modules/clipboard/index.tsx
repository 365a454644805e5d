// The clipboard page: collecting with its state and notices (opening the page starts nothing),
// the history kept in memory only, reuse of its texts (copy, combine, assisted paste) and the
// snippets with their placeholders. The history is read again while collecting runs.
import { useState } from 'preact/hooks';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { QuickActions } from '../../shared/workspace-scaffold';
import type { Selection } from '../../shared/DataTable';
import { useT } from '../../i18n';
import { Collecting } from './Collecting';
import { History } from './History';
import { AssistedPaste, Combine, CopyText } from './Reuse';
import { Snippets } from './Snippets';
import { useClipboard } from './use-clipboard';
import './clipboard.css';

export default function ClipboardPage(props: ModulePageProps) {
  const t = useT();
  const clipboard = useClipboard();
  const [selection, setSelection] = useState<Selection>({ keys: new Set(), anchor: null });
  // The chosen entries in the order the history shows them.
  const chosen = clipboard.entries.filter((entry) => selection.keys.has(String(entry.id))).map((entry) => entry.id);
  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings} reserveError error={clipboard.actions.error}>
      <QuickActions {...props} />
      <p class="workspace-note" data-clipboard="about">{t('clipboard.about')}</p>
      <Collecting clipboard={clipboard} />
      <History clipboard={clipboard} selection={selection} onSelect={setSelection} showNotice={props.showNotice} />
      <CopyText clipboard={clipboard} showNotice={props.showNotice} />
      <Combine clipboard={clipboard} chosen={chosen} showNotice={props.showNotice} />
      <AssistedPaste clipboard={clipboard} />
      {clipboard.snippets && <Snippets clipboard={clipboard} view={clipboard.snippets} showNotice={props.showNotice} />}
      {clipboard.actions.busy && <p class="workspace-note" role="status" data-clipboard="busy">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
