// A size written the way the module pages wrote it before they followed the language: English
// digits. New code writes sizes with `useFormat().size` (format.ts), in the person's language.
import { formatSize } from './format';

export function formatBytes(bytes: number): string {
  return formatSize(bytes, 'en-US');
}
