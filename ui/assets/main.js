// The hub's window: the modules it offers, the language of the backend's messages, and
// leaving (in the background while work runs, or after stopping it).
import { currentWindow, invoke, listen } from './ipc.js';

const locales = [
  'pt-PT', 'en-US', 'cs-CZ', 'de-DE', 'el-GR', 'es-ES', 'fr-FR', 'hu-HU', 'id-ID', 'it-IT',
  'ja-JP', 'ko-KR', 'nl-NL', 'pl-PL', 'ro-RO', 'sv-SE', 'tr-TR', 'uk-UA', 'zh-Hans', 'zh-Hant',
];

// An element with attributes and children; text children are set as text, never as markup.
function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  node.append(...children);
  return node;
}

function titleBar() {
  const select = element('select', { id: 'locale', 'aria-label': 'Idioma das mensagens' },
    ...locales.map((tag) => element('option', { value: tag }, tag)));
  const bar = element('header', { class: 'titlebar' },
    element('img', { class: 'titlebar-icon', src: '/favicon.png', alt: '' }),
    element('span', { class: 'titlebar-title' }, 'Zelvo'),
    element('span', { class: 'titlebar-space' }),
    select,
    element('button', { type: 'button', 'data-action': 'minimize', 'aria-label': 'Minimizar' }, '—'),
    element('button', { type: 'button', 'data-action': 'maximize', 'aria-label': 'Maximizar' }, '▢'),
    element('button', { type: 'button', class: 'close', 'data-action': 'close', 'aria-label': 'Fechar' }, '✕'));
  // The window has no title bar of the system's: this one moves it.
  bar.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button, select')) return;
    if (event.detail === 2) currentWindow.toggleMaximize();
    else currentWindow.startDragging();
  });
  bar.querySelector('[data-action="minimize"]').addEventListener('click', () => currentWindow.minimize());
  bar.querySelector('[data-action="maximize"]').addEventListener('click', () => currentWindow.toggleMaximize());
  bar.querySelector('[data-action="close"]').addEventListener('click', () => currentWindow.close());
  select.addEventListener('change', () => changeLocale(select.value));
  return bar;
}

function exitDialog() {
  const dialog = element('dialog', { id: 'exit-dialog', 'aria-labelledby': 'exit-title' },
    element('h2', { id: 'exit-title' }, 'O Zelvo ainda está a trabalhar'),
    element('p', { id: 'exit-text' }),
    element('p', { id: 'exit-result', role: 'status' }),
    element('div', { class: 'actions' },
      element('button', { type: 'button', 'data-exit': 'background' }, 'Continuar em segundo plano'),
      element('button', { type: 'button', 'data-exit': 'stop' }, 'Parar tudo e sair'),
      element('button', { type: 'button', 'data-exit': 'cancel' }, 'Cancelar')));
  dialog.querySelector('[data-exit="background"]').addEventListener('click', () => continueInBackground());
  dialog.querySelector('[data-exit="stop"]').addEventListener('click', () => stopAndQuit());
  dialog.querySelector('[data-exit="cancel"]').addEventListener('click', () => dialog.close());
  return dialog;
}

const root = document.getElementById('root');
const status = element('p', { id: 'status', role: 'status' });
const about = element('p', { id: 'about' });
const modules = element('ul', { id: 'modules', class: 'modules' });
const dialog = exitDialog();
root.append(titleBar(), element('main', {}, element('h1', {}, 'Zelvo'), about, status, modules), dialog);

function showStatus(text) {
  status.textContent = text;
}

function moduleCard(module) {
  const facts = [module.version, module.category, module.packState].filter(Boolean).join(' · ');
  return element('li', { class: 'module', 'data-module-id': module.id },
    element('h3', {}, module.name),
    element('p', { class: 'summary' }, module.summary ?? ''),
    element('p', { class: 'facts' }, facts));
}

async function loadSnapshot() {
  showStatus('A carregar os módulos…');
  try {
    const snapshot = await invoke('get_shell_snapshot');
    about.textContent = `Versão ${snapshot.appVersion} · canal ${snapshot.channel} · dados em ${snapshot.dataRoot}`;
    modules.replaceChildren(...snapshot.modules.map(moduleCard));
    showStatus(`${snapshot.modules.length} módulos`);
  } catch (error) {
    showStatus(String(error));
  }
}

async function changeLocale(tag) {
  try {
    if (!(await invoke('set_backend_locale', { tag }))) showStatus(`O idioma ${tag} não está disponível.`);
    await loadSnapshot();
  } catch (error) {
    showStatus(String(error));
  }
}

function describeReadiness(readiness) {
  const count = readiness.activeWorkCount;
  return count === 1 ? 'Há 1 operação em curso.' : `Há ${count} operações em curso.`;
}

async function openExitDialog(readiness, failure) {
  dialog.querySelector('#exit-text').textContent = failure ?? describeReadiness(readiness);
  dialog.querySelector('#exit-result').textContent = '';
  if (!dialog.open) dialog.showModal();
  if (failure) return;
  try {
    dialog.querySelector('#exit-text').textContent = describeReadiness(await invoke('get_exit_readiness'));
  } catch (error) {
    dialog.querySelector('#exit-result').textContent = String(error);
  }
}

function setExitButtons(enabled) {
  for (const button of dialog.querySelectorAll('button')) button.disabled = !enabled;
}

async function continueInBackground() {
  try {
    const outcome = await invoke('continue_zelvo_in_background');
    dialog.querySelector('#exit-result').textContent = outcome.message;
    if (outcome.ok) dialog.close();
    showStatus(outcome.message);
  } catch (error) {
    dialog.querySelector('#exit-result').textContent = String(error);
  }
}

async function stopAndQuit() {
  setExitButtons(false);
  dialog.querySelector('#exit-result').textContent = 'A parar o trabalho em curso…';
  try {
    const outcome = await invoke('stop_all_active_work_for_exit');
    dialog.querySelector('#exit-result').textContent = outcome.message;
    if (outcome.ok) await currentWindow.close();
  } catch (error) {
    dialog.querySelector('#exit-result').textContent = String(error);
  } finally {
    setExitButtons(true);
  }
}

listen('zelvo://exit-decision-required', ({ payload }) => openExitDialog(payload)).catch(showStatus);
listen('zelvo://exit-guard-failed', ({ payload }) => openExitDialog(null, String(payload))).catch(showStatus);
loadSnapshot();
