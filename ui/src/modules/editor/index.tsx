// The editor page: documents, sheets and slides written, saved, exported and kept as
// templates; copies of unsaved work every minute, offered back after a restart; several
// documents written into one folder; and what other apps hand the editor. Opening the page
// reads the recent files, recovery copies and templates and writes nothing.
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { useT } from '../../i18n';
import { Batch } from './Batch';
import { Documents } from './Documents';
import { Handoffs } from './Handoffs';
import { Recovery } from './Recovery';
import { Templates } from './Templates';
import { useEditor } from './use-editor';
import './editor.css';

export default function EditorPage({ module, openSettings, showNotice }: ModulePageProps) {
  const t = useT();
  const editor = useEditor({ unreadable: t('editor.unreadable'), notAnImage: t('editor.notAnImage') });
  return (
    <ModuleWorkspaceShell module={module} onOpenSettings={openSettings} reserveError error={editor.actions.error ?? editor.editError}>
      <p class="workspace-note" data-editor="about" data-editor-listed={editor.listed ? 'yes' : 'no'}>{t('editor.about')}</p>
      <Recovery editor={editor} />
      <Documents editor={editor} showNotice={showNotice} />
      <Templates editor={editor} showNotice={showNotice} />
      <Batch editor={editor} />
      <Handoffs editor={editor} />
      {editor.actions.busy && <p class="workspace-note" role="status" data-editor="busy">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
