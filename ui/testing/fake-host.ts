import { vi } from 'vitest';
import type { VorlaneHost } from '../bridge/types';

/** Answers one command: returns its result, or throws/rejects with the failure text. */
export type CommandHandler = (args: Record<string, unknown>) => unknown;

/**
 * Installs a stand-in for the studio's host. Commands without a handler fail
 * the way the real bridge answers a command it does not know.
 */
export function installFakeHost(handlers: Record<string, CommandHandler> = {}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const host: VorlaneHost = {
    invoke: vi.fn(async (command: string, args: object = {}) => {
      calls.push([command, args as Record<string, unknown>]);
      const handler = handlers[command];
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
