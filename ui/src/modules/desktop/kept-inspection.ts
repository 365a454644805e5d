import type { InspectionView } from '../../bridge/contract';

// The last inspection the page made, kept while the hub runs: the next visit to the page shows
// it instead of starting empty. Forgetting the inspection forgets it here too.
let kept: InspectionView | null = null;

export const keptInspection = (): InspectionView | null => kept;

export function keepInspection(inspection: InspectionView | null): void {
  kept = inspection;
}

// Whether the page was shown before in this run: its first showing inspects by itself, the
// later ones show what was kept.
let shownBefore = false;

export function firstShowing(): boolean {
  const first = !shownBefore;
  shownBefore = true;
  return first;
}

// The run as it starts, or as after the first showing: for tests.
export function setShownBefore(shown: boolean): void {
  shownBefore = shown;
}
