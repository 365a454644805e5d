// A module as the shell hands it to a page under test: selected, stable, nothing running.
import type { ShellModule } from '../src/bridge/commands';

export function moduleOf(id: string): ShellModule {
  return {
    id, name: id, summary: '', version: '1', category: 'utility', accent: 'blue', icon: '', integrationStatus: '',
    delivery: '', runtimeKind: '', loadPolicy: '', resourceClass: '', capabilities: [], selected: true,
    workspaceAvailable: true, engineIntegrated: true, engineLoaded: false, outputActive: false, runtimeRevision: 0,
    packState: 'built_in', installedPackVersion: null, availablePackVersion: null, packDownloadBytes: null,
    quickActions: [], blocker: null, releaseStatus: 'stable', developmentPlayable: false,
  };
}
