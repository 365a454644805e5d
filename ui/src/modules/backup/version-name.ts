// A version as the person reads it: its number ("v000007" is version 7), and where the page
// knows it, the moment it was made. Ids of another form are shown as they are.
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';

export function versionNumber(versionId: string): number | null {
  const digits = /^v(\d+)$/.exec(versionId)?.[1];
  return digits === undefined ? null : Number(digits);
}

// (id) => "7"; (id, createdAtMs) => "7 de 27/12/2026, 10:30" (pt-PT).
export function useVersionName(): (versionId: string, createdAtMs?: number) => string {
  const t = useT();
  const format = useFormat();
  return (versionId, createdAtMs) => {
    const number = versionNumber(versionId);
    const shown = number === null ? versionId : format.number(number);
    return createdAtMs === undefined ? shown : t('backup.version.named', { number: shown, date: format.date(createdAtMs) });
  };
}
