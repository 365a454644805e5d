// This module's page; it grows in the module's own work, on the shared pieces.
import type { ModulePageProps } from '../../shared/module-frame';
import { WorkspaceScaffold } from '../../shared/workspace-scaffold';

export default function Page(props: ModulePageProps) {
  return <WorkspaceScaffold {...props} />;
}
