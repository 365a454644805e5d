// What the shell derives from the snapshot's modules: the sidebar's and home's groups, which
// modules a user may open as a tab, and the search of home.
import type { ShellModule } from '../bridge/contract';
import { searchable } from '../shared/format';

export interface ModuleGroup {
  category: string;
  modules: ShellModule[];
}

export function canOpen(module: ShellModule): boolean {
  return module.workspaceAvailable;
}

// Whether home offers to open the module: not one the catalogue says is not out yet, nor one
// this build does not include, whatever page it has.
export function offersOpen(module: ShellModule): boolean {
  return canOpen(module) && module.releaseStatus !== 'soon' && module.integrationStatus !== 'blocked';
}

// The modules of the sidebar, in catalogue order: those chosen (the catalogue's selection
// until the user chose), grouped by category in the order the categories first appear.
export function sidebarGroups(modules: ShellModule[], chosen: string[] | null): ModuleGroup[] {
  const groups: ModuleGroup[] = [];
  for (const module of modules) {
    if (!canOpen(module)) continue;
    if (!(chosen ? chosen.includes(module.id) : module.selected)) continue;
    let group = groups.find((candidate) => candidate.category === module.category);
    if (!group) {
      group = { category: module.category, modules: [] };
      groups.push(group);
    }
    group.modules.push(module);
  }
  return groups;
}

export function groupByCategory(modules: ShellModule[]): ModuleGroup[] {
  return sidebarGroups(modules, modules.map((module) => module.id));
}

// Home's groups: the tools this build has, the games, and what this build does not have yet
// (a module that cannot be opened, or one coming later).
export type HomeGroup = 'tools' | 'games' | 'absent';
export const homeGroups: readonly HomeGroup[] = ['tools', 'games', 'absent'];

export function homeGroup(module: ShellModule): HomeGroup {
  if (module.category === 'game') return 'games';
  if (!canOpen(module) || module.integrationStatus === 'blocked' || module.releaseStatus === 'soon') return 'absent';
  return 'tools';
}

// The modules whose name or summary holds every word of `query`, without regard to case or
// accents; all of them for an empty query.
export function matchModules(modules: ShellModule[], query: string, locale: string): ShellModule[] {
  const words = searchable(query, locale).split(/\s+/).filter(Boolean);
  if (words.length === 0) return modules;
  return modules.filter((module) => {
    const text = searchable(`${module.name} ${module.summary}`, locale);
    return words.every((word) => text.includes(word));
  });
}
