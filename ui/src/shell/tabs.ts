// The open tabs of the shell as a value: home first and always there, then the tabs in the
// order the user left them. Every change answers a new list.
export const homeTab = 'home';
export const settingsTab = 'settings';
export const chooseToolsTab = 'choose-tools';

// A tab showing a module's page, not one of the shell's own.
export function isModuleTab(id: string): boolean {
  return id !== homeTab && id !== settingsTab && id !== chooseToolsTab;
}

export interface TabState {
  open: string[];  // never holds home
  active: string;
}

export const initialTabs: TabState = { open: [], active: homeTab };

export function openTab(state: TabState, id: string): TabState {
  if (id === homeTab || state.open.includes(id)) return { ...state, active: id };
  return { open: [...state.open, id], active: id };
}

// Closing the active tab activates its right neighbour, else its left, else home.
export function closeTab(state: TabState, id: string): TabState {
  const index = state.open.indexOf(id);
  if (index < 0) return state;
  const open = state.open.filter((tab) => tab !== id);
  if (state.active !== id) return { open, active: state.active };
  return { open, active: open[index] ?? open[index - 1] ?? homeTab };
}

export function moveTab(state: TabState, id: string, by: number): TabState {
  const from = state.open.indexOf(id);
  const to = from + by;
  if (from < 0 || to < 0 || to >= state.open.length) return state;
  const open = [...state.open];
  open.splice(from, 1);
  open.splice(to, 0, id);
  return { ...state, open };
}

// The tabs kept from the last session, less those that no longer name a known tab.
export function restoreTabs(saved: unknown, known: (id: string) => boolean): TabState {
  const ids = Array.isArray(saved) ? saved.filter((id): id is string => typeof id === 'string' && known(id)) : [];
  return { open: [...new Set(ids)].filter((id) => id !== homeTab), active: homeTab };
}

// The tab `by` places after the shown one, home included, going round at either end.
export function cycleTab(state: TabState, by: number): TabState {
  const ids = [homeTab, ...state.open];
  const at = Math.max(0, ids.indexOf(state.active));
  return { ...state, active: ids[(((at + by) % ids.length) + ids.length) % ids.length] ?? homeTab };
}
