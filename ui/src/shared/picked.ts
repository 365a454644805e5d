// A choice made in the system's file or folder dialog through one of the backend's pickers.
// Closing the dialog without choosing is the person's own doing, not a failure: the picker
// answers null, and the page shows nothing. Every other refusal rejects as it came.
import { nothingSelectedCode, refusalCode } from '../bridge/commands';

export async function picked<T>(pick: Promise<T>): Promise<T | null> {
  try {
    return await pick;
  } catch (reason) {
    if (refusalCode(reason) === nothingSelectedCode) return null;
    throw reason;
  }
}
