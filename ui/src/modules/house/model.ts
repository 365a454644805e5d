// What the house page works out on its own: today's date as the backend reads it, the item
// and maintenance forms as texts turned into the backend's inputs, and amounts of money in cents.
import type { HouseItem, ItemInput, MaintenanceRule } from '../../bridge/contract';
import { amountText, useFormat } from '../../shared/format';

// A day as "YYYY-MM-DD" in the person's own time zone.
export function dayText(moment: Date = new Date()): string {
  const two = (value: number) => String(value).padStart(2, '0');
  return `${String(moment.getFullYear()).padStart(4, '0')}-${two(moment.getMonth() + 1)}-${two(moment.getDate())}`;
}

// A text field as the backend takes it: trimmed, null when empty.
export function optionalText(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

// An amount typed with a comma or a point before the cents ("12,5", "1234.99"), in cents;
// null when empty, undefined when it is no amount.
export function centsOf(text: string): number | null | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const match = /^(\d{1,13})(?:[.,](\d{1,2}))?$/.exec(trimmed);
  if (!match) return undefined;
  return Number(match[1]) * 100 + Number((match[2] ?? '').padEnd(2, '0'));
}

export const itemFields = ['name', 'category', 'room', 'brand', 'model', 'serialNumber', 'notes'] as const;
export const purchaseFields = ['supplier', 'purchaseDate', 'price', 'currency', 'coverageUntil', 'coverageNote'] as const;
export type ItemField = (typeof itemFields)[number] | (typeof purchaseFields)[number];
export type ItemDraft = Record<ItemField, string>;

export function emptyItemDraft(): ItemDraft {
  const fields = [...itemFields, ...purchaseFields].map((field) => [field, ''] as const);
  return Object.fromEntries(fields) as ItemDraft;
}

export function itemDraftOf(item: HouseItem, locale: string): ItemDraft {
  const purchase = item.purchase ?? {};
  return {
    name: item.name, category: item.category ?? '', room: item.room ?? '', brand: item.brand ?? '', model: item.model ?? '',
    serialNumber: item.serialNumber ?? '', notes: item.notes ?? '', supplier: purchase.supplier ?? '',
    purchaseDate: purchase.purchaseDate ?? '', price: amountText(purchase.priceCents, locale), currency: purchase.currency ?? '',
    coverageUntil: purchase.coverageUntil ?? '', coverageNote: purchase.coverageNote ?? '',
  };
}

// The item's input, or the field the person must correct first.
export function itemInputOf(draft: ItemDraft, id: string | null): { input: ItemInput } | { invalid: ItemField } {
  const priceCents = centsOf(draft.price);
  if (priceCents === undefined) return { invalid: 'price' };
  const text = (field: ItemField) => optionalText(draft[field]);
  return {
    input: {
      id, name: draft.name.trim(), category: text('category'), room: text('room'), brand: text('brand'), model: text('model'),
      serialNumber: text('serialNumber'), notes: text('notes'), supplier: text('supplier'), purchaseDate: text('purchaseDate'),
      priceCents, currency: text('currency')?.toUpperCase() ?? null, coverageUntil: text('coverageUntil'),
      coverageNote: text('coverageNote'),
    },
  };
}

export const ruleUnits = ['days', 'weeks', 'months', 'years', 'manual'] as const;
export type RuleUnit = (typeof ruleUnits)[number];
export interface RuleDraft {
  unit: RuleUnit;
  every: string;
}

// The counts a rule may take; outside them a task has no frequency.
export const everyRange = { min: 1, max: 1000 } as const;

// The rule the draft describes, or null while its count is not a whole number in range.
export function ruleOf(draft: RuleDraft): MaintenanceRule | null {
  if (draft.unit === 'manual') return { unit: 'manual' };
  const every = draft.every.trim();
  if (!/^\d+$/.test(every)) return null;
  const count = Number(every);
  if (count < everyRange.min || count > everyRange.max) return null;
  return { unit: draft.unit, every: count };
}

export function ruleDraftOf(rule: MaintenanceRule): RuleDraft {
  return rule.unit === 'manual' ? { unit: 'manual', every: '1' } : { unit: rule.unit, every: String(rule.every) };
}

// A stored day as the person's language writes a date.
export function useDay(): (day: string) => string {
  const format = useFormat();
  return (day) => format.date(new Date(`${day}T12:00:00`), false);
}
