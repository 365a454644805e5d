// One module's settings through the backend's store, with its revision rule: a save names
// the revision it read; when another save came first the backend refuses it with its text,
// which is shown, and the current settings are read again so the user can redo the change.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke, type SettingsTree } from '../bridge/commands';
import type { ModuleSettingsSnapshot as StoredSnapshot } from '../bridge/contract';
import { useSequence } from './use-sequence';

// The stored snapshot, its tree read as the object the store keeps.
export type ModuleSettingsSnapshot = Omit<StoredSnapshot, 'settings'> & { settings: SettingsTree };

function asTree(snapshot: StoredSnapshot): ModuleSettingsSnapshot {
  return { ...snapshot, settings: snapshot.settings as SettingsTree };
}

export interface ModuleSettings {
  snapshot: ModuleSettingsSnapshot | null;
  // The backend's text of the last failed read or save.
  error: string | null;
  // True after a refused save reloaded the settings.
  reloaded: boolean;
  saving: boolean;
  // Saves a tree, or the change a function makes to the newest tree read; saves run one
  // after the other, each naming the revision the one before it left.
  save: (change: SettingsTree | ((current: SettingsTree) => SettingsTree)) => Promise<ModuleSettingsSnapshot | null>;
  reload: () => Promise<ModuleSettingsSnapshot | null>;
}

export function useModuleSettings(moduleId: string): ModuleSettings {
  const [snapshot, setSnapshot] = useState<ModuleSettingsSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reloaded, setReloaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const latest = useRef<ModuleSettingsSnapshot | null>(null);
  const inTurn = useSequence();

  const show = useCallback((current: ModuleSettingsSnapshot | null) => {
    latest.current = current;
    setSnapshot(current);
  }, []);

  const reload = useCallback(async () => {
    try {
      const current = asTree(await invoke('get_module_settings', { moduleId }));
      show(current);
      return current;
    } catch (reason) {
      setError(failureText(reason));
      return null;
    }
  }, [moduleId, show]);

  useEffect(() => {
    show(null);
    setError(null);
    setReloaded(false);
    void reload();
  }, [reload]);

  const save = useCallback(
    (change: SettingsTree | ((current: SettingsTree) => SettingsTree)) => {
      const run = async () => {
        setSaving(true);
        const current = latest.current;
        try {
          const saved = asTree(
            await invoke('save_module_settings', {
              moduleId,
              expectedRevision: current?.revision ?? 0,
              settings: typeof change === 'function' ? change(current?.settings ?? {}) : change,
            }),
          );
          show(saved);
          setError(null);
          setReloaded(false);
          return saved;
        } catch (reason) {
          setError(failureText(reason));
          setReloaded((await reload()) !== null);
          return null;
        } finally {
          setSaving(false);
        }
      };
      return inTurn(run);
    },
    [moduleId, show, reload, inTurn],
  );

  return { snapshot, error, reloaded, saving, save, reload };
}
