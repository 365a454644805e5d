// The companion overlay window's page. The companions draw into #companion-overlay-root; the
// page talks to the backend only through the bridge of ./bridge/ipc.js.
import './styles/companionOverlay.css';
import './bridge/ipc.js';
import { h, render } from 'preact';
import { CompanionOverlay } from './overlay/CompanionOverlay';

const root = document.getElementById('companion-overlay-root');
if (root) {
  render(h(CompanionOverlay, { language: navigator.language }), root);
  root.dataset.ready = 'true';
}
