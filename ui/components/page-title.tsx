import { createContext, useContext, type ReactNode } from 'react';
import { ServerIcon } from './icons';
import './page-title.css';

// The Lua Doctor page listens for this to scan the linked Pterodactyl server.
export const PTERODACTYL_SCAN_EVENT = 'vorlane:pterodactyl-scan';

/**
 * A notice the shell shows on the page it shows (DarkRP missing from the
 * project): it comes right under the title block, never above it, so that
 * the title sits at the same height on every page.
 */
export const PageNoticeContext = createContext<ReactNode>(null);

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

  const notice = useContext(PageNoticeContext);

  return (
    <>
      <header className="page-title" data-testid="page-title">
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
      {notice}
    </>
  );
}
