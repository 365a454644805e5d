// The media page, the work first: the chosen files and output folder (tokens from the
// backend's pickers, never paths) and in one step what each file is (length, picture size,
// codecs); the cut editor over the videos' keyframes and the other operations, every output
// confirmed in the plan dialog; the queue of batches; and, folded below, what this machine
// reads and writes.
// A run answers only when its batch ends, so while one is under way the queue is read every
// second and shows it running, with stop. Showing the page reads only the queue and the
// output folder the backend keeps from one start to the next.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { MediaBatchView, MediaInspectionReport, PickedItems, VideoItemDetail, VideoOperation, VideoProbe } from '../../bridge/contract';
import { poll } from '../../bridge/poll';
import { later, laterPlural, useT } from '../../i18n';
import { DataTable } from '../../shared/DataTable';
import { useFormat } from '../../shared/format';
import { FileIcon, fileKind } from '../../shared/icons';
import { HandleChooser, type HandleSelection } from '../../shared/HandleChooser';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { PlanConfirmDialog } from '../../shared/PlanConfirmDialog';
import { picked } from '../../shared/picked';
import { useActions } from '../../shared/use-action';
import { Batches } from './Batches';
import { Capabilities } from './Capabilities';
import {
  editedSize, factsOf, formatTimecode, nameOf, pickedKinds, plannedPreview, useMediaName, type FileFacts, type PendingRun, type PickedKinds,
} from './model';
import { CutEditor, ImageForm, type ImageRequest } from './Operations';
import { AudioEdits, SingleFileTools, VideoOperations, type PendingWrite } from './Tools';
import './media.css';

export const runningPollMs = 1000;

// Each chosen file with what a person wants to know of it: kind, format, length, picture size
// and codecs, read in the one inspection.
function Inspection({ report, videos }: { report: MediaInspectionReport; videos: Map<string, VideoProbe> }) {
  const t = useT();
  const format = useFormat();
  const name = useMediaName();
  const rows = report.files.map((file) => ({ file, facts: file.probe ? factsOf(file.probe, videos.get(file.token)) : null }));
  type Row = (typeof rows)[number];
  const fact = (row: Row, render: (facts: FileFacts) => string) => (row.facts ? render(row.facts) : '');
  return (
    <div data-media="inspection">
      <DataTable
        label={t('media.inspect.title')}
        rows={rows}
        rowKey={(row) => row.file.token}
        initialSort={{ column: 'name', direction: 'ascending' }}
        columns={[
          { id: 'name', label: t('media.inspect.column.name'), value: (row) => row.file.label,
            render: (row) => (
              <span class="files-name" data-file={row.file.label} data-family={row.file.probe?.family ?? 'none'}>
                <FileIcon kind={row.file.probe?.family ?? fileKind(row.file.label)} />{row.file.label}
              </span>
            ) },
          { id: 'format', label: t('media.inspect.column.format'), value: (row) => (row.file.probe ? name(row.file.probe.detectedFormat) : null),
            render: (row) => (row.file.probe ? `${t(`media.family.${row.file.probe.family}`)} · ${name(row.file.probe.detectedFormat)}` : '') },
          { id: 'duration', label: t('media.inspect.column.duration'), numeric: true, value: (row) => row.facts?.durationMs ?? null,
            render: (row) => fact(row, (facts) => (facts.durationMs === null ? '' : formatTimecode(facts.durationMs))) },
          { id: 'size', label: t('media.inspect.column.picture'), numeric: true, value: (row) => (row.facts?.width ?? 0) * (row.facts?.height ?? 0) || null,
            render: (row) => fact(row, (facts) => (facts.width === null ? '' : t('media.inspect.picture', { width: facts.width, height: facts.height ?? 0 }))) },
          { id: 'codecs', label: t('media.inspect.column.codecs'), value: (row) => fact(row, (facts) => facts.codecs.map(name).join(' + ')) },
          { id: 'bytes', label: t('media.inspect.column.bytes'), numeric: true, value: (row) => row.file.probe?.fileSizeBytes ?? null,
            render: (row) => (row.file.probe ? format.size(row.file.probe.fileSizeBytes) : '') },
          { id: 'note', label: t('media.inspect.column.note'), sortable: false, value: (row) => row.file.error ?? inspectionNote(t, row.file.probe) },
        ]}
      />
    </div>
  );
}

// What stands out about a file: an extension that lies about it, a format we cannot write, the backend's limit,
// and what a sound's tags name (title, artist, album) and whether it carries its cover.
function inspectionNote(t: ReturnType<typeof useT>, probe: MediaInspectionReport['files'][number]['probe']): string {
  if (!probe) return '';
  const tags = probe.audio ? ['title', 'artist', 'album'].map((key) => probe.audio?.tags[key]).filter(Boolean).join(' — ') : '';
  const notes = [
    probe.extensionMatchesContent ? null : t('media.inspect.extensionDiffers', { extension: probe.declaredExtension ?? '—' }),
    probe.writableHere ? null : t('media.inspect.notWritable'),
    probe.limitation,
    tags,
    probe.audio?.coverArt ? t('media.inspect.coverArt') : null,
  ];
  return notes.filter((note): note is string => note !== null && note !== '').join(' · ');
}

type Inspected = { report: MediaInspectionReport; videos: Map<string, VideoProbe> };

// One line for each form that does not apply to the chosen files, saying why.
function NotApplicable({ kinds }: { kinds: PickedKinds }) {
  const t = useT();
  const missing = (['video', 'audio', 'image', 'gif', 'subtitles'] as const).filter((kind) => !kinds[kind]);
  if (missing.length === 0) return null;
  return (
    <ul class="workspace-note media-not-applicable" data-media="not-applicable">
      {missing.map((kind) => <li key={kind} data-form={kind}>{t(`media.forms.no.${kind}`)}</li>)}
    </ul>
  );
}

export default function MediaPage({ module, openSettings, showNotice }: ModulePageProps) {
  const t = useT();
  const format = useFormat();
  const actions = useActions();
  const [selection, setSelection] = useState<PickedItems | null>(null);
  const [outputFolder, setOutputFolder] = useState<string | null>(null);
  const [inspection, setInspection] = useState<Inspected | null>(null);
  const [pending, setPending] = useState<PendingRun | null>(null);
  const [pendingWrite, setPendingWrite] = useState<PendingWrite | null>(null);
  const [batches, setBatches] = useState<MediaBatchView[]>([]);
  const [details, setDetails] = useState<Map<number, VideoItemDetail[]>>(new Map());
  const [failed, setFailed] = useState<Map<number, number[]>>(new Map());
  const [runs, setRuns] = useState(0);
  const [runError, setRunError] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    try {
      const listed = await invoke('zelvo_media_list_batches', { request: {} });
      setBatches(listed);
      return listed;
    } catch (reason) {
      setRunError(failureText(reason));
      return [];
    }
  }, []);
  useEffect(() => void refresh(), [refresh]);
  useEffect(() => {
    invoke('zelvo_media_output_folder', { request: {} }).then(
      (kept) => setOutputFolder((chosenNow) => chosenNow ?? kept),
      (reason) => setRunError(failureText(reason)),
    );
  }, []);

  // While a run of this page is under way, the queue shows its batch running.
  useEffect(() => {
    if (runs === 0) return;
    const controller = new AbortController();
    poll({
      read: () => invoke('zelvo_media_list_batches', { request: {} }),
      intervalMs: runningPollMs,
      signal: controller.signal,
      onValue: setBatches,
      onError: (reason) => setRunError(failureText(reason)),
    });
    return () => controller.abort();
  }, [runs > 0]);

  // A new choice replaces the files, and what was read of the old ones.
  const chosen = (selected: HandleSelection) => {
    setSelection({ revision: selected.revision, tokens: selected.tokens, labels: selected.labels ?? [] });
    setInspection(null);
  };
  const pickFolder = () =>
    actions.run('folder', async () => {
      const folder = await picked(invoke('zelvo_media_pick_output_folder', { request: {} }));
      if (folder) setOutputFolder(folder);
    });
  // The files app is offered the output folder; it shows the offer in its own tab, and the
  // backend's notice says so.
  const handOver = () =>
    actions.run('hand-over', async () => {
      showNotice((await invoke('zelvo_intents_offer_output_folder', { request: {} })).notice);
    });
  // One step reads each file, and each video's streams and keyframes as well.
  const readSelection = async (chosenFiles: PickedItems): Promise<Inspected> => {
    const report = await invoke('zelvo_media_inspect', { request: { tokens: chosenFiles.tokens } });
    const videos = new Map<string, VideoProbe>();
    for (const file of report.files) {
      if (file.probe?.family === 'video') videos.set(file.token, await invoke('zelvo_media_inspect_video', { request: { token: file.token } }));
    }
    const read = { report, videos };
    setInspection(read);
    return read;
  };
  const inspect = () =>
    actions.run('inspect', async () => {
      if (selection) await readSelection(selection);
    });

  const kinds = selection ? pickedKinds(selection, inspection?.report ?? null) : null;
  const videos = (inspection?.report.files ?? []).flatMap((file) => {
    const probe = inspection?.videos.get(file.token);
    return probe ? [{ token: file.token, label: file.label, probe }] : [];
  });

  const planCut = (token: string, operation: VideoOperation, suffix: string) =>
    actions.run('plan', async () => {
      if (!selection) return;
      const tokens = [token];
      const planned = await invoke('zelvo_media_plan_video', { request: { tokens, revision: selection.revision, operation, suffix } });
      setPending({
        title: t('media.cut.planTitle'),
        planned,
        run: async () => {
          const answer = await invoke('zelvo_media_run_video', {
            request: { batchId: planned.batch.batchId, revision: planned.plan.revision, tokens, tokenRevision: selection.revision, operation },
          });
          return answer.details;
        },
      });
    });

  // The plan says the size each picture is written at, from the sizes the inspection read
  // (read now when the files were not inspected yet).
  const planImages = (request: ImageRequest) =>
    actions.run('plan', async () => {
      if (!selection) return;
      const { report } = inspection ?? (await readSelection(selection));
      const planned = await invoke('zelvo_media_plan_images', {
        request: { tokens: selection.tokens, revision: selection.revision, format: request.format, suffix: request.suffix },
      });
      const picture = (size: { width: number; height: number }) => t('media.inspect.picture', size);
      const sizes = new Map(report.files.flatMap((file) => (file.probe?.image ? [[file.label, file.probe.image] as const] : [])));
      setPending({
        title: t('media.image.planTitle'),
        lineOf: (label) => {
          const source = sizes.get(label);
          if (!source) return null;
          const upright = editedSize(source, { crop: null, rotate: 'none', mirror: 'none', resize: null });
          return t('media.image.newSize', { from: picture(upright), to: picture(editedSize(source, request.operation)) });
        },
        planned,
        run: async () => {
          await invoke('zelvo_media_run_images', {
            request: { batchId: planned.batch.batchId, revision: planned.plan.revision, operation: request.operation, spec: request.spec },
          });
          return [];
        },
      });
    });

  // Confirming closes the dialog and starts the run; its answer comes when the batch ends.
  const confirm = async () => {
    if (!pending) return;
    const { planned, run } = pending;
    setPending(null);
    setRunError(null);
    setRuns((count) => count + 1);
    try {
      const itemDetails = await run();
      setDetails((current) => new Map(current).set(planned.batch.batchId, itemDetails));
    } catch (reason) {
      setRunError(failureText(reason));
    } finally {
      setRuns((count) => count - 1);
      // The batch's end said in a toast, as a written file's is.
      const report = (await refresh()).find((batch) => batch.batchId === planned.batch.batchId)?.report;
      if (report) showNotice(laterPlural('media.run.ended', report.items.filter((item) => item.outcome === 'done').length));
    }
  };
  // A plan the user will not run is thrown away.
  const cancel = () => {
    if (!pending) return;
    const batchId = pending.planned.batch.batchId;
    setPending(null);
    void actions.run('discard', async () => {
      await invoke('zelvo_media_discard_batch', { request: { batchId } });
      await refresh();
    });
  };

  // A confirmed output is written, and what was written said by its name.
  const write = async () => {
    if (!pendingWrite) return;
    const written = await pendingWrite.write();
    setPendingWrite(null);
    showNotice(later('media.tools.written', { name: nameOf(written.destination), size: format.size(written.bytes) }));
  };

  return (
    <ModuleWorkspaceShell module={module} error={actions.error ?? runError} reserveError onOpenSettings={openSettings}>
      <section class="media-selection" data-media-section="selection">
        <h3>{t('media.selection.title')}</h3>
        <HandleChooser pick={() => invoke('zelvo_media_pick_files', { request: {} })} selection={selection} onChosen={chosen} />
        {/* Inspect first: the folder's name and hand-over, shown once a folder is chosen, come after it. */}
        <div class="actions">
          <button type="button" data-media="inspect" disabled={!selection || actions.busy !== null} onClick={() => void inspect()}>
            {t('media.inspect.run')}
          </button>
          <button type="button" data-media="pick-output" disabled={actions.busy !== null} onClick={() => void pickFolder()}>
            {outputFolder ? t('media.output.chooseAgain') : t('media.output.choose')}
          </button>
          <span data-media="output-folder">{outputFolder ? t('media.output.shown', { folder: nameOf(outputFolder) }) : t('media.output.none')}</span>
          {outputFolder && (
            <button type="button" data-media="hand-over" disabled={actions.busy !== null} onClick={() => void handOver()}>{t('media.output.handOver')}</button>
          )}
        </div>
        {inspection && <Inspection report={inspection.report} videos={inspection.videos} />}
      </section>
      {selection && kinds && (
        <>
          {kinds.video && (
            <>
              <CutEditor actions={actions} videos={videos} onPlan={(token, operation, suffix) => void planCut(token, operation, suffix)} />
              <VideoOperations actions={actions} selection={selection} open={setPending} video={videos[0]?.probe} />
            </>
          )}
          {kinds.audio && <AudioEdits actions={actions} selection={selection} open={setPending} />}
          {kinds.image && (
            <ImageForm key={selection.revision} actions={actions} initialFormat={kinds.imageFormat} onPlan={(request) => void planImages(request)} />
          )}
          {(kinds.image || kinds.subtitles) && (
            <SingleFileTools key={selection.revision} actions={actions} selection={selection} kinds={kinds} confirmWrite={setPendingWrite} />
          )}
          <NotApplicable kinds={kinds} />
        </>
      )}
      <Batches actions={actions} batches={batches} details={details} failed={failed} refresh={async () => void (await refresh())}
        onFailed={(batchId, items) => setFailed((current) => new Map(current).set(batchId, items))} />
      <Capabilities actions={actions} />
      {actions.busy && <p class="workspace-note" role="status">{t('progress.working')}</p>}
      {pending && (
        <PlanConfirmDialog
          plan={plannedPreview(pending.planned, pending.title, [
            { label: t('media.plan.items'), value: format.number(pending.planned.batch.itemCount) },
          ], pending.lineOf)}
          onConfirm={async () => void confirm()}
          onCancel={cancel}
        />
      )}
      {pendingWrite && <PlanConfirmDialog plan={pendingWrite.preview} onConfirm={write} onCancel={() => setPendingWrite(null)} />}
    </ModuleWorkspaceShell>
  );
}
