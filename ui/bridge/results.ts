import { array, boolean, nullable, number, object, optional, text, textOf, type Of } from './shapes';

// What the host's commands answer, member by member in the host's order. The
// command list names these shapes, and a test holds them against the shapes
// the host prints, so a renamed or retyped member fails there first.

/** One project as the host stores it. Times are milliseconds since the Unix epoch. */
export const projectRecord = object({
  id: text,
  name: text,
  gamemode: text,
  status: text,
  rootPath: text,
  createdAt: number,
  updatedAt: number,
});
export type ProjectRecord = Of<typeof projectRecord>;

/** One file of a project folder as the host lists it: a "/"-separated relative path and its size in bytes. */
export const projectFile = object({
  path: text,
  size: number,
});
export type ProjectFile = Of<typeof projectFile>;

/**
 * The files a listing shows, and how many it left out: files deeper than its
 * depth or whose size could not be read, folders or entries that could not be
 * read. The studio's own hidden folders are not counted.
 */
export const projectFileListing = object({
  files: array(projectFile),
  notListed: number,
});
export type ProjectFileListing = Of<typeof projectFileListing>;

/** One finding of the Lua Doctor rules. */
export const luaIssue = object({
  file: text,
  line: number,
  severity: text,
  message: text,
  explanation: text,
  impact: text,
  recommendation: text,
  code: text,
});
export type LuaIssue = Of<typeof luaIssue>;

/** The answer of a local or remote Lua scan; a new scan replaces the previous one whole. */
export const scanResult = object({
  files: number,
  errors: number,
  warnings: number,
  issues: array(luaIssue),
});
export type ScanResult = Of<typeof scanResult>;

/** One finding of the deep check: a syntax error ("ERROR") or an included file that cannot be found ("WARNING"). */
export const deepFinding = object({
  file: text,
  line: number,
  /** In characters, when the error sits on a token of that line. */
  column: nullable(number),
  severity: textOf<'ERROR' | 'WARNING'>(),
  message: text,
  /** The line's text, trimmed. */
  code: text,
});
export type DeepFinding = Of<typeof deepFinding>;

/** A Lua file the deep check did not read as Lua, with the reason. */
export const skippedFile = object({
  file: text,
  reason: text,
});
export type SkippedFile = Of<typeof skippedFile>;

/** The answer of a deep check: errors first, then warnings, in the order the files were met. */
export const deepCheckResult = object({
  files: number,
  errors: number,
  warnings: number,
  findings: array(deepFinding),
  skipped: array(skippedFile),
});
export type DeepCheckResult = Of<typeof deepCheckResult>;

/** One previewed row of an SQLite table; `rowId` is null when the table has no usable rowid. */
export const tableRow = object({
  rowId: nullable(number),
  values: array(text),
});
export type TableRow = Of<typeof tableRow>;

export const tableInfo = object({
  name: text,
  rows: number,
  columns: array(text),
  preview: array(tableRow),
});
export type TableInfo = Of<typeof tableInfo>;

/** An inspected SQLite file, as the host answers it after opening or editing. */
export const dbResult = object({
  path: text,
  tables: array(tableInfo),
});
export type DbResult = Of<typeof dbResult>;

/** The answer of generate_darkrp_jobs. */
export const jobGenerationResult = object({
  source: text,
  path: text,
});
export type JobGenerationResult = Of<typeof jobGenerationResult>;

/** The answer of ollama_status. */
export const ollamaStatus = object({
  online: boolean,
  recommendedModel: text,
  recommendedInstalled: boolean,
  installedModels: array(text),
  message: text,
});
export type OllamaStatus = Of<typeof ollamaStatus>;

/** One snapshot archive of a project. `createdAt` is in milliseconds since the Unix epoch. */
export const backupInfo = object({
  name: text,
  createdAt: number,
  size: number,
  /** What caused the snapshot ("Installation de DarkRP"); absent for archives that do not say. */
  reason: optional(text),
});
export type BackupInfo = Of<typeof backupInfo>;

/** One Workshop item as the host answers it; Steam may leave either text empty. */
export const steamDetail = object({
  publishedfileid: text,
  title: text,
});
export type SteamDetail = Of<typeof steamDetail>;

/** SteamCMD's newest progress line while it installs the server. */
export const installProgress = object({
  /** SteamCMD's own words: "downloading", "verifying install"… */
  phase: text,
  percent: optional(number),
  doneBytes: number,
  totalBytes: number,
});
export type InstallProgress = Of<typeof installProgress>;

/** One read of the server log, from the offset the previous read ended at. */
export const consoleChunk = object({
  text,
  nextOffset: number,
  /** The log was emptied since the last read (a new start): the text begins it again. */
  restarted: boolean,
});
export type ConsoleChunk = Of<typeof consoleChunk>;

/** One account of the companion site, as the host's user lookup answers it. */
export const teamUser = object({
  id: text,
  username: text,
  email: text,
});
export type TeamUser = Of<typeof teamUser>;

/** What `load_pterodactyl_config` answers for a linked project: never the key itself. */
export const pterodactylConfigInfo = object({
  url: text,
  serverId: text,
  hasToken: boolean,
});
export type PterodactylConfigInfo = Of<typeof pterodactylConfigInfo>;
