import { useCallback, useEffect, useRef } from 'react';
import type { CommandName, CommandResult } from './commands';
import { invoke, type InvokeArguments } from './invoke';

/**
 * Calls the host on behalf of one project. An answer that arrives after the
 * project changed, or after the page closed, is dropped: its promise never
 * settles, so no handler writes one project's answer into another's page and
 * nothing updates a page that is gone.
 */
export function useProjectCall(projectId: string | null) {
  const generation = useRef(0);

  useEffect(() => {
    const current = ++generation.current;
    return () => {
      if (generation.current === current) generation.current += 1;
    };
  }, [projectId]);

  return useCallback(<Name extends CommandName>(command: Name, ...args: InvokeArguments<Name>) => {
    const ticket = generation.current;
    return new Promise<CommandResult<Name>>((resolve, reject) => {
      invoke(command, ...args).then(
        (value) => {
          if (generation.current === ticket) resolve(value);
        },
        (reason: unknown) => {
          if (generation.current === ticket) reject(reason);
        },
      );
    });
  }, []);
}
