// A meeting's money: expenses with who paid and how they are shared (and corrections of an
// expense), settlements people declare, and the summary of balances and suggested payments
// with its disclaimer. Amounts are the backend's cents; the page only writes them out.
import { useContext, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { Expense } from '../../bridge/contract';
import { I18nContext, useT } from '../../i18n';
import { amountText, useFormat } from '../../shared/format';
import { nameOf, PersonChoice, type MeetingScope } from './Meetings';
import { centsOf } from './model';
import { draftOf, emptySplit, SplitForm, splitOf, type SplitDraft } from './SplitForm';


interface ExpenseDraft {
  id: string | null;
  description: string;
  payerId: string;
  amount: string;
  currency: string;
  split: SplitDraft;
}

function Settlements({ scope }: { scope: MeetingScope }) {
  const t = useT();
  const money = useFormat().money;
  const { detail, idle, people, change } = scope;
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [amount, setAmount] = useState('');
  const [currency, setCurrency] = useState(detail.meeting.currency ?? detail.meeting.expenses?.[0]?.currency ?? 'EUR');
  const cents = centsOf(amount);
  const declare = () => {
    if (cents === null) return;
    void change('declare-settlement', (revision) => invoke('zelvo_agenda_declare_settlement', {
      request: {
        revision, meetingId: detail.meeting.id, fromParticipantId: from, toParticipantId: to, currency, amountCents: cents,
        participantToken: null, nowMs: Date.now(),
      },
    }));
  };
  const summary = detail.settlement;
  // A payment suggested or declared: who pays whom how much, with the backend's note beside it.
  const payment = (key: 'agenda.settle.transfer' | 'agenda.settle.declared', id: string, payer: string, payee: string,
    cents: number, currency: string, note: string) => (
    <li key={id}>
      {t(key, { from: nameOf(people, payer), to: nameOf(people, payee), amount: money(cents, currency) })} <small>{note}</small>
    </li>
  );
  return (
    <section aria-labelledby="agenda-settle-title">
      <h4 id="agenda-settle-title">{t('agenda.settle.title')}</h4>
      <ul>
        {summary.balances.map((balance) => (
          <li key={`${balance.participantId}-${balance.currency}`}>
            {t('agenda.settle.balance', { name: nameOf(people, balance.participantId), amount: money(balance.cents, balance.currency) })}
          </li>
        ))}
      </ul>
      <ul data-meeting="transfers">
        {summary.transfers.map((transfer, index) => payment('agenda.settle.transfer', String(index), transfer.fromParticipantId,
          transfer.toParticipantId, transfer.cents, transfer.currency, transfer.note))}
      </ul>
      <ul>
        {(detail.meeting.settlements ?? []).map((declared) => payment('agenda.settle.declared', declared.id, declared.fromParticipantId,
          declared.toParticipantId, declared.amountCents, declared.currency, declared.declarationNote))}
      </ul>
      <p class="agenda-note" role="note">{summary.disclaimer}</p>
      <div class="row">
        <PersonChoice people={people} label={t('agenda.settle.from')} value={from} onChange={setFrom} />
        <PersonChoice people={people} label={t('agenda.settle.to')} value={to} onChange={setTo} />
        <label>{t('agenda.expense.amount')}<input inputMode="decimal" value={amount} onInput={(event) => setAmount(event.currentTarget.value)} /></label>
        <label>{t('agenda.expense.currency')}
          <input value={currency} maxLength={3} onInput={(event) => setCurrency(event.currentTarget.value.toUpperCase())} />
        </label>
        <button type="button" disabled={!idle || cents === null || from === '' || to === ''} onClick={declare}>{t('agenda.settle.declare')}</button>
      </div>
    </section>
  );
}

export function MeetingMoney({ scope }: { scope: MeetingScope }) {
  const t = useT();
  const money = useFormat().money;
  const { locale } = useContext(I18nContext);
  const { detail, idle, people, change } = scope;
  const blank = (): ExpenseDraft => ({
    id: null, description: '', payerId: people[0]?.id ?? '', amount: '', currency: detail.meeting.currency ?? 'EUR', split: emptySplit(people),
  });
  const [draft, setDraft] = useState<ExpenseDraft | null>(null);
  const correct = (expense: Expense) => setDraft({
    id: expense.id, description: expense.description, payerId: expense.payerId, amount: amountText(expense.amountCents, locale),
    currency: expense.currency, split: draftOf(expense.split),
  });
  const cents = draft ? centsOf(draft.amount) : null;
  const split = draft ? splitOf(draft.split, people) : null;
  const save = async () => {
    if (!draft || cents === null || !split) return;
    const done = await change('save-expense', (revision) => invoke('zelvo_agenda_save_expense', {
      request: {
        revision, meetingId: detail.meeting.id, expenseId: draft.id, description: draft.description, payerId: draft.payerId,
        currency: draft.currency, amountCents: cents, split, participantToken: null, nowMs: Date.now(),
      },
    }));
    if (done) setDraft(null);
  };
  return (
    <>
      <section aria-labelledby="agenda-expenses-title">
        <h4 id="agenda-expenses-title">{t('agenda.expense.title')}</h4>
        <ul>
          {(detail.meeting.expenses ?? []).map((expense) => (
            <li key={expense.id} data-expense={expense.description}>
              {t('agenda.expense.entry', {
                description: expense.description, payer: nameOf(people, expense.payerId), amount: money(expense.amountCents, expense.currency),
              })}
              {(expense.revisions?.length ?? 0) > 0 && <small> {t('agenda.expense.corrected')}</small>}
              <button type="button" disabled={!idle} onClick={() => correct(expense)}>{t('agenda.expense.correct')}</button>
            </li>
          ))}
        </ul>
        {!draft ? (
          <button type="button" data-meeting="new-expense" disabled={!idle || people.length === 0} onClick={() => setDraft(blank())}>
            {t('agenda.expense.add')}
          </button>
        ) : (
          <div class="agenda-expense-form">
            <label>{t('agenda.expense.description')}
              <input value={draft.description} onInput={(event) => setDraft({ ...draft, description: event.currentTarget.value })} />
            </label>
            <label>{t('agenda.expense.payer')}
              <select value={draft.payerId} onChange={(event) => setDraft({ ...draft, payerId: event.currentTarget.value })}>
                {people.map((person) => <option key={person.id} value={person.id}>{person.displayName}</option>)}
              </select>
            </label>
            <label>{t('agenda.expense.amount')}
              <input inputMode="decimal" value={draft.amount} onInput={(event) => setDraft({ ...draft, amount: event.currentTarget.value })} />
            </label>
            <label>{t('agenda.expense.currency')}
              <input value={draft.currency} maxLength={3} onInput={(event) => setDraft({ ...draft, currency: event.currentTarget.value.toUpperCase() })} />
            </label>
            <SplitForm people={people} draft={draft.split} onChange={(next) => setDraft({ ...draft, split: next })} />
            {(cents === null || !split) && draft.amount !== '' && <p role="note">{t('agenda.expense.unreadable')}</p>}
            <div class="actions">
              <button type="button" class="primary" disabled={!idle || cents === null || !split} onClick={() => void save()}>
                {t('agenda.expense.save')}
              </button>
              <button type="button" onClick={() => setDraft(null)}>{t('agenda.cancel')}</button>
            </div>
          </div>
        )}
      </section>
      <Settlements scope={scope} />
    </>
  );
}
