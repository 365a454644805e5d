// Putting texts back to use: a typed text copied, chosen entries combined with a separator
// (what was used and what was missing shown as the backend counted them), and assisted paste,
// which places a text on the clipboard only once the window chosen among the open ones (or,
// where the session lists none, named by its program) is the one in front, waiting a while for
// the person to bring it there; the person pastes. Refusals are the backend's
// texts, shown as they came.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { AssistedPasteResult, CombineResult, ExpectedPasteTarget, PasteTargets, PasteWindow, Separator } from '../../bridge/contract';
import { laterPlural, type TextKey, usePlural, useT } from '../../i18n';
import type { ShowNotice } from '../../shared/Toasts';
import { copyText, type ClipboardPage } from './use-clipboard';


export function CopyText({ clipboard, showNotice }: { clipboard: ClipboardPage; showNotice: ShowNotice }) {
  const t = useT();
  const [text, setText] = useState('');
  const copy = () =>
    void clipboard.change('copy-text', () => copyText(text, (count) => showNotice(laterPlural('clipboard.copied', count))));
  return (
    <section class="clipboard-copy-text" aria-labelledby="clipboard-copy-text-title">
      <h3 id="clipboard-copy-text-title">{t('clipboard.copyText.title')}</h3>
      <label>{t('clipboard.copyText.text')}
        <textarea data-clipboard="copy-text-text" rows={3} value={text} onInput={(event) => setText(event.currentTarget.value)} />
      </label>
      <button type="button" data-clipboard="copy-text" disabled={clipboard.actions.busy !== null} onClick={copy}>{t('clipboard.copyText.run')}</button>
    </section>
  );
}

const kinds = ['newLine', 'blankLine', 'space', 'comma', 'custom'] as const;
type Kind = (typeof kinds)[number];

function separatorOf(kind: Kind, text: string): Separator {
  return kind === 'custom' ? { kind, text } : { kind };
}

export function Combine({ clipboard, chosen, showNotice }: { clipboard: ClipboardPage; chosen: number[]; showNotice: ShowNotice }) {
  const t = useT();
  const plural = usePlural();
  const [kind, setKind] = useState<Kind>('newLine');
  const [custom, setCustom] = useState('');
  const [result, setResult] = useState<CombineResult | null>(null);
  const idle = clipboard.actions.busy === null;
  const combine = () =>
    void clipboard.change('combine', async () =>
      setResult(await invoke('zelvo_clipboard_combine', { request: { entryIds: chosen, separator: separatorOf(kind, custom) } })));
  const copy = (text: string) =>
    void clipboard.change('copy-combined', () => copyText(text, (count) => showNotice(laterPlural('clipboard.copied', count))));
  return (
    <section class="clipboard-combine" aria-labelledby="clipboard-combine-title">
      <h3 id="clipboard-combine-title">{t('clipboard.combine.title')}</h3>
      <p class="workspace-note">{t('clipboard.combine.explained')}</p>
      <div class="row">
        <label>{t('clipboard.combine.separator')}
          <select data-clipboard="separator" value={kind} onChange={(event) => setKind(event.currentTarget.value as Kind)}>
            {kinds.map((each) => <option key={each} value={each}>{t(`clipboard.combine.${each}` as TextKey)}</option>)}
          </select>
        </label>
        {kind === 'custom' && (
          <label>{t('clipboard.combine.customText')}
            <input data-clipboard="separator-text" maxLength={32} value={custom} onInput={(event) => setCustom(event.currentTarget.value)} />
          </label>
        )}
        <button type="button" data-clipboard="combine" disabled={!idle || chosen.length === 0} onClick={combine}>
          {t('clipboard.combine.run', { count: chosen.length })}
        </button>
      </div>
      {result && (
        <div data-clipboard="combined">
          <p>{plural('clipboard.combine.used', result.used)}
            {result.missing.length > 0 && <> {t('clipboard.combine.missing', { count: result.missing.length })}</>}
          </p>
          <label>{t('clipboard.combine.result')}
            <textarea data-clipboard="combined-text" rows={3} readOnly value={result.text} />
          </label>
          <button type="button" data-clipboard="copy-combined" disabled={!idle || result.text === ''} onClick={() => copy(result.text)}>
            {t('clipboard.combine.copy')}
          </button>
        </div>
      )}
    </section>
  );
}

// How long the page waits for the chosen window to come to the front, and how often it looks.
export const pasteWaitMs = 15_000;
const pasteLookEveryMs = 500;

// Tries `work` until it succeeds or `forMs` have passed, every `everyMs`; the last refusal
// when none succeeded.
export async function retryUntil<T>(work: () => Promise<T>, forMs: number, everyMs: number, now = Date.now): Promise<T> {
  const deadline = now() + forMs;
  for (;;) {
    try {
      return await work();
    } catch (reason) {
      if (now() + everyMs > deadline) throw reason;
      await new Promise((resolve) => setTimeout(resolve, everyMs));
    }
  }
}

// The windows to choose from. A read that fails counts as no listing, with its text as the
// reason, so typing the program's name stays the way on.
async function readPasteTargets(): Promise<PasteTargets> {
  try {
    return await invoke('zelvo_clipboard_paste_targets', { request: {} });
  } catch (reason) {
    return { windows: [], unavailable: failureText(reason) };
  }
}

// The windows, read when the section shows and again when the person asks.
export function usePasteTargets(): { targets: PasteTargets | null; read: () => Promise<void> } {
  const [targets, setTargets] = useState<PasteTargets | null>(null);
  const read = useCallback(() => readPasteTargets().then(setTargets), []);
  useEffect(() => void read(), [read]);
  return { targets, read };
}

// What the page asks the backend to check: the window chosen from the list, or, where the
// session lists none, the program's name typed (with its window ID when one was given). A
// handle beyond what a number here holds exactly (KWin's are 64-bit) would come back changed
// and never match, so that window is checked by its program alone.
function expectedTarget(chosen: PasteWindow | undefined, process: string, wanted: number | null): ExpectedPasteTarget {
  if (chosen) {
    const windowHandle = Number.isSafeInteger(chosen.handle) ? chosen.handle : null;
    return { processName: chosen.processName, windowTitle: chosen.title, windowHandle };
  }
  return { processName: process, windowTitle: null, windowHandle: wanted };
}

// The same window in a new reading: its handle and program.
const sameWindow = (one: PasteWindow, other: PasteWindow) => one.handle === other.handle && one.processName === other.processName;

// The hub's window is the one in front when its button is pressed: the page then waits while
// the person brings the chosen window to the front (the hub activates none), and the backend
// checks it each time before it places the text. The answer is shown beside the button.
export function AssistedPaste({ clipboard }: { clipboard: ClipboardPage }) {
  const t = useT();
  const plural = usePlural();
  const { targets, read } = usePasteTargets();
  const [text, setText] = useState('');
  const [picked, setPicked] = useState<PasteWindow | null>(null);
  const [process, setProcess] = useState('');
  const [handle, setHandle] = useState('');
  const [staged, setStaged] = useState<AssistedPasteResult | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const listing = targets !== null && targets.unavailable === null;
  const chosenAt = listing && picked ? targets.windows.findIndex((window) => sameWindow(window, picked)) : -1;
  const chosen = chosenAt < 0 ? undefined : targets!.windows[chosenAt];
  const wanted = handle.trim() === '' ? null : Number(handle.trim());
  const named = listing ? chosen !== undefined : process.trim() !== '' && (wanted === null || Number.isSafeInteger(wanted));
  const stage = () =>
    void clipboard.change('paste', async () => {
      setStaged(null);
      setRefusal(null);
      setWaiting(true);
      try {
        setStaged(await retryUntil(() => invoke('zelvo_clipboard_assisted_paste', {
          request: { text, expectedTarget: expectedTarget(chosen, process, wanted) },
        }), pasteWaitMs, pasteLookEveryMs));
      } catch (reason) {
        setRefusal(failureText(reason));
      } finally {
        setWaiting(false);
      }
    });
  const idle = clipboard.actions.busy === null;
  return (
    <section class="clipboard-paste" aria-labelledby="clipboard-paste-title">
      <h3 id="clipboard-paste-title">{t('clipboard.paste.title')}</h3>
      <p class="workspace-note" data-clipboard="paste-explained">{t('clipboard.paste.explained')}</p>
      <label>{t('clipboard.paste.text')}
        <textarea data-clipboard="paste-text" rows={3} value={text} onInput={(event) => setText(event.currentTarget.value)} />
      </label>
      {targets?.unavailable && <p class="workspace-note" data-clipboard="paste-no-listing">{targets.unavailable}</p>}
      {listing && targets.windows.length === 0 && <p class="workspace-note" data-clipboard="paste-no-windows">{t('clipboard.paste.noWindows')}</p>}
      <div class="row">
        {targets === null ? null : listing ? (
          <>
            <label>{t('clipboard.paste.window')}
              <select data-clipboard="paste-window" value={chosenAt < 0 ? '' : String(chosenAt)} disabled={targets.windows.length === 0}
                onChange={(event) => {
                  const at = event.currentTarget.value;
                  setPicked(at === '' ? null : targets.windows[Number(at)] ?? null);
                }}>
                <option value="">{t('clipboard.paste.chooseWindow')}</option>
                {targets.windows.map((window, index) => (
                  <option key={index} value={String(index)}>{`${window.title} — ${window.processName}`}</option>
                ))}
              </select>
            </label>
            <button type="button" data-clipboard="paste-windows-read" disabled={!idle} onClick={() => void read()}>
              {t('clipboard.paste.readWindows')}
            </button>
          </>
        ) : (
          <>
            <label>{t('clipboard.paste.process')}
              <input data-clipboard="paste-process" value={process} onInput={(event) => setProcess(event.currentTarget.value)} />
            </label>
            <label>{t('clipboard.paste.handle')}
              <input data-clipboard="paste-handle" inputMode="numeric" value={handle} onInput={(event) => setHandle(event.currentTarget.value)} />
            </label>
          </>
        )}
        <button type="button" data-clipboard="paste" disabled={!idle || text === '' || !named} onClick={stage}>
          {t('clipboard.paste.run')}
        </button>
      </div>
      {waiting && <p role="status" data-clipboard="paste-waiting">{t('clipboard.paste.waiting', { process: chosen?.title ?? process, seconds: pasteWaitMs / 1000 })}</p>}
      {refusal && <p class="error-text" role="alert" data-clipboard="paste-refused">{refusal}</p>}
      {staged && (
        <div data-clipboard="staged">
          <p>{plural('clipboard.paste.staged', staged.characters, { process: staged.targetProcess })}</p>
          <p class="workspace-note">{staged.notice}</p>
        </div>
      )}
    </section>
  );
}
