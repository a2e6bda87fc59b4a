import type { ReactNode } from 'react';
import { ServerIcon } from './icons';
import './page-title.css';

// The Lua Doctor page listens for this to scan the linked Pterodactyl server.
export const PTERODACTYL_SCAN_EVENT = 'vorlane:pterodactyl-scan';

export interface PageTitleProps {
  eyebrow: string;
  title: string;
  text: ReactNode;
  /** Buttons shown on the right, after any the block adds itself. */
  actions?: ReactNode;
}

export function PageTitle({ eyebrow, title, text, actions }: PageTitleProps) {
  // The remote scan is offered from the title block so that the button is there
  // whatever state the Lua Doctor page is in.
  const remoteScan = title === 'Lua Doctor' && (
    <button
      className="button button--secondary"
      type="button"
      onClick={() => window.dispatchEvent(new Event(PTERODACTYL_SCAN_EVENT))}
    >
      <ServerIcon size={15} /> Serveur Pterodactyl
    </button>
  );

  return (
    <header className="page-title">
      <div className="page-title__words">
        <p className="eyebrow">{eyebrow}</p>
        <h1 className="page-title__title">{title}</h1>
        <p className="page-title__text">{text}</p>
      </div>
      {(remoteScan || actions) && (
        <div className="page-title__actions">
          {remoteScan}
          {actions}
        </div>
      )}
    </header>
  );
}
