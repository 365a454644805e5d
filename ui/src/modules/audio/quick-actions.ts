// The words of the audio page's quick actions.
import type { QuickActionWords } from '../../shared/workspace-scaffold';

export default {
  'audio.toggle_system_recording': { idle: 'quickAction.audio.record', active: 'quickAction.audio.stopRecording' },
  'audio.stop_reconciliation': 'quickAction.audio.stopReconciliation',
} satisfies QuickActionWords;
