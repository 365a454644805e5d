import { beforeEach, describe, expect, it } from 'vitest';
import type { IntentOfferView } from '../src/bridge/contract';
import { NewPlan } from '../src/modules/backup/NewPlan';
import { useActions } from '../src/shared/use-action';
import { backend, callsOf, handle, settle } from './fake-backend';
import { mount } from './mount';

beforeEach(() => backend.reset());

function Shown() {
  return <NewPlan actions={useActions()} capabilities={null} onDefined={async () => {}} />;
}

const offer = (intentId: string, fields: Partial<IntentOfferView>): IntentOfferView => ({
  intentId, kind: 'add_folder_to_plan', requirement: 'IN-04', source: 'files', sourceName: 'Zelvo Ficheiros', target: 'backup',
  targetName: 'Zelvo Salvaguarda', payload: 'folder', items: [], itemCount: 1, state: 'offered', confirmation: '', expiresInMs: 60000,
  ...fields,
});
const houseData = {
  origin: 'house' as const, originId: 'com.zelvo.house#data', originRevision: 12, schemaVersion: 3,
  label: 'Dados da Zelvo Casa', detail: '40 registos',
};

describe('what other apps hand to backup', () => {
  it('takes the folder the files app offers as the picked folders, and lists the data exports as declared', async () => {
    let pending = [
      offer('pasta', { items: [{ label: 'Fotografias', payload: 'folder' }] }),
      offer('dados', { kind: 'include_data_export', requirement: 'IN-05', source: 'house', sourceName: 'Zelvo Casa', payload: 'reference',
        items: [{ label: houseData.label, payload: 'reference', reference: houseData }] }),
    ];
    handle('zelvo_intents_pending', () => pending);
    handle('zelvo_intents_accept_handles', ({ request }) => {
      pending = pending.filter((each) => each.intentId !== request.intentId);
      return { intentId: 'pasta', kind: 'add_folder_to_plan', requirement: 'IN-04', sourceName: 'Zelvo Ficheiros', targetName: 'Zelvo Salvaguarda',
        tokens: ['pasta-1'], labels: ['Fotografias'], revision: 7, notice: '1 item passou a ser da Salvaguarda.' };
    });
    handle('zelvo_intents_accept_data_export', ({ request }) => {
      pending = pending.filter((each) => each.intentId !== request.intentId);
      return { intentId: 'dados', requirement: 'IN-05', sources: [houseData], notice: 'Estas exportações ficam declaradas no plano.' };
    });
    handle('zelvo_backup_pick_destination', () => 'Disco');
    handle('zelvo_backup_define_plan', ({ request }) => ({
      id: 'plano-1', name: request.name, sourceLabels: ['Fotografias'], destinationLabel: 'Disco', exclusions: [], persistence: 'saved',
      scopeSentence: 'Lê «Fotografias».', preservedMetadata: [], notPreservedMetadata: [], createdAtMs: 0,
    }));
    const host = mount(<Shown />);
    for (let round = 0; round < 20 && !host.querySelector('[data-intent="dados"]'); round += 1) await settle();
    const accept = (intentId: string) => host.querySelector<HTMLButtonElement>(`.inbox [data-intent="${intentId}"] button`)!.click();

    accept('pasta');
    await settle();
    expect(callsOf('zelvo_intents_accept_handles')).toEqual([{ request: { intentId: 'pasta', party: 'backup' } }]);
    expect(host.querySelector('.chooser-state')!.textContent).toBe('Fotografias');
    expect(host.querySelector('.inbox [data-intent="pasta"]')).toBeNull();

    accept('dados');
    await settle();
    expect(callsOf('zelvo_intents_accept_data_export')).toEqual([{ request: { intentId: 'dados' } }]);
    const declared = host.querySelector('[data-backup="declared-exports"]')!;
    expect(declared.querySelector('.workspace-note')!.textContent).toBe('Estas exportações ficam declaradas no plano.');
    expect(declared.querySelector('[data-export="com.zelvo.house#data"]')!.textContent)
      .toBe('Dados da Zelvo Casa: 40 registos (esquema 3, revisão 12)');
    expect(host.querySelector('.inbox [data-intent]')).toBeNull();

    // The plan is defined with the revision of the folders the files app handed over.
    host.querySelector<HTMLButtonElement>('[data-backup="pick-destination"]')!.click();
    await settle();
    const name = host.querySelector<HTMLInputElement>('[data-backup="plan-name"]')!;
    name.value = 'Fotos';
    name.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    host.querySelector<HTMLButtonElement>('[data-backup="define"]')!.click();
    await settle();
    expect(callsOf('zelvo_backup_define_plan')[0]!.request).toMatchObject({ name: 'Fotos', revision: 7 });
  });
});
