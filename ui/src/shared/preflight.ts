// Checks a page runs before it starts work: each answers nothing when the work may start, or
// the backend's text of why not. All run; their texts are shown together.
export type PreflightCheck = () => Promise<string | null>;

export async function runPreflight(checks: PreflightCheck[]): Promise<string[]> {
  const outcomes = await Promise.allSettled(checks.map((check) => check()));
  return outcomes.flatMap((outcome) => {
    if (outcome.status === 'rejected') return [typeof outcome.reason === 'string' ? outcome.reason : String(outcome.reason)];
    return outcome.value ? [outcome.value] : [];
  });
}
