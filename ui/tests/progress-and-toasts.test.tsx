import { render } from 'preact';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { later, laterPlural } from '../src/i18n';
import { Progress } from '../src/shared/Progress';
import { ToastRegion, toastLifetimeMs, useToasts, type ToastText, type ToastTimer } from '../src/shared/Toasts';
import { useHandedNotices } from '../src/shell/handed-notices';
import { backend, settle } from './fake-backend';
import { mountSwitching } from './mount';
import { dentistDue } from './reminders';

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

  // The shell's toasts as the window composes them: its own texts, the reminders it is handed
  // and the backend's texts, under the language the person chooses.
  describe('across a language switch', () => {
    let say!: (text: ToastText, lasting?: boolean) => void;
    function Shell() {
      const toasts = useToasts(manualTimer().timer);
      say = (text, lasting = false) => toasts.show(text, 'info', lasting);
      useHandedNotices({ active: 'home', open: [] }, (text) => toasts.show(text, 'info', true));
      return <ToastRegion toasts={toasts.toasts} onDismiss={toasts.dismiss} />;
    }

    it.each([
      ['a text of the shell', () => say(later('settings.localeUnavailable', { name: 'Ελληνικά' })),
        'O idioma Ελληνικά não está disponível para as mensagens do Zelvo.', 'Die Sprache Ελληνικά ist für die Meldungen von Zelvo nicht verfügbar.'],
      ['a counted text, in the form the count takes', () => say(laterPlural('plan.items', 2)), '2 itens', '2 Einträge'],
      ['a reminder it is handed, with its time in the language\'s order',
        () => backend.emit('zelvo://agenda-reminders-due', dentistDue('2026-12-28T10:00')),
        'Lembrete da agenda: Dentista, 28/12/2026, 10:00', 'Erinnerung aus der Agenda: Dentista, 28.12.2026, 10:00'],
      ['the backend\'s text, as it was written', () => say('Cópia terminada', true), 'Cópia terminada', 'Cópia terminada'],
    ])('writes %s in the language chosen while it is up', async (_name, raise, before, after) => {
      const { host: root, choose } = mountSwitching(<Shell />);
      const written = () => [...root.querySelectorAll('.toast-text')].map((toast) => toast.textContent);
      await settle();
      raise();
      await settle();
      expect(written()).toEqual([before]);
      await choose('de-DE');
      await settle();
      expect(written()).toEqual([after]);
    });
  });
});
