// The companion overlay window's page. The companions draw into #companion-overlay-root;
// the page talks to the backend only through the bridge of ./ipc.js.
import './ipc.js';
