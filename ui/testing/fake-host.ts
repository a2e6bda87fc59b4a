import { vi } from 'vitest';
import type { CommandName } from '../bridge/commands';
import type { VorlaneHost } from '../bridge/types';

/** Answers one command: returns its result, or throws/rejects with the failure text. */
export type CommandHandler = (args: Record<string, unknown>) => unknown;

/** Handlers for the host's commands only: a fake can't answer a command the host lacks. */
export type CommandHandlers = { [Name in CommandName]?: CommandHandler };

/**
 * Installs a stand-in for the studio's host. Commands without a handler fail
 * the way the real bridge answers a command it does not know.
 */
export function installFakeHost(handlers: CommandHandlers = {}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const host: VorlaneHost = {
    invoke: vi.fn(async (command: string, args: object = {}) => {
      calls.push([command, args as Record<string, unknown>]);
      const handler = handlers[command as CommandName];
      if (handler === undefined) throw `Commande inconnue : « ${command} ».`;
      return handler(args as Record<string, unknown>);
    }),
    dialog: {
      open: vi.fn(async () => null),
      save: vi.fn(async () => null),
      message: vi.fn(async () => undefined),
      confirm: vi.fn(async () => false),
    },
  };
  globalThis.__VORLANE__ = host;
  return {
    host,
    calls,
    commands: () => calls.map(([command]) => command),
  };
}

export function removeFakeHost() {
  delete globalThis.__VORLANE__;
}

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
