// Set up before every test file: a backend for component tests (each command answers from a
// handler the test gives, or fails with its own text; every call is recorded), and effects
// run on the next turn instead of after a painted frame.
import { options } from 'preact';
import { vi } from 'vitest';

options.requestAnimationFrame = (run) => setTimeout(run, 0);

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
    close: async () => void backend.calls.push({ command: 'plugin:window|close', args: {} }),
    minimize: async () => {},
    toggleMaximize: async () => {},
    startDragging: async () => {},
  },
}));

// Lets pending promises and the renders they cause settle.
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}
