/** One finding of the Lua Doctor rules. */
export interface LuaIssue {
  file: string;
  line: number;
  severity: string;
  message: string;
  explanation: string;
  impact: string;
  recommendation: string;
  code: string;
}

/** The answer of a local or remote Lua scan; a new scan replaces the previous one whole. */
export interface ScanResult {
  files: number;
  errors: number;
  warnings: number;
  issues: LuaIssue[];
}

export const EMPTY_SCAN: ScanResult = { files: 0, errors: 0, warnings: 0, issues: [] };
