// The window's toasts across a language switch: what the shell said before the person chose
// another language reads in that language while it stays up.
import { expect, it, vi } from 'vitest';
import type { ShellSnapshot } from '../src/bridge/contract';
import { App } from '../src/shell/App';
import { backend, handle } from './fake-backend';
import { mount } from './mount';
import { dentistDue } from './reminders';

const snapshot: ShellSnapshot = {
  appVersion: '0.4.0', channel: 'development', catalogueVerified: true, releaseSignatureVerified: true, dataRoot: '/d', logsRoot: '/l', modules: [],
};

it('writes the toasts that are up in the language the person chooses', async () => {
  let stored = { schemaVersion: 1, moduleId: 'com.zelvo.shell', revision: 1, settings: { locale: 'pt-PT', onboardingDone: true } as Record<string, unknown> };
  handle('get_module_settings', () => stored);
  handle('save_module_settings', ({ settings, expectedRevision }) => (stored = { ...stored, revision: expectedRevision + 1, settings: settings as Record<string, unknown> }));
  // The backend has no Portuguese messages in this build; it has German ones.
  handle('set_backend_locale', ({ tag }) => tag !== 'pt-PT');
  handle('get_shell_snapshot', () => snapshot);
  handle('get_tab_self_test_plan', () => null);
  const host = mount(<App />);
  await vi.waitFor(() => expect(host.querySelector('[data-phase="ready"]')).not.toBeNull());
  backend.emit('zelvo://agenda-reminders-due', dentistDue('2026-12-28T10:00'));
  const toasts = () => [...host.querySelectorAll('.toast-text')].map((toast) => toast.textContent);
  await vi.waitFor(() => expect(toasts()).toHaveLength(2));
  expect(toasts()).toEqual([
    'O idioma Português europeu não está disponível para as mensagens do Zelvo.',
    'Lembrete da agenda: Dentista, 28/12/2026, 10:00',
  ]);

  const language = host.querySelector<HTMLSelectElement>('#locale')!;
  language.value = 'de-DE';
  language.dispatchEvent(new Event('change'));
  await vi.waitFor(() => expect(document.documentElement.lang).toBe('de-DE'));
  expect(toasts()).toEqual([
    'Die Sprache Português europeu ist für die Meldungen von Zelvo nicht verfügbar.',
    'Erinnerung aus der Agenda: Dentista, 28.12.2026, 10:00',
  ]);
});
