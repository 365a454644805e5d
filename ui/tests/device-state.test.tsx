import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { AudioRoutingSnapshot, InspectionView } from '../src/bridge/contract';
import { deviceState, simulatedAudioHost, type DeviceFacts, type DeviceStateKind } from '../src/shared/device-state';
import AudioPage from '../src/modules/audio/index';
import DesktopPage from '../src/modules/desktop/index';
import VoicePage from '../src/modules/voice/index';
import { backend, handle, settle } from './fake-backend';
import { click } from './page-input';
import { moduleOf } from './page-module';

describe('the state a device page says holds', () => {
  it.each<[string, DeviceFacts, DeviceStateKind | null]>([
    ['not asked yet', { found: null }, null],
    ['asked, none came', { found: 0 }, 'noneFound'],
    ['asked, some came', { found: 2 }, 'ready'],
    // What the system lacks outranks what a listing found on the stand-in.
    ['simulated, with devices', { simulated: true, found: 3 }, 'simulated'],
    ['simulated, not asked yet', { simulated: true, found: null }, 'simulated'],
    ['no engine in this build', { engineInstalled: false, simulated: true, found: 0 }, 'engineMissing'],
    ['engine there, none found', { engineInstalled: true, found: 0 }, 'noneFound'],
  ])('%s', (_, facts, expected) => {
    expect(deviceState(facts)).toBe(expected);
  });
});

const mounted: HTMLElement[] = [];
afterEach(() => {
  for (const host of mounted.splice(0)) render(null, host);
});
beforeEach(() => backend.reset());

function mount(Page: typeof DesktopPage, id: string): HTMLElement {
  const host = document.body.appendChild(document.createElement('div'));
  mounted.push(host);
  render(<Page module={moduleOf(id)} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />, host);
  return host;
}
const shownState = (host: HTMLElement) => host.querySelector('[data-device-state]')?.getAttribute('data-device-state') ?? null;

describe('the desktop page', () => {
  it('says the screens are simulated when the inspection has no monitor, never that none was found', async () => {
    const empty: InspectionView = {
      revision: 1, monitors: [], windows: [], followSession: false,
      capability: { monitors: [], remoteSession: false, elevated: false, scaleObserved: false, limitations: [] },
    };
    handle('zelvo_desktop_inspect', () => empty);
    const host = mount(DesktopPage, 'com.zelvo.desktop');
    await settle();
    await click(host, '[data-desktop="inspect"]');
    expect(shownState(host)).toBe('simulated');
    expect(host.textContent).toContain('o ambiente de trabalho é simulado aqui');
    expect(host.textContent).not.toContain('Nenhum monitor');
  });
});

const device = (name: string, isDefault: boolean) => ({
  name, id: `id-${name}`, manufacturer: '', device_type: 'Speakers', interface_type: 'Usb', is_default: isDefault,
  sample_rates: [48000], max_channels: 2,
});

describe('the voice page', () => {
  it.each([
    // The simulated devices are listed under the note that says they are.
    { host: simulatedAudioHost, inputs: [device('Mic', true)], state: 'simulated', table: true, hostLine: false },
    { host: 'PulseAudio', inputs: [], state: 'noneFound', table: false, hostLine: true },
    { host: 'PulseAudio', inputs: [device('Mic', true)], state: null, table: true, hostLine: true },
  ])('lists the devices of $host ($inputs.length found) as $state', async ({ host: name, inputs, state, table, hostLine }) => {
    handle('get_voice_physical_status', () => new Promise(() => {}));
    handle('list_voice_devices', () => ({ host: name, inputs, outputs: [] }));
    const host = mount(VoicePage, 'com.zelvo.voice');
    await settle();
    await click(host, '[data-voice="devices"]');
    expect(shownState(host)).toBe(state);
    expect(host.querySelector('.voice-devices table') !== null).toBe(table);
    expect(host.querySelector('[data-voice-host]')?.textContent ?? null).toBe(hostLine ? `Servidor de som: ${name}` : null);
    expect(host.textContent).not.toContain('Wasapi');
  });
});

describe('the audio page', () => {
  const available = { state: 'available', detail: '' } as const;
  const snapshot = (endpoints: AudioRoutingSnapshot['endpoints']): AudioRoutingSnapshot => ({
    modelVersion: 'zelvo-audio-routing/1.2', revision: 1, endpoints,
    bluetoothInventory: { state: 'not_requested', detail: '', devices: [] }, applications: [], warnings: [],
    capabilities: {
      endpointDiscovery: available, bluetoothInventory: available, applicationObservation: available,
      defaultOutputMutation: available, perApplicationOutputMutation: available, routingReadBack: available,
      windowsSettingsFallback: available, perApplicationCaptureEnforcement: available,
    },
    provenance: {
      authorityId: 'zelvo', currentSourceRevision: 'r1', historicalAuditRevision: 'r0', currentSourceDirty: false,
      releaseReady: true, mutationAllowedInShell: false, mutationAllowedInOneShotHelper: true,
    },
  });
  it.each([
    { host: simulatedAudioHost, endpoints: 0, state: 'simulated' },
    { host: 'PulseAudio', endpoints: 0, state: 'noneFound' },
    { host: 'PulseAudio', endpoints: 1, state: null },
  ])('says what the routing refresh found on $host with $endpoints endpoints', async ({ host: name, endpoints, state }) => {
    handle('get_audio_recording_status', () => new Promise(() => {}));
    handle('list_voice_devices', () => ({ host: name, inputs: [], outputs: [] }));
    handle('refresh_audio_routing_snapshot', () => snapshot(endpoints === 0 ? [] : [
      { candidateKey: 'endpoint_spk', displayName: 'Speakers', direction: 'output', defaultRoles: [], activeForAudio: true },
    ]));
    const host = mount(AudioPage, 'com.zelvo.audio');
    await settle();
    expect(shownState(host)).toBeNull();
    await click(host, '[data-audio="routing-refresh"]');
    expect(shownState(host)).toBe(state);
  });
});
