// The frame of every module page: the module's header with its state, the entry to its
// settings, the note of what is left to do on it, the backend's error text as it came, and
// the page's own content.
import type { ComponentChildren } from 'preact';
import type { ShellModule } from '../bridge/contract';
import { useT, type TextKey } from '../i18n';
import { ModuleIcon } from './icons';
import { PageHeader } from './PageHeader';
import { ErrorText, ReservedLine } from './Progress';

export interface ModuleWorkspaceShellProps {
  module: ShellModule;
  error?: string | null;
  // The error's line is kept while there is none, for a page whose controls must not move.
  reserveError?: boolean;
  onOpenSettings?: () => void;
  children?: ComponentChildren;
}

// The plain word for where a module stands: coming soon, else the catalogue's integration state.
export function moduleStatusKey(module: Pick<ShellModule, 'integrationStatus' | 'releaseStatus'>): TextKey {
  if (module.releaseStatus === 'soon') return 'module.status.soon';
  switch (module.integrationStatus) {
    case 'ready': return 'module.status.ready';
    case 'blocked': return 'module.status.blocked';
    default: return 'module.status.migration';
  }
}

export function ModuleStatus({ module }: { module: ShellModule }) {
  const t = useT();
  return (
    <span class="module-status" data-status={module.releaseStatus === 'soon' ? 'soon' : module.integrationStatus}>
      {t(moduleStatusKey(module))}
    </span>
  );
}

// What the module is doing right now: its engine loaded, its output on. Compact, each is a
// mark of a fixed size named by its text, in a slot that is there while nothing is on, so a
// list of modules keeps every row's place when one of them starts.
export function ModuleLiveState({ module, compact = false }: { module: ShellModule; compact?: boolean }) {
  const t = useT();
  const states = [
    module.engineLoaded && t('module.state.engineLoaded'),
    module.outputActive && t('module.state.outputActive'),
  ].filter((text): text is string => Boolean(text));
  if (compact) {
    return (
      <span class="module-marks">
        {states.map((text) => <span key={text} class="module-mark" role="img" aria-label={text} title={text} />)}
      </span>
    );
  }
  if (states.length === 0) return null;
  return (
    <span class="module-state">
      {states.map((text) => <span key={text} class="badge on">{text}</span>)}
    </span>
  );
}

// The catalogue's note of what is left to do on a module, folded under it: a note, not a state.
export function BlockerNote({ module }: { module: ShellModule }) {
  const t = useT();
  if (!module.blocker) return null;
  return (
    <details class="module-note">
      <summary>{t('module.remaining')}</summary>
      <p>{module.blocker}</p>
    </details>
  );
}

export function ModuleWorkspaceShell({ module, error, reserveError = false, onOpenSettings, children }: ModuleWorkspaceShellProps) {
  const t = useT();
  return (
    // The page's accent falls back to the shell's default, never to --accent itself: that
    // would be a cycle, leaving every colour drawn with the accent (primary buttons, the focus
    // ring) unset on the page.
    <article class="workspace" data-module={module.id} style={{ '--accent': `var(--accent-${module.accent}, var(--accent-default))` }}>
      <PageHeader
        title={module.name}
        subtitle={module.summary}
        icon={<ModuleIcon icon={module.icon} size={28} />}
        actions={
          <>
            <ModuleStatus module={module} />
            <ModuleLiveState module={module} />
            {onOpenSettings && (
              <button type="button" class="workspace-settings" onClick={onOpenSettings}>
                {t('module.settings')}
              </button>
            )}
          </>
        }
      >
        <BlockerNote module={module} />
      </PageHeader>
      {reserveError ? <ReservedLine text={error} error data-workspace-error="" /> : <ErrorText text={error} />}
      {children}
    </article>
  );
}
