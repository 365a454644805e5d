// What the companions page reads from the backend's event and how it changes the selection,
// apart from the page so the rules can be checked on their own.
import type { CompanionsSnapshot, ImportOutcome, Selection } from '../../bridge/contract';
import type { PairingAnnouncement } from '../../bridge/events';

// A pairing code as announced, with the moment it came (ms), for its countdown.
export interface Pairing {
  announcement: PairingAnnouncement;
  announcedAt: number;
}

export type StateEvent =
  | { kind: 'snapshot'; snapshot: CompanionsSnapshot }
  | { kind: 'pairing'; announcement: PairingAnnouncement };

// The state event carries either the whole snapshot or, while a connection waits for the game,
// a pairing announcement; they are told apart by their keys. Anything else is not ours.
export function readStateEvent(payload: unknown): StateEvent | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const record = payload as Record<string, unknown>;
  if ('storeRevision' in record && Array.isArray(record.creatures))
    return { kind: 'snapshot', snapshot: payload as CompanionsSnapshot };
  const keys = Object.keys(record);
  if (keys.length === 2 && typeof record.pairingCode === 'string' && typeof record.expiresInSeconds === 'number')
    return { kind: 'pairing', announcement: { pairingCode: record.pairingCode, expiresInSeconds: record.expiresInSeconds } };
  return null;
}

interface Chosen {
  principal: string | null;
  companions: string[];
  favourites: string[];
}

function chosen(selection: Selection): Chosen {
  return { principal: selection.principal ?? null, companions: selection.companions ?? [], favourites: selection.favourites ?? [] };
}

function toggled(list: string[], id: string, on: boolean): string[] {
  const rest = list.filter((other) => other !== id);
  return on ? [...rest, id] : rest;
}

// A creature is either the principal or one of the companions, never both.
export function withPrincipal(selection: Selection, id: string | null): Chosen {
  const now = chosen(selection);
  return { ...now, principal: id, companions: id === null ? now.companions : toggled(now.companions, id, false) };
}

export function withCompanion(selection: Selection, id: string, on: boolean): Chosen {
  const now = chosen(selection);
  return { ...now, principal: on && now.principal === id ? null : now.principal, companions: toggled(now.companions, id, on) };
}

export function withFavourite(selection: Selection, id: string, on: boolean): Chosen {
  const now = chosen(selection);
  return { ...now, favourites: toggled(now.favourites, id, on) };
}

// The kind of an import's outcome, for its text: cancelled, unreadable, newer protocol,
// invalid (with its issues), or the merge's own outcome and reason.
export type ImportKind =
  | 'cancelled' | 'unreadable' | 'futureProtocol' | 'invalid' | 'added' | 'updated'
  | 'staleRevision' | 'duplicateRevision' | 'revisionJump' | 'storeFull';

export function importKind(outcome: ImportOutcome): ImportKind {
  if (outcome.cancelled) return 'cancelled';
  if (outcome.unreadable !== null) return 'unreadable';
  if (outcome.futureProtocol !== null) return 'futureProtocol';
  const merge = outcome.outcome;
  if (merge === null) return 'invalid';
  return merge.outcome === 'rejected' ? merge.reason.kind : merge.outcome;
}

// Whole seconds left of a pairing code announced at `announcedAt` (ms), never below zero.
export function secondsLeft(announcement: PairingAnnouncement, announcedAt: number, now: number): number {
  return Math.max(0, announcement.expiresInSeconds - Math.floor((now - announcedAt) / 1000));
}

// An art reference ("palette-moss-2", "pattern/spots") in the words it is made of, without the
// slot word it may begin with: "Moss 2", "Spots". The references are the game's own names for
// its art; the hub has no other name for them.
export function artName(reference: string, slot: string): string {
  const words = reference.split(/[-/]/).filter(Boolean);
  const slotWords = slot.replace(/([A-Z])/g, ' $1').toLowerCase().split(' ');
  while (words.length > 1 && (slotWords.includes(words[0]!) || slotPrefixes.includes(words[0]!))) words.shift();
  const text = words.join(' ');
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// The words references of a slot commonly begin with, besides the slot's own.
const slotPrefixes = ['ear', 'antenna', 'tail', 'accessory', 'face', 'expression'];

