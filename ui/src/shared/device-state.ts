// What a device page says holds for its devices, in this order: the engine that drives them is
// not part of this build; the system gives the hub none of them, so it works on a simulated
// machine; they were asked for and none came; or they are there. Nothing is said before the
// page has asked.
export type DeviceStateKind = 'engineMissing' | 'simulated' | 'noneFound' | 'ready';

export interface DeviceFacts {
  engineInstalled?: boolean;
  simulated?: boolean;
  // How many devices the last listing found; null before one.
  found: number | null;
}

export function deviceState({ engineInstalled = true, simulated = false, found }: DeviceFacts): DeviceStateKind | null {
  if (!engineInstalled) return 'engineMissing';
  if (simulated) return 'simulated';
  if (found === null) return null;
  return found === 0 ? 'noneFound' : 'ready';
}

// The audio host the device listing names when the hub runs on its simulated sound system.
export const simulatedAudioHost = 'Simulated';
