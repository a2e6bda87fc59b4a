import type { LuaIssue } from '../../bridge/results';

/** The one-character mark shown before a finding's severity in the results list. */
export function severityMark(severity: string): string {
  if (severity === 'ERROR') return '!';
  if (severity === 'WARNING') return '△';
  // Optimisations, and whatever a newer rule set may report.
  return '↗';
}

/** The colour family of a severity: its own name in lower case (error, warning, optimization). */
export function severityTone(severity: string): string {
  return severity.toLowerCase();
}

/** The file name of a finding, without its folders (remote labels are absolute panel paths). */
export function findingFileName(issue: Pick<LuaIssue, 'file'>): string {
  return issue.file.slice(issue.file.lastIndexOf('/') + 1);
}

/** Where a finding was made, as an editor jump target: "{file}:{line}". */
export function findingLocation(issue: Pick<LuaIssue, 'file' | 'line'>): string {
  return `${issue.file}:${issue.line}`;
}
