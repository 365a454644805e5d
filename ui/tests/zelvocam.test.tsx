import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ModuleSettingsSnapshot, ShellModule, ZelvoCamStatus } from '../src/bridge/contract';
import {
  choiceKeys, livePatchFor, readCameraChoices, startRequest, withChoice, type CameraChoices, type ChoiceKey,
} from '../src/modules/zelvocam/camera-choices';
import Page from '../src/modules/zelvocam/index';
import { decodePreviewPair } from '../src/modules/zelvocam/preview-pair';
import { backend, handle, settle } from './fake-backend';
import { moduleOf } from './page-module';

const camera = 'camera-0123456789abcdef01234567';

describe('the stored camera choices', () => {
  it('are the keys the quick action reads, with its defaults', () => {
    expect(readCameraChoices({})).toEqual({
      cameraId: '', fitMode: 'cover', backgroundBlur: false, vignetteStyle: 'classic', lowLatency: true, mirror: true,
      resourceIntensity: 70, autoFrame: true, faceTarget: 55, maxZoomEnabled: false, maxZoom: 2, manualZoom: 1, panX: 0,
      panY: 0, backgroundBlurStrength: 60, backgroundPersonMargin: 15, denoise: false, denoiseStrength: 50,
      autoEnhance: false, autoEnhanceStrength: 45, gain: 0, brightness: 0, contrast: 0, shadows: 0, saturation: 0,
      warmth: 0, tint: 0, sharpness: 0, vignette: false, vignetteStrength: 35, faceEffectId: 'neutral',
      cameraEffectId: 'neutral', faceEffectIntensity: 70, cameraEffectIntensity: 70, effectPreset: '',
    });
  });

  it.each<[ChoiceKey, unknown, unknown]>([
    ['maxZoom', 2.5, 2.5],
    ['maxZoom', 4, 4],
    ['maxZoom', 4.01, 2],
    ['maxZoom', 0.5, 2],
    ['maxZoom', '2', 2],
    ['resourceIntensity', 29, 70],
    ['resourceIntensity', 70.5, 70],
    ['resourceIntensity', -5, 70],
    ['panX', -100, -100],
    ['panX', -101, 0],
    ['mirror', null, true],
    ['backgroundBlur', 'true', false],
    ['fitMode', 'Cover', 'cover'],
    ['fitMode', 'contain', 'contain'],
    ['vignetteStyle', 'frost', 'frost'],
    ['faceEffectId', 'c26_fisheye_extremo', 'neutral'],
    ['faceEffectId', 'f13_troca_feicoes', 'f13_troca_feicoes'],
    ['effectPreset', 'Leve', ''],
    ['effectPreset', 'colapso', 'colapso'],
  ])('read %s stored as %j as %j', (key, stored, shown) => {
    expect(readCameraChoices({ cameraId: camera, [key]: stored })[key]).toEqual(shown);
  });

  it('store every choice as shown after a change, keeping keys of others', () => {
    const stored = withChoice({ resourceIntensity: 5, note: 'kept' }, 'mirror', false);
    expect(Object.keys(stored).sort()).toEqual([...choiceKeys, 'note'].sort());
    expect(stored).toMatchObject({ mirror: false, resourceIntensity: 70, note: 'kept' });
  });

  it('make the start request the backend checks, zoom factors in tenths', () => {
    const chosen = readCameraChoices({ cameraId: camera, maxZoom: 2.5, manualZoom: 1.25, backgroundBlur: true,
      lowLatency: false, faceTarget: 40, effectPreset: 'leve' });
    const request = startRequest(chosen, true, 7);
    expect(request).toMatchObject({
      cameraId: camera, width: 1280, height: 720, requestedFps: 30, outputFps: 30, lowLatency: false,
      previewEnabled: true, expectedRevision: 7, maxZoomTenths: 25, manualZoomTenths: 13, backgroundMode: 'blur',
      faceTargetPercent: 40, effectPreset: 'leve', fitMode: 'cover', vignetteStyle: 'classic',
    });
    expect(Object.keys(request)).toHaveLength(8 + 33);
  });

  it.each<[ChoiceKey, CameraChoices[ChoiceKey], unknown]>([
    ['backgroundBlur', true, { backgroundMode: 'blur' }],
    ['backgroundBlur', false, { backgroundMode: 'off' }],
    ['maxZoom', 3.5, { maxZoomTenths: 35 }],
    ['faceTarget', 40, { faceTargetPercent: 40 }],
    ['effectPreset', '', { effectPreset: '' }],
    ['cameraId', camera, null],
    ['lowLatency', false, null],
  ])('change %s to %j live as %j', (key, value, patch) => {
    expect(livePatchFor(key, value)).toEqual(patch);
  });
});

function pair(before: number[], after: number[]): Uint8Array<ArrayBuffer> {
  const body = new Uint8Array(44 + before.length + after.length);
  const view = new DataView(body.buffer);
  body.set([0x5a, 0x50, 0x50, 0x31]);
  view.setBigUint64(4, 3n);
  view.setBigUint64(12, 9n);
  view.setUint32(28, 640);
  view.setUint32(32, 360);
  view.setUint32(36, before.length);
  view.setUint32(40, after.length);
  body.set(before, 44);
  body.set(after, 44 + before.length);
  return body;
}

describe('the preview pair', () => {
  it('splits into its two pictures', () => {
    const decoded = decodePreviewPair(pair([1, 2], [3, 4, 5]));
    expect(decoded).toMatchObject({ generation: 3, sequence: 9, width: 640, height: 360 });
    expect([...decoded!.before]).toEqual([1, 2]);
    expect([...decoded!.after]).toEqual([3, 4, 5]);
  });

  it('is none when empty and refused when cut short or not a pair', () => {
    expect(decodePreviewPair(new Uint8Array(0))).toBeNull();
    expect(() => decodePreviewPair(pair([1, 2], [3]).slice(0, 46))).toThrow();
    const wrong = pair([1], [2]);
    wrong[0] = 0;
    expect(() => decodePreviewPair(wrong)).toThrow();
  });
});

const module: ShellModule = { ...moduleOf('com.zelvo.cam'), name: 'ZelvoCam', version: '1.0.0' };

function status(change: Partial<ZelvoCamStatus>): ZelvoCamStatus {
  return {
    available: true, phase: 'stopped', sidecarReady: false, outputActive: false, busy: false, runtimeRevision: 1,
    generation: null, previewEnabled: false, latestPreviewSequence: null,
    stats: { captureFps: 0, outputFps: 0, captureFrames: 0, outputFrames: 0, droppedCaptureFrames: 0, latencyMs: 0,
      actualWidth: 0, actualHeight: 0, targetFps: 0 },
    lastError: null,
    effects: { faceEffectId: '', cameraEffectId: '', faceUnavailable: '', cameraUnavailable: '', combinationRefused: '',
      faceVariant: 0, cameraVariant: 0, animationPaused: false, historyBytes: 0, lastMicroseconds: 0,
      faceBoxTenThousandths: [0, 0, 0, 0], dependencyBlocks: {} },
    ...change,
  };
}

// The camera's backend: a runtime whose changes need the current revision, and its store.
function cameraBackend(initial: ZelvoCamStatus, settings: Record<string, unknown>) {
  let current = initial;
  let stored: ModuleSettingsSnapshot = { schemaVersion: 1, moduleId: 'com.zelvo.cam', revision: 4, settings };
  const revised = (change: Partial<ZelvoCamStatus>) => (current = { ...current, ...change, runtimeRevision: current.runtimeRevision + 1 });
  const checked = (expected: number) => {
    if (expected !== current.runtimeRevision) throw `state changed (expected ${expected}, actual ${current.runtimeRevision})`;
  };
  handle('get_zelvocam_status', () => current);
  handle('get_zelvocam_virtual_camera_readiness', () => ({
    state: 'registered', clsid: '', registrationPresent: true, binaryPresent: true, startPreconditionMet: true,
  }));
  handle('get_camera_safe_mode', () => ({ enabled: false, cameraActive: false, indicatorVisible: false,
    displayCaptureExcluded: false, revision: 0, lastError: null }));
  handle('get_module_settings', () => stored);
  handle('save_module_settings', (args) => {
    stored = { ...stored, revision: stored.revision + 1, settings: args.settings };
    return stored;
  });
  handle('start_zelvocam_virtual_camera', (args) => {
    checked(args.request.expectedRevision);
    return revised({ phase: 'running', outputActive: true, generation: 1 });
  });
  handle('update_zelvocam_live', (args) => {
    checked(args.expectedRevision);
    return revised({});
  });
  handle('list_zelvocam_cameras', () => {
    if (current.outputActive) throw 'Stop the virtual camera before updating the list of physical cameras.';
    return { status: current, devices: [{ cameraId: camera, displayName: 'Front', backend: 'fake' }] };
  });
  return { stored: () => stored.settings };
}

// Pages still mounted poll the backend; each test takes its own down when it ends.
const mounted: HTMLElement[] = [];

async function mountPage(): Promise<HTMLElement> {
  const host = document.body.appendChild(document.createElement('div'));
  mounted.push(host);
  render(<Page module={module} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />, host);
  await settle(10);
  return host;
}

const lastCall = (command: string) => backend.calls.filter((call) => call.command === command).at(-1)?.args;

describe('the camera tab', () => {
  beforeEach(() => {
    backend.reset();
    document.body.innerHTML = '';
  });
  afterEach(() => {
    for (const host of mounted.splice(0)) render(null, host);
  });

  it('starts from the stored choices and sends a change to the running camera as well as storing it', async () => {
    const store = cameraBackend(status({}), { cameraId: camera, maxZoom: 3 });
    const host = await mountPage();
    expect(host.querySelector('[data-cam="phase"]')?.getAttribute('data-phase')).toBe('stopped');
    (host.querySelector('[data-cam="start"]') as HTMLButtonElement).click();
    await settle(10);
    expect(lastCall('start_zelvocam_virtual_camera')?.request).toMatchObject({
      cameraId: camera, maxZoomTenths: 30, previewEnabled: true, expectedRevision: 1,
    });
    expect(host.querySelector('[data-cam="phase"]')?.getAttribute('data-phase')).toBe('running');

    const blur = host.querySelector('[data-switch="backgroundBlur"]') as HTMLInputElement;
    blur.checked = true;
    blur.dispatchEvent(new Event('change', { bubbles: true }));
    await settle(10);
    expect(lastCall('update_zelvocam_live')).toEqual({ patch: { backgroundMode: 'blur' }, expectedRevision: 2 });
    expect(store.stored()).toMatchObject({ cameraId: camera, maxZoom: 3, backgroundBlur: true });
    expect(lastCall('save_module_settings')?.expectedRevision).toBe(4);
  });

  it('sends changes made in quick succession one after the other, each with the revision the last one left', async () => {
    cameraBackend(status({ phase: 'running', outputActive: true, generation: 1 }), { cameraId: camera });
    const host = await mountPage();
    for (const name of ['mirror', 'denoise']) {
      const control = host.querySelector(`[data-switch="${name}"]`) as HTMLInputElement;
      control.checked = !control.checked;
      control.dispatchEvent(new Event('change', { bubbles: true }));
    }
    await settle(10);
    const updates = backend.calls.filter((call) => call.command === 'update_zelvocam_live').map((call) => call.args);
    expect(updates).toEqual([
      { patch: { mirror: false }, expectedRevision: 1 },
      { patch: { denoise: true }, expectedRevision: 2 },
    ]);
    expect(host.querySelector('.error-text')).toBeNull();
  });

  it('keeps a change the running camera refuses out of the stored choices and shows why', async () => {
    const store = cameraBackend(status({ phase: 'running', outputActive: true, generation: 1 }), { cameraId: camera });
    handle('update_zelvocam_live', () => {
      throw 'O zoom manual excede o limite de zoom do seguimento. Reduz o zoom manual ou ajusta o limite.';
    });
    const host = await mountPage();
    const limit = host.querySelector('[data-switch="maxZoomEnabled"]') as HTMLInputElement;
    limit.checked = true;
    limit.dispatchEvent(new Event('change', { bubbles: true }));
    await settle(10);
    expect(host.querySelector('.error-text')?.textContent).toContain('O zoom manual excede');
    expect(store.stored()).toEqual({ cameraId: camera });
    expect(limit.checked).toBe(false);
  });

  it('shows the backend text when the list is refused while the camera runs', async () => {
    cameraBackend(status({ phase: 'running', outputActive: true, generation: 1 }), { cameraId: camera });
    const host = await mountPage();
    (host.querySelector('[data-cam="list"]') as HTMLButtonElement).click();
    await settle(10);
    expect(host.querySelector('.error-text')?.textContent).toBe(
      'Stop the virtual camera before updating the list of physical cameras.');
  });

  it('says the engine is not in this build and offers nothing that would need it', async () => {
    cameraBackend(status({ available: false, phase: 'unavailable' }), {});
    const host = await mountPage();
    expect(host.querySelector('[data-device-state]')?.getAttribute('data-device-state')).toBe('engineMissing');
    expect(host.textContent).toContain('O motor da câmara não está instalado nesta versão do Zelvo.');
    expect(host.textContent).not.toContain('Descarrega');
    expect((host.querySelector('[data-cam="list"]') as HTMLButtonElement).disabled).toBe(true);
    expect((host.querySelector('[data-cam="start"]') as HTMLButtonElement).disabled).toBe(true);
    expect(backend.calls.filter((call) => call.command === 'list_zelvocam_cameras')).toEqual([]);
  });

  it('says when a listing found no camera', async () => {
    cameraBackend(status({}), {});
    handle('list_zelvocam_cameras', () => ({ devices: [], status: status({}) }));
    const host = await mountPage();
    expect(host.querySelector('[data-device-state]')).toBeNull();
    (host.querySelector('[data-cam="list"]') as HTMLButtonElement).click();
    await settle(10);
    expect(host.querySelector('[data-device-state]')?.getAttribute('data-device-state')).toBe('noneFound');
  });
});
