import type { InspectionView } from '../../bridge/contract';

// The last inspection the page made, kept while the hub runs: the next visit to the page shows
// it instead of starting empty. Forgetting the inspection forgets it here too.
let kept: InspectionView | null = null;

export const keptInspection = (): InspectionView | null => kept;

export function keepInspection(inspection: InspectionView | null): void {
  kept = inspection;
}
