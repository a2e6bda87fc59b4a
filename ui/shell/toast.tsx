import { CircleCheckIcon } from '../components/icons';

export function Toast({ text }: { text: string }) {
  return (
    <div className="toast" role="status" data-testid="toast">
      <CircleCheckIcon size={17} />
      <span>{text}</span>
    </div>
  );
}
