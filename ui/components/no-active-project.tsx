import { EmptyState } from './empty-state';
import { PageTitle, type PageTitleProps } from './page-title';

interface Props {
  /** The page's title block, for the pages that keep it without a project. */
  title?: PageTitleProps;
  text: string;
}

/** What a page that works on a project shows when none is active. */
export function NoActiveProject({ title, text }: Props) {
  return (
    <div className="page">
      {title !== undefined && <PageTitle {...title} />}
      <EmptyState title="Aucun projet actif" text={text} />
    </div>
  );
}
