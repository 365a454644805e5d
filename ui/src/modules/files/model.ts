// What the files page's parts share: the chosen files as tokens with their labels, the
// folders it names by token, and how a part hands a plan or a failure to the page.
import type { PendingPlan } from './PlanRunner';

// Files adopted from one folder: every token of one selection revision.
export interface FileSelection {
  revision: number;
  tokens: string[];
  labels: string[];
  folderToken: string;  // the folder the files are in
}

// A folder as the page knows it: its token and the label the backend's names make.
export interface FolderRef {
  token: string;
  label: string;
}

export interface PageActions {
  openPlan: (pending: PendingPlan) => void;
  fail: (text: string | null) => void;
  notice: (text: string) => void;
}
