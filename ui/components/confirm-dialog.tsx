import { useId } from 'react';
import { ModalDialog } from './modal-dialog';

interface Props {
  eyebrow: string;
  title: string;
  text: string;
  confirmLabel: string;
  cancelLabel?: string;
  /** A confirmation that throws work away is drawn as a danger. */
  tone?: 'danger' | 'primary';
  testId: string;
  onCancel(): void;
  onConfirm(): void;
}

/** A question asked before an action the user could regret, answered from the keyboard as well. */
export function ConfirmDialog({ eyebrow, title, text, confirmLabel, cancelLabel = 'Annuler', tone = 'danger', testId, onCancel, onConfirm }: Props) {
  const ids = useId();
  return (
    <ModalDialog
      role="alertdialog"
      className="dialog--narrow"
      labelledBy={`${ids}-title`}
      describedBy={`${ids}-text`}
      testId={testId}
      busy={false}
      onCancel={onCancel}
      onSubmit={onConfirm}
    >
      <p className="eyebrow">{eyebrow}</p>
      <h2 className="dialog__title" id={`${ids}-title`}>
        {title}
      </h2>
      <p className="dialog__text" id={`${ids}-text`}>
        {text}
      </p>
      <div className="dialog__footer">
        <button className="button button--secondary" type="button" onClick={onCancel} data-testid={`${testId}-cancel`}>
          {cancelLabel}
        </button>
        <button
          className={`button button--${tone}`}
          type="button"
          onClick={onConfirm}
          autoFocus
          data-testid={`${testId}-confirm`}
        >
          {confirmLabel}
        </button>
      </div>
    </ModalDialog>
  );
}
