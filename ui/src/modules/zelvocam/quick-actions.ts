// The words of the camera's quick actions.
import type { QuickActionWords } from '../../shared/workspace-scaffold';

export default {
  'camera.toggle_virtual_output': { idle: 'quickAction.camera.start', active: 'quickAction.camera.stop' },
  'camera.stop_session': 'quickAction.camera.stopSession',
} satisfies QuickActionWords;
