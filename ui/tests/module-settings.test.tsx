import { render } from 'preact';
import { beforeEach, describe, expect, it } from 'vitest';
import type { ModuleSettingsSnapshot } from '../src/bridge/contract';
import { loadTexts } from '../src/i18n';
import { ModuleSettingsPanel, settingName } from '../src/shell/SettingsView';
import { useModuleSettings, type ModuleSettings } from '../src/shared/use-module-settings';
import { backend, handle, settle } from './fake-backend';

// The store of one module as the backend keeps it: a save must name the current revision.
function store(initial: ModuleSettingsSnapshot) {
  let current = initial;
  handle('get_module_settings', () => current);
  handle('save_module_settings', (args) => {
    if (args.expectedRevision !== current.revision)
      throw `settings changed in another workspace revision (expected ${args.expectedRevision}, actual ${current.revision})`;
    current = { ...current, revision: current.revision + 1, settings: args.settings as Record<string, unknown> };
    return current;
  });
  return {
    // Another window saves first.
    changeElsewhere: (settings: Record<string, unknown>) => {
      current = { ...current, revision: current.revision + 1, settings };
    },
  };
}

function mountHook(moduleId: string): () => ModuleSettings {
  let latest: ModuleSettings | undefined;
  function Probe() {
    latest = useModuleSettings(moduleId);
    return null;
  }
  render(<Probe />, document.body.appendChild(document.createElement('div')));
  return () => latest!;
}

const snapshot = (revision: number, settings: Record<string, unknown>): ModuleSettingsSnapshot => ({
  schemaVersion: 1, moduleId: 'com.zelvo.files', revision, settings,
});

describe('useModuleSettings', () => {
  beforeEach(() => {
    backend.reset();
    document.body.innerHTML = '';
  });

  it('saves one change after another, each naming the revision the last one left', async () => {
    store(snapshot(3, { a: 1 }));
    const hook = mountHook('com.zelvo.files');
    await settle();
    expect(hook().snapshot?.revision).toBe(3);
    const first = hook().save((tree) => ({ ...tree, b: 2 }));
    const second = hook().save((tree) => ({ ...tree, c: 3 }));
    await Promise.all([first, second]);
    await settle();
    const saves = backend.calls.filter((call) => call.command === 'save_module_settings');
    expect(saves.map((call) => call.args.expectedRevision)).toEqual([3, 4]);
    expect(hook().snapshot).toMatchObject({ revision: 5, settings: { a: 1, b: 2, c: 3 } });
    expect(hook().error).toBeNull();
  });

  it('shows the backend text of a refused save and reloads what another save left', async () => {
    const files = store(snapshot(1, { theme: 'dark' }));
    const hook = mountHook('com.zelvo.files');
    await settle();
    files.changeElsewhere({ theme: 'light' });
    expect(await hook().save({ theme: 'blue' })).toBeNull();
    await settle();
    expect(hook().error).toBe('settings changed in another workspace revision (expected 1, actual 2)');
    expect(hook().reloaded).toBe(true);
    expect(hook().snapshot).toMatchObject({ revision: 2, settings: { theme: 'light' } });
    // The next save names the reloaded revision and goes through.
    expect(await hook().save({ theme: 'blue' })).toMatchObject({ revision: 3 });
  });

  it('puts the conflict text and the reloaded values on the settings page', async () => {
    const files = store(snapshot(1, { quality: 80 }));
    const host = document.body.appendChild(document.createElement('div'));
    render(<ModuleSettingsPanel moduleId="com.zelvo.files" />, host);
    await settle();
    files.changeElsewhere({ quality: 60 });
    host.querySelector('form')!.dispatchEvent(new Event('submit', { cancelable: true }));
    await settle(10);
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(
      'settings changed in another workspace revision (expected 1, actual 2)',
    );
    expect(host.querySelector('.settings-reloaded')).not.toBeNull();
    expect((host.querySelector('[data-setting="quality"]') as HTMLInputElement).value).toBe('60');
  });
});

describe('the names of stored settings', () => {
  it.each([
    ['pt-PT', 'com.zelvo.cam', 'lowLatency', 'Baixa latência (ao ligar)'],
    ['en-US', 'com.zelvo.cam', 'cameraId', 'Physical camera'],
    // A key the module's texts do not name, and a module without names, show the key.
    ['en-US', 'com.zelvo.cam', 'somethingNew', 'somethingNew'],
    ['pt-PT', 'com.zelvo.files', 'quality', 'quality'],
  ] as const)('%s %s %s reads %s', async (locale, moduleId, key, name) => {
    expect(settingName(await loadTexts(locale), moduleId, key)).toBe(name);
  });

  it('offers no save for a module with nothing stored, and one once there is', async () => {
    for (const [settings, saves] of [[{}, 0], [{ lowLatency: true }, 1]] as const) {
      backend.reset();
      store({ ...snapshot(1, settings), moduleId: 'com.zelvo.cam' });
      const host = document.body.appendChild(document.createElement('div'));
      render(<ModuleSettingsPanel moduleId="com.zelvo.cam" />, host);
      await settle();
      expect(host.querySelectorAll('button[type="submit"]').length).toBe(saves);
      expect(host.textContent?.includes('Este módulo não tem definições guardadas.')).toBe(saves === 0);
      render(null, host);
    }
  });

  it('label each field of the panel', async () => {
    store({ ...snapshot(1, { lowLatency: true }), moduleId: 'com.zelvo.cam' });
    const host = document.body.appendChild(document.createElement('div'));
    render(<ModuleSettingsPanel moduleId="com.zelvo.cam" />, host);
    await settle();
    expect(host.querySelector('[data-setting="lowLatency"]')?.closest('label')?.textContent).toBe('Baixa latência (ao ligar)');
  });
});
