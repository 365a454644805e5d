// The media page: what this machine reads and writes, the chosen files and output folder
// (tokens from the backend's pickers, never paths), each file's inspection, the cut editor
// and the image operation planned through the confirm dialog, and the queue of batches.
// A run answers only when its batch ends, so while one is under way the queue is read every
// second and shows it running, with stop. Showing the page only reads the queue.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { MediaBatchView, MediaInspectionReport, PickedItems, VideoItemDetail, VideoOperation } from '../../bridge/contract';
import { poll } from '../../bridge/poll';
import { useT } from '../../i18n';
import { formatBytes } from '../../shared/format-bytes';
import { HandleChooser, type HandleSelection } from '../../shared/HandleChooser';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { PlanConfirmDialog } from '../../shared/PlanConfirmDialog';
import { useActions } from '../../shared/use-action';
import { Batches } from './Batches';
import { Capabilities } from './Capabilities';
import { plannedPreview, type PendingRun } from './model';
import { CutEditor, ImageForm, type ImageRequest } from './Operations';
import { AudioEdits, SingleFileTools, VideoOperations } from './Tools';

export const runningPollMs = 1000;

function Inspection({ report }: { report: MediaInspectionReport }) {
  const t = useT();
  return (
    <table class="media-inspection" data-media="inspection">
      <tbody>
        {report.files.map((file) => (
          <tr key={file.token} data-file={file.label} data-family={file.probe?.family ?? 'none'}>
            <td>{file.label}</td>
            {file.probe ? (
              <>
                <td>{t(`media.family.${file.probe.family}`)}</td>
                <td>{file.probe.detectedFormat}</td>
                <td>{file.probe.extensionMatchesContent ? t('media.inspect.extensionMatches') : t('media.inspect.extensionDiffers', { extension: file.probe.declaredExtension ?? '—' })}</td>
                <td>{formatBytes(file.probe.fileSizeBytes)}</td>
                <td>{file.probe.writableHere ? t('media.inspect.writable') : t('media.inspect.notWritable')}</td>
                <td class="workspace-note">{file.probe.limitation ?? ''}</td>
              </>
            ) : (
              <td colSpan={6} class="error-text">{file.error}</td>
            )}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export default function MediaPage({ module, openSettings, showNotice }: ModulePageProps) {
  const t = useT();
  const actions = useActions();
  const [selection, setSelection] = useState<PickedItems | null>(null);
  const [outputFolder, setOutputFolder] = useState<string | null>(null);
  const [inspection, setInspection] = useState<MediaInspectionReport | null>(null);
  const [pending, setPending] = useState<PendingRun | null>(null);
  const [batches, setBatches] = useState<MediaBatchView[]>([]);
  const [details, setDetails] = useState<Map<number, VideoItemDetail[]>>(new Map());
  const [failed, setFailed] = useState<Map<number, number[]>>(new Map());
  const [runs, setRuns] = useState(0);
  const [runError, setRunError] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    try {
      setBatches(await invoke('zelvo_media_list_batches', { request: {} }));
    } catch (reason) {
      setRunError(failureText(reason));
    }
  }, []);
  useEffect(() => void refresh(), [refresh]);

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
  const chosen = (picked: HandleSelection) => {
    setSelection({ revision: picked.revision, tokens: picked.tokens, labels: picked.labels ?? [] });
    setInspection(null);
  };
  const pickFolder = () => actions.run('folder', async () => setOutputFolder(await invoke('zelvo_media_pick_output_folder', { request: {} })));
  // The files app is offered the output folder; it shows the offer in its own tab, and the
  // backend's notice says so.
  const handOver = () =>
    actions.run('hand-over', async () => {
      showNotice((await invoke('zelvo_intents_offer_output_folder', { request: {} })).notice);
    });
  const inspect = () =>
    actions.run('inspect', async () => {
      if (selection) setInspection(await invoke('zelvo_media_inspect', { request: { tokens: selection.tokens } }));
    });

  const videos = (inspection?.files ?? [])
    .filter((file) => file.probe?.family === 'video')
    .map((file) => ({ token: file.token, label: file.label }));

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

  const planImages = (request: ImageRequest) =>
    actions.run('plan', async () => {
      if (!selection) return;
      const planned = await invoke('zelvo_media_plan_images', {
        request: { tokens: selection.tokens, revision: selection.revision, format: request.format, suffix: request.suffix },
      });
      setPending({
        title: t('media.image.planTitle'),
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
      await refresh();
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

  return (
    <ModuleWorkspaceShell module={module} error={actions.error ?? runError} onOpenSettings={openSettings}>
      <Capabilities actions={actions} />
      <section class="media-selection" data-media-section="selection">
        <h3>{t('media.selection.title')}</h3>
        <HandleChooser pick={() => invoke('zelvo_media_pick_files', { request: {} })} selection={selection} onChosen={chosen} />
        <div class="actions">
          <button type="button" data-media="pick-output" disabled={actions.busy !== null} onClick={() => void pickFolder()}>
            {outputFolder ? t('media.output.chooseAgain') : t('media.output.choose')}
          </button>
          <span data-media="output-folder">{outputFolder ? t('media.output.shown', { folder: outputFolder }) : t('media.output.none')}</span>
          {outputFolder && (
            <button type="button" data-media="hand-over" disabled={actions.busy !== null} onClick={() => void handOver()}>{t('media.output.handOver')}</button>
          )}
          <button type="button" data-media="inspect" disabled={!selection || actions.busy !== null} onClick={() => void inspect()}>
            {t('media.inspect.run')}
          </button>
        </div>
        {inspection && <Inspection report={inspection} />}
      </section>
      {selection && (
        <>
          <CutEditor actions={actions} videos={videos} onPlan={(token, operation, suffix) => void planCut(token, operation, suffix)} />
          <VideoOperations actions={actions} selection={selection} open={setPending} />
          <AudioEdits actions={actions} selection={selection} open={setPending} />
          <ImageForm actions={actions} onPlan={(request) => void planImages(request)} />
          <SingleFileTools key={selection.revision} actions={actions} selection={selection} />
        </>
      )}
      <Batches actions={actions} batches={batches} details={details} failed={failed} refresh={refresh}
        onFailed={(batchId, items) => setFailed((current) => new Map(current).set(batchId, items))} />
      {actions.busy && <p class="workspace-note" role="status">{t('progress.working')}</p>}
      {pending && (
        <PlanConfirmDialog
          plan={plannedPreview(pending.planned, pending.title, [
            { label: t('media.plan.items'), value: String(pending.planned.batch.itemCount) },
          ])}
          onConfirm={async () => void confirm()}
          onCancel={cancel}
        />
      )}
    </ModuleWorkspaceShell>
  );
}
