import type { Notify } from '../../shared/notify';
import { useState } from 'react';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import { useProjectCall } from '../../bridge/use-project-call';
import type { ProjectRecord, SteamDetail } from '../../bridge/results';
import { EmptyState } from '../../components/empty-state';
import { PackageSearchIcon } from '../../components/icons';
import { MetricTile } from '../../components/metric-tile';
import { NoActiveProject } from '../../components/no-active-project';
import { PageTitle } from '../../components/page-title';
import { workshopCollectionKey } from '../../shared/preferences';
import { findDuplicates, groupDetail } from './duplicates';
import { WarningBox } from '../../components/warning-box';
import { InlineError } from '../../components/inline-error';
import { PREVIEW_WORKSHOP_MESSAGE } from './workshop-page';
import './workshop.css';

const TITLE = {
  eyebrow: 'COLLECTION WORKSHOP',
  title: 'Workshop Cleaner',
  text: 'Analyse la collection réellement liée au projet actif.',
};

interface Props {
  project: ProjectRecord | null;
  notify: Notify;
}

export function WorkshopCleanerPage({ project, notify }: Props) {
  if (project === null) {
    return <NoActiveProject title={TITLE} text="Sélectionnez un projet pour analyser sa collection." />;
  }
  return <CollectionCleaner key={project.id} project={project} notify={notify} />;
}

function CollectionCleaner({ project, notify }: { project: ProjectRecord; notify: Notify }) {
  const [items, setItems] = useState<SteamDetail[]>([]);
  const [warning, setWarning] = useState('');
  // The analysis's failure, kept until the next one.
  const [failure, setFailure] = useState('');
  const [busy, setBusy] = useState(false);
  const projectId = project.id;
  const call = useProjectCall(projectId);

  async function analyse() {
    // Only the collection the Workshop page accepted counts, never what the settings file says.
    const collectionId = window.localStorage.getItem(workshopCollectionKey(projectId)) ?? '';
    if (collectionId === '') {
      setWarning('Aucune collection n’est liée. Ajoutez-la d’abord dans l’onglet Workshop.');
      return;
    }
    if (!inDesktopShell()) {
      notify(PREVIEW_WORKSHOP_MESSAGE);
      return;
    }
    setBusy(true);
    setWarning('');
    setFailure('');
    // The work goes on if the page is left; only its display is dropped then.
    const current = call.stillCurrent();
    try {
      const found = await invoke('inspect_workshop_collection', { collectionId });
      if (current()) setItems(found);
      notify('Collection Workshop analysée', 'success');
    } catch (reason) {
      if (current()) setFailure(failureText(reason));
      notify(failureText(reason), 'error');
    } finally {
      if (current()) setBusy(false);
    }
  }

  const summary = findDuplicates(items);

  return (
    <div className="page">
      <PageTitle
        {...TITLE}
        actions={
          <button
            className="button button--primary"
            type="button"
            disabled={busy}
            onClick={() => void analyse()}
            data-testid="cleaner-analyse"
          >
            {busy ? 'Analyse…' : 'Analyser la collection'}
          </button>
        }
      />
      {warning !== '' && <WarningBox text={warning} testId="cleaner-warning" />}
      {failure !== '' && (
        <InlineError
          title="L’analyse de la collection a échoué"
          text={failure}
          retrying={busy}
          onRetry={() => void analyse()}
          testId="cleaner-error"
        />
      )}
      {items.length === 0 ? (
        <EmptyState
          title="Collection non analysée"
          text="Cliquez sur Analyser la collection. La collection liée dans Workshop sera utilisée automatiquement."
        />
      ) : (
        <>
          <div className="cleaner-figures">
            <div data-testid="cleaner-items">
              <MetricTile value={summary.items} label="ÉLÉMENTS" />
            </div>
            <div data-testid="cleaner-duplicates">
              <MetricTile value={summary.duplicates} label="DOUBLONS DE NOM" tone={summary.duplicates > 0 ? 'warning' : undefined} />
            </div>
            <div data-testid="cleaner-unique">
              <MetricTile value={summary.unique} label="ÉLÉMENTS UNIQUES" tone="success" />
            </div>
          </div>
          {summary.groups.length === 0 ? (
            <p className="card cleaner-none">Aucun doublon de nom détecté dans la collection.</p>
          ) : (
            <div className="cleaner-groups">
              {summary.groups.map((group, index) => (
                <article className="card cleaner-group" key={index} data-testid="cleaner-group">
                  <span className="icon-tile">
                    <PackageSearchIcon size={16} />
                  </span>
                  <div className="cleaner-group__words">
                    <h2 className="cleaner-group__title">{group[0]!.title}</h2>
                    <p className="cleaner-group__detail">{groupDetail(group)}</p>
                  </div>
                </article>
              ))}
            </div>
          )}
        </>
      )}
    </div>
  );
}
