// The camera page's names for parts of the backend's records (bridge/contract.d.ts).
import type { ZelvoCamCameraList, ZelvoCamLivePatchInput, ZelvoCamStatus } from '../../bridge/contract';

// Every live setting, as a start carries them and a patch may change any of them.
export type ZelvoCamLiveSettings = Required<ZelvoCamLivePatchInput>;
export type ZelvoCamDevice = ZelvoCamCameraList['devices'][number];
export type ZelvoCamEffects = ZelvoCamStatus['effects'];
export type ZelvoCamPhase = ZelvoCamStatus['phase'];

// What the effect buttons send: the backend refuses any other command or slot.
export type ZelvoCamEffectCommand = 'toggle_animation' | 'next_variant' | 'reset';
export type ZelvoCamSlot = 'face' | 'camera';
