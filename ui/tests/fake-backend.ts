// Set up before every test file: a backend for component tests (each command answers from a
// handler the test gives, or fails with its own text; every call is recorded), and effects
// run on the next turn instead of after a painted frame.
import { options } from 'preact';
import { vi } from 'vitest';
import type { CommandName } from '../src/bridge/command-names';
import type { AnswerOf, ArgsOf } from '../src/bridge/commands';

options.requestAnimationFrame = (run) => setTimeout(run, 0);

// Every wait for an outcome has the one deadline of a loaded machine, unless it names its own.
const waitForWithin = vi.waitFor;
const waitDeadlineMs = 10_000;
vi.waitFor = ((callback, given) =>
  waitForWithin(callback, {
    timeout: waitDeadlineMs,
    ...(typeof given === 'number' ? { timeout: given } : given),
  })) as typeof vi.waitFor;

export type Handler = (args: Record<string, unknown>) => unknown;

export const backend = {
  handlers: new Map<string, Handler>(),
  calls: [] as { command: string; args: Record<string, unknown> }[],
  // The pages' event listeners by event name; `emit` hands one a payload as the backend would.
  listeners: new Map<string, (event: { payload: unknown }) => void>(),
  emit(name: string, payload: unknown) {
    this.listeners.get(name)?.({ payload });
  },
  reset() {
    this.handlers.clear();
    this.calls = [];
  },
};

vi.mock('../src/bridge/ipc.js', () => ({
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    backend.calls.push({ command, args });
    const handler = backend.handlers.get(command);
    if (!handler) throw `Command ${command} not found`;
    return handler(args);
  },
  listen: async (name: string, handler: (event: { payload: unknown }) => void) => {
    backend.listeners.set(name, handler);
    return async () => {
      if (backend.listeners.get(name) === handler) backend.listeners.delete(name);
    };
  },
  currentWindow: {
    close: async (by = 'pointer') => void backend.calls.push({ command: 'plugin:window|close', args: { by } }),
    minimize: async () => {},
    toggleMaximize: async () => {},
    startDragging: async () => {},
  },
}));

// What a picker's call rejects with when the person closed its dialog without choosing: the
// backend's refusal text with its code, as the bridge hands it to the page.
export function dialogClosed(text = 'Não foi selecionado nada.'): Error {
  return Object.assign(new Error(text), { code: 'nothing-selected' });
}

type TypedHandlers = { [K in CommandName]: (args: ArgsOf<K>) => AnswerOf<K> | Promise<AnswerOf<K>> };

// Answers `name` from `fn`, whose arguments and answer are the command's as the interface
// types them (for most, the backend's contract): a fixture that no longer matches the C++
// records fails the type check instead of passing against a shape the backend never sends.
export function handle<K extends CommandName>(name: K, fn: TypedHandlers[K]): void {
  backend.handlers.set(name, fn as Handler);
}

// The arguments each call of `name` carried, in order, typed as the command takes them.
export function callsOf<K extends CommandName>(name: K): ArgsOf<K>[] {
  return backend.calls.filter((call) => call.command === name).map((call) => call.args as ArgsOf<K>);
}

// Lets pending promises and the renders they cause settle.
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}
