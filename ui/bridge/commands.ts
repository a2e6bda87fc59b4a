import {
  backupInfo,
  consoleChunk,
  dbResult,
  deepCheckResult,
  installProgress,
  jobGenerationResult,
  ollamaStatus,
  projectFile,
  projectFileListing,
  projectRecord,
  pterodactylConfigInfo,
  scanResult,
  steamDetail,
  teamUser,
} from './results';
import {
  deployPlan,
  deployProgress,
  deployReport,
  panelConsoleView,
  serverResources,
} from './pterodactyl-deploy';
import { localServerState, rconAnswer, serverStatus } from './server-control';
import { array, boolean, nullable, nullValue, number, text, type Of, type Shape } from './shapes';

// Every command the host answers: where it runs, its argument keys with the
// type the host reads, and the shape of its result. `invoke` accepts only what
// is listed here and answers the type the shape describes, so a misspelt name
// or key, an argument of the wrong type or a misread member fails the type
// check. A test compares this list with the host's own table.

/** How the host reads one argument: the names are the host's. */
export type ArgumentType = 'text' | 'optional-text' | 'int64' | 'uint32';

/**
 * Where the host runs a command: `serial` commands one at a time, in the order
 * they were asked for, on one worker; `pool` commands side by side.
 */
export type RunsOn = 'serial' | 'pool';

interface CommandSpec<Arguments extends Record<string, ArgumentType>, Result> {
  kind: RunsOn;
  arguments: Arguments;
  result: Shape<Result>;
}

function serial<const Arguments extends Record<string, ArgumentType>, Result>(
  argumentTypes: Arguments,
  result: Shape<Result>,
): CommandSpec<Arguments, Result> {
  return { kind: 'serial', arguments: argumentTypes, result };
}

function pool<const Arguments extends Record<string, ArgumentType>, Result>(
  argumentTypes: Arguments,
  result: Shape<Result>,
): CommandSpec<Arguments, Result> {
  return { kind: 'pool', arguments: argumentTypes, result };
}

export const commands = {
  list_projects: serial({}, array(projectRecord)),
  create_project: serial({ name: 'text', gamemode: 'text' }, projectRecord),
  open_project: serial({ id: 'text' }, projectRecord),
  reveal_project: serial({ id: 'text' }, nullValue),
  delete_project: serial({ id: 'text' }, nullValue),
  list_project_files: serial({ id: 'text' }, array(projectFile)),
  project_file_listing: serial({ id: 'text' }, projectFileListing),
  read_project_text_file: serial({ id: 'text', relativePath: 'text' }, text),
  save_project_text_file: serial({ id: 'text', relativePath: 'text', content: 'text' }, nullValue),
  scan_lua_directory: serial({ path: 'text' }, scanResult),
  inspect_svdb: serial({ path: 'text' }, dbResult),
  update_database_cell: serial({
    path: 'text',
    table: 'text',
    column: 'text',
    rowId: 'int64',
    value: 'text',
  }, dbResult),
  delete_database_table: serial({ path: 'text', table: 'text' }, dbResult),
  install_darkrp: pool({ id: 'text' }, nullValue),
  generate_darkrp_jobs: pool({
    id: 'text',
    theme: 'text',
    roleplay: 'text',
    security: 'text',
    emergency: 'text',
    concept: 'optional-text',
    economy: 'optional-text',
    criminality: 'optional-text',
    model: 'optional-text',
  }, jobGenerationResult),
  ollama_status: pool({}, ollamaStatus),
  ollama_pull_model: pool({ model: 'text' }, text),
  list_project_backups: serial({ id: 'text' }, array(backupInfo)),
  restore_project_backup: serial({ id: 'text', name: 'text' }, boolean),
  export_project_backup: serial({ id: 'text', name: 'text', destination: 'text' }, nullValue),
  inspect_workshop_collection: pool({ collectionId: 'text' }, array(steamDetail)),
  install_local_server: pool({ id: 'text' }, text),
  local_server_install_progress: serial({ id: 'text' }, nullable(installProgress)),
  local_server_path: serial({ id: 'text' }, nullable(text)),
  local_server_diagnostics: serial({ id: 'text' }, text),
  /** Bytes free on the project folder's disk, for the warning before an install. */
  local_server_disk_space: serial({ id: 'text' }, number),
  start_local_server: serial({ executable: 'text', arguments: 'text', crashCap: 'optional-text' }, number),
  stop_local_server: serial({ pid: 'uint32', graceSeconds: 'optional-text' }, nullValue),
  read_local_server_console: serial({ id: 'text', offset: 'int64' }, consoleChunk),
  local_server_state: serial({ id: 'text', crashCap: 'optional-text' }, localServerState),
  set_local_server_crash_cap: serial({ id: 'text', crashCap: 'text' }, nullValue),
  send_rcon_command: pool({ id: 'text', command: 'text' }, rconAnswer),
  query_local_server: pool({ id: 'text' }, serverStatus),
  lookup_vorlane_user: pool({ query: 'text' }, teamUser),
  open_companion_site: serial({}, nullValue),
  test_pterodactyl_connection: pool({ url: 'text', token: 'text' }, text),
  save_pterodactyl_config: serial({ id: 'text', url: 'text', serverId: 'text', token: 'text' }, nullValue),
  load_pterodactyl_config: serial({ id: 'text' }, nullable(pterodactylConfigInfo)),
  scan_pterodactyl_lua: pool({ id: 'text' }, scanResult),
  deep_check_lua_directory: pool({ path: 'text' }, deepCheckResult),
  deep_check_pterodactyl_lua: pool({ id: 'text' }, deepCheckResult),
  check_project_lua: pool({ id: 'text' }, deepCheckResult),
  check_pterodactyl_deploy_lua: pool({ id: 'text', mode: 'text' }, deepCheckResult),
  deep_check_project_file: pool({ id: 'text', relativePath: 'text' }, deepCheckResult),
  cancel_pterodactyl_scan: serial({ id: 'text' }, nullValue),
  prepare_pterodactyl_deploy: pool({ id: 'text', mode: 'text' }, deployPlan),
  deploy_to_pterodactyl: pool(
    { id: 'text', mode: 'text', fingerprint: 'text', deletions: 'text', backup: 'text' },
    deployReport,
  ),
  pterodactyl_deploy_progress: serial({ id: 'text' }, nullable(deployProgress)),
  pterodactyl_power: pool({ id: 'text', signal: 'text' }, nullValue),
  pterodactyl_resources: pool({ id: 'text' }, serverResources),
  open_pterodactyl_console: serial({ id: 'text' }, nullValue),
  read_pterodactyl_console: serial({ id: 'text', after: 'int64' }, panelConsoleView),
  send_pterodactyl_command: serial({ id: 'text', command: 'text' }, nullValue),
  close_pterodactyl_console: serial({ id: 'text' }, nullValue),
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
export type CommandResult<Name extends CommandName> = Of<(typeof commands)[Name]['result']>;
