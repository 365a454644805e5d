import { render } from 'preact';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellActionResult } from '../src/bridge/contract';
import { ExitDialog } from '../src/shell/ExitDialog';
import { Progress } from '../src/shared/Progress';
import { backend, handle, settle } from './fake-backend';
import { mountIn } from './mount';
import { moduleOf } from './page-module';

describe('ExitDialog', () => {
  beforeEach(() => {
    backend.reset();
    document.body.innerHTML = '';
  });

  it('tells how much work runs, shows that stopping works until the backend answers, and keeps the window when it failed', async () => {
    let answer!: (value: ShellActionResult) => void;
    handle('get_exit_readiness', () => ({ revision: 4, activeWorkCount: 3, needsDecision: true, work: [] }));
    handle('stop_all_active_work_for_exit', () => new Promise((resolve) => (answer = resolve)));
    const host = document.body.appendChild(document.createElement('div'));
    render(<ExitDialog readiness={null} failure={null} modules={[]} onClose={() => {}} showNotice={() => {}} />, host);
    await settle();
    expect(host.querySelector('#exit-text')?.textContent).toBe('Há 3 operações em curso.');

    (host.querySelector('[data-exit="stop"]') as HTMLButtonElement).click();
    await settle();
    expect(host.querySelector('progress')).not.toBeNull();
    expect([...host.querySelectorAll('button')].every((button) => button.disabled)).toBe(true);
    answer({ ok: false, message: 'O Zelvo Voice não parou a tempo.' });
    await settle();
    expect(host.querySelector('progress')).toBeNull();
    expect(host.querySelector('#exit-result')?.textContent).toBe('O Zelvo Voice não parou a tempo.');
    expect(backend.calls.some((call) => call.command === 'plugin:window|close')).toBe(false);
  });

  it('closes itself when going on in the background succeeds and shows the backend text', async () => {
    handle('get_exit_readiness', () => ({ revision: 1, activeWorkCount: 1, needsDecision: true, work: [] }));
    handle('continue_zelvo_in_background', () => ({ ok: true, message: 'O Zelvo continua no tabuleiro.' }));
    const onClose = vi.fn();
    const showNotice = vi.fn();
    const host = document.body.appendChild(document.createElement('div'));
    render(<ExitDialog readiness={null} failure={null} modules={[]} onClose={onClose} showNotice={showNotice} />, host);
    await settle();
    expect(host.querySelector('#exit-text')?.textContent).toBe('Há 1 operação em curso.');
    (host.querySelector('[data-exit="background"]') as HTMLButtonElement).click();
    await settle();
    expect(showNotice).toHaveBeenCalledWith('O Zelvo continua no tabuleiro.');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  // What holds the exit is named by its module and kind, in the language shown.
  it.each([
    ['pt-PT', ['Uma gravação em Zelvo Áudio', 'Um trabalho em curso em Zelvo Cópias']],
    ['en-US', ['A recording in Zelvo Audio', 'Work under way in Zelvo Backup']],
  ] as const)('names the running work in %s', async (locale, lines) => {
    const names = { 'pt-PT': ['Zelvo Áudio', 'Zelvo Cópias'], 'en-US': ['Zelvo Audio', 'Zelvo Backup'] }[locale];
    const modules = [moduleOf('com.zelvo.audio'), moduleOf('com.zelvo.backup')].map((module, index) => ({ ...module, name: names[index]! }));
    handle('get_exit_readiness', () => ({
      revision: 3, activeWorkCount: 2, needsDecision: true,
      work: [{ module: 'com.zelvo.audio', kind: 'recording' }, { module: 'com.zelvo.backup', kind: 'long_job' }],
    }));
    const host = mountIn(locale, <ExitDialog readiness={null} failure={null} modules={modules} onClose={() => {}} showNotice={() => {}} />);
    await settle();
    expect([...host.querySelectorAll('#exit-work li')].map((line) => line.textContent)).toEqual(lines);
    expect(host.querySelector('#exit-text')?.textContent).toContain('2');
  });

  // A page kept while another shows still has its work under way: the dialog names it as the
  // page does, and not its own stopping.
  it('names the work the pages show under way by the names they give it', async () => {
    handle('get_exit_readiness', () => ({
      revision: 3, activeWorkCount: 2, needsDecision: true,
      work: [{ module: 'com.zelvo.backup', kind: 'long_job' }, { module: 'com.zelvo.browser', kind: 'long_job' }],
    }));
    handle('stop_all_active_work_for_exit', () => new Promise(() => {}));
    const pages = document.body.appendChild(document.createElement('div'));
    pages.hidden = true;
    render(<><Progress label="A copiar «Casa»" /><Progress label="relatorio.pdf" done={10} total={40} unit="bytes" /></>, pages);
    const host = document.body.appendChild(document.createElement('div'));
    render(<ExitDialog readiness={null} failure={null} modules={[]} onClose={() => {}} showNotice={() => {}} />, host);
    await settle();
    const tasks = () => [...host.querySelectorAll('#exit-tasks li')].map((line) => line.textContent);
    expect(tasks()).toEqual(['A copiar «Casa»', 'relatorio.pdf']);
    (host.querySelector('[data-exit="stop"]') as HTMLButtonElement).click();
    await settle();
    expect(tasks()).toEqual(['A copiar «Casa»', 'relatorio.pdf']);
    // Work that ends leaves the list.
    render(<Progress label="relatorio.pdf" done={10} total={40} unit="bytes" />, pages);
    await settle();
    expect(tasks()).toEqual(['relatorio.pdf']);
    render(null, pages);
    await settle();
    expect(host.querySelector('#exit-tasks')).toBeNull();
  });
});
