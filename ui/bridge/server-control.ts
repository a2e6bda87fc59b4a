// What the host answers about a project's running server: its commands over
// RCON, its status over the server query, and the truth about its process.

/** `send_rcon_command`: the command as sent (trimmed) and the server's whole answer. */
export interface RconAnswer {
  command: string;
  answer: string;
}

export interface ServerPlayer {
  name: string;
  score: number;
  /** Time connected, in seconds. */
  seconds: number;
}

/** `query_local_server`: a server that does not answer is `silent`, with the cause. */
export interface ServerStatus {
  state: 'answering' | 'silent';
  problem: string;
  name: string;
  map: string;
  gamemode: string;
  /** Humans only; bots are counted apart. */
  players: number;
  bots: number;
  maxPlayers: number;
  playerList: ServerPlayer[];
}

/** One end or restart of the server the user did not ask for. */
export interface CrashRecord {
  /** Milliseconds since 1970. */
  at: number;
  /** The console lines just before it. */
  lines: string[];
}

/** More than three crashes within ten minutes: the server was stopped. */
export interface CrashLoop {
  at: number;
  lines: string[];
  luaErrors: string[];
}

/** `local_server_state`: the running server found by its marker, and its crashes since it started. */
export interface LocalServerState {
  pid: number | null;
  crashes: CrashRecord[];
  crashLoop: CrashLoop | null;
}
