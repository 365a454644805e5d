import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type {
  ImageDetails, ImageOperation, MediaBatchView, MediaFamily, MediaInspectionReport, PlannedBatch, PlannedVideoBatch, PlanRunReport, VideoProbe, VideoRunAnswer,
} from '../src/bridge/contract';
import MediaPage from '../src/modules/media/index';
import { editedSize, formatTimecode, mediaName, nameOf, outputName, parseTimecode, snapCut, stepTime } from '../src/modules/media/model';
import { backend, handle, settle, callsOf } from './fake-backend';
import { click, enter } from './page-input';
import { moduleOf } from './page-module';
import { addPageStyles } from './page-styles';
import { noticeIn } from './mount';

describe('the cut editor timeline', () => {
  const keyframes = [0, 2000, 4000, 6000];
  it.each([
    ['a lossless start moves back to its keyframe, the end to the nearest', 2500, 4900, 'lossless', { fromMs: 2000, toMs: 4000 }],
    ['an end near the close goes to the video end', 1000, 7800, 'lossless', { fromMs: 0, toMs: 8000 }],
    ['a start before every keyframe takes the first', 100, 5500, 'lossless', { fromMs: 0, toMs: 6000 }],
    ['a precise cut keeps its times', 2500, 4900, 'precise', { fromMs: 2500, toMs: 4900 }],
    ['times beyond the video are held to its end', 9000, 12000, 'precise', { fromMs: 8000, toMs: 8000 }],
  ] as const)('%s', (_name, from, to, mode, expected) => {
    expect(snapCut(from, to, [...keyframes].reverse(), 8000, mode)).toEqual(expected);
  });

  it('without keyframes a lossless cut keeps its times', () => {
    expect(snapCut(1200, 3400, [], 8000, 'lossless')).toEqual({ fromMs: 1200, toMs: 3400 });
  });
});

describe('times as hh:mm:ss.mmm', () => {
  it.each([
    [0, '00:00:00.000'], [65_250, '00:01:05.250'], [3_723_004, '01:02:03.004'], [36_000_000 * 10, '100:00:00.000'], [999.6, '00:00:01.000'],
  ])('writes %d ms as %s, and reads it back', (ms, text) => {
    expect(formatTimecode(ms)).toBe(text);
    expect(parseTimecode(text)).toBe(Math.round(ms));
  });

  it.each([
    ['95', 95_000], ['95.2', 95_200], ['1:02,5', 62_500], ['  02:03.25 ', 123_250], ['1:02:03', 3_723_000],
    ['1:60', null], ['1:02:60', null], ['1.2345', null], ['abc', null], ['', null], ['-3', null], ['1:2:3:4', null],
  ] as const)('reads %j as %s', (text, ms) => {
    expect(parseTimecode(text)).toBe(ms);
  });

  const video = { frameMs: 40, durationMs: 8000 };
  it.each([
    ['a frame on', 1000, 1, 'frame', video, 1040],
    ['a frame back', 1000, -1, 'frame', video, 960],
    ['a second on', 1000, 1, 'second', video, 2000],
    ['never before the start', 20, -1, 'frame', video, 0],
    ['never past the end', 7990, 1, 'second', video, 8000],
    ['a frame of 29.97 per second', 0, 1, 'frame', { frameMs: 1001 / 30, durationMs: 8000 }, 33],
    ['the next keyframe in a lossless cut', 2000, 1, 'frame', { ...video, keyframesMs: [4000, 0, 2000] }, 4000],
    ['the previous keyframe in a lossless cut', 2000, -1, 'second', { ...video, keyframesMs: [0, 2000, 4000] }, 0],
    ['the end after the last keyframe', 4000, 1, 'frame', { ...video, keyframesMs: [0, 4000] }, 8000],
    ['nowhere before the first keyframe', 0, -1, 'frame', { ...video, keyframesMs: [0, 4000] }, 0],
  ] as const)('steps %s', (_name, ms, direction, step, timing: { frameMs: number; durationMs: number; keyframesMs?: readonly number[] }, expected) => {
    expect(stepTime(ms, direction, step, { ...timing, keyframesMs: timing.keyframesMs ? [...timing.keyframesMs] : undefined })).toBe(expected);
  });
});

describe('names a person reads', () => {
  it.each([
    ['isomp4', 'MP4'], ['h264', 'H.264'], ['matroska', 'Matroska'], ['prores_ks', 'PRORES KS'],
    ['HEVC (H.265)', 'HEVC (H.265)'], ['other format', 'other format'],
    ['pcm_s16le', { key: 'media.codec.pcm', bits: 16 }], ['pcm_f32le', { key: 'media.codec.pcmFloat', bits: 32 }],
  ])('names %s', (id, name) => {
    expect(mediaName(id)).toEqual(name);
  });

  it.each([
    ['/home/ana/Vídeos/Saída', 'Saída'], ['/home/ana/Vídeos/Saída/', 'Saída'], ['Saída', 'Saída'],
  ])('shows %s by its name', (path, name) => {
    expect(nameOf(path)).toBe(name);
  });

  it.each([
    ['a.png', '-animado', 'gif', 'a-animado.gif'], ['férias.2024.png', '-x', 'gif', 'férias.2024-x.gif'], ['README', '-x', 'png', 'README-x.png'],
    ['.hidden', '-x', 'png', '.hidden-x.png'],
  ])('names the output of %s with %s', (source, suffix, extension, name) => {
    expect(outputName(source, suffix, extension)).toBe(name);
  });
});

const mounted: HTMLElement[] = [];
afterEach(() => {
  for (const host of mounted.splice(0)) render(null, host);
});
beforeEach(() => {
  document.body.innerHTML = '';
  backend.reset();
  handle('zelvo_media_output_folder', () => null);
});

function mount(notices: string[] = []): HTMLElement {
  const host = document.body.appendChild(document.createElement('div'));
  mounted.push(host);
  const noop = () => {};
  render(<MediaPage module={moduleOf('com.zelvo.media')} openSettings={noop} showNotice={(text) => notices.push(noticeIn('pt-PT', text))} refreshSnapshot={noop} />, host);
  return host;
}


const batch = (state: MediaBatchView['state'], report: MediaBatchView['report'] = null): MediaBatchView => ({
  batchId: 7, planId: 3, revision: 2, kind: 'video_transform', state, itemCount: 1, report, stopping: false,
});
const plannedBatch: PlannedBatch = {
  batch: batch('prepared'),
  plan: { id: 3, revision: 2, app: 'media', items: [{ id: 1, action: 'write', label: 'clip.mp4', destinationLabel: 'clip-cut.mp4', bytes: 0, blockedReason: null }] },
};
const planned: PlannedVideoBatch = {
  ...plannedBatch,
  previews: [{ itemId: 1, kind: null, line: 'Corte sem perdas de 0:02 a 0:04', estimateNote: '≈ 1 MB' }],
};
const report: PlanRunReport = {
  planId: 3, revision: 2, app: 'media', cancelled: false, atomicBatch: false, atomicityNote: '',
  items: [{ itemId: 1, label: 'clip.mp4', outcome: 'done', message: null }],
};

const clipProbe: VideoProbe = {
  container: 'mp4', videoCodec: 'h264', audioCodec: null, displayWidth: 160, displayHeight: 90, codedWidth: 160,
  codedHeight: 90, rotationDegrees: 0, durationMs: 8000, frameRateNumerator: 25, frameRateDenominator: 1,
  videoStreamIndex: 0, audioStreamIndex: null, keyframesMs: [0, 2000, 4000, 6000], keyframeIndexComplete: true,
  samplesIndexed: 200, streamCount: 1,
};

// Picks one video, reads its keyframes and moves the cut's start to 2.5 s.
async function editACut(host: HTMLElement) {
  handle('zelvo_media_pick_files', () => ({ tokens: ['t1'], labels: ['clip.mp4'], revision: 5 }));
  handle('zelvo_media_inspect', () => ({
    revision: 5, readableCount: 1, failedCount: 0, videoLimitation: null,
    files: [{ token: 't1', label: 'clip.mp4', error: null, probe: {
      family: 'video', detectedFormat: 'mp4', declaredExtension: 'mp4', extensionMatchesContent: true, fileSizeBytes: 2048,
      image: null, audio: null, writableHere: false, limitation: 'Só cortes e cópias.' } }],
  }));
  handle('zelvo_media_inspect_video', () => clipProbe);
  handle('zelvo_media_plan_video', () => planned);
  await click(host, '.chooser button');
  await click(host, '[data-media="inspect"]');
  expect(host.querySelector('[data-media="inspection"] [data-row="t1"]')?.textContent).toContain('Só cortes e cópias.');
  await enter(host.querySelector<HTMLInputElement>('[data-media="cut-start"]')!, '2500');
}

// The same, then plans it as a lossless cut; the confirm dialog is open.
async function planACut(host: HTMLElement) {
  await editACut(host);
  await click(host, '[data-media="plan-cut"]');
}

describe('the media page', () => {
  it('reads only the queue and the kept output folder when shown', async () => {
    handle('zelvo_media_list_batches', () => []);
    mount();
    await settle();
    expect(backend.calls.map((call) => call.command).sort()).toEqual(['zelvo_media_list_batches', 'zelvo_media_output_folder']);
  });

  it('shows the output folder kept from the last start, and a new choice over it', async () => {
    handle('zelvo_media_list_batches', () => []);
    handle('zelvo_media_output_folder', () => 'Exportados');
    handle('zelvo_media_pick_output_folder', () => 'Para o cliente');
    const host = mount();
    await settle();
    expect(host.querySelector('[data-media="output-folder"]')?.textContent).toContain('Exportados');
    expect(host.querySelector('[data-media="hand-over"]')).not.toBeNull();
    await click(host, '[data-media="pick-output"]');
    expect(host.querySelector('[data-media="output-folder"]')?.textContent).toContain('Para o cliente');
  });

  it('keeps both ends of a cut moved before the page draws again', async () => {
    handle('zelvo_media_list_batches', () => []);
    const host = mount();
    await editACut(host);
    const start = host.querySelector<HTMLInputElement>('[data-media="cut-start"]')!;
    const end = host.querySelector<HTMLInputElement>('[data-media="cut-end"]')!;
    start.value = '4100';
    start.dispatchEvent(new Event('input', { bubbles: true }));
    end.value = '5900';
    end.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    await click(host, '[data-media="plan-cut"]');
    expect(callsOf('zelvo_media_plan_video')[0]).toMatchObject({ request: { operation: { kind: 'cut', from_ms: 4000, to_ms: 6000 } } });
  });

  // A slider's own step of one frame would snap back to the same keyframe: its keys step to
  // the next keyframe in a lossless cut, a frame in a precise one.
  it('moves the cut with the keys on its sliders, keyframe by keyframe when lossless', async () => {
    handle('zelvo_media_list_batches', () => []);
    const host = mount();
    await editACut(host);
    const slider = host.querySelector<HTMLInputElement>('[data-media="cut-start"]')!;
    const press = async (key: string) => {
      slider.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      await settle();
      return Number(slider.value);
    };
    const lossless = [];
    for (const key of ['ArrowRight', 'ArrowUp', 'ArrowLeft', 'ArrowDown', 'ArrowDown']) lossless.push(await press(key));
    expect(lossless).toEqual([4000, 6000, 4000, 2000, 0]);
    await click(host, '[data-media="cut-precise"]');
    const precise = [];
    for (const key of ['ArrowRight', 'PageUp', 'ArrowLeft']) precise.push(await press(key));
    expect(precise).toEqual([40, 1040, 1000]);
  });

  it('runs a planned cut with the same operation and tokens, shows it running with stop, then its report', async () => {
    let finish: (answer: VideoRunAnswer) => void = () => {};
    let queue: MediaBatchView[] = [];
    handle('zelvo_media_list_batches', () => queue);
    handle('zelvo_media_run_video', () => new Promise((resolve) => { finish = resolve; }));
    handle('zelvo_media_stop_batch', () => ({ ...batch('running'), stopping: true }));
    const notices: string[] = [];
    const host = mount(notices);
    await planACut(host);

    const operation = { kind: 'cut', from_ms: 2000, to_ms: 8000 };
    expect(callsOf('zelvo_media_plan_video')).toEqual([{ request: { tokens: ['t1'], revision: 5, operation, suffix: '-corte' } }]);
    expect(host.querySelector('[data-plan-item="1"]')?.textContent).toContain('Corte sem perdas de 0:02 a 0:04');

    queue = [batch('running')];
    await click(host, '[data-plan="confirm"]');
    expect(host.querySelector('[role="dialog"]')).toBeNull();
    expect(callsOf('zelvo_media_run_video')).toEqual([
      { request: { batchId: 7, revision: 2, tokens: ['t1'], tokenRevision: 5, operation } },
    ]);
    await click(host, '[data-batch="7"] [data-progress="stop"]');
    expect(callsOf('zelvo_media_stop_batch')).toEqual([{ request: { batchId: 7 } }]);
    expect(host.querySelector<HTMLButtonElement>('[data-batch="7"] [data-progress="stop"]')?.disabled ?? true).toBe(true);

    queue = [batch('finished', report)];
    finish({ report, details: [{ itemId: 1, sentence: 'Cópia sem recodificar.', engine: 'ffmpeg', videoSamples: null, dimensions: null,
      estimateBytes: 1024, measuredBytes: 2048 }] });
    await settle();
    const row = host.querySelector('[data-report="7"] [data-outcome="done"]')!;
    expect(row.textContent).toContain('Cópia sem recodificar.');
    expect(row.textContent).toContain('1,0 KB → 2,0 KB');
    expect(host.querySelector('[data-batch="7"] [data-progress="stop"]')).toBeNull();
    // The cut's end comes as a toast, as a written file's does.
    expect(notices).toEqual(['Lote terminado: 1 ficheiro escrito.']);
  });

  it('discards a plan the user cancels, and shows a refused run as the backend said it', async () => {
    handle('zelvo_media_list_batches', () => []);
    handle('zelvo_media_discard_batch', () => batch('discarded'));
    const host = mount();
    await planACut(host);
    await click(host, '[data-plan="cancel"]');
    expect(callsOf('zelvo_media_discard_batch')).toEqual([{ request: { batchId: 7 } }]);

    handle('zelvo_media_run_video', () => Promise.reject('Este trabalho já terminou.'));
    await click(host, '[data-media="plan-cut"]');
    await click(host, '[data-plan="confirm"]');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Este trabalho já terminou.');
  });

  it('runs an audio edit with decibels in tenths and unset bounds as none', async () => {
    handle('zelvo_media_list_batches', () => []);
    handle('zelvo_media_pick_files', () => ({ tokens: ['a1'], labels: ['tone.wav'], revision: 9 }));
    handle('zelvo_media_plan_audio', () => ({ ...plannedBatch, batch: { ...plannedBatch.batch, kind: 'audio_transform' } }));
    handle('zelvo_media_run_audio', () => report);
    const host = mount();
    await click(host, '.chooser button');
    for (const [field, value] of [['endMs', '1500'], ['gainDb', '-6,5'], ['peakDb', '-1']] as const) {
      await enter(host.querySelector<HTMLInputElement>(`[data-audio-field="${field}"]`)!, value);
    }
    await click(host, '[data-media="plan-audio"]');
    await click(host, '[data-plan="confirm"]');
    expect(callsOf('zelvo_media_run_audio')).toEqual([{ request: {
      batchId: 7, revision: 2, format: 'wav_pcm16',
      edit: { startMs: null, endMs: 1500, fadeInMs: 0, fadeOutMs: 0, gainDecidb: -65, peakTargetDecidbfs: -10 },
    } }]);
  });

  it('inspects in one step: length, picture and codecs by name, never an engine id', async () => {
    handle('zelvo_media_list_batches', () => []);
    const host = mount();
    await editACut(host);
    const row = host.querySelector('[data-media="inspection"] [data-row="t1"]')!;
    expect([...row.querySelectorAll('td')].map((cell) => cell.textContent)).toEqual([
      'clip.mp4', 'Vídeo · MP4', '00:00:08.000', '160 × 90', 'H.264', '2,0 KB', 'não pode ser escrito aqui · Só cortes e cópias.',
    ]);
    expect(callsOf('zelvo_media_inspect_video')).toEqual([{ request: { token: 't1' } }]);
    // The cut editor is ready without another button.
    expect(host.querySelector('[data-media="cut-start-time"]')).not.toBeNull();
  });

  it("shows a sound's title, artist and album and that it carries its cover", async () => {
    handle('zelvo_media_list_batches', () => []);
    handle('zelvo_media_pick_files', () => ({ tokens: ['t2'], labels: ['song.mp3'], revision: 5 }));
    handle('zelvo_media_inspect', () => ({
      revision: 5, readableCount: 1, failedCount: 0, videoLimitation: null,
      files: [{ token: 't2', label: 'song.mp3', error: null, probe: {
        family: 'audio', detectedFormat: 'mp3', declaredExtension: 'mp3', extensionMatchesContent: true, fileSizeBytes: 2048,
        image: null, writableHere: true, limitation: null,
        audio: { container: 'mp3', durationMs: 1000, otherStreamCount: 0, coverArt: true,
          tracks: [{ index: 0, codec: 'mp3', sampleRateHz: 44100, channels: 1, durationMs: 1000 }],
          tags: { title: 'Night Drive', artist: 'The Lamps', album: 'Side Roads', encoder: 'Lavf' } } } }],
    }));
    const host = mount();
    await click(host, '.chooser button');
    await click(host, '[data-media="inspect"]');
    const cells = [...host.querySelectorAll('[data-media="inspection"] [data-row="t2"] td')].map((cell) => cell.textContent);
    expect(cells.at(-1)).toBe('Night Drive — The Lamps — Side Roads · com capa');
  });

  it('steps the cut with the keys: keyframes in a lossless cut, frames in a precise one, and takes a typed time on Enter', async () => {
    handle('zelvo_media_list_batches', () => []);
    const host = mount();
    await editACut(host);
    const field = (end: 'start' | 'end') => host.querySelector<HTMLInputElement>(`[data-media="cut-${end}-time"]`)!;
    const press = async (end: 'start' | 'end', key: string) => {
      field(end).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      await settle();
    };
    expect(field('start').value).toBe('00:00:02.000');
    await press('start', 'ArrowUp');
    expect(field('start').value).toBe('00:00:04.000');
    await press('end', 'ArrowDown');
    expect(field('end').value).toBe('00:00:06.000');

    await fill(host, [['[data-media="cut-precise"]', '']]);
    await press('start', 'ArrowUp');
    expect(field('start').value).toBe('00:00:04.040');
    await press('start', 'PageDown');
    expect(field('start').value).toBe('00:00:03.040');
    field('start').value = '0:01.5';
    field('start').dispatchEvent(new Event('input', { bubbles: true }));
    await press('start', 'Enter');
    expect(field('start').value).toBe('00:00:01.500');
    // What is no time is not taken.
    field('start').value = '1:99';
    field('start').dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    expect(field('start').getAttribute('aria-invalid')).toBe('true');
    await press('start', 'Enter');
    expect(field('start').value).toBe('00:00:01.500');
  });

  it('writes a GIF only once the dialog is confirmed, and names what it wrote without its folder', async () => {
    handle('zelvo_media_list_batches', () => []);
    handle('zelvo_media_pick_files', () => ({ tokens: ['i1', 'i2'], labels: ['a.png', 'b.png'], revision: 3 }));
    handle('zelvo_media_encode_gif', () => ({ destination: '/home/ana/Imagens/Saída/a-animado.gif', bytes: 2048, frameCount: 2, width: 10, height: 10, totalDurationMs: 200 }));
    const notices: string[] = [];
    const host = document.body.appendChild(document.createElement('div'));
    mounted.push(host);
    render(<MediaPage module={moduleOf('com.zelvo.media')} openSettings={() => {}} showNotice={(text) => notices.push(noticeIn('pt-PT', text))} refreshSnapshot={() => {}} />, host);
    await click(host, '.chooser button');
    await click(host, '[data-media="encode-gif"]');
    expect(callsOf('zelvo_media_encode_gif')).toEqual([]);
    const dialog = document.querySelector('.plan-dialog')!;
    expect([...dialog.querySelectorAll('.plan-label')].map((item) => item.textContent)).toEqual(['a.png', 'b.png']);
    expect(dialog.querySelector('.plan-totals')?.textContent).toContain('a-animado.gif');

    await click(dialog, '[data-plan="cancel"]');
    expect(document.querySelector('.plan-dialog')).toBeNull();
    expect(callsOf('zelvo_media_encode_gif')).toEqual([]);

    await click(host, '[data-media="encode-gif"]');
    await click(document, '.plan-dialog [data-plan="confirm"]');
    expect(callsOf('zelvo_media_encode_gif')).toEqual([{ request: { tokens: ['i1', 'i2'], revision: 3, delayMs: 100, suffix: '-animado' } }]);
    expect(notices).toEqual(['Escrito: a-animado.gif (2,0 KB)']);
    expect(document.querySelector('.plan-dialog')).toBeNull();
  });

});

// Sets the page's controls in order: a select takes the value, a checkbox or radio button is
// clicked, any other input is typed into.
async function fill(host: HTMLElement, steps: readonly (readonly [string, string])[]) {
  for (const [selector, value] of steps) {
    const element = host.querySelector<HTMLInputElement | HTMLSelectElement>(selector);
    if (!element) throw new Error(`no ${selector}`);
    if (element instanceof HTMLInputElement && (element.type === 'checkbox' || element.type === 'radio')) await click(host, selector);
    else await enter(element, value);
  }
}

// What the inspection reads of each named file: its family and format, and a picture's size.
function inspected(files: readonly { token: string; label: string; family: MediaFamily; format: string; picture?: ImageDetails }[]): MediaInspectionReport {
  return {
    revision: 4, readableCount: files.length, failedCount: 0, videoLimitation: null,
    files: files.map(({ token, label, family, format, picture }) => ({
      token, label, error: null, probe: {
        family, detectedFormat: format, declaredExtension: null, extensionMatchesContent: true, fileSizeBytes: 100,
        image: picture ?? null, audio: null, writableHere: true, limitation: null,
      },
    })),
  };
}
const picture = (width: number, height: number, exifOrientation: number | null = null): ImageDetails =>
  ({ width, height, colour: 'rgb', hasAlpha: false, exifOrientation });

// A picture, a video and a sound, chosen; the picture is 400 × 300.
async function mountWithFiles() {
  handle('zelvo_media_list_batches', () => []);
  handle('zelvo_media_pick_files', () => ({ tokens: ['f1', 'f2', 'f3'], labels: ['a.png', 'clip.mp4', 'tone.wav'], revision: 4 }));
  handle('zelvo_media_inspect', () => inspected([
    { token: 'f1', label: 'a.png', family: 'image', format: 'png', picture: picture(400, 300) },
    { token: 'f2', label: 'clip.mp4', family: 'video', format: 'mp4' },
    { token: 'f3', label: 'tone.wav', family: 'audio', format: 'wav' },
  ]));
  handle('zelvo_media_inspect_video', () => clipProbe);
  const host = mount();
  await click(host, '.chooser button');
  return host;
}

describe('controls that stay where the person aims', () => {
  it('opens the precise cut\'s options below the plan button, which keeps its place on the modes\' row', async () => {
    handle('zelvo_media_list_batches', () => []);
    const host = mount();
    await editACut(host);
    const plan = host.querySelector<HTMLButtonElement>('[data-media="plan-cut"]')!;
    const before = [...plan.parentElement!.children];
    await click(host, '[data-media="cut-precise"]');
    expect(host.querySelector('[data-media="plan-cut"]')).toBe(plan);
    expect([...plan.parentElement!.children]).toEqual(before);
    const options = host.querySelectorAll('.media-cut select');
    expect(plan.compareDocumentPosition(options[options.length - 1]!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it('scrolls the inspection table inside its own box rather than past the page', async () => {
    const removeStyles = addPageStyles('media');
    try {
      handle('zelvo_media_list_batches', () => []);
      const host = mount();
      await editACut(host);
      expect(getComputedStyle(host.querySelector('[data-media="inspection"]')!).overflowX).toBe('auto');
    } finally {
      removeStyles();
    }
  });

  it('keeps Inspect first on its row when an output folder is chosen and its name and hand-over appear', async () => {
    handle('zelvo_media_list_batches', () => []);
    handle('zelvo_media_pick_output_folder', () => '/home/ana/Vídeos/Exportados para o cliente');
    const host = mount();
    const row = () => [...host.querySelector('[data-media="inspect"]')!.parentElement!.children];
    expect(row()[0]).toBe(host.querySelector('[data-media="inspect"]'));
    await click(host, '[data-media="pick-output"]');
    expect(host.querySelector('[data-media="hand-over"]')).not.toBeNull();
    expect(row()[0]).toBe(host.querySelector('[data-media="inspect"]'));
  });
});

describe('the image edit request', () => {
  const plain = { crop: null, rotate: 'none', mirror: 'none', resize: null };
  const spec = { format: 'png', quality: 85, background: [255, 255, 255], maximumBytes: null };
  it.each([
    ['a crop rectangle', [['[data-media="crop-on"]', ''], ['[data-media="crop-x"]', '10'], ['[data-media="crop-y"]', '20'],
      ['[data-media="crop-width"]', '300'], ['[data-media="crop-height"]', '200']],
    { ...plain, crop: { x: 10, y: 20, width: 300, height: 200 } }, spec],
    ['a width alone, which keeps the proportions', [['[data-media="image-width"]', '800']],
      { ...plain, resize: { width: 800, height: 150_000, framing: 'fit' } }, spec],
    ['a height alone, whatever framing was chosen', [['[data-media="image-framing"]', 'fill'], ['[data-media="image-height"]', '600']],
      { ...plain, resize: { width: 200_000, height: 600, framing: 'fit' } }, spec],
    ['a fill into a box', [['[data-media="image-width"]', '800'], ['[data-media="image-height"]', '600'], ['[data-media="image-framing"]', 'fill']],
      { ...plain, resize: { width: 800, height: 600, framing: 'fill' } }, spec],
    ['a pad with its background colour', [['[data-media="image-width"]', '64'], ['[data-media="image-height"]', '64'],
      ['[data-media="image-framing"]', 'pad'], ['[data-media="image-background"]', '#ff8000']],
    { ...plain, resize: { width: 64, height: 64, framing: 'pad' } }, { ...spec, background: [255, 128, 0] }],
    ['a stretch to a JPEG of the chosen quality', [['[data-media="image-format"]', 'jpeg'], ['[data-media="image-quality"]', '70'],
      ['[data-media="image-width"]', '100'], ['[data-media="image-height"]', '50'], ['[data-media="image-framing"]', 'stretch']],
    { ...plain, resize: { width: 100, height: 50, framing: 'stretch' } }, { ...spec, format: 'jpeg', quality: 70 }],
  ] as const)('runs %s as the backend reads it', async (_name, steps, operation, expectedSpec) => {
    const host = await mountWithFiles();
    handle('zelvo_media_plan_images', () => ({ ...plannedBatch, batch: { ...plannedBatch.batch, kind: 'image_transform' } }));
    handle('zelvo_media_run_images', () => report);
    await fill(host, steps);
    await click(host, '[data-media="plan-images"]');
    await click(host, '[data-plan="confirm"]');
    expect(callsOf('zelvo_media_run_images')).toEqual([{ request: { batchId: 7, revision: 2, operation, spec: expectedSpec } }]);
  });
});

describe('the forms for what is chosen', () => {
  const sections = (host: HTMLElement) => [...host.querySelectorAll('[data-media-section]')].map((section) => section.getAttribute('data-media-section'))
    .filter((name) => name !== 'selection' && name !== 'batches' && name !== 'capabilities');
  const tools = (host: HTMLElement) => ['encode-gif', 'decode-gif', 'adjust-subtitles', 'bg-preview'].filter((name) => host.querySelector(`[data-media="${name}"]`));
  const notApplicable = (host: HTMLElement) => [...host.querySelectorAll('[data-media="not-applicable"] [data-form]')].map((line) => line.getAttribute('data-form'));
  const jpegs = Array.from({ length: 6 }, (_, index) => `foto${index + 1}.JPG`);
  it.each([
    ['a video', ['férias.mp4'], null, ['video'], [], ['audio', 'image', 'gif', 'subtitles']],
    ['a WAV', ['tom.wav'], null, ['audio'], [], ['video', 'image', 'gif', 'subtitles']],
    ['six JPEGs', jpegs, null, ['images', 'tools'], ['encode-gif', 'bg-preview'], ['video', 'audio', 'gif', 'subtitles']],
    ['a GIF', ['anim.gif'], null, ['images', 'tools'], ['encode-gif', 'decode-gif', 'bg-preview'], ['video', 'audio', 'subtitles']],
    ['subtitles', ['legendas.srt'], null, ['tools'], ['adjust-subtitles'], ['video', 'audio', 'image', 'gif']],
    // The inspection's kind wins over the name.
    ['a sound named as a video, once inspected', ['voz.mp4'], 'audio', ['audio'], [], ['video', 'image', 'gif', 'subtitles']],
  ] as const)('%s', async (_name, labels, probed, shown, shownTools, lines) => {
    handle('zelvo_media_list_batches', () => []);
    const tokens = labels.map((_label, index) => `k${index}`);
    handle('zelvo_media_pick_files', () => ({ tokens, labels: [...labels], revision: 4 }));
    handle('zelvo_media_inspect', () => inspected(labels.map((label, index) => ({ token: tokens[index]!, label, family: probed ?? 'video', format: 'mp4' }))));
    const host = mount();
    await click(host, '.chooser button');
    if (probed) await click(host, '[data-media="inspect"]');
    expect(sections(host)).toEqual(shown);
    expect(tools(host)).toEqual(shownTools);
    expect(notApplicable(host)).toEqual(lines);
  });

  it('says in one line of the page\'s language why a form does not apply', async () => {
    handle('zelvo_media_list_batches', () => []);
    handle('zelvo_media_pick_files', () => ({ tokens: ['v'], labels: ['férias.mp4'], revision: 4 }));
    const host = mount();
    await click(host, '.chooser button');
    expect(host.querySelector('[data-media="not-applicable"] [data-form="audio"]')?.textContent).toBe('Editar áudio: nenhum dos ficheiros escolhidos é um som.');
  });

  it.each([
    ['JPEGs', jpegs, 'jpeg'],
    ['WebP pictures', ['a.webp', 'b.webp'], 'webp'],
    ['a PNG beside a JPEG', ['a.png', 'b.jpeg'], 'png'],
    ['a BMP, which the page does not write', ['a.bmp'], 'png'],
  ] as const)('keeps the format of %s in an image edit by default', async (_name, labels, format) => {
    handle('zelvo_media_list_batches', () => []);
    handle('zelvo_media_pick_files', () => ({ tokens: labels.map((_label, index) => `k${index}`), labels: [...labels], revision: 4 }));
    const host = mount();
    await click(host, '.chooser button');
    expect(host.querySelector<HTMLSelectElement>('[data-media="image-format"]')?.value).toBe(format);
  });

  it('plans a JPEG resize as JPEG and shows the size each picture is written at', async () => {
    handle('zelvo_media_list_batches', () => []);
    handle('zelvo_media_pick_files', () => ({ tokens: ['j1', 'j2'], labels: ['praia.jpg', 'retrato.jpg'], revision: 4 }));
    handle('zelvo_media_inspect', () => inspected([
      { token: 'j1', label: 'praia.jpg', family: 'image', format: 'jpeg', picture: picture(4000, 3000) },
      { token: 'j2', label: 'retrato.jpg', family: 'image', format: 'jpeg', picture: picture(4000, 3000, 6) },
    ]));
    handle('zelvo_media_plan_images', () => ({
      ...plannedBatch,
      plan: { ...plannedBatch.plan, items: [
        { id: 1, action: 'write', label: 'praia.jpg', destinationLabel: 'praia-editado.jpg', bytes: 0, blockedReason: null },
        { id: 2, action: 'write', label: 'retrato.jpg', destinationLabel: 'retrato-editado.jpg', bytes: 0, blockedReason: null },
      ] },
    }));
    const host = mount();
    await click(host, '.chooser button');
    await fill(host, [['[data-media="image-width"]', '800']]);
    await click(host, '[data-media="plan-images"]');
    expect(callsOf('zelvo_media_plan_images')).toMatchObject([{ request: { format: 'jpeg' } }]);
    expect([...document.querySelectorAll('.plan-dialog .plan-detail')].map((detail) => detail.textContent)).toEqual([
      '→ praia-editado.jpg · Tamanho: 4000 × 3000 → 800 × 600',
      '→ retrato-editado.jpg · Tamanho: 3000 × 4000 → 800 × 1067',
    ]);
  });

  const none: ImageOperation = { crop: null, rotate: 'none', mirror: 'none', resize: null };
  it.each([
    ['nothing changes the size', { width: 640, height: 480 }, none, { width: 640, height: 480 }],
    ['an EXIF turn stands the picture upright first', { width: 640, height: 480, exifOrientation: 8 }, none, { width: 480, height: 640 }],
    ['a crop, then a quarter turn', { width: 640, height: 480 }, { ...none, crop: { x: 10, y: 10, width: 300, height: 100 }, rotate: 'left' }, { width: 100, height: 300 }],
    ['a fit keeps the proportions, rounded', { width: 1000, height: 333 }, { ...none, resize: { width: 500, height: 500, framing: 'fit' } }, { width: 500, height: 167 }],
    ['a fit may enlarge', { width: 100, height: 50 }, { ...none, resize: { width: 400, height: 400, framing: 'fit' } }, { width: 400, height: 200 }],
    ['a fill gives the box', { width: 1000, height: 333 }, { ...none, resize: { width: 500, height: 500, framing: 'fill' } }, { width: 500, height: 500 }],
    ['a pad gives the box', { width: 1000, height: 333 }, { ...none, resize: { width: 64, height: 64, framing: 'pad' } }, { width: 64, height: 64 }],
  ] as const)('the written size when %s', (_name, source, operation, size) => {
    expect(editedSize({ exifOrientation: null, ...source }, operation)).toEqual(size);
  });
});

describe('the times of the other video operations', () => {
  it('takes a segment written as hh:mm:ss.mmm and stepped a second', async () => {
    const host = await mountWithFiles();
    handle('zelvo_media_plan_video', () => planned);
    await fill(host, [['[data-media="video-kind"]', 'segmentGif'], ['[data-media="video-fromMs-time"]', '00:00:01.5']]);
    const from = host.querySelector<HTMLInputElement>('[data-media="video-fromMs-time"]')!;
    from.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await settle();
    const to = host.querySelector<HTMLInputElement>('[data-media="video-toMs-time"]')!;
    to.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageUp', bubbles: true, cancelable: true }));
    await settle();
    expect([from.value, to.value]).toEqual(['00:00:01.500', '00:00:02.000']);
    await click(host, '[data-media="plan-video"]');
    expect(callsOf('zelvo_media_plan_video')[0]).toMatchObject({ request: { operation: { kind: 'segmentGif', from_ms: 1500, to_ms: 2000, fps: 10 } } });
  });
});

describe('the re-encoding choices', () => {
  it('sends the hardware switch and the size limit in bytes with a resize', async () => {
    const host = await mountWithFiles();
    handle('zelvo_media_plan_video', () => planned);
    await fill(host, [['[data-media="video-kind"]', 'resize'], ['[data-media="hardware"]', ''], ['[data-media="size-limit"]', '2,5']]);
    await click(host, '[data-media="plan-video"]');
    expect(callsOf('zelvo_media_plan_video')).toEqual([{ request: {
      tokens: ['f1', 'f2', 'f3'], revision: 4, suffix: '-redimensionado',
      operation: { kind: 'resize', longest_edge: 1280, profile: 'enviar', hardware: true, size_limit_bytes: 2_621_440 },
    } }]);
  });

  it('sends them with a precise cut, and none when the limit is left empty', async () => {
    handle('zelvo_media_list_batches', () => []);
    const host = mount();
    await editACut(host);
    await fill(host, [['input[name="cut-mode"]:not(:checked)', ''], ['[data-media="hardware"]', '']]);
    await click(host, '[data-media="plan-cut"]');
    expect(callsOf('zelvo_media_plan_video')).toEqual([{ request: {
      tokens: ['t1'], revision: 5, suffix: '-corte-preciso',
      operation: { kind: 'preciseCut', from_ms: 2500, to_ms: 8000, profile: 'enviar', hardware: true, size_limit_bytes: null },
    } }]);
  });
});

describe('input the page refuses before asking', () => {
  it.each([
    ['a crop of zero width', 'plan-images', [['[data-media="crop-on"]', ''], ['[data-media="crop-height"]', '10']],
      'O recorte precisa de largura e altura acima de zero.'],
    ['a crop at half a pixel', 'plan-images', [['[data-media="crop-on"]', ''], ['[data-media="crop-x"]', '1.5'],
      ['[data-media="crop-width"]', '10'], ['[data-media="crop-height"]', '10']], 'Tamanhos, tempos e contagens são números inteiros, zero ou mais.'],
    ['a JPEG quality above 100', 'plan-images', [['[data-media="image-format"]', 'jpeg'], ['[data-media="image-quality"]', '300']],
      'A qualidade é um número inteiro de 1 a 100.'],
    ['a size limit that is no number', 'plan-video', [['[data-media="video-kind"]', 'rotate'], ['[data-media="size-limit"]', 'muito']],
      'O tamanho máximo é um número de megabytes acima de zero, ou fica vazio.'],
    ['a size limit of zero', 'plan-video', [['[data-media="video-kind"]', 'resize'], ['[data-media="size-limit"]', '0']],
      'O tamanho máximo é um número de megabytes acima de zero, ou fica vazio.'],
    ['a fractional frame rate', 'plan-video', [['[data-media="video-kind"]', 'segmentGif'], ['[data-video-field="fps"]', '12.5']],
      'Tamanhos, tempos e contagens são números inteiros, zero ou mais.'],
    ['an audio start that is no time', 'plan-audio', [['[data-audio-field="startMs"]', '1,5 s']],
      'Tamanhos, tempos e contagens são números inteiros, zero ou mais.'],
    ['a gain that is no number', 'plan-audio', [['[data-audio-field="gainDb"]', 'alto']],
      'O ganho e o pico são números de decibéis, como -6,5.'],
  ] as const)('%s', async (_name, button, steps, message) => {
    const host = await mountWithFiles();
    await fill(host, steps);
    const section = host.querySelector(`[data-media="${button}"]`)!.closest('section')!;
    expect(section.querySelector('[data-media="input-problem"]')?.textContent).toBe(message);
    await click(section, `[data-media="${button}"]`);
    expect(backend.calls.map((call) => call.command).sort()).toEqual(['zelvo_media_list_batches', 'zelvo_media_output_folder', 'zelvo_media_pick_files']);
  });
});
