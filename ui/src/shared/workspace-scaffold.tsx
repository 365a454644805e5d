// The body a module page starts from: its frame and the quick actions the snapshot offers
// for it. A module without a page of its own yet shows this alone.
import { useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { ShellQuickAction } from '../bridge/contract';
import { useT } from '../i18n';
import type { ModulePageProps } from './module-frame';
import { ModuleWorkspaceShell } from './ModuleWorkspaceShell';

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
          aria-pressed={action.active}
          onClick={() => void run(action)}
        >
          {action.id}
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
