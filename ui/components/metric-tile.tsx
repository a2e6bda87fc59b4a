import { formatCount } from '../shared/format';
import './metric-tile.css';

export type MetricTone = 'accent' | 'success' | 'warning' | 'danger';

interface Props {
  /** A number is written as every count of the studio is: "1 234". */
  value: string | number;
  label: string;
  tone?: MetricTone;
}

export function MetricTile({ value, label, tone }: Props) {
  return (
    <div className={tone === undefined ? 'metric-tile' : `metric-tile metric-tile--${tone}`}>
      <span className="metric-tile__value">{typeof value === 'number' ? formatCount(value) : value}</span>
      <span className="metric-tile__label">{label}</span>
    </div>
  );
}
