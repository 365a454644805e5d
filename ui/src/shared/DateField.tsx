// The date field and the time field of every page: one text box each, typed with the keyboard
// in the language's own order ("31/12/2026" in pt-PT, "12/31/2026" in en-US), with a
// placeholder written that way; Tab goes on to the next field. The value is the day's key
// ("yyyy-mm-dd") or the time of day ("hh:mm"); '' when the box is empty and null while it holds
// a text that names no date or time, which the field then says in a line of its own. Each change
// also gives the value the field last read before it, which an end that follows its start
// moves from (the start passes through texts that read as nothing while it is typed).
import type { InputHTMLAttributes } from 'preact';
import { useContext, useId, useRef, useState } from 'preact/hooks';
import { I18nContext, useT } from '../i18n';
import { dateExample, dayKey, dayKeyShown, readTypedDay, timeExample, timeShown, typedTime } from './typed-dates';

type InputAttributes = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'onInput' | 'type' | 'placeholder'>;

export interface FieldProps extends InputAttributes {
  value: string | null;
  onChange: (value: string | null, since: string | null) => void;
}

interface Reading {
  value: string | null;
  wrong: string | null;  // what the line says of a text that names nothing
}

function TypedField({ value, onChange, read, show, example, ...attributes }: FieldProps & {
  read: (text: string) => Reading;
  show: (value: string) => string;
  example: string;
}) {
  const [left, setLeft] = useState(false);  // the person has left the box since typing in it
  const [, redraw] = useState(0);
  const line = useId();
  const shown = useRef(value === null ? '' : show(value));  // the box's text
  const lastRead = useRef(value);
  // A value set from outside (an end that follows its start) shows at once; one the box's text
  // already holds leaves the text as typed. Read while drawing, so no later keystroke is undone.
  const seenValue = useRef(value);
  if (value !== seenValue.current) {
    seenValue.current = value;
    if (value !== null) {
      lastRead.current = value;
      if (value !== read(shown.current).value) shown.current = show(value);
    }
  }
  const text = shown.current;
  const reading = read(text);
  const showText = (next: string) => {
    shown.current = next;
    redraw((count) => count + 1);
  };
  // Typing arrives as input and again as change: each text is taken once.
  const take = (typed: string) => {
    if (typed === shown.current) return;
    showText(typed);
    setLeft(false);
    const now = read(typed).value;
    const since = lastRead.current;
    if (now !== null) lastRead.current = now;
    onChange(now, since);
  };
  const wrong = left ? reading.wrong : null;
  return (
    <span class="typed-field">
      <input {...attributes} type="text" value={text} placeholder={example} spellcheck={false} autocomplete="off"
        aria-invalid={wrong ? 'true' : undefined} aria-describedby={wrong ? line : undefined}
        onInput={(event) => take(event.currentTarget.value)} onChange={(event) => take(event.currentTarget.value)}
        onBlur={() => {
          setLeft(true);
          const held = read(shown.current).value;
          if (held) showText(show(held));
        }} />
      {wrong && <span class="error-text field-line" id={line} role="alert">{wrong}</span>}
    </span>
  );
}

export function DateField(props: FieldProps) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const example = dateExample(locale);
  const read = (text: string): Reading => {
    const typed = readTypedDay(text, locale);
    switch (typed.kind) {
      case 'empty': return { value: '', wrong: null };
      case 'day': return { value: dayKey(typed.day), wrong: null };
      case 'unreal': return { value: null, wrong: t('field.date.unreal', { text: text.trim(), example }) };
      case 'unshaped': return { value: null, wrong: t('field.date.shape', { example }) };
    }
  };
  return <TypedField {...props} inputMode="numeric" read={read} show={(key) => dayKeyShown(key, locale)} example={example} />;
}

export function TimeField(props: FieldProps) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const example = timeExample(locale);
  const read = (text: string): Reading => {
    const time = typedTime(text, locale);
    return { value: time, wrong: time === null ? t('field.time.shape', { example }) : null };
  };
  return <TypedField {...props} read={read} show={(time) => timeShown(time, locale)} example={example} />;
}
