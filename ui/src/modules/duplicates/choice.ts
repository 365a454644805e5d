// Which files of a scan's groups the person has chosen to send to the Trash, and the rules a
// choice keeps: only files of byte-identical groups can be chosen (a sample-only group is a
// probable match the backend never deletes), and every group keeps at least one file. Files
// are named by their path text, as the scan reported them; the groups' ids change after a
// deletion, their paths do not.
import type { DuplicateGroup } from '../../bridge/contract';

export type Chosen = ReadonlySet<string>;

export function deletable(group: DuplicateGroup): boolean {
  return group.confirmation === 'byteIdentical';
}

function chosenIn(group: DuplicateGroup, chosen: Chosen): number {
  return group.files.filter((file) => chosen.has(file.path)).length;
}

// A file may be ticked while its group is deletable and, unless it is ticked already, would
// still leave another file of the group unticked.
export function canChoose(group: DuplicateGroup, chosen: Chosen, path: string): boolean {
  if (!deletable(group)) return false;
  return chosen.has(path) || chosenIn(group, chosen) < group.files.length - 1;
}

// The choice after the person changed what is ticked in `group` to `wanted` (only that group's
// files count; the other groups' stay as they were). A change that would tick every file of the
// group leaves out the first file, in the group's order, that it would have added.
export function chooseInGroup(group: DuplicateGroup, chosen: Chosen, wanted: ReadonlySet<string>): Set<string> {
  const paths = group.files.map((file) => file.path);
  const next = new Set([...chosen].filter((path) => !paths.includes(path)));
  if (!deletable(group)) return next;
  const ticked = paths.filter((path) => wanted.has(path));
  if (ticked.length === paths.length) {
    const kept = paths.find((path) => !chosen.has(path)) ?? paths[0];
    ticked.splice(ticked.indexOf(kept!), 1);
  }
  for (const path of ticked) next.add(path);
  return next;
}

// The choice as it stands against the groups a status shows now: files that left their group
// or whose group cannot be deleted are dropped, and a group that shrank under its choice keeps
// its first file.
export function currentChoice(groups: readonly DuplicateGroup[], chosen: Chosen): Set<string> {
  let next = new Set<string>();
  for (const group of groups) next = chooseInGroup(group, next, chosen);
  return next;
}

// The chosen files in the order the groups list them, with the bytes they hold.
export function chosenFiles(groups: readonly DuplicateGroup[], chosen: Chosen): { paths: string[]; bytes: number } {
  const files = groups.filter(deletable).flatMap((group) => group.files).filter((file) => chosen.has(file.path));
  return { paths: files.map((file) => file.path), bytes: files.reduce((sum, file) => sum + file.sizeBytes, 0) };
}
