import type { MouseEvent, ReactNode } from 'react';
import './modal-dialog.css';

interface Props {
  role?: 'dialog' | 'alertdialog';
  className?: string;
  labelledBy: string;
  describedBy?: string;
  testId: string;
  // While the dialog's own action runs, a click beside it must not close it:
  // the answer would then arrive with nothing left to show it.
  busy: boolean;
  onCancel(): void;
  children: ReactNode;
}

export function ModalDialog({ role = 'dialog', className, labelledBy, describedBy, testId, busy, onCancel, children }: Props) {
  function pressBackdrop(event: MouseEvent<HTMLDivElement>) {
    if (event.target === event.currentTarget && !busy) onCancel();
  }

  return (
    <div className="overlay" onMouseDown={pressBackdrop}>
      <div
        className={className ? `dialog ${className}` : 'dialog'}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        data-testid={testId}
      >
        {children}
      </div>
    </div>
  );
}
