import { AlertIcon, CircleCheckIcon, CloseIcon, InfoIcon } from '../components/icons';
import type { NotificationKind } from '../shared/notify';
import type { NotificationState, ShownNotification } from './notifications';

export function KindIcon({ kind, size }: { kind: NotificationKind; size: number }) {
  if (kind === 'error') return <AlertIcon size={size} />;
  if (kind === 'success') return <CircleCheckIcon size={size} />;
  return <InfoIcon size={size} />;
}

function Toast({ notification, onDismiss }: { notification: ShownNotification; onDismiss(): void }) {
  const error = notification.kind === 'error';
  return (
    <div
      className={`toast toast--${notification.kind}`}
      role={error ? 'alert' : 'status'}
      data-testid="toast"
      data-kind={notification.kind}
    >
      <KindIcon kind={notification.kind} size={17} />
      <span className="toast__text">{notification.text}</span>
      {error && (
        <button className="toast__close" type="button" aria-label="Fermer la notification" onClick={onDismiss}>
          <CloseIcon size={14} />
        </button>
      )}
    </div>
  );
}

/**
 * The notifications on screen. The transient one comes first in the document
 * (shown nearest the corner), the errors above it, oldest on top.
 */
export function Toasts({ notifications, onDismiss }: { notifications: NotificationState; onDismiss(id: number): void }) {
  const { transient, errors } = notifications;
  if (transient === null && errors.length === 0) return null;
  return (
    <div className="toasts">
      {transient !== null && <Toast notification={transient} onDismiss={() => onDismiss(transient.id)} />}
      {[...errors].reverse().map((error) => (
        <Toast key={error.id} notification={error} onDismiss={() => onDismiss(error.id)} />
      ))}
    </div>
  );
}
