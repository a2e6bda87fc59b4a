import type { DeepFinding } from '../bridge/results';
import './deep-findings.css';

/** The findings of one file: its errors first, then its warnings, each by line. */
export interface DeepFindingGroup {
  file: string;
  errors: number;
  warnings: number;
  findings: DeepFinding[];
}

/**
 * Findings grouped by file: files with an error come first, then files with
 * warnings only, each in the order the check met them.
 */
export function groupDeepFindings(findings: readonly DeepFinding[]): DeepFindingGroup[] {
  const groups = new Map<string, DeepFindingGroup>();
  for (const finding of findings) {
    let group = groups.get(finding.file);
    if (group === undefined) {
      group = { file: finding.file, errors: 0, warnings: 0, findings: [] };
      groups.set(finding.file, group);
    }
    group.findings.push(finding);
    if (finding.severity === 'ERROR') group.errors += 1;
    else group.warnings += 1;
  }
  const rank = (finding: DeepFinding) => (finding.severity === 'ERROR' ? 0 : 1);
  const ordered = [...groups.values()];
  for (const group of ordered) group.findings.sort((left, right) => rank(left) - rank(right) || left.line - right.line);
  // A stable sort keeps the check's order within each rank.
  return ordered.sort((left, right) => Number(left.errors === 0) - Number(right.errors === 0));
}

/** "ligne 12, colonne 4", or the line alone when the column is not known. */
export function deepFindingPlace(finding: Pick<DeepFinding, 'line' | 'column'>): string {
  return finding.column === null ? `ligne ${finding.line}` : `ligne ${finding.line}, colonne ${finding.column}`;
}

interface Props {
  findings: readonly DeepFinding[];
  testId: string;
}

export function DeepFindingList({ findings, testId }: Props) {
  return (
    <div className="deep-findings" data-testid={testId}>
      {groupDeepFindings(findings).map((group) => (
        <section className="card deep-file" key={group.file} aria-label={group.file} data-testid={`${testId}-file`}>
          <header className="deep-file__header">
            <code className="deep-file__name">{group.file}</code>
            <span className="deep-file__counts">
              {group.errors > 0 && <span className="deep-file__count deep-file__count--error">{group.errors} erreur{group.errors > 1 ? 's' : ''}</span>}
              {group.warnings > 0 && (
                <span className="deep-file__count deep-file__count--warning">
                  {group.warnings} avertissement{group.warnings > 1 ? 's' : ''}
                </span>
              )}
            </span>
          </header>
          <ul className="deep-file__findings">
            {group.findings.map((finding, index) => (
              <li
                // Findings have no identity of their own; each check replaces the list whole.
                key={index}
                className="deep-finding"
                data-severity={finding.severity.toLowerCase()}
                data-testid={`${testId}-finding`}
              >
                <div className="deep-finding__head">
                  <span className="deep-finding__mark" aria-hidden="true">
                    {finding.severity === 'ERROR' ? '!' : '△'}
                  </span>
                  <span className="deep-finding__place">{deepFindingPlace(finding)}</span>
                  <span className="deep-finding__message">{finding.message}</span>
                </div>
                {finding.code !== '' && (
                  <pre className="deep-finding__code">
                    <code>{finding.code}</code>
                  </pre>
                )}
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
