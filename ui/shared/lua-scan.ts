import type { ScanResult } from '../bridge/results';

export const EMPTY_SCAN: ScanResult = { files: 0, errors: 0, warnings: 0, issues: [] };
