import type { ReactNode } from 'react';
import './empty-state.css';

interface Props {
  title: string;
  text: string;
  action?: ReactNode;
}

export function EmptyState({ title, text, action }: Props) {
  return (
    <section className="card empty-state">
      <p className="eyebrow">ÉTAT VIDE</p>
      <h2 className="empty-state__title">{title}</h2>
      <p className="empty-state__text">{text}</p>
      {action !== undefined && <div className="empty-state__action">{action}</div>}
    </section>
  );
}
