import { AlertIcon, RotateCcwIcon } from './icons';
import './inline-error.css';

interface Props {
  /** What could not be done, in a few words ("Connexion au panel impossible"). */
  title: string;
  /** The failure's own text, as the host gave it. */
  text: string;
  /** Runs the failed action again; the page clears the block when it starts. */
  onRetry?: () => void;
  /** While the new attempt runs, the button waits. */
  retrying?: boolean;
  testId?: string;
}

/**
 * A failure shown where it happened. It stays on the page until the next
 * attempt, beside the notification that also reports it, so that a toast that
 * fades never takes the only word of the failure with it.
 */
export function InlineError({ title, text, onRetry, retrying = false, testId = 'inline-error' }: Props) {
  return (
    <div className="error-box inline-error" role="alert" data-testid={testId}>
      <AlertIcon size={16} />
      <span className="inline-error__words">
        <strong>{title}</strong>
        <span className="inline-error__text">{text}</span>
      </span>
      {onRetry !== undefined && (
        <button
          className="button button--secondary button--small inline-error__retry"
          type="button"
          disabled={retrying}
          onClick={onRetry}
          data-testid={`${testId}-retry`}
        >
          <RotateCcwIcon size={14} />
          Réessayer
        </button>
      )}
    </div>
  );
}
