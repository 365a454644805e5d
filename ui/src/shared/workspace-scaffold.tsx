// The body a module page starts from: its frame and the quick actions the snapshot offers
// for it. A module without a page of its own yet shows this alone.
import { useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { ShellQuickAction } from '../bridge/contract';
import { useT, type TextKey } from '../i18n';
import type { ModulePageProps } from './module-frame';
import { ModuleWorkspaceShell } from './ModuleWorkspaceShell';

// What a quick action does, in words: the snapshot names it by id, which a person never sees.
export function quickActionKey(action: Pick<ShellQuickAction, 'id' | 'active'>): TextKey {
  switch (action.id) {
    case 'camera.toggle_virtual_output': return action.active ? 'quickAction.camera.stop' : 'quickAction.camera.start';
    case 'camera.stop_session': return 'quickAction.camera.stopSession';
    case 'audio.toggle_system_recording': return action.active ? 'quickAction.audio.stopRecording' : 'quickAction.audio.record';
    case 'audio.stop_reconciliation': return 'quickAction.audio.stopReconciliation';
    case 'duplicates.cancel_scan': return 'quickAction.duplicates.cancel';
    case 'voice.toggle_engine': return 'quickAction.voice.stop';
    default: return 'quickAction.other';
  }
}

export function QuickActions({ module, showNotice, refreshSnapshot }: ModulePageProps) {
  const t = useT();
  const [error, setError] = useState<string | null>(null);
  if (module.quickActions.length === 0) return null;
  const run = async (action: ShellQuickAction) => {
    setError(null);
    try {
      const result = await invoke('run_module_quick_action', {
        moduleId: module.id,
        actionId: action.id,
        expectedRevision: module.runtimeRevision,
      });
      showNotice(result.message);
    } catch (reason) {
      setError(failureText(reason));
    }
    refreshSnapshot();
  };
  return (
    <section class="quick-actions" aria-label={t('module.quickActions')}>
      <h3>{t('module.quickActions')}</h3>
      {module.quickActions.map((action) => (
        <button
          type="button"
          key={action.id}
          data-quick-action={action.id}
          disabled={!action.enabled || action.busy}
          onClick={() => void run(action)}
        >
          {t(quickActionKey(action))}
        </button>
      ))}
      {error && <p class="error-text" role="alert">{error}</p>}
    </section>
  );
}

export function WorkspaceScaffold(props: ModulePageProps & { note?: string }) {
  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings}>
      <QuickActions {...props} />
      {props.note && <p class="workspace-note">{props.note}</p>}
    </ModuleWorkspaceShell>
  );
}
