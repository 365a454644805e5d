import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AlertEvent } from '../src/bridge/contract';
import type { ToastText } from '../src/shared/Toasts';
import { agendaTab, focusTab, useHandedNotices, type Tabs } from '../src/shell/handed-notices';
import { backend, settle } from './fake-backend';
import { mount, noticeIn } from './mount';
import { dentistDue } from './reminders';

const sweep = dentistDue('28/12/2026 10:00');
const alert = (visual: boolean, sound: boolean): AlertEvent => ({ kind: 'session_ended', atWallMs: 5, message: 'Sessão terminada', sound, visual });

function Shell({ tabs, say }: { tabs: Tabs; say: (text: ToastText) => void }) {
  useHandedNotices(tabs, say);
  return null;
}

// What the shell said, as its toasts write it in Portuguese.
const written = (say: ReturnType<typeof vi.fn>) => say.mock.calls.map(([text]) => noticeIn('pt-PT', text as ToastText));

const oscillators = vi.fn();
class SilentContext {
  currentTime = 0;
  destination = {};
  createOscillator() {
    oscillators();
    return { frequency: { value: 0 }, connect() {}, start() {}, stop() {}, onended: null };
  }
  close() {}
}

afterEach(() => {
  oscillators.mockClear();
  vi.unstubAllGlobals();
});

describe('handed reminders and alerts', () => {
  it.each([
    { shown: 'home', open: [], said: ['Lembrete da agenda: Dentista, 28/12/2026 10:00', 'Sessão terminada'], tones: 1 },
    { shown: 'home', open: [focusTab], said: ['Lembrete da agenda: Dentista, 28/12/2026 10:00', 'Sessão terminada'], tones: 0 },
    { shown: agendaTab, open: [agendaTab], said: ['Sessão terminada'], tones: 1 },
    { shown: focusTab, open: [focusTab], said: ['Lembrete da agenda: Dentista, 28/12/2026 10:00'], tones: 0 },
  ])('while $shown is shown, the shell says what no shown page does', async ({ shown, open, said, tones }) => {
    vi.stubGlobal('AudioContext', SilentContext);
    const say = vi.fn();
    mount(<Shell tabs={{ active: shown, open }} say={say} />);
    await settle(5);
    backend.emit('zelvo://agenda-reminders-due', sweep);
    backend.emit('zelvo://focus-alerts', [alert(true, true), alert(false, false)]);
    expect(written(say)).toEqual(said);
    expect(oscillators).toHaveBeenCalledTimes(tones);
  });

  it('says a reminder the backend timed on its wall clock in the language\'s order', async () => {
    const say = vi.fn();
    mount(<Shell tabs={{ active: 'home', open: [] }} say={say} />);
    await settle(5);
    backend.emit('zelvo://agenda-reminders-due', dentistDue('2026-12-27T22:58'));
    expect(written(say)).toEqual(['Lembrete da agenda: Dentista, 27/12/2026, 22:58']);
  });
});
