import type { Notify } from '../../shared/notify';
import { useEffect, useState } from 'react';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import { useProjectCall } from '../../bridge/use-project-call';
import type { ProjectRecord, SteamDetail } from '../../bridge/results';
import { NoActiveProject } from '../../components/no-active-project';
import { PackageIcon } from '../../components/icons';
import { PageTitle } from '../../components/page-title';
import { SelectField } from '../../components/select-field';
import { workshopCollectionKey } from '../../shared/preferences';
import { SERVER_SETTINGS_PATH } from '../../shared/server-settings';
import {
  MAP_NOT_IN_COLLECTION,
  START_MAPS,
  collection_has_map,
  extract_collection_id,
} from '../../shared/workshop-collection';
import { SHOWN_ITEM_LIMIT, WORKSHOP_FILE_PATH, initialWorkshopChoice, workshopFileText } from './workshop-files';
import { WarningBox } from '../../components/warning-box';
import { InlineError } from '../../components/inline-error';
import './workshop.css';

/** Said instead of calling Steam when the page is opened in a plain browser. */
export const PREVIEW_WORKSHOP_MESSAGE = 'L’analyse Workshop est disponible dans l’application de bureau';

const TITLE = {
  eyebrow: 'CONTENU DU PROJET',
  title: 'Workshop',
  text: 'Liez une collection et vérifiez que la map de démarrage y est présente.',
};

interface Props {
  project: ProjectRecord | null;
  notify: Notify;
}

export function WorkshopPage({ project, notify }: Props) {
  if (project === null) {
    return <NoActiveProject title={TITLE} text="Sélectionnez un projet avant de lier une collection Workshop." />;
  }
  // Keyed by project: another project starts from its own collection and map.
  return <WorkshopCheck key={project.id} project={project} notify={notify} />;
}

function WorkshopCheck({ project, notify }: { project: ProjectRecord; notify: Notify }) {
  const projectId = project.id;
  const [field, setField] = useState(() => window.localStorage.getItem(workshopCollectionKey(projectId)) ?? '');
  const [map, setMap] = useState<string>(START_MAPS[0]);
  const [items, setItems] = useState<SteamDetail[]>([]);
  const [warning, setWarning] = useState('');
  // The check's failure (Steam or the project's disk), kept until the next check.
  const [failure, setFailure] = useState('');
  const [busy, setBusy] = useState(false);

  const call = useProjectCall(projectId);

  useEffect(() => {
    if (!inDesktopShell()) return;
    // A settings file that is missing or damaged only means there is nothing to prefill.
    call('read_project_text_file', { id: projectId, relativePath: SERVER_SETTINGS_PATH }).then(
      (text) => {
        const stored = window.localStorage.getItem(workshopCollectionKey(projectId));
        const choice = initialWorkshopChoice(stored, text, START_MAPS[0]);
        setField(choice.field);
        setMap(choice.map);
      },
      () => {},
    );
  }, [call, projectId]);

  async function check() {
    const collectionId = extract_collection_id(field);
    if (collectionId === '') {
      setWarning('Entrez une URL ou un identifiant de collection Workshop valide.');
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
      if (!collection_has_map(found, map) && current()) setWarning(MAP_NOT_IN_COLLECTION);
      window.localStorage.setItem(workshopCollectionKey(projectId), collectionId);
      await invoke('save_project_text_file', {
        id: projectId,
        relativePath: WORKSHOP_FILE_PATH,
        content: workshopFileText(collectionId, map, found.length),
      });
      notify(`${found.length} éléments Workshop analysés — sauvegarde créée`, 'success');
    } catch (reason) {
      if (current()) setFailure(failureText(reason));
      notify(failureText(reason), 'error');
    } finally {
      if (current()) setBusy(false);
    }
  }

  return (
    <div className="page">
      <PageTitle
        {...TITLE}
        actions={
          <button
            className="button button--primary"
            type="button"
            disabled={busy}
            onClick={() => void check()}
            data-testid="workshop-check"
          >
            {busy ? 'Vérification…' : 'Vérifier la collection'}
          </button>
        }
      />
      <section className="card workshop-form">
        <label className="field">
          <span className="field__label">URL ou identifiant de collection</span>
          <input
            className="field__control"
            value={field}
            onChange={(event) => setField(event.target.value)}
            placeholder="https://steamcommunity.com/sharedfiles/filedetails/?id=…"
            spellCheck={false}
            data-testid="workshop-collection"
          />
        </label>
        <label className="field">
          <span className="field__label">Map sélectionnée</span>
          {/* A map from the settings file that is not a start map shows as the value without being offered. */}
          <SelectField value={map} choices={START_MAPS} onChange={setMap} testId="workshop-map" />
        </label>
        {warning !== '' && <WarningBox text={warning} testId="workshop-warning" />}
        {failure !== '' && (
          <InlineError
            title="La vérification de la collection a échoué"
            text={failure}
            retrying={busy}
            onRetry={() => void check()}
            testId="workshop-error"
          />
        )}
        <p className="workshop-form__note">
          Vorlane interroge la collection puis compare la map avec les éléments qu’elle contient.
        </p>
      </section>
      <section className="card workshop-results">
        <header className="workshop-results__header">
          <p className="eyebrow">CONTENU DÉTECTÉ</p>
          <span className="workshop-results__count" data-testid="workshop-count">
            {items.length}
          </span>
        </header>
        {items.length === 0 ? (
          <p className="workshop-results__none">Aucune analyse effectuée.</p>
        ) : (
          <ul className="workshop-items">
            {items.slice(0, SHOWN_ITEM_LIMIT).map((item, index) => (
              <li className="workshop-item" key={index} data-testid="workshop-item">
                <span className="icon-tile">
                  <PackageIcon size={16} />
                </span>
                <span className="workshop-item__words">
                  <span className="workshop-item__title">{item.title}</span>
                  <span className="workshop-item__id">{item.publishedfileid}</span>
                </span>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
