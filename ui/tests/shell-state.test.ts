import { describe, expect, it } from 'vitest';
import { poll } from '../src/bridge/poll';
import { shellAction } from '../src/shell/shortcuts';
import { closeTab, cycleTab, homeTab, moveTab, openTab, restoreTabs, type TabState } from '../src/shell/tabs';

describe('tabs', () => {
  const state = (open: string[], active: string): TabState => ({ open, active });

  it.each([
    ['opens a new tab at the end and shows it', openTab(state(['a'], 'a'), 'b'), state(['a', 'b'], 'b')],
    ['shows a tab already open without adding it again', openTab(state(['a', 'b'], 'b'), 'a'), state(['a', 'b'], 'a')],
    ['never adds home', openTab(state(['a'], 'a'), homeTab), state(['a'], homeTab)],
    ['closing the shown tab shows its right neighbour', closeTab(state(['a', 'b', 'c'], 'b'), 'b'), state(['a', 'c'], 'c')],
    ['closing the last shown tab shows its left neighbour', closeTab(state(['a', 'b'], 'b'), 'b'), state(['a'], 'a')],
    ['closing the only tab shows home', closeTab(state(['a'], 'a'), 'a'), state([], homeTab)],
    ['closing another tab keeps the shown one', closeTab(state(['a', 'b'], 'a'), 'b'), state(['a'], 'a')],
    ['moves a tab right', moveTab(state(['a', 'b', 'c'], 'a'), 'a', 1), state(['b', 'a', 'c'], 'a')],
    ['does not move past the end', moveTab(state(['a', 'b'], 'b'), 'b', 1), state(['a', 'b'], 'b')],
    ['the next tab after home is the first open one', cycleTab(state(['a', 'b'], homeTab), 1), state(['a', 'b'], 'a')],
    ['the next tab after the last is home', cycleTab(state(['a', 'b'], 'b'), 1), state(['a', 'b'], homeTab)],
    ['the tab before home is the last', cycleTab(state(['a', 'b'], homeTab), -1), state(['a', 'b'], 'b')],
    ['with home alone, cycling stays there', cycleTab(state([], homeTab), 1), state([], homeTab)],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toEqual(expected);
  });

  it('restores the kept tabs that still name a module, once each, showing home', () => {
    const known = (id: string) => id !== 'gone';
    expect(restoreTabs(['a', 'gone', 'a', 7, 'b', homeTab], known)).toEqual(state(['a', 'b'], homeTab));
    expect(restoreTabs('not a list', known)).toEqual(state([], homeTab));
  });
});

describe('the shell\'s keys', () => {
  const keys = (key: string, change: Partial<KeyboardEvent> = {}) =>
    ({ key, code: '', ctrlKey: true, shiftKey: false, altKey: false, metaKey: false, ...change });
  it.each([
    ['Ctrl+Tab', keys('Tab'), 'nextTab'],
    ['Ctrl+Shift+Tab', keys('Tab', { shiftKey: true }), 'previousTab'],
    ['Ctrl+Shift+Tab the engine leaves unidentified', keys('Unidentified', { code: 'Tab', shiftKey: true }), 'previousTab'],
    ['Ctrl+PageDown', keys('PageDown'), 'nextTab'],
    ['Ctrl+W on a Greek layout', keys('ς', { code: 'KeyW' }), 'closeTab'],
    ['Ctrl+W', keys('w'), 'closeTab'],
    ['Ctrl+W with Caps Lock', keys('W'), 'closeTab'],
    ['Ctrl+F', keys('f'), 'search'],
    ['Tab alone', keys('Tab', { ctrlKey: false }), null],
    ['Ctrl+Alt+W', keys('w', { altKey: true }), null],
    ['Ctrl+Shift+W', keys('W', { shiftKey: true }), null],
  ] as const)('%s', (_name, event, action) => {
    expect(shellAction(event)).toBe(action);
  });
});

describe('poll', () => {
  // A timer the test runs by hand.
  function manualTimer() {
    const waiting: { run: () => void; ms: number }[] = [];
    return {
      waiting,
      timer: { set: (run: () => void, ms: number) => waiting.push({ run, ms }), clear: () => waiting.splice(0) },
      next: async () => {
        waiting.shift()!.run();
        await new Promise((resolve) => setTimeout(resolve, 0));
      },
    };
  }

  it('backs off after failures up to its limit, returns to the interval after a success and stops for good', async () => {
    const answers = ['fail', 'fail', 'fail', 'fail', 'ok', 'ok'];
    const values: string[] = [];
    const errors: unknown[] = [];
    const clock = manualTimer();
    const stop = poll({
      read: async () => {
        const answer = answers.shift()!;
        if (answer === 'fail') throw 'O estado não está disponível.';
        return answer;
      },
      onValue: (value) => values.push(value),
      onError: (reason) => errors.push(reason),
      intervalMs: 100,
      maxBackoffMs: 500,
      timer: clock.timer,
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    const delays: number[] = [];
    for (let i = 0; i < 5; i += 1) {
      delays.push(clock.waiting[0]!.ms);
      await clock.next();
    }
    expect(delays).toEqual([200, 400, 500, 500, 100]);
    expect(errors).toHaveLength(4);
    expect(values).toEqual(['ok', 'ok']);
    stop();
    expect(clock.waiting).toHaveLength(0);
  });

  it('never starts when its page is already gone', () => {
    const controller = new AbortController();
    controller.abort();
    let reads = 0;
    poll({ read: async () => (reads += 1), onValue: () => {}, intervalMs: 100, signal: controller.signal });
    expect(reads).toBe(0);
  });
});
