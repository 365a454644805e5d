import { beforeEach, describe, expect, it } from 'vitest';
import type { UpdateStatusView } from '../src/bridge/contract';
import { UpdatesSection } from '../src/shell/UpdatesSection';
import { backend, callsOf, handle, settle } from './fake-backend';
import { mount } from './mount';
import { click } from './page-input';

beforeEach(() => backend.reset());

const updateView = (rest: Partial<UpdateStatusView> = {}): UpdateStatusView => ({
  checkEnabled: true, installedVersion: '0.4.0', installedReleaseId: null, channel: 'stable', phase: 'neverChecked',
  lastCheckUtc: null, manifestGeneratedAt: null, manifestExpiresAt: null, availableVersion: null, availableSizeBytes: null,
  downloadedVersion: null, downloadedBytes: null, totalBytes: null, publisherVerified: null, lastErrorCode: null,
  nextCheckUtc: null, verifiableInThisBuild: true, justUpdatedFrom: null, server: 'hub.zelvo.test', ...rest,
});

const shown = (root: ParentNode, what: string) => root.querySelector(`[data-updates="${what}"]`);
const pressUpdates = (root: HTMLElement, what: string) => click(root, `[data-updates="${what}"]`);

describe('the updates in the settings', () => {
  it('reads the state once and starts nothing; an announcement that came first is not replaced by the older reading', async () => {
    let answer: (view: UpdateStatusView) => void = () => {};
    handle('get_update_state', () => new Promise<UpdateStatusView>((resolve) => { answer = resolve; }));
    const root = mount(<UpdatesSection buildChannel="development" />);
    await settle();
    backend.emit('zelvo://update-state-changed', updateView({ phase: 'upToDate', lastCheckUtc: '2026-05-01T10:00:00Z' }));
    answer(updateView());
    await settle();
    expect(root.querySelector('section')?.getAttribute('data-updates-phase')).toBe('upToDate');
    expect(shown(root, 'phase')?.textContent).toBe('O Zelvo está atualizado.');
    expect(backend.calls.map((call) => call.command)).toEqual(['get_update_state']);
  });

  it('says a build without release keys is not configured and offers nothing', async () => {
    handle('get_update_state', () => updateView({ phase: 'notVerifiable', verifiableInThisBuild: false, server: '' }));
    const root = mount(<UpdatesSection buildChannel="development" />);
    await settle();
    expect(shown(root, 'phase')?.textContent).toContain('não estão configuradas');
    expect(shown(root, 'installed')?.textContent).toBe('0.4.0 (canal de desenvolvimento)');
    expect(root.querySelectorAll('button, input')).toHaveLength(0);
  });

  // One channel on every surface: without an installation record naming a release, the
  // build's own, which home shows; with one, the record's.
  it.each([
    [null, 'stable', 'development', '0.4.0 (canal de desenvolvimento)'],
    [null, 'stable', 'stable', '0.4.0 (canal estável)'],
    ['r-7', 'stable', 'development', '0.4.0 (canal estável)'],
    ['r-7', 'beta', 'development', '0.4.0 (canal beta)'],
  ])('with the release %j recorded on %j and a %j build, reads %j', async (releaseId, recorded, build, text) => {
    handle('get_update_state', () => updateView({ installedReleaseId: releaseId, channel: recorded }));
    const root = mount(<UpdatesSection buildChannel={build} />);
    await settle();
    expect(shown(root, 'installed')?.textContent).toBe(text);
  });

  it('checks, downloads with progress and a stop, and installs on the person\'s presses', async () => {
    handle('get_update_state', () => updateView());
    handle('check_for_updates_now', () => updateView({ phase: 'updateAvailable', availableVersion: '0.5.0', availableSizeBytes: 2048, lastCheckUtc: '2026-05-01T10:00:00Z' }));
    let finish: (view: UpdateStatusView) => void = () => {};
    handle('start_update_download', () => new Promise<UpdateStatusView>((resolve) => { finish = resolve; }));
    handle('cancel_update_download', () => updateView({ phase: 'downloading', availableVersion: '0.5.0' }));
    const root = mount(<UpdatesSection buildChannel="development" />);
    await settle();
    expect(shown(root, 'download')).toBeNull();
    await pressUpdates(root, 'check');
    expect(shown(root, 'available')?.textContent).toContain('0.5.0');

    await pressUpdates(root, 'download');
    backend.emit('zelvo://update-state-changed', updateView({ phase: 'downloading', availableVersion: '0.5.0', downloadedBytes: 1024, totalBytes: 2048 }));
    await settle();
    expect(root.querySelector('.progress progress')?.getAttribute('value')).toBe('1024');
    await click(root, '[data-progress="stop"]');
    expect(callsOf('cancel_update_download')).toHaveLength(1);
    finish(updateView({ phase: 'readyToInstall', availableVersion: '0.5.0', downloadedVersion: '0.5.0' }));
    await settle();
    expect(root.querySelector('.progress')).toBeNull();

    // Work in the way: the shell's exit dialog takes over; the section says why nothing started.
    handle('install_update', () => updateView({ phase: 'installRefused', lastErrorCode: 'install-active-work', downloadedVersion: '0.5.0' }));
    await pressUpdates(root, 'install');
    expect(shown(root, 'active-work')).not.toBeNull();
    expect(shown(root, 'problem')?.textContent).toBe('install-active-work');
  });

  it('turns automatic checks off through the backend and shows what it answered', async () => {
    handle('get_update_state', () => updateView({ nextCheckUtc: '2026-05-01T16:00:00Z' }));
    handle('set_update_check_enabled', ({ enabled }) => updateView({ checkEnabled: enabled, nextCheckUtc: null }));
    const root = mount(<UpdatesSection buildChannel="development" />);
    await settle();
    expect(shown(root, 'next-check')).not.toBeNull();
    await pressUpdates(root, 'automatic');
    expect(callsOf('set_update_check_enabled')).toEqual([{ enabled: false }]);
    expect((shown(root, 'automatic') as HTMLInputElement).checked).toBe(false);
    expect(shown(root, 'next-check')).toBeNull();
  });
});
