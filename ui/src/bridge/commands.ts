// Typed calls to the backend. The names are checked against the backend's command table
// (command-names.ts, generated from it at build time), so a renamed or removed command fails
// the type check instead of a user's click. Arguments and answers come from contract.d.ts,
// written at build time from the backend's record tables, so a changed record fails the type
// check of every page that relies on it.
import type { CommandName } from './command-names';
import type { CommandContract } from './contract';
import { invoke as send } from './ipc.js';

type NoArgs = Record<string, never>;

// A module's settings tree as the pages read and change it: the backend keeps any JSON object.
export type SettingsTree = Record<string, unknown>;

// Argument and answer of every command the interface calls by name, as the backend's records
// describe them.
export type CommandTypes = CommandContract;

// A command typed here that the table no longer has stops the build, naming the command.
type Stale = Exclude<keyof CommandTypes, CommandName>;
export const everyTypedCommandIsInTheTable: [Stale] extends [never] ? true : Stale = true;

export type ArgsOf<K extends CommandName> = K extends keyof CommandTypes ? CommandTypes[K]['args'] : Record<string, unknown>;
export type AnswerOf<K extends CommandName> = K extends keyof CommandTypes ? CommandTypes[K]['answer'] : unknown;

// Calls `command`; rejects with the backend's one translated text, which is shown as it is.
export function invoke<K extends CommandName>(
  command: K,
  ...args: ArgsOf<K> extends NoArgs ? [] : [ArgsOf<K>]
): Promise<AnswerOf<K>> {
  return send(command, args[0] ?? {}) as Promise<AnswerOf<K>>;
}

// The text to show for a failed call: the backend's text as it came.
export function failureText(reason: unknown): string {
  return typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : String(reason);
}

// The stable code the backend sent beside a refusal's text, when it sent one.
export function refusalCode(reason: unknown): string | null {
  if (!(reason instanceof Error)) return null;
  const code = (reason as Error & { code?: unknown }).code;
  return typeof code === 'string' ? code : null;
}

// The code of a picker whose dialog was closed without a choice: the text stays the backend's
// refusal, and the page says nothing.
export const nothingSelectedCode = 'nothing-selected';
