// The files app's requests and answers as its commands read and write them. No answer here
// carries a path: names and labels only.
import type { IntentOfferView } from './commands';

export type SortKey = 'name' | 'size' | 'modified' | 'kind';
export type TransferMode = 'copy' | 'move';
export type ConflictPolicy = 'skip' | 'keepBoth' | 'overwrite';
export type CompareMode = 'quick' | 'verified';
export type HandoffTarget = 'editor' | 'media' | 'link' | 'backup' | 'duplicates';

export interface RootSelection {
  revision: number;
  rootTokens: string[];
  rootLabels: string[];
}

export interface BrowseOptions {
  sortBy?: SortKey;
  descending?: boolean;
  nameContains?: string | null;
  extensions?: string[];
  foldersFirst?: boolean;
}

export interface FolderEntry {
  name: string;
  kind: 'file' | 'folder' | 'link';
  bytes: number;
  modifiedMs: number | null;
  readable: boolean;
  note: string | null;
}

export interface FolderListing {
  entries: FolderEntry[];
  totalSeen: number;
  truncated: boolean;
  unreadable: number;
  links: number;
}

export interface SearchCriteria {
  nameContains?: string | null;
  extensions?: string[];
  minBytes?: number | null;
  maxBytes?: number | null;
  modifiedAfterMs?: number | null;
  modifiedBeforeMs?: number | null;
  maxResults?: number | null;
}

export interface SearchStatus {
  searchId: number;
  running: boolean;
  visited: number;
  matched: number;
  unreadable: number;
  cancelling: boolean;
}

export interface SearchHit {
  id: number;
  name: string;
  folderTrail: string[];
  bytes: number;
  modifiedMs: number | null;
  kind: FolderEntry['kind'];
}

export interface SearchResults {
  status: SearchStatus;
  hits: SearchHit[];
  complete: boolean;
  stopMessage: string;
  rootsCovered: number;
  linksNotFollowed: number;
}

export interface TagStatus {
  id: number;
  tag: string;
  label: string;
  status: 'current' | 'stale';
  note: string | null;
}

export interface FilesPlanItem {
  id: number;
  action: string;
  label: string;
  destinationLabel: string | null;
  bytes: number;
  blockedReason: string | null;
}

export interface FilesPlan {
  id: number;
  revision: number;
  app: string;
  items: FilesPlanItem[];
}

export interface TransferPreview {
  plan: FilesPlan;
  preview: {
    items: FilesPlanItem[];
    space: { requiredBytes: number; availableBytes: number | null; fits: boolean | null };
    crossVolume: boolean;
    destinationInsideSource: boolean;
  };
  policyLabel: string;
}

export interface ArchiveEntry {
  id: number;
  storedName: string;
  relativePath: string;
  isDirectory: boolean;
  compressedBytes: number;
  uncompressedBytes: number;
  verdict: string | null;
}

export interface ArchiveListing {
  entries: ArchiveEntry[];
  totalUncompressedBytes: number;
  refused: number;
  extractable: number;
}

export interface RenameRow {
  id: number;
  before: string;
  after: string;
  issue: string | null;
  intermediate: boolean;
}

export interface RenameCheck {
  rows: RenameRow[];
  runnable: number;
  blocked: number;
  cyclesExpanded: boolean;
}

export type RenameRule =
  | { kind: 'addPrefix'; text: string }
  | { kind: 'addSuffix'; text: string }
  | { kind: 'replace'; from: string; to: string; all: boolean }
  | { kind: 'sequence'; pattern: string; start: number; width: number }
  | { kind: 'normalise' }
  | { kind: 'insertModifiedDate'; position: 'prefix' | 'suffix' }
  | { kind: 'changeCase'; style: 'lower' | 'upper' | 'title' };

export type RuleCondition =
  | { kind: 'extensionIs'; extensions: string[] }
  | { kind: 'nameContains'; text: string }
  | { kind: 'largerThan'; bytes: number }
  | { kind: 'modifiedBefore'; milliseconds: number }
  | { kind: 'modifiedAfter'; milliseconds: number };

export interface OrganiseRule {
  id: number;
  name: string;
  condition: RuleCondition;
  destinationFolder: string;
  enabled: boolean;
}

export interface RuleOutcome {
  id: number;
  name: string;
  ruleName: string | null;
  destinationFolder: string | null;
  issue: string | null;
}

export interface RuleSimulation {
  outcomes: RuleOutcome[];
  matched: number;
  untouched: number;
  setFingerprint: string;
  simulatedOnly: true;
}

export interface ItemOutcome {
  itemId: number;
  label: string;
  outcome: 'done' | 'partial' | 'skipped' | 'failed' | 'cancelled';
  message: string | null;
}

export interface PlanRunReport {
  planId: number;
  revision: number;
  app: string;
  items: ItemOutcome[];
  cancelled: boolean;
  atomicBatch: false;
  atomicityNote: string;
}

export interface OperationStatus {
  operationId: number;
  planId: number;
  label: string;
  running: boolean;
  stopping: boolean;
  done: number;
  total: number;
  report: PlanRunReport | null;
  failure: string | null;
}

export interface HistoryEntry {
  id: number;
  kind: 'rename' | 'copy' | 'move' | 'compress' | 'extract' | 'recycle';
  atMs: number;
  itemCount: number;
  done: number;
  failed: number;
  labels: string[];
  irreversibilityNote: string;
}

export type UndoEvaluation = { decision: 'possible'; items: unknown[] } | { decision: 'refused'; reason: string };

export interface CompareRow {
  name: string;
  verdict: string;
  leftBytes: number | null;
  rightBytes: number | null;
  leftModifiedMs: number | null;
  rightModifiedMs: number | null;
}

export interface CompareReport {
  mode: CompareMode;
  rows: CompareRow[];
  onlyLeft: number;
  onlyRight: number;
  differing: number;
  equal: number;
  likelyEqual: number;
  truncated: boolean;
  cancelled: boolean;
  caveat: string;
}

export interface HandoffPreparation {
  target: HandoffTarget;
  targetModuleId: string;
  label: string;
  itemLabels: string[];
  itemCount: number;
  delivered: boolean;
  notice: string;
}

export interface WatcherStatus {
  watcherId: number;
  rootLabel: string;
  running: boolean;
  starting: boolean;
  stopping: boolean;
  eventCount: number;
  pendingCount: number;
  droppedEventCount: number;
  lastError: string | null;
}

export interface WatcherEvent {
  eventId: number;
  name: string;
  status: 'pending' | 'ignored' | 'failed' | 'completed';
  destinationFolder: string | null;
  issue: string | null;
  message: string | null;
  atMs: number;
}

export interface HandlesAccepted {
  intentId: string;
  tokens: string[];
  labels: string[];
  revision: number;
  notice: string;
}

type Request<T> = { args: { request: T } };
type Folder = { folderToken: string; revision: number };

// The files entries of the interface's command table.
export interface FilesCommandTypes {
  zelvo_files_choose_roots: Request<Record<string, never>> & { answer: RootSelection };
  zelvo_files_list_folder: Request<Folder & { options: BrowseOptions }> & { answer: FolderListing };
  zelvo_files_open_child: Request<Folder & { name: string }> & { answer: string };
  zelvo_files_adopt_children: Request<Folder & { names: string[] }> & { answer: string[] };
  zelvo_files_start_search: Request<{ revision: number; criteria: SearchCriteria }> & { answer: SearchStatus };
  zelvo_files_search_status: Request<{ searchId: number }> & { answer: SearchStatus };
  zelvo_files_search_results: Request<{ searchId: number }> & { answer: SearchResults };
  zelvo_files_cancel_search: Request<{ searchId: number }> & { answer: SearchStatus };
  zelvo_files_list_tags: Request<Record<string, never>> & { answer: TagStatus[] };
  zelvo_files_add_tag: Request<{ fileToken: string; revision: number; tag: string }> & { answer: TagStatus[] };
  zelvo_files_remove_tag: Request<{ tagId: number }> & { answer: TagStatus[] };
  zelvo_files_preview_transfer: Request<{
    fileTokens: string[]; destinationToken: string; revision: number; mode: TransferMode; policy: ConflictPolicy;
  }> & { answer: TransferPreview };
  zelvo_files_preview_compress: Request<{
    fileTokens: string[]; destinationToken: string; revision: number; archiveName: string;
  }> & { answer: FilesPlan };
  zelvo_files_preview_extract: Request<{ archiveToken: string; destinationToken: string; revision: number; overwrite: boolean }> & {
    answer: { plan: FilesPlan; inspection: ArchiveListing };
  };
  zelvo_files_preview_recycle: Request<{ fileTokens: string[]; revision: number }> & { answer: FilesPlan };
  zelvo_files_preview_rename: Request<{ fileTokens: string[]; folderToken: string; revision: number; rules: RenameRule[] }> & {
    answer: { plan: FilesPlan; batch: RenameCheck };
  };
  zelvo_files_start_operation: Request<{ planId: number; revision: number; destinationToken: string }> & { answer: OperationStatus };
  zelvo_files_operation_status: Request<{ operationId: number }> & { answer: OperationStatus };
  zelvo_files_cancel_operation: Request<{ operationId: number }> & { answer: OperationStatus };
  zelvo_files_discard_plan: Request<{ planId: number }> & { answer: null };
  zelvo_files_history: Request<Record<string, never>> & { answer: { entries: HistoryEntry[]; maximum: number } };
  zelvo_files_evaluate_undo: Request<{ historyId: number }> & { answer: UndoEvaluation };
  zelvo_files_preview_undo: Request<{ historyId: number }> & { answer: FilesPlan };
  zelvo_files_compare_folders: Request<{ leftToken: string; rightToken: string; revision: number; mode: CompareMode }> & {
    answer: CompareReport;
  };
  zelvo_files_prepare_handoff: Request<{ fileTokens: string[]; revision: number; target: HandoffTarget }> & {
    answer: HandoffPreparation;
  };
  zelvo_files_simulate_rules: Request<Folder & { rules: OrganiseRule[] }> & { answer: RuleSimulation };
  zelvo_files_start_watcher: Request<Folder & { rules: OrganiseRule[] }> & { answer: WatcherStatus };
  zelvo_files_stop_watcher: Request<{ watcherId: number }> & { answer: WatcherStatus };
  zelvo_files_watcher_status: Request<{ watcherId: number }> & { answer: WatcherStatus };
  zelvo_files_watcher_events: Request<{ watcherId: number }> & { answer: { events: WatcherEvent[]; maximum: number } };
  zelvo_files_prepare_watcher_event: Request<{ watcherId: number; eventId: number; revision: number }> & { answer: FilesPlan };
  zelvo_intents_offer_files: Request<{ kind: 'prepare_documents' | 'add_folder_to_plan'; revision: number; tokens: string[] }> & {
    answer: { offer: IntentOfferView; notice: string };
  };
  zelvo_intents_accept_handles: Request<{ intentId: string; party: string }> & { answer: HandlesAccepted };
}
