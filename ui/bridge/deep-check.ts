/** One finding of the deep check: a syntax error ("ERROR") or an included file that cannot be found ("WARNING"). */
export interface DeepFinding {
  file: string;
  line: number;
  /** In characters, when the error sits on a token of that line. */
  column: number | null;
  severity: 'ERROR' | 'WARNING';
  message: string;
  /** The line's text, trimmed. */
  code: string;
}

/** A Lua file the deep check did not read as Lua, with the reason. */
export interface SkippedFile {
  file: string;
  reason: string;
}

/** The answer of a deep check: errors first, then warnings, in the order the files were met. */
export interface DeepCheckResult {
  files: number;
  errors: number;
  warnings: number;
  findings: DeepFinding[];
  skipped: SkippedFile[];
}
