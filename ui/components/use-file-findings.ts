import { useRef, useState } from 'react';
import type { ProjectCall } from '../bridge/use-project-call';
import type { DeepFinding } from '../bridge/results';
import { languageOfPath } from './code-editor';

const NONE: readonly DeepFinding[] = [];

/**
 * The deep check's findings of one project file as saved, for the editor's
 * gutter. `refresh` checks the file again (after it was opened or saved); only
 * the last check asked for is shown. A file that is not Lua has none, and a
 * check that fails shows none: the editor stays usable and the Lua Doctor page
 * tells the failure.
 */
export function useFileFindings(call: ProjectCall, projectId: string): {
  findings: readonly DeepFinding[];
  refresh(path: string): void;
} {
  const [findings, setFindings] = useState<readonly DeepFinding[]>(NONE);
  const request = useRef(0);
  const checkedPath = useRef('');

  function refresh(path: string) {
    const ticket = ++request.current;
    // Another file's markers must not stand on this one while it is checked.
    if (path !== checkedPath.current) setFindings(NONE);
    checkedPath.current = path;
    const settle = (shown: readonly DeepFinding[]) => {
      if (ticket === request.current) setFindings(shown);
    };
    if (languageOfPath(path) !== 'lua') {
      settle(NONE);
      return;
    }
    call('deep_check_project_file', { id: projectId, relativePath: path }).then(
      (result) => settle(result.findings.filter((finding) => finding.file === path)),
      () => settle(NONE),
    );
  }

  return { findings, refresh };
}
