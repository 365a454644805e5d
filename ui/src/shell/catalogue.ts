// What the shell derives from the snapshot's modules: the sidebar's groups, and which
// modules a user may open as a tab.
import type { ShellModule } from '../bridge/contract';

export interface ModuleGroup {
  category: string;
  modules: ShellModule[];
}

export function canOpen(module: ShellModule): boolean {
  return module.workspaceAvailable;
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
