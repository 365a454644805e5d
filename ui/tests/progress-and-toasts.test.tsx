import { render } from 'preact';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Progress } from '../src/shared/Progress';
import { ToastRegion, toastLifetimeMs, useToasts, type ToastTimer } from '../src/shared/Toasts';
import { settle } from './fake-backend';

const host = () => document.body.appendChild(document.createElement('div'));
const plain = (text: string | null | undefined) => (text ?? '').replace(/[\u00a0\u202f]/g, ' ');

describe('Progress', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
  });

  it.each([
    ['bytes with a total: percent and sizes', { done: 1.5 * 1024 ** 3, total: 3 * 1024 ** 3, unit: 'bytes' as const }, '50% · 1,5 GB de 3,0 GB'],
    ['items with a total: percent and counts', { done: 1, total: 3 }, '33% · 1 de 3'],
    ['no total: the time it has run', { startedAt: 0, now: () => 65_000 }, '1 min 5 s decorridos'],
  ])('shows %s', (_name, props, expected) => {
    render(<Progress label="A copiar" {...props} />, host());
    expect(plain(document.querySelector('.progress-count')?.textContent)).toBe(expected);
  });

  it('answers a stop at once, before the work has wound down, and asks only once', async () => {
    const onStop = vi.fn();
    render(<Progress label="A comprimir" startedAt={0} onStop={onStop} />, host());
    const stop = document.querySelector<HTMLButtonElement>('[data-progress="stop"]')!;
    stop.click();
    await settle();
    stop.click();
    expect(onStop).toHaveBeenCalledTimes(1);
    expect(stop.disabled).toBe(true);
    expect(document.querySelector('.progress-label')?.textContent).toBe('A parar…');
  });
});

describe('toasts', () => {
  function manualTimer() {
    const waiting = new Map<number, () => void>();
    let next = 0;
    const timer: ToastTimer = {
      set: (run, ms) => {
        expect(ms).toBe(toastLifetimeMs);
        waiting.set(++next, run);
        return next;
      },
      clear: (handle) => void waiting.delete(handle as number),
    };
    const expireAll = () => [...waiting.keys()].forEach((handle) => { const run = waiting.get(handle); waiting.delete(handle); run?.(); });
    return { timer, expireAll, expire: (handle: number) => { const run = waiting.get(handle); waiting.delete(handle); run?.(); } };
  }

  let show!: (text: string, tone?: 'info' | 'error', lasting?: boolean) => void;
  function Harness({ timer }: { timer: ToastTimer }) {
    const toasts = useToasts(timer);
    show = toasts.show;
    return <ToastRegion toasts={toasts.toasts} onDismiss={toasts.dismiss} />;
  }
  const shown = () => [...document.querySelectorAll('.toast-text')].map((toast) => toast.textContent);

  it('shows the newest few, each leaving on its own time or when dismissed', async () => {
    const clock = manualTimer();
    render(<Harness timer={clock.timer} />, host());
    for (const text of ['um', 'dois', 'três', 'quatro']) show(text);
    await settle();
    expect(shown()).toEqual(['dois', 'três', 'quatro']);
    clock.expire(2);
    await settle();
    expect(shown()).toEqual(['três', 'quatro']);
    document.querySelector<HTMLButtonElement>('.toast button')!.click();
    await settle();
    expect(shown()).toEqual(['quatro']);
    show('');
    await settle();
    expect(shown()).toEqual(['quatro']);
  });

  it('keeps a lasting one past its time and before the passing ones until it is closed', async () => {
    const clock = manualTimer();
    const root = host();
    render(<Harness timer={clock.timer} />, root);
    show('Lembrete: Dentista', 'info', true);
    for (const text of ['um', 'dois', 'três']) show(text);
    clock.expireAll();
    await settle();
    const texts = () => [...root.querySelectorAll('.toast-text')].map((toast) => toast.textContent);
    expect(texts()).toEqual(['Lembrete: Dentista']);
    root.querySelector<HTMLButtonElement>('.toast button')!.click();
    await settle();
    expect(texts()).toEqual([]);
  });
});
