import './warning-box.css';

/** The "! …" line the Workshop pages and the Server Builder show under their form. */
export function WarningBox({ text, testId }: { text: string; testId: string }) {
  return (
    <p className="warning-box" role="alert" data-testid={testId}>
      ! {text}
    </p>
  );
}
