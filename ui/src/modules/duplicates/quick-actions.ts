// The words of the duplicates page's quick action.
import type { QuickActionWords } from '../../shared/workspace-scaffold';

export default {
  'duplicates.cancel_scan': 'quickAction.duplicates.cancel',
} satisfies QuickActionWords;
