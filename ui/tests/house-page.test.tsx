import { useState } from 'preact/hooks';
import { beforeEach, describe, expect, it } from 'vitest';
import type { Contact, HouseOverview, ItemDetail, ItemSummary } from '../src/bridge/contract';
import HousePage from '../src/modules/house/index';
import { centsOf, ruleOf, type RuleDraft } from '../src/modules/house/model';
import { RuleForm } from '../src/modules/house/RuleForm';
import { backend, callsOf, handle, settle } from './fake-backend';
import { click, enter } from './page-input';
import { mount, noticeIn } from './mount';
import { moduleOf } from './page-module';

beforeEach(() => backend.reset());


// The rule form as a page holds it: the draft it shows is the one it last gave.
function HeldRuleForm({ start, seen }: { start: RuleDraft; seen: RuleDraft[] }) {
  const [draft, setDraft] = useState(start);
  return <RuleForm draft={draft} onChange={(next) => { seen.push(next); setDraft(next); }} />;
}

describe('the maintenance rule form', () => {
  it.each<[string, RuleDraft, string, boolean]>([
    ['one month', { unit: 'months', every: '1' }, 'Todos os meses', false],
    ['three weeks', { unit: 'weeks', every: '3' }, 'De 3 em 3 semanas', false],
    ['the largest count', { unit: 'days', every: '1000' }, 'De 1000 em 1000 dias', false],
    ['no count', { unit: 'years', every: '' }, 'Escreve um número inteiro de 1 a 1000.', true],
    ['zero', { unit: 'days', every: '0' }, 'Escreve um número inteiro de 1 a 1000.', true],
    ['past the largest count', { unit: 'months', every: '1001' }, 'Escreve um número inteiro de 1 a 1000.', true],
    ['a fraction', { unit: 'weeks', every: '1.5' }, 'Escreve um número inteiro de 1 a 1000.', true],
    ['manual, whatever the count', { unit: 'manual', every: '0' }, 'Sem datas previstas: registas quando fazes.', false],
  ])('reads %s back in words, or says what to correct', (_, draft, reads, refused) => {
    const host = mount(<RuleForm draft={draft} onChange={() => {}} />);
    const sentence = host.querySelector('[data-house="rule-reads"]')!;
    expect(sentence.textContent).toBe(reads);
    expect(sentence.getAttribute('role')).toBe(refused ? 'alert' : null);
    expect(host.querySelector('[data-house="rule-every"]') === null).toBe(draft.unit === 'manual');
    expect(ruleOf(draft) === null).toBe(refused);
  });

  it('gives the rule the person chose: a unit and a count, and manual without one', async () => {
    const seen: RuleDraft[] = [];
    const host = mount(<HeldRuleForm start={{ unit: 'months', every: '1' }} seen={seen} />);
    await enter(host.querySelector<HTMLInputElement>('[data-house="rule-every"]')!, '6');
    await enter(host.querySelector<HTMLSelectElement>('[data-house="rule-unit"]')!, 'years');
    expect(ruleOf(seen.at(-1)!)).toEqual({ unit: 'years', every: 6 });
    expect(host.querySelector('[data-house="rule-reads"]')!.textContent).toBe('De 6 em 6 anos');
    await enter(host.querySelector<HTMLSelectElement>('[data-house="rule-unit"]')!, 'manual');
    expect(ruleOf(seen.at(-1)!)).toEqual({ unit: 'manual' });
    expect(host.querySelector('[data-house="rule-every"]')).toBeNull();
  });
});

describe('amounts typed in the forms', () => {
  it.each<[string, number | null | undefined]>([
    ['', null], ['  ', null], ['12', 1200], ['1299,9', 129990], ['0.05', 5], ['1234.99', 123499],
    ['12,345', undefined], ['1.234,50', undefined], ['-3', undefined], ['doze', undefined],
  ])('"%s" is %s cents', (text, cents) => {
    expect(centsOf(text)).toBe(cents);
  });
});

const overview = (revision: number, items: ItemSummary[]): HouseOverview => ({
  revision, items, rooms: [], categories: [], upcoming: [], openLoans: [], contacts: [], movingLists: [], undecodableRecords: 0,
});

describe('the house page', () => {
  it('opens the inventory by itself when shown and counts what it could not read; a failed opening is tried again from its button', async () => {
    let refusals = 1;
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_house_open', () => {
      if (refusals-- > 0) throw 'O ficheiro de objetos está danificado.';
      return { ...overview(4, []), undecodableRecords: 2 };
    });
    const host = mount(<HousePage module={moduleOf('com.zelvo.house')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    expect(callsOf('zelvo_house_open')).toHaveLength(1);
    expect(callsOf('zelvo_house_open')[0]!.request.today).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(host.querySelector('[role="alert"]')!.textContent).toBe('O ficheiro de objetos está danificado.');
    expect(host.querySelector('.house-inventory')).toBeNull();
    await click(host, '[data-house="open"]');
    expect(callsOf('zelvo_house_open')).toHaveLength(2);
    expect(host.querySelector('.house-inventory')).not.toBeNull();
    expect(host.querySelector('[data-house="unreadable"]')!.textContent).toBe(
      'Não foi possível ler 2 registos guardados; ficaram de fora e não se perdem.');
  });

  it('names in each change the revision the last answer left, and shows what it answered', async () => {
    let revision = 1;
    const items: ItemSummary[] = [];
    const contacts: Contact[] = [];
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_house_open', () => overview(revision, items));
    handle('zelvo_house_save_contact', async ({ request }) => {
      if (request.revision !== revision) throw 'O inventário mudou noutro separador.';
      revision += 1;
      contacts.push({ id: `c${revision}`, name: request.contact.name });
      return { ...overview(revision, items), contacts: [...contacts] };
    });
    const host = mount(<HousePage module={moduleOf('com.zelvo.house')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    for (const name of ['Ana', 'Rui']) {
      await click(host, '[data-house="new-contact"]');
      await enter(document.querySelector<HTMLInputElement>('[data-house-field="contact-name"]')!, name);
      await click(document, '[data-house-dialog="contact"] [data-house="save"]');
      expect(document.querySelector('[data-house-dialog]')).toBeNull();
    }
    expect(callsOf('zelvo_house_save_contact').map((call) => [call.request.revision, call.request.contact.name])).toEqual([[1, 'Ana'], [2, 'Rui']]);
    expect([...host.querySelectorAll('[data-record]')].map((contact) => contact.textContent)).toEqual(['AnaEditar o contacto', 'RuiEditar o contacto']);
  });

  it('shows a refused change in its dialog as the backend said it, and reads the inventory again on request', async () => {
    let opened = 0;
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_house_open', () => overview((opened += 1) * 10, []));
    handle('zelvo_house_save_contact', () => {
      throw 'O inventário mudou noutro separador. Volta a carregar antes de guardar.';
    });
    const host = mount(<HousePage module={moduleOf('com.zelvo.house')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-house="new-contact"]');
    await enter(document.querySelector<HTMLInputElement>('[data-house-field="contact-name"]')!, 'Ana');
    await click(document, '[data-house-dialog="contact"] [data-house="save"]');
    expect(document.querySelector('[data-house-dialog="contact"] [role="alert"]')!.textContent)
      .toBe('O inventário mudou noutro separador. Volta a carregar antes de guardar.');
    await click(document, '[data-house-dialog="contact"] [data-house="cancel"]');
    await click(host, '[data-house="reopen"]');
    expect(callsOf('zelvo_house_open')).toHaveLength(2);
    expect(callsOf('zelvo_house_save_contact')[0]!.request.revision).toBe(10);
  });

  // An inventory of one item, opened and shown in detail.
  const boiler: ItemSummary = {
    id: 'item-1', name: 'Caldeira', category: null, room: null, brand: null, model: null, attachmentCount: 0, maintenanceCount: 0,
    openLoan: null, nextMaintenance: null,
  };
  const detailOf = (itemId: string): ItemDetail => ({
    item: { id: itemId, name: 'Caldeira', createdAtMs: 0, updatedAtMs: 0 }, coverage: { dateKnown: false, coverageUntil: null, sentence: '' },
    provenance: [], attachments: [], maintenance: [], history: [], repairs: [], loans: [],
  });
  async function openBoiler(notices: string[] = []): Promise<HTMLElement> {
    handle('zelvo_house_open', () => overview(7, [boiler]));
    handle('zelvo_house_item_detail', ({ request }) => detailOf(request.itemId));
    const host = mount(<HousePage module={moduleOf('com.zelvo.house')} openSettings={() => {}} showNotice={(text) => notices.push(noticeIn('pt-PT', text))} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-house-item="item-1"]');
    return host;
  }

  it.each(['keep_internal_copies', 'delete_internal_copies'] as const)(
    'deletes an item with the choice %s for Zelvo\'s copies and says what the backend removed', async (disposal) => {
      handle('zelvo_intents_pending', () => []);
      handle('zelvo_house_delete_item', () => ({
        removedAttachments: 1, deletedInternalCopies: disposal === 'delete_internal_copies' ? 1 : 0, deletedUserFiles: 0,
        sentence: 'O registo do objeto foi removido.', snapshot: overview(8, []),
      }));
      const notices: string[] = [];
      const host = await openBoiler(notices);
      await click(host, '[data-house="delete-item"]');
      await click(document, `[name="house-copies"][value="${disposal}"]`);
      await click(document, '[data-house-dialog="copies"] [data-house="save"]');
      expect(callsOf('zelvo_house_delete_item')).toEqual([{ request: { revision: 7, itemId: 'item-1', internalCopies: disposal } }]);
      expect(notices).toEqual(['O registo do objeto foi removido.']);
      expect(host.querySelector('[data-house-detail]')).toBeNull();
      expect(document.querySelector('[data-house-dialog]')).toBeNull();
    });

  it('shows a reference whose file moved as missing, in the view\'s own words, and an internal copy without that note', async () => {
    handle('zelvo_intents_pending', () => []);
    const document = (id: string, mode: 'reference' | 'internal_copy', state: 'broken' | 'present' | 'not_applicable', sentence: string) => ({
      id, itemId: 'item-1', role: 'manual' as const, roleLabel: 'Manual', mode, modeLabel: mode, label: `${id}.pdf`, bytes: 10,
      referenceState: state, referenceSentence: sentence, addedAtMs: 1,
    });
    handle('zelvo_house_open', () => overview(7, [boiler]));
    handle('zelvo_house_item_detail', ({ request }) => ({
      ...detailOf(request.itemId),
      attachments: [document('moved', 'reference', 'broken', 'O ficheiro original já não está onde estava.'),
        document('here', 'reference', 'present', 'O ficheiro original continua onde estava.'),
        document('copy', 'internal_copy', 'not_applicable', 'Esta ficha tem uma cópia própria deste documento.')],
    }));
    const host = mount(<HousePage module={moduleOf('com.zelvo.house')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-house-item="item-1"]');
    const notes = [...host.querySelectorAll('[data-document]')].map((shown) => [shown.getAttribute('data-document'), shown.querySelector('.house-missing')?.textContent ?? null]);
    expect(notes).toEqual([['moved.pdf', 'O ficheiro original já não está onde estava.'], ['here.pdf', null], ['copy.pdf', null]]);
  });

  it("names a document's kind with the page's own word, the one its kind choice uses", async () => {
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_house_open', () => overview(7, [boiler]));
    handle('zelvo_house_item_detail', ({ request }) => ({
      ...detailOf(request.itemId),
      attachments: [{ id: 'bill', itemId: 'item-1', role: 'invoice', roleLabel: 'Factura', mode: 'reference', modeLabel: 'Referência',
        label: 'conta.pdf', bytes: 10, referenceState: 'present', referenceSentence: '', addedAtMs: 1 }],
    }));
    const host = mount(<HousePage module={moduleOf('com.zelvo.house')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await click(host, '[data-house="open"]');
    await click(host, '[data-house-item="item-1"]');
    expect(host.querySelector('[data-document="conta.pdf"]')!.textContent).toContain('Fatura');
    expect(host.querySelector('[data-house="role"] option[value="invoice"]')!.textContent).toBe('Fatura');
    expect(host.textContent).not.toContain('Factura');
  });

  it('attaches a picture another app handed over to the item shown, through the plan dialog', async () => {
    handle('zelvo_intents_pending', () => [{
      intentId: 'intent-9', kind: 'attach_photo', requirement: '', source: 'editor', sourceName: 'Zelvo Editor', target: 'house',
      targetName: 'Zelvo Casa', payload: 'files', items: [{ label: 'fatura.png', payload: 'files' }], itemCount: 1, state: 'offered',
      confirmation: '', expiresInMs: 60000,
    }]);
    handle('zelvo_intents_accept_handles', () => ({
      intentId: 'intent-9', kind: 'attach_photo', requirement: '', sourceName: 'Zelvo Editor', targetName: 'Zelvo Casa',
      tokens: ['h-1'], labels: ['fatura.png'], revision: 3, notice: 'Aceite.',
    }));
    handle('zelvo_house_plan_attachment', () => ({
      id: 5, revision: 1, app: 'house', items: [{ id: 1, action: 'copy', label: 'fatura.png', destinationLabel: '01JH4Z3K8P.png', bytes: 2048, blockedReason: null }],
    }));
    handle('zelvo_house_confirm_attachment', () => ({
      report: { planId: 5, revision: 1, app: 'house', items: [], cancelled: false, atomicBatch: false, atomicityNote: '' },
      attached: [{ id: 'a-1', itemId: 'item-1', role: 'photo', roleLabel: 'Fotografia', mode: 'internal_copy', modeLabel: 'Cópia guardada no Zelvo',
        label: 'fatura.png', bytes: 2048, referenceState: 'not_applicable', referenceSentence: '', addedAtMs: 1 }],
      snapshot: overview(8, [boiler]),
    }));
    const host = await openBoiler();
    const offer = await (async () => {
      for (let round = 0; round < 20 && !host.querySelector('[data-intent="intent-9"]'); round += 1) await settle();
      return host.querySelector('[data-intent="intent-9"]')!;
    })();
    [...offer.querySelectorAll('button')][0]!.click();
    await settle();
    expect(callsOf('zelvo_house_plan_attachment')).toEqual([
      { request: { revision: 7, itemId: 'item-1', documentTokens: ['h-1'], role: 'photo', mode: 'internal_copy' } },
    ]);
    expect(document.querySelector('.plan-dialog [data-plan-item="1"] .plan-label')!.textContent).toBe('fatura.png');
    // The name the house gives its own copy is not shown; what it keeps is.
    expect(document.querySelector('.plan-dialog [data-plan-item="1"] .plan-detail')!.textContent).toBe('Uma cópia fica guardada no Zelvo · 2,0 KB');
    expect(document.querySelector('.plan-dialog')!.textContent).not.toContain('01JH4Z3K8P');
    await click(document, '.plan-dialog [data-plan="confirm"]');
    expect(callsOf('zelvo_house_confirm_attachment')[0]!.request).toMatchObject({ revision: 7, planId: 5, planRevision: 1 });
    expect(host.querySelector('.house-inbox [data-house="attached"]')!.textContent).toBe('Anexado: fatura.png');
  });

  it.each([
    ['a known currency', 'EUR', '549,99 €'],
    ['a code no currency has', 'EURO', '549,99 EURO'],
    ['no currency', null, '549,99'],
  ])('shows a price and a repair\'s cost as the language writes money: %s', async (_what, currency, shown) => {
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_house_open', () => overview(7, [boiler]));
    handle('zelvo_house_item_detail', ({ request }) => {
      const detail = detailOf(request.itemId);
      return {
        ...detail, item: { ...detail.item, purchase: { priceCents: 54999, currency } },
        repairs: [{ id: 'r-1', itemId: 'item-1', summary: 'Válvula', occurredOn: '2026-11-02', declaredCostCents: 54999, currency, recordedAtMs: 1 }],
      };
    });
    const host = mount(<HousePage module={moduleOf('com.zelvo.house')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await click(host, '[data-house="open"]');
    await click(host, '[data-house-item="item-1"]');
    const facts = [...host.querySelectorAll('.house-facts div')].map((fact) => [fact.querySelector('dt')!.textContent, fact.querySelector('dd')!.textContent]);
    expect(facts.map(([label, value]) => [label, value?.replace(/\u00a0/g, ' ')])).toContainEqual(['Preço', shown]);
    expect(host.querySelector('[data-record="r-1"]')?.textContent?.replace(/\u00a0/g, ' ')).toContain(`Válvula · ${shown}`);
  });

  it('lends an item on a day typed in Portuguese, the day it is due back following it, and refuses a day that does not exist', async () => {
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_house_save_loan', () => overview(8, [boiler]));
    const host = await openBoiler();
    await click(host, '[data-house="new-loan"]');
    const field = (name: string) => document.querySelector<HTMLInputElement>(`[data-house-dialog="loan"] [data-house-field="${name}"]`)!;
    const save = () => document.querySelector<HTMLButtonElement>('[data-house-dialog="loan"] [data-house="save"]')!;
    await enter(field('loan-borrower'), 'Rui');
    await enter(field('loan-date'), '01/12/2026');
    await enter(field('loan-expected'), '15/12/2026');
    await enter(field('loan-date'), '03/12/2026');
    expect(field('loan-expected').value).toBe('17/12/2026');

    await enter(field('loan-expected'), '31/11/2026');
    expect(save().disabled).toBe(true);
    expect(document.querySelector('[data-house-dialog="loan"] .error-text:not(.field-line)')?.textContent).toBe('Há uma data ou uma hora por corrigir.');
    await enter(field('loan-expected'), '17/12/2026');
    await click(document, '[data-house-dialog="loan"] [data-house="save"]');
    expect(callsOf('zelvo_house_save_loan').map((call) => [call.request.loan.lentOn, call.request.loan.expectedBackOn]))
      .toEqual([['2026-12-03', '2026-12-17']]);
  });

  it('imports the exchange document the person chose, and says so when it is not one', async () => {
    handle('zelvo_intents_pending', () => []);
    const report = {
      itemsAdded: 2, itemsUpdated: 1, attachmentsAdded: 0, attachmentsUpdated: 0, tasksAdded: 1, tasksUpdated: 0, historyAdded: 0,
      repairsAdded: 0, contactsAdded: 0, loansAdded: 0, movingListsAdded: 0, preservedBecauseExcluded: ['Preços'],
    };
    let refusals = 1;
    handle('zelvo_house_pick_documents', () => ({ tokens: ['doc-1'], labels: ['casa.json'], revision: 3 }));
    handle('zelvo_house_import_picked', () => {
      if (refusals-- > 0) throw 'Este ficheiro não é uma exportação do Zelvo Casa.';
      return { report, snapshot: overview(8, [boiler]) };
    });
    const host = await openBoiler();
    const run = () => host.querySelector<HTMLButtonElement>('[data-house="import-run"]')!;
    expect(run().disabled).toBe(true);
    await click(host, '.house-import .chooser button');
    expect(host.querySelector('.house-import .chooser-state')!.textContent).toBe('casa.json');
    await click(host, '[data-house="import-run"]');
    expect(host.querySelector('.house-import [role="alert"]')!.textContent).toBe('Este ficheiro não é uma exportação do Zelvo Casa.');
    expect(host.querySelector('[data-house="import-report"]')).toBeNull();
    await click(host, '[data-house="import-run"]');
    expect(callsOf('zelvo_house_import_picked')).toEqual([
      { request: { revision: 7, documentToken: 'doc-1' } }, { request: { revision: 7, documentToken: 'doc-1' } },
    ]);
    expect(host.querySelector('.house-import [role="alert"]')).toBeNull();
    const shown = Object.fromEntries([...host.querySelectorAll('[data-house="import-report"] div')]
      .map((row) => [row.querySelector('dt')!.textContent, row.querySelector('dd')!.textContent]));
    expect(shown).toMatchObject({ 'Objetos novos': '2', 'Objetos atualizados': '1', 'Tarefas novas': '1', 'Mantido porque o documento o deixou de fora': 'Preços' });
  });
});
