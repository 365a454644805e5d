// An item's documents: each with its kind, whether Zelvo keeps its own copy or a reference to
// the person's file, and, for a reference, whether that file is still where it was. Files are
// chosen through the backend's picker (handles and names, never paths), their attachment
// planned and confirmed in the plan dialog; detaching asks what becomes of Zelvo's copy.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { AttachmentMode, AttachmentView, DocumentRole, InternalCopyDisposal, ItemDetail, Plan } from '../../bridge/contract';
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { HandleChooser, type HandleSelection } from '../../shared/HandleChooser';
import { PlanConfirmDialog } from '../../shared/PlanConfirmDialog';
import type { ShowNotice } from '../../shared/Toasts';
import { CopiesChoice, RadioChoice } from './Dialogs';
import { snapshotOf, type House } from './use-house';

const roles: DocumentRole[] = ['invoice', 'manual', 'warranty', 'photo', 'other'];
const modes: AttachmentMode[] = ['internal_copy', 'reference'];

interface Props {
  house: House;
  detail: ItemDetail;
  showNotice: ShowNotice;
}

// Plans the attachment of the chosen files to an item, then confirms it: what the dialog asks
// of the house, also for files another app handed over.
export function useAttachmentPlan(house: House) {
  const t = useT();
  const format = useFormat();
  const [planned, setPlanned] = useState<{ plan: Plan; mode: AttachmentMode } | null>(null);
  const [attached, setAttached] = useState<AttachmentView[]>([]);
  const start = (itemId: string, documentTokens: string[], role: DocumentRole, mode: AttachmentMode) =>
    house.change('plan-attachment', async (revision) => {
      setAttached([]);
      setPlanned({ plan: await invoke('zelvo_house_plan_attachment', { request: { revision, itemId, documentTokens, role, mode } }), mode });
    });
  const setPlan = (plan: null) => setPlanned(plan);
  const confirm = async (shown: Plan) => {
    const done = await house.submit(
      (revision) => invoke('zelvo_house_confirm_attachment', { request: { revision, planId: shown.id, planRevision: shown.revision, nowMs: Date.now() } }),
      snapshotOf,
    );
    setAttached(done.attached);
    setPlan(null);
  };
  // Each file under its own name, with what the house keeps of it: the name the house gives
  // its own copy is its business, not the person's.
  const items = (plan: Plan, mode: AttachmentMode) => plan.items.map((item) => ({
    id: String(item.id),
    label: item.label,
    detail: t(mode === 'internal_copy' ? 'house.documents.planCopy' : 'house.documents.planReference', { size: format.size(item.bytes) }),
    blocked: item.blockedReason ?? undefined,
  }));
  const dialog = planned && (
    <PlanConfirmDialog plan={{ title: t('house.documents.planTitle'), items: items(planned.plan, planned.mode), totals: [] }}
      onConfirm={() => confirm(planned.plan)} onCancel={() => setPlan(null)} />
  );
  const recorded = attached.length > 0 && (
    <p class="workspace-note" role="status" data-house="attached">
      {t('house.documents.attached', { names: attached.map((document) => document.label).join(', ') })}
    </p>
  );
  return { start, dialog, recorded };
}

export function Documents({ house, detail, showNotice }: Props) {
  const t = useT();
  const format = useFormat();
  const [chosen, setChosen] = useState<HandleSelection | null>(null);
  const [role, setRole] = useState<DocumentRole>('invoice');
  const [mode, setMode] = useState<AttachmentMode>('internal_copy');
  const [detaching, setDetaching] = useState<AttachmentView | null>(null);
  const attachment = useAttachmentPlan(house);
  const pick = async () => {
    const picked = await invoke('zelvo_house_pick_documents');
    return picked.tokens.length > 0 ? picked : null;
  };
  const detach = (document: AttachmentView) => (internalCopies: InternalCopyDisposal) =>
    house.submit((revision) => invoke('zelvo_house_detach_document', { request: { revision, attachmentId: document.id, internalCopies } }), snapshotOf);
  return (
    <section class="house-documents" aria-labelledby="house-documents-title">
      <h4 id="house-documents-title">{t('house.documents.title')}</h4>
      {detail.attachments.length === 0 ? (
        <p>{t('house.documents.none')}</p>
      ) : (
        <ul>
          {detail.attachments.map((document) => (
            <li key={document.id} data-document={document.label} data-mode={document.mode} data-reference-state={document.referenceState}>
              <span class="house-document-name">{document.label}</span>
              <span>{t(`house.role.${document.role}`)}</span>
              <span>{document.modeLabel}</span>
              <span>{format.size(document.bytes)}</span>
              {document.referenceState === 'broken' && <span class="house-missing" role="note">{document.referenceSentence}</span>}
              <button type="button" data-house="detach" onClick={() => setDetaching(document)}>{t('house.documents.detach')}</button>
            </li>
          ))}
        </ul>
      )}
      <div class="row house-attach">
        <HandleChooser pick={pick} selection={chosen} onChosen={setChosen} />
        <label class="house-field">
          <span>{t('house.documents.role')}</span>
          <select data-house="role" value={role} onChange={(event) => setRole(event.currentTarget.value as DocumentRole)}>
            {roles.map((each) => <option key={each} value={each}>{t(`house.role.${each}`)}</option>)}
          </select>
        </label>
        <RadioChoice legend={t('house.documents.mode')} name="house-mode" value={mode} onChange={setMode}
          options={modes.map((each) => ({ value: each, label: t(`house.mode.${each}`) }))} />
        <button type="button" class="primary" data-house="plan-attachment" disabled={!chosen || house.actions.busy !== null}
          onClick={() => chosen && void attachment.start(detail.item.id, chosen.tokens, role, mode)}>
          {t('house.documents.attach')}
        </button>
      </div>
      {attachment.recorded}
      {attachment.dialog}
      {detaching && (
        <CopiesChoice title={t('house.documents.detachTitle', { name: detaching.label })} question={t('house.documents.detachQuestion')}
          confirmLabel={t('house.documents.detach')} onConfirm={detach(detaching)} onCancel={() => setDetaching(null)}
          onDone={(sentence) => { setDetaching(null); showNotice(sentence); }} />
      )}
    </section>
  );
}
