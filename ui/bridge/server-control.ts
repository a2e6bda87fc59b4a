// What the host answers about a project's running server: its commands over
// RCON, its status over the server query, and the truth about its process.

import { array, nullable, number, object, text, textOf, type Of } from './shapes';

/** `send_rcon_command`: the command as sent (trimmed) and the server's whole answer. */
export const rconAnswer = object({
  command: text,
  answer: text,
});
export type RconAnswer = Of<typeof rconAnswer>;

export const serverPlayer = object({
  name: text,
  score: number,
  /** Time connected, in seconds. */
  seconds: number,
});
export type ServerPlayer = Of<typeof serverPlayer>;

/** `query_local_server`: a server that does not answer is `silent`, with the cause. */
export const serverStatus = object({
  state: textOf<'answering' | 'silent'>(),
  problem: text,
  name: text,
  map: text,
  gamemode: text,
  /** Humans only; bots are counted apart. */
  players: number,
  bots: number,
  maxPlayers: number,
  playerList: array(serverPlayer),
});
export type ServerStatus = Of<typeof serverStatus>;

/** One end or restart of the server the user did not ask for. */
export const crashRecord = object({
  /** Milliseconds since 1970. */
  at: number,
  /** The console lines just before it. */
  lines: array(text),
});
export type CrashRecord = Of<typeof crashRecord>;

/** More than three crashes within ten minutes: the server was stopped. */
export const crashLoop = object({
  at: number,
  lines: array(text),
  luaErrors: array(text),
});
export type CrashLoop = Of<typeof crashLoop>;

/** `local_server_state`: the running server found by its marker, and its crashes since it started. */
export const localServerState = object({
  pid: nullable(number),
  crashes: array(crashRecord),
  crashLoop: nullable(crashLoop),
});
export type LocalServerState = Of<typeof localServerState>;
