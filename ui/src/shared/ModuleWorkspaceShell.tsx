// The frame of every module page: the module's header with its state, the entry to its
// settings, the backend's error text as it came, and the page's own content.
import type { ComponentChildren } from 'preact';
import type { ShellModule } from '../bridge/contract';
import { useT } from '../i18n';
import { ErrorText } from './Progress';

export interface ModuleWorkspaceShellProps {
  module: ShellModule;
  error?: string | null;
  onOpenSettings?: () => void;
  children?: ComponentChildren;
}

export function ModuleStateBadges({ module }: { module: ShellModule }) {
  const t = useT();
  return (
    <span class="module-state">
      {module.releaseStatus === 'soon' && <span class="badge">{t('module.state.comingSoon')}</span>}
      {module.blocker && <span class="badge warn" title={module.blocker}>{t('module.state.blocked')}</span>}
      {module.engineLoaded && <span class="badge on">{t('module.state.engineLoaded')}</span>}
      {module.outputActive && <span class="badge on">{t('module.state.outputActive')}</span>}
    </span>
  );
}

export function ModuleWorkspaceShell({ module, error, onOpenSettings, children }: ModuleWorkspaceShellProps) {
  const t = useT();
  return (
    <article class="workspace" data-module={module.id} style={{ '--accent': `var(--accent-${module.accent}, var(--accent))` }}>
      <header class="workspace-header">
        <h2>{module.name}</h2>
        <span class="workspace-version">{module.version}</span>
        <ModuleStateBadges module={module} />
        <span class="spacer" />
        {onOpenSettings && (
          <button type="button" class="workspace-settings" onClick={onOpenSettings}>
            {t('module.settings')}
          </button>
        )}
      </header>
      <p class="workspace-summary">{module.summary}</p>
      <ErrorText text={error} />
      {children}
    </article>
  );
}
