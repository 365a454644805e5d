// How far a running copy is, as the page tells it: what the bar measures (the bytes when the
// run has any, its files otherwise) and the time left at the pace kept so far.
import type { CopyProgressView } from '../../bridge/contract';

export interface CopyMeasure {
  done: number;
  total: number;
  unit: 'bytes' | 'items';
}

// What the bar measures; null before the copy has listed its files.
export function copyMeasure(progress: CopyProgressView | null): CopyMeasure | null {
  if (!progress?.running) return null;
  if (progress.bytesTotal > 0) return { done: progress.bytesDone, total: progress.bytesTotal, unit: 'bytes' };
  if (progress.filesTotal > 0) return { done: progress.filesDone, total: progress.filesTotal, unit: 'items' };
  return null;
}

// The time left, in milliseconds, when the run keeps the pace of its first `elapsedMs`; null
// while nothing is done yet, as no pace is known.
export function timeLeftMs(measure: CopyMeasure | null, elapsedMs: number): number | null {
  if (!measure || measure.done <= 0 || elapsedMs <= 0) return null;
  const left = Math.max(0, measure.total - measure.done);
  return Math.round((elapsedMs * left) / measure.done);
}
