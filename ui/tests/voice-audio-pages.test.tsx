import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type {
  AudioEngineStatus,
  AudioRoutingOutcome,
  AudioRoutingSnapshot,
  VoicePhysicalSessionStatus,
} from '../src/bridge/contract';
import AudioPage from '../src/modules/audio/index';
import { recordingRequest } from '../src/modules/audio/Recording';
import VoicePage from '../src/modules/voice/index';
import { kindText } from '../src/modules/voice/VoiceDiagnostics';
import { I18nContext } from '../src/i18n';
import english from '../src/i18n/locales/en-US';
import portuguese from '../src/i18n/pt-PT';
import { Slider } from '../src/shared/Slider';
import { backend, handle, settle, callsOf } from './fake-backend';
import { mountIn } from './mount';
import { addPageStyles } from './page-styles';
import { moduleOf } from './page-module';

const noop = () => {};
const mounted: HTMLElement[] = [];
// Pages read their status until they go: each test's page goes with it.
afterEach(() => {
  for (const host of mounted.splice(0)) render(null, host);
});
function mount(Page: typeof AudioPage, id: string): HTMLElement {
  const host = document.body.appendChild(document.createElement('div'));
  mounted.push(host);
  render(<Page module={moduleOf(id)} openSettings={noop} showNotice={noop} refreshSnapshot={noop} />, host);
  return host;
}

const $ = <T extends Element = HTMLElement>(host: HTMLElement, selector: string) => host.querySelector<T>(selector)!;
const choose = (select: HTMLSelectElement, value: string) => {
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
};

describe('the start arguments of a recording', () => {
  it.each([
    { key: '', revision: 4, limit: '', expected: {} },
    { key: 'endpoint_a', revision: 4, limit: '60', expected: { endpointKey: 'endpoint_a', expectedDiscoveryRevision: 4, maxDurationSeconds: 60 } },
    // A key without the snapshot that named it records the default output.
    { key: 'endpoint_a', revision: undefined, limit: ' ', expected: {} },
    // Out-of-range limits go to the backend, which answers its own text; non-integers are no limit.
    { key: '', revision: undefined, limit: '0', expected: { maxDurationSeconds: 0 } },
    { key: '', revision: undefined, limit: '1.5', expected: {} },
  ])('$key/$revision/$limit', ({ key, revision, limit, expected }) => {
    expect(recordingRequest(key, revision, limit)).toEqual(expected);
  });
});

const available = { state: 'available', detail: 'yes' } as const;

const snapshot: AudioRoutingSnapshot = {
  modelVersion: 'zelvo-audio-routing/1.2',
  revision: 7,
  endpoints: [
    { candidateKey: 'endpoint_spk', displayName: 'Speakers', direction: 'output', defaultRoles: ['console', 'multimedia'], activeForAudio: true },
    { candidateKey: 'endpoint_hdmi', displayName: 'HDMI', direction: 'output', defaultRoles: [], activeForAudio: true },
  ],
  bluetoothInventory: { state: 'complete', detail: 'done', devices: [] },
  applications: [
    { candidateKey: 'app_player', displayName: 'Player', observedEndpointKeys: ['endpoint_spk'], sessionCount: 1, identityState: 'live_process_verified', routable: true },
    { candidateKey: 'app_system', displayName: 'System sounds', observedEndpointKeys: [], sessionCount: 1, identityState: 'system_sounds', routable: false },
  ],
  warnings: [{ code: 'partial_windows_snapshot', message: 'incomplete list' }],
  capabilities: {
    endpointDiscovery: available, bluetoothInventory: available, applicationObservation: available,
    defaultOutputMutation: available, perApplicationOutputMutation: available, routingReadBack: available,
    windowsSettingsFallback: available, perApplicationCaptureEnforcement: { state: 'unsupported', detail: 'not enforced' },
  },
  provenance: {
    authorityId: 'zelvo', currentSourceRevision: 'r1', historicalAuditRevision: 'r0', currentSourceDirty: false,
    releaseReady: true, mutationAllowedInShell: false, mutationAllowedInOneShotHelper: true,
  },
};

const outcome = (state: AudioRoutingOutcome['state'], observed: string | null, message: string): AudioRoutingOutcome => ({
  modelVersion: 'zelvo-audio-routing/1.2', revision: 7, state, desiredEndpointKey: 'endpoint_hdmi', observedEndpointKey: observed, policyApplied: true, verified: true, message,
});

describe('the audio page', () => {
  beforeEach(() => {
    backend.reset();
    document.body.innerHTML = '';
    handle('get_audio_recording_status', () => ({
      engineActive: false, outputDirectory: null,
      recorder: { phase: 'idle', recordingId: null, source: null, outputPath: null, partialPath: null, sampleRate: 48000,
        channels: 2, encoding: 'pcm16', startedAtUnixMs: null, elapsedMs: 0, framesWritten: 0, bytesWritten: 0, peak: 0, rms: 0,
        discontinuities: 0, timestampErrors: 0, error: null },
    }));
    handle('get_media_preview_capture_status', () => ({ phase: 'idle', kind: null, active: false, sourceReady: false,
      requestedDurationSeconds: null, elapsedMs: 0, peak: 0, rms: 0, lastError: null }));
    handle('get_audio_reconciliation_snapshot', () => ({
      modelVersion: 'zelvo-audio-reconciliation/1.0', lifecycleState: 'disabled', optedIn: false, sourceState: 'inactive', sourceActive: false, batchesConsumed: 0,
      notificationsConsumed: 0, discoveriesSucceeded: 0, lastDiscoveryRevision: null, lastEndpointCount: null,
      lastApplicationCount: null, baselineComplete: false, sourceSessionCoverageDegraded: false, ruleBindingState: 'pending_baseline',
      rulesLoaded: 0, rulesBound: 0, rulesPendingApplication: 0, rulesPendingEndpoint: 0, rulesObservedOnTarget: 0,
      rulesDiverged: 0, ruleTransitionsApplied: 0, routingMutationsApplied: 0, blocker: '', terminalError: null,
    }));
    handle('get_audio_file_runtime_status', () => ({
      available: true, source: 'in_process', binaryPath: null, version: '0.4.0', releaseEligible: true, detail: '',
    }));
  });

  it('says a refusal beside the buttons, on a line that was already there', async () => {
    handle('open_audio_routing_settings', () => Promise.reject(new Error('could not open the sound settings: no program')));
    const host = mount(AudioPage, 'com.zelvo.audio');
    await settle();
    const line = $(host, '[data-settings-refusal]');
    expect(line.textContent).toBe('');
    $(host, '[data-settings-page="volumeMixer"]').click();
    await settle();
    expect($(host, '[data-settings-refusal]')).toBe(line);
    expect(line.textContent).toBe('could not open the sound settings: no program');
  });

  // A refused start (another tool holds the output) lands on the line the page kept for it.
  it('says a refused recording on its reserved line', async () => {
    const refusal = 'Zelvo Voice está a usar a saída de som. Para libertar o dispositivo, termina o que essa ferramenta está a fazer e tenta de novo.';
    handle('start_audio_system_recording', () => Promise.reject(new Error(refusal)));
    const host = mount(AudioPage, 'com.zelvo.audio');
    await settle();
    const line = $(host, '[data-workspace-error]');
    expect(line.textContent).toBe('');
    $(host, '[data-audio="record"]').click();
    await settle();
    expect($(host, '[data-workspace-error]')).toBe(line);
    expect(line.textContent).toBe(refusal);
  });

  // The inventory's outcome is said in the page's language, whatever language the snapshot was taken in.
  it('says what the Bluetooth inventory found in the page\'s language', async () => {
    handle('refresh_audio_routing_snapshot', () => ({
      ...snapshot, bluetoothInventory: { state: 'complete', detail: 'The Bluetooth inventory completed.', devices: [] },
    }));
    const host = mount(AudioPage, 'com.zelvo.audio');
    await settle();
    $(host, '[data-audio="routing-refresh"]').click();
    await settle();
    expect($(host, '[data-bluetooth-state]').textContent).toBe('O inventário Bluetooth foi concluído.');
  });

  it('is shown by reading status alone', async () => {
    mount(AudioPage, 'com.zelvo.audio');
    await settle();
    expect(new Set(backend.calls.map((call) => call.command))).toEqual(new Set([
      'get_audio_recording_status', 'get_media_preview_capture_status', 'get_audio_reconciliation_snapshot',
      'get_audio_file_runtime_status',
    ]));
  });

  // The table's columns are set by its first row, not by what each row says: a longer list of
  // where an application plays leaves its output choice and buttons where they were.
  it('fixes the application rows\' columns before where they play is known', async () => {
    const removeStyles = addPageStyles('audio');
    try {
      handle('refresh_audio_routing_snapshot', () => snapshot);
      const host = mount(AudioPage, 'com.zelvo.audio');
      await settle();
      $(host, '[data-audio="routing-refresh"]').click();
      await settle();
      const table = $(host, '[data-application="Player"]').closest('table')!;
      const nameCell = table.querySelector('tr td')!;
      expect([getComputedStyle(table).tableLayout, getComputedStyle(table).width]).toEqual(['fixed', '100%']);
      expect(getComputedStyle(nameCell).width).toBe('45%');
    } finally {
      removeStyles();
    }
  });

  it('routes an application by the keys of the snapshot shown and reads it back', async () => {
    handle('refresh_audio_routing_snapshot', () => snapshot);
    handle('set_audio_application_output', () => outcome('applied', 'endpoint_hdmi', 'confirmed'));
    handle('read_audio_application_output', () => outcome('applied', 'endpoint_hdmi', 'plays there'));
    const host = mount(AudioPage, 'com.zelvo.audio');
    await settle();
    $(host, '[data-audio="routing-refresh"]').click();
    await settle();
    expect($(host, '[data-routing-warnings]').textContent).toBe('incomplete list');
    // The list is named by when it was taken, not by the backend's revision counter.
    expect($(host, '[data-routing-revision]').textContent).toMatch(/^Lista obtida às \d{2}:\d{2}:\d{2}$/);
    expect($(host, '[data-application="System sounds"]').querySelector('select')).toBeNull();
    const row = $(host, '[data-application="Player"]');
    expect(row.textContent).toContain('Speakers');
    expect(row.textContent).toContain('Identidade: programa em execução, confirmado');

    choose(row.querySelector('select')!, 'endpoint_hdmi');
    await settle();
    $(row, '[data-route]').click();
    await settle();
    expect(callsOf('set_audio_application_output')).toEqual([
      { request: { applicationKey: 'app_player', endpointKey: 'endpoint_hdmi', expectedRevision: 7 } },
    ]);
    expect($(row, '[data-outcome="change"]').dataset.state).toBe('applied');
    expect($(row, '[data-outcome="change"] [data-observed]').textContent).toBe('saída HDMI');
    // The row says where it plays now, not where the list last saw it.
    expect(row.querySelector('.workspace-note')!.textContent).toContain('toca em HDMI');
    expect(row.querySelector('.workspace-note')!.textContent).not.toContain('Speakers');

    $(row, '[data-read-back]').click();
    await settle();
    expect(callsOf('read_audio_application_output')).toEqual([{ request: { applicationKey: 'app_player', endpointKey: null, expectedRevision: 7 } }]);
    expect($(row, '[data-outcome="read-back"] [data-message]').textContent).toBe('plays there');

    // Back to the default: the request carries no endpoint; a refusal shows the backend's text.
    handle('set_audio_application_output', () => {
      throw 'the audio discovery snapshot is stale; refresh and try again';
    });
    choose(row.querySelector('select')!, '');
    await settle();
    $(row, '[data-route]').click();
    await settle();
    expect(callsOf('set_audio_application_output')[1]).toEqual({
      request: { applicationKey: 'app_player', endpointKey: null, expectedRevision: 7 },
    });
    expect($(host, '.workspace > .error-text').textContent).toBe('the audio discovery snapshot is stale; refresh and try again');
  });

  // The number of an application's sessions agrees with its word, as the language counts.
  it.each([
    ['pt-PT', 0, '0 sessões'], ['pt-PT', 1, '1 sessão'], ['pt-PT', 2, '2 sessões'], ['pt-PT', 5, '5 sessões'],
    ['en-US', 0, '0 sessions'], ['en-US', 1, '1 session'], ['en-US', 2, '2 sessions'], ['en-US', 5, '5 sessions'],
  ] as const)('in %s names %d sessions of an application as %j', async (locale, count, words) => {
    const [player] = snapshot.applications;
    handle('refresh_audio_routing_snapshot', () => ({ ...snapshot, applications: [{ ...player!, sessionCount: count }] }));
    const host = mountIn(locale, <AudioPage module={moduleOf('com.zelvo.audio')} openSettings={noop} showNotice={noop} refreshSnapshot={noop} />);
    await settle();
    $(host, '[data-audio="routing-refresh"]').click();
    await settle();
    expect($(host, '[data-application="Player"] .workspace-note').textContent).toMatch(new RegExp(` · ${words}( · |$)`));
  });

  it('writes an inspected file\'s size, length and channels as the language does', async () => {
    const stream = (index: number, channels: number | null, codecName = 'aac') => ({
      index, codecName, codecLongName: null, sampleFormat: null, sampleRateHz: 48000, channels, channelLayout: null,
      durationMs: null, bitrateBps: null, tags: {},
    });
    handle('inspect_audio_media_file', () => ({
      path: '/m/a.m4a', fileSizeBytes: 3 * 1024 ** 2, durationMs: 2500, formatNames: ['mov'], formatLongName: 'QuickTime / MOV',
      overallBitrateBps: null, tags: {}, audioStreams: [stream(0, 1), stream(1, 2, 'pcm_s16le'), stream(2, null, 'flac')], videoStreamCount: 0, attachedPictureCount: 0,
      subtitleStreamCount: 0,
    }));
    const host = mount(AudioPage, 'com.zelvo.audio');
    await settle();
    const path = $<HTMLInputElement>(host, '#inspect-path');
    path.value = '/m/a.m4a';
    path.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    $(host, '[data-audio="inspect"]').click();
    await settle();
    const inspection = $(host, '[data-inspection]');
    expect(inspection.querySelector('p')!.textContent).toBe('QuickTime / MOV · 3,0 MB · 2,5 s');
    // The rate is grouped as the language groups its numbers, as the recording's rate is.
    const rate = new Intl.NumberFormat('pt-PT').format(48000);
    expect(rate).not.toBe('48000');
    expect([...inspection.querySelectorAll('li')].map((item) => item.textContent)).toEqual([
      `Faixa 0: AAC, ${rate} Hz, 1 canal`, `Faixa 1: PCM de 16 bits, ${rate} Hz, 2 canais`, `Faixa 2: FLAC, ${rate} Hz, —`,
    ]);
  });

  it('names the factory profiles and writes their levels as the language writes them', async () => {
    // The backend names its presets in English; one it adds later keeps that name.
    handle('get_audio_factory_profiles', () => [
      { id: 'neutral', name: 'Neutral', description: '', moduleCount: 0, estimatedMaxBoostDb: 0, automaticPreampDb: -3.5 },
      { id: 'night', name: 'Night', description: '', moduleCount: 1, estimatedMaxBoostDb: 2.2, automaticPreampDb: null },
      { id: 'studio', name: 'Studio', description: '', moduleCount: 2, estimatedMaxBoostDb: null, automaticPreampDb: -1 },
    ]);
    const host = mount(AudioPage, 'com.zelvo.audio');
    await settle();
    $(host, '[data-audio="profiles"]').click();
    await settle();
    expect([...host.querySelectorAll('[data-profile] td')].map((cell) => cell.textContent)).toEqual([
      'Neutro', '0', '0 dB', '-3,5 dB',
      'Noite', '1', '2,2 dB', '—',
      'Studio', '2', '—', '-1 dB',
    ]);
  });

  it('says where a finished recording went and which limit it ran under', async () => {
    // The backend's recorder: idle, then one recording that runs until it is stopped.
    let status = backend.handlers.get('get_audio_recording_status')!({}) as AudioEngineStatus;
    handle('get_audio_recording_status', () => status);
    handle('start_audio_system_recording', () => {
      status = {
        engineActive: true, outputDirectory: '/home/u/Music/Zelvo Audio',
        recorder: { phase: 'recording', recordingId: 'r1', source: { kind: 'systemOutput', endpoint_id: null },
          outputPath: '/home/u/Music/Zelvo Audio/r1.wav', partialPath: null, sampleRate: 48000, channels: 2, encoding: 'pcm16',
          startedAtUnixMs: 0, elapsedMs: 1500, framesWritten: 0, bytesWritten: 0, peak: 0.5, rms: 0.1, discontinuities: 0,
          timestampErrors: 0, error: null },
      };
      return status;
    });
    handle('stop_audio_recording', () => {
      status = { ...status, engineActive: false, recorder: { ...status.recorder, phase: 'complete' } };
      return status;
    });
    const host = mount(AudioPage, 'com.zelvo.audio');
    await settle();
    const limit = $<HTMLInputElement>(host, '#recording-limit');
    limit.value = '90';
    limit.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    $(host, '[data-audio="record"]').click();
    await settle();
    expect(callsOf('start_audio_system_recording')).toEqual([{ maxDurationSeconds: 90 }]);
    expect($(host, '[data-recording-phase]').textContent).toContain('1,5 s de 90 s');
    expect(host.querySelector('[data-recording-file]')).toBeNull();

    $(host, '[data-audio="stop-recording"]').click();
    await settle();
    expect($(host, '[data-recording-file]').textContent).toBe('r1.wav');
    expect($(host, '[data-recording-file]').title).toBe('/home/u/Music/Zelvo Audio/r1.wav');
  });
});

const idleOutput = {
  running: false, sampleRate: null, bufferFrames: null, bufferMs: null, devicePeriodMs: null, streamLatencyMs: null,
  inputBlockFrames: null, queueTargetFrames: null, estimatedLatencyMs: null, renderedFrames: 0, underrunFrames: 0,
  droppedFrames: 0, error: null,
};

const voiceStatus = (revision: number, phase: VoicePhysicalSessionStatus['phase'] = 'stopped'): VoicePhysicalSessionStatus => ({
  phase, active: phase === 'running', busy: false, outputActive: false, runtimeRevision: revision, candidatesRevision: 1,
  inputDisplayName: null, virtualMicrophone: { state: 'unavailable', reason: 'none', message: 'no virtual microphone' },
  telemetry: { capturedFrames: 0, processedFrames: 0, callbackDropouts: 0, busDrops: 0, sampleRate: null, inputPeak: null, processedPeak: null },
  outputs: {
    monitor: { role: 'monitor', active: false, playing: false, displayName: null, telemetry: idleOutput, lastError: null },
    virtualCable: { role: 'virtualCable', active: false, playing: false, displayName: null, telemetry: idleOutput, lastError: null },
  },
  lastError: null,
});

describe('the voice page', () => {
  beforeEach(() => {
    backend.reset();
    document.body.innerHTML = '';
  });

  it('reads its status again when the language changes, so the backend words follow it at once', async () => {
    let speaks = 'Zelvo Voice nu are încă un microfon virtual verificat.';
    handle('get_voice_physical_status', () => ({ ...voiceStatus(1), virtualMicrophone: { state: 'unavailable', reason: 'none', message: speaks } }));
    const host = document.body.appendChild(document.createElement('div'));
    mounted.push(host);
    const speaking = (locale: 'ro-RO' | 'hu-HU') =>
      render(<I18nContext.Provider value={{ locale, texts: portuguese }}>
        <VoicePage module={moduleOf('com.zelvo.voice')} openSettings={noop} showNotice={noop} refreshSnapshot={noop} />
      </I18nContext.Provider>, host);
    const said = () => [...host.querySelectorAll('.facts dd')].map((dd) => dd.textContent).find((text) => text?.includes('Zelvo Voice'));
    speaking('ro-RO');
    await settle();
    expect(said()).toBe('Zelvo Voice nu are încă un microfon virtual verificat.');
    speaks = 'A Zelvo Voice még nem rendelkezik ellenőrzött virtuális mikrofonnal.';
    speaking('hu-HU');
    await settle();
    expect(said()).toBe(speaks);
  });

  it('lays each effect slider out as label, track and value apart, the label naming the track', async () => {
    handle('get_voice_physical_status', () => voiceStatus(1));
    const host = mount(VoicePage, 'com.zelvo.voice');
    await settle();
    const sliders = [...host.querySelectorAll<HTMLElement>('.voice-effects .slider')].map((slider) => {
      const label = slider.querySelector('label')!;
      const input = slider.querySelector('input')!;
      return [label.textContent, slider.querySelector('output')!.textContent, label.htmlFor === input.id && input.id !== ''];
    });
    expect(sliders).toEqual([
      ['Ganho de entrada', '0 dB', true],
      ['Porta de ruído', '30 %', true],
      ['Compressor', '40 %', true],
      ['De-esser', '20 %', true],
      ['Força da afinação', '50 %', true],
    ]);
  });

  it('adds the quick actions that come with the loaded engine below every control already shown', async () => {
    handle('get_voice_physical_status', () => voiceStatus(1));
    const host = document.body.appendChild(document.createElement('div'));
    mounted.push(host);
    const page = (loaded: boolean) => {
      const quickActions = loaded ? [{ id: 'voice.toggle_engine', enabled: true, active: true, busy: false }] : [];
      render(<VoicePage module={{ ...moduleOf('com.zelvo.voice'), engineLoaded: loaded, quickActions }}
        openSettings={noop} showNotice={noop} refreshSnapshot={noop} />, host);
    };
    page(false);
    await settle();
    const shown = [...host.querySelectorAll('button')];
    expect(shown.map((button) => button.dataset.voice)).toContain('start');
    page(true);
    await settle();
    const quick = $(host, '[data-quick-action="voice.toggle_engine"]');
    for (const button of shown) {
      expect(button.isConnected).toBe(true);
      expect(quick.compareDocumentPosition(button) & Node.DOCUMENT_POSITION_PRECEDING).toBeTruthy();
    }
  });

  // Each listing issues new tokens; the choice is kept by the device's name (names no other test offers).
  it('lists microphones and outputs by itself when shown, and keeps the chosen microphone for the next visit', async () => {
    let listing = 0;
    handle('get_voice_physical_status', () => voiceStatus(1));
    handle('refresh_voice_physical_inputs', () => {
      listing += 1;
      return {
        status: voiceStatus(1),
        inputs: [
          { token: `usb-${listing}`, displayName: 'Headset', isDefault: false },
          { token: `built-in-${listing}`, displayName: 'Laptop', isDefault: true },
        ],
      };
    });
    handle('refresh_voice_outputs', () => ({
      status: voiceStatus(1), virtualCableDetected: false,
      outputs: [{ token: 'first', displayName: 'First', isDefault: true, isVirtualCable: false }],
    }));
    const first = mount(VoicePage, 'com.zelvo.voice');
    await settle();
    expect($<HTMLSelectElement>(first, '#voice-input').value).toBe('built-in-1');
    expect($<HTMLButtonElement>(first, '[data-voice="start"]').disabled).toBe(false);
    expect($<HTMLSelectElement>(first, '[data-voice-output="monitor"] select').value).toBe('first');
    choose($(first, '#voice-input'), 'usb-1');
    await settle();
    render(null, first);

    const again = mount(VoicePage, 'com.zelvo.voice');
    await settle();
    expect($<HTMLSelectElement>(again, '#voice-input').value).toBe('usb-2');
  });

  it('starts and stops with the revision the last answer left and the chosen microphone', async () => {
    // The first status read is still under way when the refresh answers a newer revision.
    let landFirstRead = () => {};
    let current = voiceStatus(3);
    handle('get_voice_physical_status', () => {
      const read = current;
      return new Promise((resolve) => (landFirstRead = () => resolve(read)));
    });
    handle('refresh_voice_physical_inputs', () => ({
      status: (current = voiceStatus(4)),
      inputs: [
        { token: 'mic-usb', displayName: 'USB', isDefault: false },
        { token: 'mic-built-in', displayName: 'Built-in', isDefault: true },
      ],
    }));
    handle('refresh_voice_outputs', () => ({ status: current, virtualCableDetected: false, outputs: [] }));
    handle('start_voice_physical_session', () => (current = voiceStatus(5, 'running')));
    handle('stop_voice_physical_session', () => (current = voiceStatus(6)));
    const host = mount(VoicePage, 'com.zelvo.voice');
    await settle();
    expect(backend.calls.map((call) => call.command).sort())
      .toEqual(['get_voice_physical_status', 'refresh_voice_outputs', 'refresh_voice_physical_inputs']);
    handle('get_voice_physical_status', () => current);

    $(host, '[data-voice="refresh-inputs"]').click();
    await settle();
    landFirstRead();
    await settle();
    expect($<HTMLSelectElement>(host, '#voice-input').value).toBe('mic-built-in');
    choose($(host, '#voice-preset'), 'broadcast');
    await settle();
    $(host, '[data-voice="start"]').click();
    await settle();
    expect(callsOf('start_voice_physical_session')).toEqual([{
      request: {
        preset: 'broadcast', inputGainDb: 0, noiseGatePercent: 30, compressorPercent: 40, deEsserPercent: 20,
        autoTune: false, tuneStrengthPercent: 50, candidateToken: 'mic-built-in', expectedRevision: 4,
      },
    }]);
    expect($(host, '[data-voice-phase]').dataset.voicePhase).toBe('running');

    $(host, '[data-voice="stop"]').click();
    await settle();
    expect(callsOf('stop_voice_physical_session')).toEqual([{ request: { expectedRevision: 5 } }]);
  });
});

describe('the voice session in words', () => {
  beforeEach(() => {
    backend.reset();
    document.body.innerHTML = '';
  });

  const running = (telemetry: Partial<VoicePhysicalSessionStatus['telemetry']>, latencyMs: number | null) => {
    const status = voiceStatus(7, 'running');
    status.telemetry = { ...status.telemetry, ...telemetry };
    status.outputs.monitor = {
      ...status.outputs.monitor, active: true, playing: true, displayName: 'First',
      telemetry: { ...idleOutput, running: true, estimatedLatencyMs: latencyMs },
    };
    return status;
  };
  const facts = (host: HTMLElement) =>
    Object.fromEntries([...host.querySelectorAll('[data-voice-phase] dt')].map((dt) => [dt.textContent, dt.nextElementSibling!.textContent!.trim()]));

  it.each([
    { telemetry: { capturedFrames: 96000, sampleRate: 48000, inputPeak: 0.5, processedPeak: 0.1, callbackDropouts: 1, busDrops: 0 },
      latency: 42.4, captured: '2 s', input: '-6 dB', processed: '-20 dB', drops: '1 falha de som',
      monitor: 'A tocar em First, com cerca de 42 ms de atraso' },
    { telemetry: { capturedFrames: 4800, sampleRate: 48000, inputPeak: 0, processedPeak: null, callbackDropouts: 2, busDrops: 1 },
      latency: null, captured: '0 s', input: 'silêncio', processed: '—', drops: '3 falhas de som', monitor: 'A tocar em First' },
    { telemetry: { capturedFrames: 0, sampleRate: 48000, inputPeak: 0.0316, processedPeak: 1, callbackDropouts: 0, busDrops: 0 },
      latency: 5, captured: '0 s', input: '-30 dB', processed: '0 dB', drops: 'Nenhuma',
      monitor: 'A tocar em First, com cerca de 5 ms de atraso' },
  ])('shows time, levels in dB, gaps and the monitor\'s delay ($drops)', async ({ telemetry, latency, captured, input, processed, drops, monitor }) => {
    handle('get_voice_physical_status', () => running(telemetry, latency));
    const host = mount(VoicePage, 'com.zelvo.voice');
    await settle();
    expect(facts(host)).toMatchObject({
      'Tempo captado': captured, 'Nível do microfone': input, 'Nível processado': processed, Perdas: drops,
    });
    expect($(host, '[data-voice-output="monitor"] td').textContent).toBe(monitor);
  });

  it('keeps the figures\' rows while stopped, so a start moves nothing below them', async () => {
    handle('get_voice_physical_status', () => voiceStatus(1));
    const host = mount(VoicePage, 'com.zelvo.voice');
    await settle();
    expect(Object.keys(facts(host))).toEqual(
      ['Estado', 'Microfone', 'Microfone virtual', 'Tempo captado', 'Perdas', 'Nível do microfone', 'Nível processado']);
  });

  it('says why an output cannot be turned on, until it can', async () => {
    let current = voiceStatus(1);
    handle('get_voice_physical_status', () => current);
    handle('refresh_voice_outputs', () => ({
      status: current, virtualCableDetected: false,
      outputs: [{ token: 'first', displayName: 'First', isDefault: true, isVirtualCable: false }],
    }));
    const host = mount(VoicePage, 'com.zelvo.voice');
    await settle();
    const why = () => ['monitor', 'virtualCable'].map((role) => {
      const row = $(host, `[data-voice-output="${role}"]`);
      return [row.querySelector('button')!.disabled, row.querySelector('[data-voice-output-why]')!.textContent];
    });
    expect(why()).toEqual([[true, 'Inicia a sessão de voz para ligar uma saída.'], [true, 'Inicia a sessão de voz para ligar uma saída.']]);
    current = voiceStatus(2, 'running');
    $(host, '[data-voice="refresh-outputs"]').click();
    await settle();
    expect(why()).toEqual([[false, ''], [true, 'Nenhum cabo de áudio virtual encontrado.']]);
  });
});

describe("a device's kind", () => {
  it.each([
    { kind: 'Virtual', connection: 'Virtual', pt: 'Virtual', en: 'Virtual' },
    { kind: 'Speaker', connection: 'Hdmi', pt: 'Altifalante · HDMI', en: 'Speaker · HDMI' },
    { kind: 'Microphone', connection: 'Unknown', pt: 'Microfone', en: 'Microphone' },
    { kind: 'Headset', connection: 'Bluetooth', pt: 'Auscultadores com microfone · Bluetooth', en: 'Headset · Bluetooth' },
    { kind: 'Theremin', connection: 'Usb', pt: 'Theremin · USB', en: 'Theremin · USB' },
  ])('reads $kind over $connection as "$pt" and "$en"', ({ kind, connection, pt, en }) => {
    const device = { device_type: kind, interface_type: connection };
    expect([kindText(portuguese, device), kindText(english, device)]).toEqual([pt, en]);
  });
});

describe('a slider', () => {
  it.each([
    { locale: 'pt-PT', value: 1.05, step: 0.05, unit: undefined, shown: '1,05' },
    { locale: 'en-US', value: 1.05, step: 0.05, unit: undefined, shown: '1.05' },
    { locale: 'en-US', value: -12, step: 1, unit: 'dB', shown: '-12 dB' },
    { locale: 'pt-PT', value: 0.5, step: 0.05, unit: undefined, shown: '0,5' },
  ] as const)('shows $value in $locale as "$shown", and the value it is moved to', ({ locale, value, step, unit, shown }) => {
    const host = document.body.appendChild(document.createElement('div'));
    mounted.push(host);
    const moved: number[] = [];
    render(
      <I18nContext.Provider value={{ locale, texts: locale === 'en-US' ? english : portuguese }}>
        <Slider label="Pitch" min={-24} max={24} step={step} unit={unit} value={value} onInput={(next) => moved.push(next)} />
      </I18nContext.Provider>,
      host,
    );
    expect($(host, 'output').textContent).toBe(shown);
    const input = $<HTMLInputElement>(host, 'input');
    input.value = '2';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    expect(moved).toEqual([2]);
  });
});
