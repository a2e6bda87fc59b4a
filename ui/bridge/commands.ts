import type { BackupInfo } from '../shared/backup-info';
import type { DbResult } from '../shared/database';
import type { ScanResult } from '../shared/lua-scan';
import type { DeepCheckResult } from './deep-check';
import type { ProjectFile } from '../shared/project-file';
import type { ProjectRecord } from '../shared/project-record';
import type { TeamUser } from '../shared/team-user';
import type { JobGenerationResult } from '../pages/jobs/darkrp-files';
import type { OllamaStatus } from '../pages/settings/ai-engine';
import type { SteamDetail } from '../shared/workshop-collection';
import type { ConsoleChunk } from '../pages/local-server/server-console';
import type { InstallProgress } from '../pages/local-server/install-progress';
import type { PterodactylConfigInfo } from '../pages/pterodactyl/pterodactyl-link';
import type {
  DeployPlan,
  DeployProgress,
  DeployReport,
  PanelConsoleView,
  ServerResources,
} from './pterodactyl-deploy';
import type { LocalServerState, RconAnswer, ServerStatus } from './server-control';

// Every command the host answers: its kind, its argument keys with the type the
// host reads, and the type of its result. `invoke` accepts only what is listed
// here, so a misspelt name or key, or an argument of the wrong type, fails the
// type check. A test compares this list with the host's own table.

/** How the host reads one argument: the names are the host's. */
export type ArgumentType = 'text' | 'optional-text' | 'int64' | 'uint32';

interface CommandSpec<Arguments extends Record<string, ArgumentType>, Result> {
  kind: 'sync' | 'async';
  arguments: Arguments;
  /** Never read: carries the result type for `invoke`. */
  result?: Result;
}

/** Names a command's result type; the value itself is never read. */
function answers<Result>(): Result {
  return undefined as Result;
}

function sync<const Arguments extends Record<string, ArgumentType>, Result>(
  argumentTypes: Arguments,
  result: Result,
): CommandSpec<Arguments, Result> {
  return { kind: 'sync', arguments: argumentTypes, result };
}

function async<const Arguments extends Record<string, ArgumentType>, Result>(
  argumentTypes: Arguments,
  result: Result,
): CommandSpec<Arguments, Result> {
  return { kind: 'async', arguments: argumentTypes, result };
}

export const commands = {
  list_projects: sync({}, answers<ProjectRecord[]>()),
  create_project: sync({ name: 'text', gamemode: 'text' }, answers<ProjectRecord>()),
  open_project: sync({ id: 'text' }, answers<ProjectRecord>()),
  reveal_project: sync({ id: 'text' }, answers<null>()),
  delete_project: sync({ id: 'text' }, answers<null>()),
  list_project_files: sync({ id: 'text' }, answers<ProjectFile[]>()),
  read_project_text_file: sync({ id: 'text', relativePath: 'text' }, answers<string>()),
  save_project_text_file: sync({ id: 'text', relativePath: 'text', content: 'text' }, answers<null>()),
  scan_lua_directory: sync({ path: 'text' }, answers<ScanResult>()),
  inspect_svdb: sync({ path: 'text' }, answers<DbResult>()),
  update_database_cell: sync({
    path: 'text',
    table: 'text',
    column: 'text',
    rowId: 'int64',
    value: 'text',
  }, answers<DbResult>()),
  delete_database_table: sync({ path: 'text', table: 'text' }, answers<DbResult>()),
  install_darkrp: async({ id: 'text' }, answers<null>()),
  generate_darkrp_jobs: async({
    id: 'text',
    theme: 'text',
    roleplay: 'text',
    security: 'text',
    emergency: 'text',
    concept: 'optional-text',
    economy: 'optional-text',
    criminality: 'optional-text',
    model: 'optional-text',
  }, answers<JobGenerationResult>()),
  ollama_status: async({}, answers<OllamaStatus>()),
  ollama_pull_model: async({ model: 'text' }, answers<string>()),
  list_project_backups: sync({ id: 'text' }, answers<BackupInfo[]>()),
  restore_project_backup: sync({ id: 'text', name: 'text' }, answers<boolean>()),
  export_project_backup: sync({ id: 'text', name: 'text', destination: 'text' }, answers<null>()),
  inspect_workshop_collection: async({ collectionId: 'text' }, answers<SteamDetail[]>()),
  install_local_server: async({ id: 'text' }, answers<string>()),
  local_server_install_progress: sync({ id: 'text' }, answers<InstallProgress | null>()),
  local_server_path: sync({ id: 'text' }, answers<string | null>()),
  local_server_diagnostics: sync({ id: 'text' }, answers<string>()),
  start_local_server: sync({ executable: 'text', arguments: 'text' }, answers<number>()),
  stop_local_server: sync({ pid: 'uint32' }, answers<null>()),
  read_local_server_console: sync({ id: 'text', offset: 'int64' }, answers<ConsoleChunk>()),
  local_server_state: sync({ id: 'text', crashCap: 'optional-text' }, answers<LocalServerState>()),
  send_rcon_command: async({ id: 'text', command: 'text' }, answers<RconAnswer>()),
  query_local_server: async({ id: 'text' }, answers<ServerStatus>()),
  lookup_vorlane_user: async({ query: 'text' }, answers<TeamUser>()),
  test_pterodactyl_connection: async({ url: 'text', token: 'text' }, answers<string>()),
  save_pterodactyl_config: sync({ id: 'text', url: 'text', serverId: 'text', token: 'text' }, answers<null>()),
  load_pterodactyl_config: sync({ id: 'text' }, answers<PterodactylConfigInfo | null>()),
  scan_pterodactyl_lua: async({ id: 'text' }, answers<ScanResult>()),
  deep_check_lua_directory: async({ path: 'text' }, answers<DeepCheckResult>()),
  deep_check_pterodactyl_lua: async({ id: 'text' }, answers<DeepCheckResult>()),
  check_project_lua: async({ id: 'text' }, answers<DeepCheckResult>()),
  cancel_pterodactyl_scan: sync({ id: 'text' }, answers<null>()),
  prepare_pterodactyl_deploy: async({ id: 'text', mode: 'text' }, answers<DeployPlan>()),
  deploy_to_pterodactyl: async(
    { id: 'text', mode: 'text', fingerprint: 'text', deletions: 'text', backup: 'text' },
    answers<DeployReport>(),
  ),
  pterodactyl_deploy_progress: sync({ id: 'text' }, answers<DeployProgress | null>()),
  pterodactyl_power: async({ id: 'text', signal: 'text' }, answers<null>()),
  pterodactyl_resources: async({ id: 'text' }, answers<ServerResources>()),
  open_pterodactyl_console: sync({ id: 'text' }, answers<null>()),
  read_pterodactyl_console: sync({ id: 'text', after: 'int64' }, answers<PanelConsoleView>()),
  send_pterodactyl_command: sync({ id: 'text', command: 'text' }, answers<null>()),
  close_pterodactyl_console: sync({ id: 'text' }, answers<null>()),
} as const;

export type CommandName = keyof typeof commands;

type ArgumentValue<Type extends ArgumentType> = Type extends 'text'
  ? string
  : Type extends 'optional-text'
    ? string | null
    : number;

type OptionalKeys<Arguments> = {
  [Key in keyof Arguments]: Arguments[Key] extends 'optional-text' ? Key : never;
}[keyof Arguments];

type ArgumentsOf<Spec> =
  Spec extends CommandSpec<infer Arguments, unknown>
    ? { [Key in Exclude<keyof Arguments, OptionalKeys<Arguments>>]: ArgumentValue<Arguments[Key]> } & {
        [Key in OptionalKeys<Arguments>]?: ArgumentValue<Arguments[Key]>;
      }
    : never;

/** The argument object of a command, exactly its keys. */
export type CommandArguments<Name extends CommandName> = ArgumentsOf<(typeof commands)[Name]>;

/** What a command answers on success. */
export type CommandResult<Name extends CommandName> =
  (typeof commands)[Name] extends CommandSpec<Record<string, ArgumentType>, infer Result> ? Result : never;
