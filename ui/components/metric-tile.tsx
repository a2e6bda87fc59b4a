import './metric-tile.css';

export type MetricTone = 'accent' | 'success' | 'warning' | 'danger';

interface Props {
  value: string | number;
  label: string;
  tone?: MetricTone;
}

export function MetricTile({ value, label, tone }: Props) {
  return (
    <div className={tone === undefined ? 'metric-tile' : `metric-tile metric-tile--${tone}`}>
      <span className="metric-tile__value">{value}</span>
      <span className="metric-tile__label">{label}</span>
    </div>
  );
}
