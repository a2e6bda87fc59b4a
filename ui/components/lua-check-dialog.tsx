import { useId } from 'react';
import type { DeepCheckResult } from '../bridge/results';
import { DeepFindingList } from './deep-findings';
import { ModalDialog } from './modal-dialog';
import './lua-check-dialog.css';

interface Props {
  result: DeepCheckResult;
  /** What the checked files are, as the sentence names them: "Les addons et gamemodes du projet". */
  subject: string;
  /** What follows the counts: "Garry’s Mod ignorera les fichiers concernés au démarrage." */
  consequence: string;
  /** The choice to go on all the same: "Démarrer quand même". */
  confirmLabel: string;
  /** Prefix of the dialog's test ids: `{testId}`, `{testId}-cancel`, `{testId}-confirm`; the findings take `findingsTestId`. */
  testId: string;
  findingsTestId: string;
  onCancel(): void;
  onConfirm(): void;
}

/** "1 erreur de syntaxe et 2 fichiers inclus introuvables". */
export function luaCheckCounts(result: Pick<DeepCheckResult, 'errors' | 'warnings'>): string {
  const { errors, warnings } = result;
  return [
    errors > 0 ? `${errors} erreur${errors > 1 ? 's' : ''} de syntaxe` : '',
    warnings > 0 ? `${warnings} fichier${warnings > 1 ? 's' : ''} inclus introuvable${warnings > 1 ? 's' : ''}` : '',
  ]
    .filter((part) => part !== '')
    .join(' et ');
}

/**
 * The findings of a Lua check made before an action that loads or ships the
 * files (a start, a deploy), with the choice to go on all the same or stop.
 */
export function LuaCheckDialog({ result, subject, consequence, confirmLabel, testId, findingsTestId, onCancel, onConfirm }: Props) {
  const ids = useId();
  return (
    <ModalDialog
      role="alertdialog"
      className="lua-check-dialog"
      labelledBy={`${ids}-title`}
      describedBy={`${ids}-text`}
      testId={testId}
      busy={false}
      onCancel={onCancel}
    >
      <p className="eyebrow">VÉRIFICATION LUA</p>
      <h2 className="dialog__title" id={`${ids}-title`}>
        {result.errors > 0 ? 'Des fichiers Lua du projet ne se chargeront pas' : 'Des fichiers inclus sont introuvables'}
      </h2>
      <p className="dialog__text" id={`${ids}-text`}>
        {subject} contiennent {luaCheckCounts(result)}. {consequence}
      </p>
      <div className="lua-check-dialog__findings">
        <DeepFindingList findings={result.findings} testId={findingsTestId} />
      </div>
      <div className="dialog__footer">
        <button className="button button--secondary" type="button" onClick={onCancel} data-testid={`${testId}-cancel`}>
          Annuler
        </button>
        <button className="button button--danger" type="button" onClick={onConfirm} autoFocus data-testid={`${testId}-confirm`}>
          {confirmLabel}
        </button>
      </div>
    </ModalDialog>
  );
}
