import { useState } from 'react';
import { failureText } from '../bridge/invoke';
import type { DeepCheckResult } from '../bridge/results';
import type { Notify } from '../shared/notify';

/**
 * Checks Lua before an action that would send or load it (a start, a deploy).
 * The action goes on when nothing is found, and also when the check cannot
 * run: a check that fails does not stand between the person and the action.
 * Findings are held for the dialog that lets the person go on anyway.
 */
export function useLuaCheckFirst(notify: Notify) {
  const [checking, setChecking] = useState(false);
  const [findings, setFindings] = useState<DeepCheckResult | null>(null);

  async function checkThen(check: () => Promise<DeepCheckResult>, action: () => Promise<void>) {
    if (checking) return;
    setChecking(true);
    let result: DeepCheckResult | null = null;
    try {
      result = await check();
    } catch (reason) {
      notify(`Vérification Lua impossible : ${failureText(reason)}`, 'error');
    } finally {
      setChecking(false);
    }
    if (result !== null && result.findings.length > 0) {
      setFindings(result);
      return;
    }
    await action();
  }

  return { checking, findings, checkThen, dismiss: () => setFindings(null) };
}
