// What the house keeps beside its items: the contacts repairs name, and the moving lists, each
// a box or a move with the items chosen from the inventory.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { Contact, HouseOverview, MovingList } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { FormDialog, TextField } from './Dialogs';
import { optionalText } from './model';
import { RecordSection } from './RecordSection';
import type { House } from './use-house';

function ContactForm({ house, contact, onDone }: { house: House; contact: Contact | null; onDone: () => void }) {
  const t = useT();
  const [name, setName] = useState(contact?.name ?? '');
  const [phone, setPhone] = useState(contact?.phone ?? '');
  const [email, setEmail] = useState(contact?.email ?? '');
  const [notes, setNotes] = useState(contact?.notes ?? '');
  const contactInput = { id: contact?.id ?? null, name: name.trim(), phone: optionalText(phone), email: optionalText(email), notes: optionalText(notes) };
  const save = () => house.save((revision) => invoke('zelvo_house_save_contact', { request: { revision, contact: contactInput } })).then(onDone);
  return (
    <FormDialog title={contact ? t('house.contact.edit') : t('house.contact.new')} name="contact"
      invalid={name.trim() === '' ? t('house.contact.nameNeeded') : null} onSave={save} onCancel={onDone}>
      <TextField name="contact-name" label={t('house.contact.name')} value={name} onInput={setName} />
      <TextField name="contact-phone" type="tel" label={t('house.contact.phone')} value={phone} onInput={setPhone} />
      <TextField name="contact-email" type="email" label={t('house.contact.email')} value={email} onInput={setEmail} />
      <TextField name="contact-notes" multiline label={t('house.item.notes')} value={notes} onInput={setNotes} />
    </FormDialog>
  );
}

export function Contacts({ house, overview }: { house: House; overview: HouseOverview }) {
  const t = useT();
  return (
    <RecordSection name="contact" title={t('house.contact.title')} none={t('house.contact.none')} records={overview.contacts}
      keyOf={(contact) => contact.id} show={(contact) => [contact.name, contact.phone, contact.email].filter(Boolean).join(' · ')}
      newLabel={t('house.contact.new')} editLabel={t('house.contact.edit')}
      form={(contact, done) => <ContactForm house={house} contact={contact} onDone={done} />} />
  );
}

function MovingListForm({ house, overview, list, onDone }: { house: House; overview: HouseOverview; list: MovingList | null; onDone: () => void }) {
  const t = useT();
  const [name, setName] = useState(list?.name ?? '');
  const [box, setBox] = useState(list?.boxLabel ?? '');
  const [room, setRoom] = useState(list?.destinationRoom ?? '');
  const [chosen, setChosen] = useState<string[]>(list?.itemIds ?? []);
  const toggle = (itemId: string, on: boolean) =>
    setChosen((current) => (on ? [...current.filter((id) => id !== itemId), itemId] : current.filter((id) => id !== itemId)));
  const listInput = { id: list?.id ?? null, name: name.trim(), itemIds: chosen, boxLabel: optionalText(box), destinationRoom: optionalText(room) };
  const save = () =>
    house.save((revision) => invoke('zelvo_house_save_moving_list', { request: { revision, nowMs: Date.now(), list: listInput } })).then(onDone);
  return (
    <FormDialog title={list ? t('house.moving.edit') : t('house.moving.new')} name="moving"
      invalid={name.trim() === '' ? t('house.moving.nameNeeded') : null} onSave={save} onCancel={onDone}>
      <TextField name="moving-name" label={t('house.moving.name')} value={name} onInput={setName} />
      <TextField name="moving-box" label={t('house.moving.box')} value={box} onInput={setBox} />
      <TextField name="moving-room" label={t('house.moving.room')} value={room} onInput={setRoom} />
      <fieldset class="house-moving-items">
        <legend>{t('house.moving.items')}</legend>
        {overview.items.map((item) => (
          <label key={item.id} class="house-choice">
            <input type="checkbox" data-moving-item={item.id} checked={chosen.includes(item.id)} onChange={(event) => toggle(item.id, event.currentTarget.checked)} />
            {item.name}
          </label>
        ))}
      </fieldset>
    </FormDialog>
  );
}

export function MovingLists({ house, overview }: { house: House; overview: HouseOverview }) {
  const t = useT();
  const plural = usePlural();
  const names = new Map(overview.items.map((item) => [item.id, item.name]));
  return (
    <RecordSection name="moving" title={t('house.moving.title')} none={t('house.moving.none')} records={overview.movingLists}
      keyOf={(list) => list.id}
      show={(list) => (
        <>
          <strong>{list.name}</strong>
          {[list.boxLabel, list.destinationRoom].filter(Boolean).join(' · ')}
          <span>{plural('house.moving.count', list.itemIds?.length ?? 0)}</span>
          <span>{(list.itemIds ?? []).map((id) => names.get(id) ?? t('house.moving.gone')).join(', ')}</span>
        </>
      )}
      newLabel={t('house.moving.new')} editLabel={t('house.moving.edit')}
      form={(list, done) => <MovingListForm house={house} overview={overview} list={list} onDone={done} />} />
  );
}
