// The top of a page: its icon, title and a line about it, with the page's main actions at the
// right; and the toolbar, a labelled row of controls that stays on one line and scrolls
// sideways rather than wrap under the pointer.
import type { ComponentChildren } from 'preact';

export interface PageHeaderProps {
  title: string;
  subtitle?: string;
  icon?: ComponentChildren;
  actions?: ComponentChildren;
  children?: ComponentChildren;  // what belongs under the title (notes, states)
}

export function PageHeader({ title, subtitle, icon, actions, children }: PageHeaderProps) {
  return (
    <header class="page-header">
      <div class="page-header-row">
        {icon && <span class="page-header-icon">{icon}</span>}
        <div class="page-header-titles">
          <h1>{title}</h1>
          {subtitle && <p class="page-header-subtitle">{subtitle}</p>}
        </div>
        {actions && <div class="page-header-actions">{actions}</div>}
      </div>
      {children}
    </header>
  );
}

export function Toolbar({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div class="toolbar" role="toolbar" aria-label={label}>
      {children}
    </div>
  );
}
