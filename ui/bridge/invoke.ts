import type { CommandArguments, CommandName, CommandResult } from './commands';
import type { VorlaneHost } from './types';

/** True when the page runs inside the studio window, where the host answers commands. */
export function inDesktopShell(): boolean {
  return globalThis.__VORLANE__ !== undefined;
}

/**
 * The injected host object. Reaching for it in a plain browser is a programming
 * fault (the caller should have checked inDesktopShell()), so it fails loudly
 * instead of returning a promise that a page might quietly swallow.
 */
export function desktopHost(purpose: string): VorlaneHost {
  const host = globalThis.__VORLANE__;
  if (host === undefined) {
    throw new Error(
      `${purpose} needs the Vorlane desktop host, which this page does not have; ` +
        'check inDesktopShell() before calling it.',
    );
  }
  return host;
}

/** The arguments of a command: none may be passed to a command without keys. */
export type InvokeArguments<Name extends CommandName> =
  keyof CommandArguments<Name> extends never ? [args?: Record<string, never>] : [args: CommandArguments<Name>];

/**
 * Runs one host command. The promise rejects with the host's failure text, a
 * string, exactly as the host gave it, so pages can show it to the user as is.
 */
export function invoke<Name extends CommandName>(
  command: Name,
  ...[args]: InvokeArguments<Name>
): Promise<CommandResult<Name>> {
  const host = desktopHost(`invoke('${command}')`);
  try {
    return host.invoke(command, args ?? {}) as Promise<CommandResult<Name>>;
  } catch (thrown) {
    // A host that throws instead of rejecting must still look like a failed
    // call to the page, not like an exception in its event handler.
    return Promise.reject(thrown);
  }
}

/** The text to show for a failed call: host failures are strings, our own faults are Errors. */
export function failureText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
