// The editor as the page holds it: the open documents, each a backend session with the content
// the page edits, and the lists beside them (recent files, recovery copies left from an earlier
// run, personal templates). Opening the page only reads those lists. Every edit is reported to
// the backend in the order it was made, and a save or a recovery copy waits for the reports
// before it names the revision it saw. While a document has unsaved edits a recovery copy of it
// is written every minute.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type {
  EditorExportFormat, EditorKind, EditorSessionView, EditorTemplateList, RecentEntry, RecoveryEntry,
} from '../../bridge/contract';
import { useActions, type Actions } from '../../shared/use-action';
import { base64Of, sha256Hex } from './bytes';
import { blankContent, contentText, usedAssets, type Asset, type Content } from './content';
import { exportBytes, savedBackFormat } from './exports';
import { recalculated } from './formulas';
import { loadPayload, loadRecovery, recoveryText, type Loaded } from './imports';
import type { Unkept } from './unkept';

export const recoveryIntervalMs = 60000;

export interface OpenDocument {
  session: EditorSessionView;
  content: Content;
  assets: Map<string, Asset>;
  unconverted: string | null;
  unkept?: Unkept[];
}

export const isDirty = (session: EditorSessionView) => session.revision !== session.savedRevision;

export interface Editor {
  documents: OpenDocument[];
  active: OpenDocument | null;
  select: (token: string) => void;
  recent: RecentEntry[];
  recoveries: RecoveryEntry[];
  templates: EditorTemplateList | null;
  // Whether the lists were read once since the page opened.
  listed: boolean;
  actions: Actions;
  editError: string | null;
  // Runs `work` as the page action `name`; answers its value.
  run: <T>(name: string, work: () => Promise<T>) => Promise<T | undefined>;
  create: (kind: EditorKind) => Promise<void>;
  openFile: () => Promise<void>;
  openRecent: (entry: RecentEntry) => Promise<void>;
  forgetRecent: (entry: RecentEntry) => Promise<void>;
  close: (token: string) => Promise<void>;
  // Edits with the same `group` one after another (the keys typed into one field) are undone
  // as one step.
  edit: (token: string, change: (content: Content) => Content, group?: string) => void;
  undo: (token: string) => void;
  redo: (token: string) => void;
  addImage: (token: string, file: File, place: (content: Content, asset: string) => Content) => Promise<void>;
  save: (token: string) => Promise<EditorSessionView | null>;
  saveAs: (token: string) => Promise<EditorSessionView | null>;
  // `page` (from 0) is the page an image export holds.
  exportAs: (token: string, format: EditorExportFormat, page?: number) => Promise<string | null>;
  writeRecoveryCopies: () => Promise<void>;
  restore: (entry: RecoveryEntry) => Promise<void>;
  discard: (entry: RecoveryEntry) => Promise<void>;
  readLists: () => Promise<void>;
  // Adds documents the backend opened elsewhere (a handoff) as {session, payload}.
  addOpened: (opened: unknown) => Promise<boolean>;
  addLoaded: (session: EditorSessionView, loaded: Loaded) => void;
}

// The steps each document keeps to undo: its content before each, newest last.
const undoDepth = 200;
interface Steps {
  undone: Content[];
  redone: Content[];
  group: string | null;
}

const imageTypes = ['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp'];

function titleOf(fileName: string | null): string {
  return fileName ? fileName.replace(/\.[^.]+$/, '') : '';
}

// What the editor's file commands send: the content and the images it uses.
function saveArgs(document: OpenDocument) {
  const text = contentText(document.content);
  const assets = usedAssets(document.content).flatMap((id) => {
    const asset = document.assets.get(id);
    return asset ? [{ mime: asset.mime, base64: asset.base64 }] : [];
  });
  return { token: document.session.token, kind: document.session.kind, expectedRevision: document.session.revision, content: text, assets };
}

// The page's own refusals, in the person's language.
export interface EditorTexts {
  unreadable: string;
  notAnImage: string;
}

export function useEditor(texts: EditorTexts): Editor {
  const actions = useActions();
  const [documents, setDocuments] = useState<OpenDocument[]>([]);
  const [activeToken, setActiveToken] = useState<string | null>(null);
  const [recent, setRecent] = useState<RecentEntry[]>([]);
  const [recoveries, setRecoveries] = useState<RecoveryEntry[]>([]);
  const [templates, setTemplates] = useState<EditorTemplateList | null>(null);
  const [editError, setEditError] = useState<string | null>(null);
  const [listed, setListed] = useState(false);
  // The documents as the last change left them, for the work that runs after a render.
  const held = useRef<OpenDocument[]>([]);
  const reports = useRef<Promise<void>>(Promise.resolve());

  const put = useCallback((next: OpenDocument[]) => {
    held.current = next;
    setDocuments(next);
  }, []);
  const update = useCallback((token: string, change: (document: OpenDocument) => OpenDocument) => {
    put(held.current.map((document) => (document.session.token === token ? change(document) : document)));
  }, [put]);
  const showSession = useCallback((session: EditorSessionView) => update(session.token, (document) => ({ ...document, session })), [update]);
  const find = (token: string) => held.current.find((document) => document.session.token === token) ?? null;

  const readLists = useCallback(async () => {
    setRecent(await invoke('editor_list_recent_files'));
    setRecoveries(await invoke('editor_list_recovery_snapshots'));
    setTemplates(await invoke('editor_list_user_templates'));
  }, []);

  useEffect(() => {
    void actions.run('read', readLists).finally(() => setListed(true));
  }, [actions.run, readLists]);

  // A sheet's formulas that come without a result (a file that kept none) are worked out as it opens.
  const addLoaded = useCallback((session: EditorSessionView, loaded: Loaded) => {
    const content = loaded.content.kind === 'sheet' ? recalculated(loaded.content, []) : loaded.content;
    put([...held.current, { session, ...loaded, content }]);
    setActiveToken(session.token);
  }, [put]);

  const addOpened = useCallback(async (opened: unknown) => {
    const value = opened as { session?: EditorSessionView; payload?: unknown } | null;
    if (!value?.session) return false;
    const loaded = await loadPayload(value.session.kind, value.payload, titleOf(value.session.fileName)).catch(() => null);
    if (!loaded) {
      // A file the page cannot show leaves no session behind.
      await invoke('editor_close_session', { token: value.session.token });
      return false;
    }
    addLoaded(value.session, loaded);
    return true;
  }, [addLoaded]);

  const create = (kind: EditorKind) =>
    actions.run('create', async () => {
      const session = await invoke('editor_create_session', { kind });
      addLoaded(session, { content: blankContent(kind, ''), assets: new Map(), unconverted: null });
    }).then(() => undefined);

  const opened = (work: () => Promise<unknown>) => async () => {
    const answer = await work();
    if (answer !== null && !(await addOpened(answer))) throw new Error(texts.unreadable);
    await readLists();
  };
  const openFile = () => actions.run('open', opened(() => invoke('editor_open_file', { kind: null }))).then(() => undefined);
  const openRecent = (entry: RecentEntry) =>
    actions.run('open', opened(() => invoke('editor_open_recent', { recentId: entry.recentId }))).then(() => undefined);
  const forgetRecent = (entry: RecentEntry) =>
    actions.run('forget', async () => {
      await invoke('editor_forget_recent_file', { recentId: entry.recentId });
      setRecent(await invoke('editor_list_recent_files'));
    }).then(() => undefined);

  const close = (token: string) =>
    actions.run('close', async () => {
      await reports.current;
      await invoke('editor_close_session', { token });
      const rest = held.current.filter((document) => document.session.token !== token);
      put(rest);
      steps.current.delete(token);
      setActiveToken((current) => (current === token ? rest[rest.length - 1]?.session.token ?? null : current));
    }).then(() => undefined);

  // Reports one edit; the reports run one after the other, so the last answer is the newest view.
  const report = useCallback((token: string, kind: EditorKind) => {
    reports.current = reports.current.then(async () => {
      if (!find(token)) return;
      try {
        showSession(await invoke('editor_mark_session_edited', { token, kind }));
        setEditError(null);
      } catch (reason) {
        setEditError(failureText(reason));
      }
    });
  }, [showSession]);

  const steps = useRef(new Map<string, Steps>());
  const stepsOf = (token: string) => {
    const found = steps.current.get(token) ?? { undone: [], redone: [], group: null };
    steps.current.set(token, found);
    return found;
  };
  const show = (token: string, content: Content) => {
    const document = find(token);
    if (!document) return;
    update(token, (current) => ({ ...current, content }));
    report(token, document.session.kind);
  };
  const edit = useCallback((token: string, change: (content: Content) => Content, group?: string) => {
    const document = find(token);
    if (!document) return;
    const kept = stepsOf(token);
    if (group === undefined || group !== kept.group) kept.undone = [...kept.undone, document.content].slice(-undoDepth);
    kept.redone = [];
    kept.group = group ?? null;
    show(token, change(document.content));
  }, [update, report]);
  // Takes the newest step of `from` back, keeping what it replaces in `to`.
  const step = (token: string, from: 'undone' | 'redone', to: 'undone' | 'redone') => {
    const document = find(token);
    const kept = stepsOf(token);
    const content = kept[from].at(-1);
    if (!document || !content) return;
    kept[from] = kept[from].slice(0, -1);
    kept[to] = [...kept[to], document.content];
    kept.group = null;
    show(token, content);
  };
  const undo = useCallback((token: string) => step(token, 'undone', 'redone'), [update, report]);
  const redo = useCallback((token: string) => step(token, 'redone', 'undone'), [update, report]);

  const addImage = (token: string, file: File, place: (content: Content, asset: string) => Content) =>
    actions.run('image', async () => {
      if (!imageTypes.includes(file.type)) throw new Error(texts.notAnImage);
      const bytes = new Uint8Array(await file.arrayBuffer());
      const asset: Asset = { id: sha256Hex(bytes), mime: file.type, base64: base64Of(bytes) };
      update(token, (document) => ({ ...document, assets: new Map(document.assets).set(asset.id, asset) }));
      edit(token, (content) => place(content, asset.id));
    }).then(() => undefined);

  // A write after every report so far landed, with the document as they left it.
  const written = async (token: string, write: (document: OpenDocument) => Promise<EditorSessionView | null>) => {
    await reports.current;
    const document = find(token);
    if (!document) return null;
    const session = await write(document);
    if (session) showSession(session);
    return session;
  };
  const saveAs = (token: string) =>
    actions.run('save-as', async () => {
      const session = await written(token, (document) => invoke('editor_save_session_as', saveArgs(document)));
      if (session) setRecent(await invoke('editor_list_recent_files'));
      return session;
    }).then((session) => session ?? null);
  // An opened file the page read is written back over itself in its own format; one it could
  // not read, or one that holds what the content cannot carry, is never overwritten with what
  // the page shows instead: it is saved as a new file.
  const backFormat = (document: OpenDocument) =>
    document.session.format === 'imported' && document.session.hasDestination && document.unconverted === null && !document.unkept?.length
      ? savedBackFormat(document.session.kind, document.session.fileName) : null;
  const save = (token: string) => {
    const document = find(token);
    const format = document && backFormat(document);
    if (format)
      return actions.run('save', () => written(token, async ({ session, content, assets }) => invoke('editor_save_session_back', {
        token, kind: session.kind, expectedRevision: session.revision, format, base64: base64Of(await exportBytes(content, format, assets)),
      }))).then((session) => session ?? null);
    if (document && (!document.session.hasDestination || document.session.format === 'imported')) return saveAs(token);
    return actions.run('save', () => written(token, (current) => invoke('editor_save_session', saveArgs(current)))).then((session) => session ?? null);
  };

  const exportAs = (token: string, format: EditorExportFormat, page = 0) =>
    actions.run('export', async () => {
      const document = find(token);
      if (!document) return null;
      const bytes = await exportBytes(document.content, format, document.assets, { page });
      const suggestedName = document.content.title.trim() || titleOf(document.session.fileName);
      return invoke('editor_export_file', { format, suggestedName, base64: base64Of(bytes) });
    }).then((name) => name ?? null);

  const writeRecoveryCopies = useCallback(async () => {
    await reports.current;
    for (const document of held.current) {
      const { session } = document;
      if (!isDirty(session) || session.lastAutosaveRevision === session.revision) continue;
      try {
        const content = recoveryText(contentText(document.content), document.assets);
        showSession(await invoke('editor_write_recovery_snapshot', { token: session.token, kind: session.kind, expectedRevision: session.revision, content }));
      } catch (reason) {
        setEditError(failureText(reason));
      }
    }
  }, [showSession]);

  const anyDirty = documents.some((document) => isDirty(document.session));
  useEffect(() => {
    if (!anyDirty) return;
    const timer = setInterval(() => void writeRecoveryCopies(), recoveryIntervalMs);
    return () => clearInterval(timer);
  }, [anyDirty, writeRecoveryCopies]);

  const restore = (entry: RecoveryEntry) =>
    actions.run('restore', async () => {
      const snapshot = await invoke('editor_read_recovery_snapshot', { recoveryId: entry.recoveryId });
      const loaded = loadRecovery(entry.kind, snapshot.content);
      if (!loaded) throw new Error(texts.unreadable);
      const session = await invoke('editor_create_session', { kind: entry.kind });
      addLoaded(session, loaded);
      // The restored work is not saved anywhere yet.
      showSession(await invoke('editor_mark_session_edited', { token: session.token, kind: entry.kind }));
    }).then(() => undefined);
  const discard = (entry: RecoveryEntry) =>
    actions.run('discard', async () => {
      await invoke('editor_discard_recovery_snapshot', { recoveryId: entry.recoveryId });
      setRecoveries(await invoke('editor_list_recovery_snapshots'));
    }).then(() => undefined);

  const active = documents.find((document) => document.session.token === activeToken) ?? null;
  return {
    documents, active, select: setActiveToken, recent, recoveries, templates, listed, actions, editError, run: actions.run,
    create, openFile, openRecent, forgetRecent, close, edit, undo, redo, addImage, save, saveAs, exportAs, writeRecoveryCopies,
    restore, discard, readLists, addOpened, addLoaded,
  };
}

