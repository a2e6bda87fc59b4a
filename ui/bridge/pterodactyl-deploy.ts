// What the host answers about deploying to a panel server, its power and its
// live state.

/** One file a deploy would send: new to the server, or changed since the last deploy. */
export interface PlannedFile {
  path: string;
  size: number;
  change: 'new' | 'changed';
}

/** What `prepare_pterodactyl_deploy` answers: nothing has been sent yet. */
export interface DeployPlan {
  send: PlannedFile[];
  /** Server paths deployed before and gone from the project since. */
  remove: string[];
  totalBytes: number;
  unchanged: number;
  /** Handed back to `deploy_to_pterodactyl`, which refuses a plan that moved on. */
  fingerprint: string;
}

export interface DeployProgress {
  step: string;
  sentBytes: number;
  totalBytes: number;
}

export interface DeployReport {
  filesSent: number;
  filesDeleted: number;
  deletionsLeft: number;
  bytesSent: number;
  archives: number;
  milliseconds: number;
  backupCreated: boolean;
  startupVariables: string[];
}

export type DeployMode = 'changes' | 'everything';
export type PowerSignal = 'start' | 'stop' | 'restart' | 'kill';

export interface ServerResources {
  state: string;
  suspended: boolean;
  cpuPercent: number;
  memoryBytes: number;
  diskBytes: number;
  networkReceivedBytes: number;
  networkSentBytes: number;
  uptimeMilliseconds: number;
}

/** What `read_pterodactyl_console` answers: the lines after `after`, and the link's state. */
export interface PanelConsoleView {
  lines: string[];
  /** Handed back as `after` to get only newer lines. */
  next: number;
  /** Lines dropped from the host's bound before they were read. */
  skipped: number;
  link: 'connecting' | 'connected' | 'waiting' | 'closed';
  state: string;
  problem: string;
  cpuPercent: number;
  memoryBytes: number;
  memoryLimitBytes: number;
  diskBytes: number;
  uptimeMilliseconds: number;
  connections: number;
}
