// @ts-check
// The page's side of the bridge to the backend: calls, events, and the controls of its own
// window. Calls travel as events on the top document to the bridge the host injects.
// Kept as plain JavaScript (checked by the type checker through its JSDoc) so the window
// host's own tests can serve it as it is; typed calls live in ./commands.ts.

/** @typedef {{ resolve: (value: unknown) => void, reject: (reason: unknown) => void }} PendingCall */
/** @typedef {{ event: string, payload: unknown }} BackendEvent */
/** @typedef {Error & { code: string }} CodedRefusal */
/** @type {Map<number, PendingCall>} */
const pending = new Map();
let nextCall = 1;

/** @type {Map<number, (event: BackendEvent) => void>} */
const handlers = new Map();
let nextHandler = 1;

/** @param {string} text */
function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A refusal comes as the backend's text; one the backend marks with a stable code (a picker's
// dialog closed without a choice) comes as an Error whose message is that text.
/**
 * @param {unknown} text
 * @param {unknown} code
 * @returns {unknown}
 */
function refusal(text, code) {
  if (typeof code !== 'string' || code === '') return text;
  return /** @type {CodedRefusal} */ (Object.assign(new Error(String(text)), { code }));
}

document.addEventListener('zelvo:ipc-settle', (event) => {
  const settlement = JSON.parse(/** @type {CustomEvent<string>} */ (event).detail);
  const call = pending.get(settlement.id);
  if (!call) return;
  pending.delete(settlement.id);
  if (!settlement.ok) call.reject(refusal(settlement.value, settlement.code));
  else call.resolve('bytes' in settlement ? base64Bytes(settlement.bytes) : settlement.value);
});

document.addEventListener('zelvo:ipc-event', (event) => {
  const message = JSON.parse(/** @type {CustomEvent<string>} */ (event).detail);
  for (const id of message.handlers) handlers.get(id)?.({ event: message.event, payload: message.payload });
});

// Calls a command of the backend, or an operation of the window framework ("plugin:…").
// Resolves with the answer; rejects with the backend's text (see refusal).
/**
 * @param {string} command
 * @param {object} [args]
 * @returns {Promise<unknown>}
 */
export function invoke(command, args = {}) {
  return new Promise((resolve, reject) => {
    const id = nextCall;
    nextCall += 1;
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('zelvo:ipc-call', { detail: JSON.stringify({ id, cmd: command, args }) }));
  });
}

// Calls `handler({event, payload})` for every event of that name; resolves with the function
// that stops listening.
/**
 * @param {string} name
 * @param {(event: BackendEvent) => void} handler
 * @returns {Promise<() => Promise<void>>}
 */
export async function listen(name, handler) {
  const id = nextHandler;
  nextHandler += 1;
  handlers.set(id, handler);
  try {
    await invoke('plugin:event|listen', { event: name, handler: id });
  } catch (error) {
    handlers.delete(id);
    throw error;
  }
  return async () => {
    handlers.delete(id);
    await invoke('plugin:event|unlisten', { event: name, handler: id });
  };
}

/**
 * @param {string} name
 * @param {unknown} payload
 */
export function emit(name, payload) {
  return invoke('plugin:event|emit', { event: name, payload });
}

// The window that shows this page. It has no title bar of the system's: the page moves,
// minimises, maximises and closes it. A close says what asked for it, for the hub's log:
// "pointer" or "key" for the close control, "exit" once the work was stopped for exit.
export const currentWindow = {
  /** @param {'pointer' | 'key' | 'exit'} [by] */
  close: (by = 'pointer') => invoke('plugin:window|close', { by }),
  minimize: () => invoke('plugin:window|minimize'),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize'),
  startDragging: () => invoke('plugin:window|start_dragging'),
};
