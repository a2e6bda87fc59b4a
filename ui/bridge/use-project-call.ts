import { useLayoutEffect, useMemo, useRef } from 'react';
import type { CommandName, CommandResult } from './commands';
import { invoke, type InvokeArguments } from './invoke';

/** What a `latest` call settles with when a newer one replaced it. */
export const SUPERSEDED: unique symbol = Symbol('superseded');

/** Host calls made on behalf of one project (or of one page when `projectId` is null). */
export interface ProjectCall {
  /**
   * Runs a command. Its answer is dropped once the project changed or the page
   * closed: the promise then never settles, so no handler writes one project's
   * answer into another's page and nothing updates a page that is gone.
   */
  <Name extends CommandName>(command: Name, ...args: InvokeArguments<Name>): Promise<CommandResult<Name>>;
  /**
   * The same, for requests where the last one wins: once a newer call for the
   * same slot started, this one settles with SUPERSEDED instead of its answer
   * (it still settles, so a busy state around it can end).
   */
  latest<Name extends CommandName>(
    slot: string,
    command: Name,
    ...args: InvokeArguments<Name>
  ): Promise<CommandResult<Name> | typeof SUPERSEDED>;
  /**
   * For work that must finish whatever happens (its outcome is still told):
   * answers whether the page is still open on the project it was on when asked.
   */
  stillCurrent(): () => boolean;
}

export function useProjectCall(projectId: string | null): ProjectCall {
  const generation = useRef(0);
  const slots = useRef(new Map<string, number>());

  // A layout effect runs before any page's own effects, so the calls those
  // make already belong to the new project.
  useLayoutEffect(() => {
    const current = ++generation.current;
    return () => {
      if (generation.current === current) generation.current += 1;
    };
  }, [projectId]);

  return useMemo(() => {
    function guarded<T>(work: Promise<T>, valid: () => boolean): Promise<T> {
      return new Promise<T>((resolve, reject) => {
        work.then(
          (value) => {
            if (valid()) resolve(value);
          },
          (reason: unknown) => {
            if (valid()) reject(reason);
          },
        );
      });
    }
    function stillCurrent() {
      const ticket = generation.current;
      return () => generation.current === ticket;
    }
    const call = (<Name extends CommandName>(command: Name, ...args: InvokeArguments<Name>) =>
      guarded(invoke(command, ...args), stillCurrent())) as ProjectCall;
    call.latest = (slot, command, ...args) => {
      const request = (slots.current.get(slot) ?? 0) + 1;
      slots.current.set(slot, request);
      const newest = () => slots.current.get(slot) === request;
      return guarded(
        invoke(command, ...args).then(
          (value) => (newest() ? value : SUPERSEDED),
          (reason: unknown) => (newest() ? Promise.reject(reason) : SUPERSEDED),
        ),
        stillCurrent(),
      );
    };
    call.stillCurrent = stillCurrent;
    return call;
  }, []);
}
