// A module as the shell hands it to a page under test: selected, released, nothing running.
import type { ShellModule } from '../src/bridge/contract';

export function moduleOf(id: string): ShellModule {
  return {
    id, name: id, summary: '', version: '1', category: 'utility', accent: 'blue', icon: 'files', integrationStatus: 'ready',
    delivery: 'built_in', runtimeKind: 'ui_only', loadPolicy: 'on_demand', resourceClass: 'light', capabilities: [], selected: true,
    workspaceAvailable: true, engineIntegrated: true, engineLoaded: false, outputActive: false, runtimeRevision: 0,
    packState: 'built_in', installedPackVersion: null, availablePackVersion: null, packDownloadBytes: null,
    quickActions: [], blocker: null, releaseStatus: 'released', developmentPlayable: false,
  };
}
