// What the host answers about deploying to a panel server, its power and its
// live state.

import { array, boolean, number, text, textOf, object, type Of } from './shapes';

/** One file a deploy would send: new to the server, or changed since the last deploy. */
export const plannedFile = object({
  path: text,
  size: number,
  change: textOf<'new' | 'changed'>(),
});
export type PlannedFile = Of<typeof plannedFile>;

/** What `prepare_pterodactyl_deploy` answers: nothing has been sent yet. */
export const deployPlan = object({
  send: array(plannedFile),
  /** Server paths deployed before and gone from the project since. */
  remove: array(text),
  totalBytes: number,
  unchanged: number,
  /** Handed back to `deploy_to_pterodactyl`, which refuses a plan that moved on. */
  fingerprint: text,
});
export type DeployPlan = Of<typeof deployPlan>;

export const deployProgress = object({
  step: text,
  sentBytes: number,
  totalBytes: number,
});
export type DeployProgress = Of<typeof deployProgress>;

export const deployReport = object({
  filesSent: number,
  filesDeleted: number,
  deletionsLeft: number,
  /** Folders the deletions left empty, removed after them. */
  foldersDeleted: number,
  bytesSent: number,
  archives: number,
  milliseconds: number,
  backupCreated: boolean,
  startupVariables: array(text),
});
export type DeployReport = Of<typeof deployReport>;

export type DeployMode = 'changes' | 'everything';
export type PowerSignal = 'start' | 'stop' | 'restart' | 'kill';

export const serverResources = object({
  state: text,
  suspended: boolean,
  cpuPercent: number,
  memoryBytes: number,
  diskBytes: number,
  networkReceivedBytes: number,
  networkSentBytes: number,
  uptimeMilliseconds: number,
});
export type ServerResources = Of<typeof serverResources>;

/** What `read_pterodactyl_console` answers: the lines after `after`, and the link's state. */
export const panelConsoleView = object({
  lines: array(text),
  /** Handed back as `after` to get only newer lines. */
  next: number,
  /** Lines dropped from the host's bound before they were read. */
  skipped: number,
  link: textOf<'connecting' | 'connected' | 'waiting' | 'closed'>(),
  state: text,
  problem: text,
  cpuPercent: number,
  memoryBytes: number,
  memoryLimitBytes: number,
  diskBytes: number,
  uptimeMilliseconds: number,
  connections: number,
});
export type PanelConsoleView = Of<typeof panelConsoleView>;
