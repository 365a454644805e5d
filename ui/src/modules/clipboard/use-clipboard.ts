// The clipboard as the page holds it: the collecting status, the history (searched by the
// person's query) and the snippets. Opening the page only reads them; collecting starts on the
// person's action. While collecting runs the status and the history are read again every two
// seconds, so copies made elsewhere appear. Every change is a page action and reads the rest
// again after it. The status carries the backend's words, so a language switch reads it again,
// and until then its words are not shown.
import { useCallback, useContext, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { ClipboardEntry, ClipboardStatus, SnippetsView } from '../../bridge/contract';
import { I18nContext } from '../../i18n';
import { useActions, useChangeThenRead, useStatusPoll, type Actions } from '../../shared/use-action';

export const collectingPollMs = 2000;
const idlePollMs = 30000;

export interface ClipboardPage {
  status: ClipboardStatus | null;
  // Whether the status's words are in the language the page speaks.
  statusInLanguage: boolean;
  entries: ClipboardEntry[];
  snippets: SnippetsView | null;
  query: string;
  setQuery: (query: string) => void;
  actions: Actions;
  // Runs `work` as the page action `name`, then reads everything again; answers its value.
  change: <T>(name: string, work: () => Promise<T>) => Promise<T | undefined>;
}

// Copies `text` and tells how many characters went to the clipboard.
export async function copyText(text: string, tell: (characters: number) => void): Promise<void> {
  tell((await invoke('zelvo_clipboard_copy_text', { request: { text } })).characters);
}

export function useClipboard(): ClipboardPage {
  const actions = useActions();
  const [entries, setEntries] = useState<ClipboardEntry[]>([]);
  const [snippets, setSnippets] = useState<SnippetsView | null>(null);
  const [query, setQuery] = useState('');
  const searched = useRef(query);
  searched.current = query;

  const { locale } = useContext(I18nContext);
  const speaking = useRef(locale);
  speaking.current = locale;

  const readHistory = useCallback(async () => {
    const askedIn = speaking.current;
    const status = await invoke('zelvo_clipboard_status', { request: {} });
    setEntries(await invoke('zelvo_clipboard_entries', { request: { query: searched.current } }));
    return { status, askedIn };
  }, []);
  const polled = useStatusPoll(readHistory, (last) => (last?.status.state === 'collecting' ? collectingPollMs : idlePollMs));

  const read = useCallback(async () => {
    polled.setValue(await readHistory());
    setSnippets(await invoke('zelvo_clipboard_snippets', { request: {} }));
  }, [readHistory, polled.setValue]);

  const change = useChangeThenRead(actions, read);

  useEffect(() => {
    void actions.run('read', read);
  }, [actions.run, read]);
  // A new language is read again by the poll itself.
  useEffect(() => {
    void readHistory().then(polled.setValue, () => undefined);
  }, [query]);

  const status = polled.value?.status ?? null;
  const statusInLanguage = polled.value?.askedIn === locale;
  return { status, statusInLanguage, entries, snippets, query, setQuery, actions, change };
}
