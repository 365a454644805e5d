// The words of the voice page's quick action.
import type { QuickActionWords } from '../../shared/workspace-scaffold';

export default {
  'voice.toggle_engine': 'quickAction.voice.stop',
} satisfies QuickActionWords;
