// The bridge between a page of the interface and the backend.
//
// The host injects this script into a script world of its own, and only into the top frame
// of pages of the application's own origin. Nothing else runs in this world, so only this
// script can post to the host: the page's own scripts and every frame see no message handler.
// The page reaches it through events on the top document ("zelvo:ipc-call", answered with
// "zelvo:ipc-settle"; backend events arrive as "zelvo:ipc-event"), with JSON text as detail.
// Frames of other origins cannot touch the top document, so they cannot reach it either.
(() => {
  'use strict';
  if (window !== window.top) return;
  const handler = window.webkit.messageHandlers.zelvo;
  const settle = (detail) => document.dispatchEvent(new CustomEvent('zelvo:ipc-settle', { detail }));

  document.addEventListener('zelvo:ipc-call', (event) => {
    let call;
    try {
      call = JSON.parse(String(event.detail));
    } catch {
      return;
    }
    if (call === null || typeof call !== 'object' || typeof call.id !== 'number' || typeof call.cmd !== 'string') return;
    // What this script sees of its frame travels with every message; the host checks it.
    const message = JSON.stringify({
      cmd: call.cmd,
      args: call.args ?? {},
      top: window === window.top,
      origin: location.origin,
    });
    handler.postMessage(message).then(
      (reply) => settle(JSON.stringify({ id: call.id, ...JSON.parse(String(reply)) })),
      (error) => settle(JSON.stringify({ id: call.id, ok: false, value: String(error) })),
    );
  });

  globalThis.__zelvoDeliverEvent = (text) =>
    document.dispatchEvent(new CustomEvent('zelvo:ipc-event', { detail: String(text) }));
})();
