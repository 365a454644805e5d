// An instant the backend wrote as an RFC 3339 text, shown in the person's language; a text
// that does not read as one is shown as it came.
import { useFormat } from './format';

export function Moment({ text }: { text: string }) {
  const format = useFormat();
  const moment = new Date(text);
  return <time dateTime={text}>{Number.isNaN(moment.getTime()) ? text : format.date(moment)}</time>;
}
