// The media page's own logic: the cut editor's timeline, the operations it plans, and how a
// planned batch and a run's answer are shown.
import type { PlanRunReport } from '../../bridge/files-types';
import type { PlannedBatch, VideoItemDetail, VideoOperation } from '../../bridge/media-types';
import { formatBytes } from '../../shared/format-bytes';
import type { PlanPreview } from '../../shared/PlanConfirmDialog';

export type CutMode = 'lossless' | 'precise';

// A lossless cut can only begin at a keyframe: the start moves back to the keyframe at or
// before it (the first keyframe when it lies before all of them). The end moves to the
// nearest keyframe or to the video's end, whichever is closer. A precise cut keeps both.
export function snapCut(fromMs: number, toMs: number, keyframesMs: number[], durationMs: number, mode: CutMode) {
  const from = Math.max(0, Math.min(fromMs, durationMs));
  const to = Math.max(0, Math.min(toMs, durationMs));
  if (mode === 'precise' || keyframesMs.length === 0) return { fromMs: from, toMs: to };
  const sorted = [...keyframesMs].sort((a, b) => a - b);
  const before = sorted.filter((key) => key <= from);
  const snappedFrom = before.length > 0 ? before[before.length - 1]! : sorted[0]!;
  const ends = [...sorted, durationMs];
  const snappedTo = ends.reduce((best, key) => (Math.abs(key - to) < Math.abs(best - to) ? key : best), ends[0]!);
  return { fromMs: snappedFrom, toMs: snappedTo };
}

// The cut as the backend reads it; a precise cut re-encodes with the chosen profile.
export function cutOperation(fromMs: number, toMs: number, mode: CutMode, profile: 'enviar' | 'site' | 'guardar'): VideoOperation {
  if (mode === 'lossless') return { kind: 'cut', from_ms: fromMs, to_ms: toMs };
  return { kind: 'preciseCut', from_ms: fromMs, to_ms: toMs, profile, hardware: false, size_limit_bytes: null };
}

// "1:05.250" for 65 250 ms.
export function formatMs(ms: number): string {
  const minutes = Math.floor(ms / 60000);
  const seconds = ((ms % 60000) / 1000).toFixed(3).padStart(6, '0');
  return `${minutes}:${seconds}`;
}

// A planned batch in the confirm dialog: each item with its destination, and for a video
// item the backend's preview line and estimate.
export function plannedPreview(planned: PlannedBatch, title: string, totals: PlanPreview['totals']): PlanPreview {
  const previews = new Map((planned.previews ?? []).map((preview) => [preview.itemId, preview]));
  return {
    title,
    items: planned.plan.items.map((item) => {
      const preview = previews.get(item.id);
      const parts = [
        item.destinationLabel ? `→ ${item.destinationLabel}` : null,
        preview?.line ?? null,
        preview?.estimateNote ?? null,
      ].filter((part): part is string => part !== null && part !== '');
      return {
        id: String(item.id),
        label: item.label,
        detail: parts.length > 0 ? parts.join(' · ') : undefined,
        blocked: item.blockedReason ?? undefined,
      };
    }),
    totals,
  };
}

export interface ReportRow {
  itemId: number;
  label: string;
  outcome: PlanRunReport['items'][number]['outcome'];
  message: string | null;
  sentence: string | null;  // what the run of a video item produced
  sizes: string | null;  // estimate against measured size, for a video item that has both
}

// The per-item report with each video item's sizes beside its outcome.
export function reportRows(report: PlanRunReport, details: VideoItemDetail[] = []): ReportRow[] {
  const byItem = new Map(details.map((detail) => [detail.itemId, detail]));
  return report.items.map((item) => {
    const detail = byItem.get(item.itemId);
    const sizes =
      detail && detail.measuredBytes !== null
        ? `${detail.estimateBytes !== null ? formatBytes(detail.estimateBytes) : '—'} → ${formatBytes(detail.measuredBytes)}`
        : null;
    return { itemId: item.itemId, label: item.label, outcome: item.outcome, message: item.message, sentence: detail?.sentence || null, sizes };
  });
}
