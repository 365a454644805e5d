// The body a module page starts from: its frame and the quick actions the snapshot offers
// for it. A module without a page of its own yet shows this alone.
import { useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { ShellQuickAction } from '../bridge/contract';
import { useT, type TextKey } from '../i18n';
import type { ModulePageProps } from './module-frame';
import { ModuleWorkspaceShell } from './ModuleWorkspaceShell';

// The words of a module's quick actions, by the id the snapshot names each with (which a person
// never sees): one text, or one while it is off and one while it is on. Each page folder that
// offers quick actions keeps its words in quick-actions.ts.
export type QuickActionWords = Record<string, TextKey | { idle: TextKey; active: TextKey }>;

const words: QuickActionWords = Object.assign(
  {},
  ...Object.values(import.meta.glob<QuickActionWords>('../modules/*/quick-actions.ts', { eager: true, import: 'default' })),
);

// What a quick action does, in words, following its state.
export function quickActionKey(action: Pick<ShellQuickAction, 'id' | 'active'>): TextKey {
  const word = words[action.id];
  if (!word) return 'quickAction.other';
  if (typeof word === 'string') return word;
  return action.active ? word.active : word.idle;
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
