// The feature packs as the shell shows them: the hub's catalogue, read only when the person
// asks, and one transfer at a time with its progress. The catalogue's revision goes back with
// the download, so the backend refuses a transfer of a catalogue that changed since it was shown.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { FeaturePackCatalogueView, FeaturePackStatus, PackState, ShellModule } from '../bridge/contract';
import { listen, type FeaturePackProgress } from '../bridge/events';
import { useActions } from '../shared/use-action';
import type { TextKey } from '../i18n';

export const refreshAction = 'refresh';
const downloadAction = (moduleId: string) => `download:${moduleId}`;

export interface PackFailure {
  action: string;
  text: string;
}

export interface FeaturePacks {
  catalogue: FeaturePackCatalogueView | null;
  busy: string | null;
  // The module whose pack is being transferred.
  downloading: string | null;
  progress: FeaturePackProgress | null;
  // The backend's sentence of each finished transfer, by module.
  done: Record<string, string>;
  failure: PackFailure | null;
  refresh: () => Promise<void>;
  download: (moduleId: string) => Promise<void>;
}

// `installed` runs after a pack was activated, so the shell reads the modules' states again.
export function useFeaturePacks(installed: () => void): FeaturePacks {
  const actions = useActions();
  const [catalogue, setCatalogue] = useState<FeaturePackCatalogueView | null>(null);
  const [progress, setProgress] = useState<FeaturePackProgress | null>(null);
  const [done, setDone] = useState<Record<string, string>>({});
  const [failure, setFailure] = useState<PackFailure | null>(null);

  useEffect(() => {
    const stop = listen('zelvo://feature-pack-progress', setProgress);
    return () => void stop.then((unlisten) => unlisten()).catch(() => {});
  }, []);

  const attempt = useCallback(
    (action: string, work: () => Promise<void>) =>
      actions.run(action, async () => {
        setFailure(null);
        try {
          await work();
        } catch (reason) {
          setFailure({ action, text: failureText(reason) });
        }
      }).then(() => undefined),
    [actions.run],
  );

  const refresh = useCallback(
    () => attempt(refreshAction, async () => setCatalogue(await invoke('refresh_feature_pack_catalogue'))),
    [attempt],
  );

  const download = useCallback(
    (moduleId: string) =>
      attempt(downloadAction(moduleId), async () => {
        if (!catalogue) return;
        // The last transfer's progress is shown only while it runs.
        setProgress(null);
        const result = await invoke('download_feature_pack', { moduleId, expectedCatalogueRevision: catalogue.revision });
        setDone((shown) => ({ ...shown, [moduleId]: result.message }));
        setCatalogue((shown) => shown && withInstalled(shown, moduleId, result.version));
        installed();
      }),
    [attempt, catalogue, installed],
  );

  const downloading = actions.busy?.startsWith('download:') ? actions.busy.slice('download:'.length) : null;
  return { catalogue, busy: actions.busy, downloading, progress, done, failure, refresh, download };
}

// The catalogue as it stands once `moduleId` is installed in `version`.
export function withInstalled(view: FeaturePackCatalogueView, moduleId: string, version: string | null): FeaturePackCatalogueView {
  return {
    ...view,
    packs: view.packs.map((pack) =>
      pack.moduleId === moduleId ? { ...pack, installedVersion: version, updateAvailable: version !== null && version !== pack.version } : pack,
    ),
  };
}

export function failureOf(packs: FeaturePacks, moduleId: string | null): string | null {
  const action = moduleId === null ? refreshAction : downloadAction(moduleId);
  return packs.failure?.action === action ? packs.failure.text : null;
}

export function statusOf(packs: FeaturePacks, moduleId: string): FeaturePackStatus | undefined {
  return packs.catalogue?.packs.find((pack) => pack.moduleId === moduleId);
}

// What a pack's status lets the person do: nothing while it is installed and current.
export function packOffer(status: FeaturePackStatus): 'download' | 'update' | null {
  if (status.installedVersion === null) return 'download';
  return status.updateAvailable ? 'update' : null;
}

// The word for a module's pack as the snapshot tells it; none for modules without a pack.
export function packStateKey(module: ShellModule): TextKey | null {
  const keys: Partial<Record<PackState, TextKey>> = {
    bundled: 'packs.state.bundled',
    not_downloaded: 'packs.state.notDownloaded',
    installed: 'packs.state.installed',
    update_available: 'packs.state.updateAvailable',
    unavailable: 'packs.state.unavailable',
  };
  return module.delivery === 'feature_pack' ? keys[module.packState] ?? null : null;
}

export const phaseKey: Record<FeaturePackProgress['phase'], TextKey> = {
  preparing: 'packs.phase.preparing',
  downloading: 'packs.phase.downloading',
  verifying: 'packs.phase.verifying',
  ready: 'packs.phase.ready',
};
