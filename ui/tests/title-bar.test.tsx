import { describe, expect, it } from 'vitest';
import { SettingsView } from '../src/shell/SettingsView';
import { TitleBar } from '../src/shell/TitleBar';
import { backend } from './fake-backend';
import { mountIn } from './mount';

// What the Tab key stops at under `root`: the enabled controls no negative tabindex takes out.
const tabStops = (root: Element) =>
  [...root.querySelectorAll<HTMLElement>('button, select, input, a[href], [tabindex]')].filter(
    (control) => Number(control.getAttribute('tabindex') ?? 0) >= 0 && !(control as HTMLButtonElement).disabled,
  );

describe('TitleBar', () => {
  it('keeps the language and the window controls out of the Tab key walk through the page', () => {
    const host = mountIn('pt-PT', <TitleBar />);
    expect(host.querySelector('select#locale')).not.toBeNull();
    expect(host.querySelectorAll('button').length).toBe(3);
    expect(tabStops(host).map((control) => control.id || control.dataset.action)).toEqual([]);
  });

  it('leaves the language to the settings, where the keyboard reaches it', () => {
    backend.reset();
    const host = mountIn('pt-PT', <SettingsView modules={[]} channel="stable" selected="com.zelvo.shell"
      onSelect={() => {}} theme="system" onTheme={() => {}} onOnboarding={() => {}} />);
    expect(tabStops(host).map((control) => control.id)).toContain('settings-locale');
  });
});
