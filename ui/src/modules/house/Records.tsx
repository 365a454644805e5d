// An item's repairs (with who did them, from the contacts) and its loans (lent, expected back,
// returned).
import { useContext, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { ItemDetail, Loan, Repair } from '../../bridge/contract';
import { I18nContext, useT } from '../../i18n';
import { amountText, useFormat } from '../../shared/format';
import { dayMovedWithStart } from '../../shared/typed-dates';
import { DayField, FormDialog, TextField } from './Dialogs';
import { centsOf, dayText, optionalText, useDay } from './model';
import { RecordSection } from './RecordSection';
import { itself, type House } from './use-house';

interface Props {
  house: House;
  detail: ItemDetail;
}

function RepairForm({ house, itemId, repair, onDone }: { house: House; itemId: string; repair: Repair | null; onDone: () => void }) {
  const t = useT();
  const [summary, setSummary] = useState(repair?.summary ?? '');
  const [occurredOn, setOccurredOn] = useState<string | null>(repair?.occurredOn ?? dayText());
  const { locale } = useContext(I18nContext);
  const [cost, setCost] = useState(amountText(repair?.declaredCostCents, locale));
  const [currency, setCurrency] = useState(repair?.currency ?? '');
  const [contactId, setContactId] = useState(repair?.contactId ?? '');
  const [notes, setNotes] = useState(repair?.notes ?? '');
  const cents = centsOf(cost);
  const invalid = summary.trim() === '' ? t('house.repair.summaryNeeded') : occurredOn === null ? t('field.fix')
    : occurredOn === '' ? t('house.repair.dateNeeded')
    : cents === undefined ? t('house.item.invalidPrice') : null;
  const repairInput = {
    id: repair?.id ?? null, itemId, summary: summary.trim(), occurredOn: occurredOn ?? '', declaredCostCents: cents ?? null,
    currency: optionalText(currency)?.toUpperCase() ?? null, contactId: optionalText(contactId), notes: optionalText(notes),
  };
  const save = () =>
    house.save((revision) => invoke('zelvo_house_save_repair', { request: { revision, nowMs: Date.now(), repair: repairInput } })).then(onDone);
  return (
    <FormDialog title={repair ? t('house.repair.edit') : t('house.repair.new')} name="repair" invalid={invalid} onSave={save} onCancel={onDone}>
      <TextField name="repair-summary" label={t('house.repair.summary')} value={summary} onInput={setSummary} />
      <DayField name="repair-date" label={t('house.repair.date')} value={occurredOn} onChange={setOccurredOn} />
      <TextField name="repair-cost" label={t('house.repair.cost')} value={cost} onInput={setCost} />
      <TextField name="repair-currency" label={t('house.item.currency')} value={currency} onInput={setCurrency} />
      <label class="house-field">
        <span>{t('house.repair.contact')}</span>
        <select data-house-field="repair-contact" value={contactId} onChange={(event) => setContactId(event.currentTarget.value)}>
          <option value="">{t('house.repair.noContact')}</option>
          {(house.overview?.contacts ?? []).map((contact) => <option key={contact.id} value={contact.id}>{contact.name}</option>)}
        </select>
      </label>
      <TextField name="repair-notes" multiline label={t('house.item.notes')} value={notes} onInput={setNotes} />
    </FormDialog>
  );
}

export function Repairs({ house, detail }: Props) {
  const t = useT();
  const day = useDay();
  const format = useFormat();
  const contacts = new Map((house.overview?.contacts ?? []).map((contact) => [contact.id, contact.name]));
  const cost = (repair: Repair) =>
    repair.declaredCostCents !== null && repair.declaredCostCents !== undefined ? format.money(repair.declaredCostCents, repair.currency) : null;
  return (
    <RecordSection name="repair" level="h4" title={t('house.repair.title')} none={t('house.repair.none')} records={detail.repairs}
      keyOf={(repair) => repair.id}
      show={(repair) => [day(repair.occurredOn), repair.summary, cost(repair), repair.contactId ? contacts.get(repair.contactId) : null]
        .filter(Boolean).join(' · ')}
      newLabel={t('house.repair.new')} editLabel={t('house.repair.edit')}
      form={(repair, done) => <RepairForm house={house} itemId={detail.item.id} repair={repair} onDone={done} />} />
  );
}

function LoanForm({ house, itemId, onDone }: { house: House; itemId: string; onDone: () => void }) {
  const t = useT();
  const [borrower, setBorrower] = useState('');
  const [lentOn, setLentOn] = useState<string | null>(dayText());
  const [expected, setExpected] = useState<string | null>('');
  const [notes, setNotes] = useState('');
  const invalid = borrower.trim() === '' ? t('house.loan.borrowerNeeded') : lentOn === null || expected === null ? t('field.fix')
    : lentOn === '' ? t('house.loan.dateNeeded') : null;
  const loanInput = {
    id: null, itemId, borrower: borrower.trim(), lentOn: lentOn ?? '', expectedBackOn: optionalText(expected ?? ''), notes: optionalText(notes),
  };
  // The day it is expected back keeps its distance to the day it was lent.
  const lend = (day: string | null, since: string | null) => {
    setLentOn(day);
    setExpected((current) => dayMovedWithStart(since, day, current));
  };
  const save = () => house.save((revision) => invoke('zelvo_house_save_loan', { request: { revision, loan: loanInput } })).then(onDone);
  return (
    <FormDialog title={t('house.loan.new')} name="loan" invalid={invalid} onSave={save} onCancel={onDone}>
      <TextField name="loan-borrower" label={t('house.loan.borrower')} value={borrower} onInput={setBorrower} />
      <DayField name="loan-date" label={t('house.loan.lentOn')} value={lentOn} onChange={lend} />
      <DayField name="loan-expected" label={t('house.loan.expected')} value={expected} onChange={setExpected} />
      <TextField name="loan-notes" multiline label={t('house.item.notes')} value={notes} onInput={setNotes} />
    </FormDialog>
  );
}

// How a loan stands, in a sentence.
function useLoanText(): (loan: Loan) => string {
  const t = useT();
  const day = useDay();
  return (loan) => {
    if (loan.returnedOn) return t('house.loan.returned', { name: loan.borrower, lent: day(loan.lentOn), back: day(loan.returnedOn) });
    if (loan.expectedBackOn) return t('house.loan.outUntil', { name: loan.borrower, lent: day(loan.lentOn), back: day(loan.expectedBackOn) });
    return t('house.loan.out', { name: loan.borrower, lent: day(loan.lentOn) });
  };
}

export function Loans({ house, detail }: Props) {
  const t = useT();
  const loanText = useLoanText();
  const giveBack = (loan: Loan) =>
    house.change('return', (revision) => invoke('zelvo_house_return_loan', { request: { revision, loanId: loan.id, returnedOn: dayText() } }), itself);
  return (
    <RecordSection name="loan" level="h4" title={t('house.loan.title')} none={t('house.loan.none')} records={detail.loans}
      keyOf={(loan) => loan.id}
      show={(loan) => (
        <>
          {loanText(loan)}
          {!loan.returnedOn && (
            <button type="button" data-house="return-loan" disabled={house.actions.busy !== null} onClick={() => void giveBack(loan)}>
              {t('house.loan.return')}
            </button>
          )}
        </>
      )}
      newLabel={t('house.loan.new')} form={(_loan, done) => <LoanForm house={house} itemId={detail.item.id} onDone={done} />} />
  );
}
