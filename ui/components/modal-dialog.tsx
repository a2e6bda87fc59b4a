import { useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { useFocusTrap } from './use-focus-trap';
import './modal-dialog.css';

interface Props {
  role?: 'dialog' | 'alertdialog';
  className?: string;
  labelledBy?: string;
  /** An accessible name for dialogs without a visible title element. */
  label?: string;
  describedBy?: string;
  testId: string;
  // While the dialog's own action runs, neither a click beside it nor Escape
  // may close it: the answer would then arrive with nothing left to show it.
  busy: boolean;
  onCancel(): void;
  /**
   * The dialog's main action, run by Enter in a one-line field and by
   * Ctrl+Enter anywhere inside (a text area keeps Enter for its line breaks).
   */
  onSubmit?: () => void;
  /** Dialogs holding half-typed work ignore clicks beside them. */
  closeOnBackdrop?: boolean;
  children: ReactNode;
}

export function ModalDialog(props: Props) {
  const { role = 'dialog', className, labelledBy, label, describedBy, testId, busy, onCancel, onSubmit } = props;
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel, { onEscape: busy ? undefined : onCancel });

  function pressBackdrop(event: MouseEvent<HTMLDivElement>) {
    if (event.target === event.currentTarget && !busy && props.closeOnBackdrop !== false) onCancel();
  }

  function keydown(event: KeyboardEvent<HTMLDivElement>) {
    if (event.key !== 'Enter' || onSubmit === undefined || busy || event.nativeEvent.isComposing) return;
    const target = event.target as HTMLElement;
    const oneLineField = target instanceof HTMLInputElement || target instanceof HTMLSelectElement;
    if (event.ctrlKey || event.metaKey || oneLineField) {
      event.preventDefault();
      onSubmit();
    }
  }

  return (
    <div className="overlay" onMouseDown={pressBackdrop}>
      <div
        ref={panel}
        className={className ? `dialog ${className}` : 'dialog'}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-label={label}
        aria-describedby={describedBy}
        tabIndex={-1}
        onKeyDown={keydown}
        data-testid={testId}
      >
        {props.children}
      </div>
    </div>
  );
}
