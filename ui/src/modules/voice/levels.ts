// The session's numbers as a person reads them: a peak (0..1 of full scale) in decibels below
// full scale, and counts of frames as time at the session's rate.

// The quietest level shown as a number; anything below reads as silence.
export const silenceDb = -90;

// 20·log10 of the peak, or null for silence (no peak yet, zero, or below silenceDb).
export function peakDb(peak: number | null): number | null {
  if (peak === null || peak <= 0) return null;
  const db = 20 * Math.log10(peak);
  return db < silenceDb ? null : Math.min(db, 0);
}

// Frames at `rate` per second in milliseconds; null when the rate is not known yet.
export function framesMs(frames: number, rate: number | null): number | null {
  return rate ? (frames / rate) * 1000 : null;
}
