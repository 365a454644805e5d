// The overlay window's few texts. The window may reach only the overlay's own commands, not the
// hub's settings, so it follows the system's language: English for English, else Portuguese.
const portuguese = {
  menu: 'Menu dos companheiros',
  shortcut: (label: string) => `Atalho: ${label}`,
  pause: 'Pausar',
  hide: 'Esconder',
  stop: 'Parar',
  close: 'Fechar o menu',
};

export type OverlayTexts = typeof portuguese;

const english: OverlayTexts = {
  menu: 'Companions’ menu',
  shortcut: (label: string) => `Shortcut: ${label}`,
  pause: 'Pause',
  hide: 'Hide',
  stop: 'Stop',
  close: 'Close the menu',
};

export function overlayTexts(language: string): OverlayTexts {
  return language.toLowerCase().startsWith('en') ? english : portuguese;
}
