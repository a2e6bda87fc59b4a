import type { Notify } from '../../shared/notify';
import { useEffect, useState } from 'react';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import { useProjectCall } from '../../bridge/use-project-call';
import type { ProjectRecord } from '../../bridge/results';
import { NoActiveProject } from '../../components/no-active-project';
import { PageTitle } from '../../components/page-title';
import { SelectField } from '../../components/select-field';
import { workshopCollectionKey } from '../../shared/preferences';
import {
  SERVER_SETTINGS_PATH,
  defaultServerSettings,
  parseServerSettings,
  serializeServerSettings,
  settingText,
  settingValue,
  withSetting,
  type ServerSettings,
} from '../../shared/server-settings';
import { MAP_NOT_IN_COLLECTION, collection_has_map, extract_collection_id } from '../../shared/workshop-collection';
import { WarningBox } from '../../components/warning-box';
import { InlineError } from '../../components/inline-error';
import { TAB_FORMS, type BuilderField, type BuilderTab } from './builder-tabs';
import { configValueRefusal } from './config-values';
import './server-builder-page.css';

/** Said instead of saving when the page is opened in a plain browser, where there is no project folder. */
export const PREVIEW_BUILDER_MESSAGE = 'L’enregistrement de la configuration est disponible dans l’application de bureau';

interface Props {
  project: ProjectRecord | null;
  notify: Notify;
}

export function ServerBuilderPage({ project, notify }: Props) {
  if (project === null) {
    return (
      <NoActiveProject
        title={{
          eyebrow: 'CONFIGURATION VISUELLE',
          title: 'Server Builder',
          text: 'Sélectionnez un projet avant de configurer le serveur.',
        }}
        text="Créez ou ouvrez un projet depuis le menu latéral pour accéder au Builder."
      />
    );
  }
  // Keyed by project: switching projects reloads that project's file, drops
  // unsaved edits and returns to the first tab.
  return <ServerBuilder key={project.id} project={project} notify={notify} />;
}

function ServerBuilder({ project, notify }: { project: ProjectRecord; notify: Notify }) {
  const [tab, setTab] = useState<BuilderTab>('general');
  const [settings, setSettings] = useState<ServerSettings>(() => defaultServerSettings(project));
  const [warning, setWarning] = useState('');
  // A save that failed (Steam, the DarkRP download, the disk) stays said here until the next one.
  const [failure, setFailure] = useState('');
  const [saving, setSaving] = useState(false);
  const projectId = project.id;

  const call = useProjectCall(projectId);

  useEffect(() => {
    if (!inDesktopShell()) return;
    // A missing or damaged file shows the defaults, without a word.
    call('read_project_text_file', { id: projectId, relativePath: SERVER_SETTINGS_PATH }).then(
      (text) => setSettings(parseServerSettings(text, defaultServerSettings(project))),
      () => {},
    );
    // The project keys this component: its name and gamemode are those of the first render.
  }, [call, projectId]);

  function edit(member: string, value: string) {
    setSettings((current) => withSetting(current, member, value));
  }

  // Each step waits for the one before; the first failure is told and stops
  // the save, so the file is only written once everything before it worked.
  // A save started goes to its end even if the page is left meanwhile: the
  // settings and the project it writes were fixed when it began.
  // One save at a time: two would install DarkRP into the same folders at once.
  async function save() {
    if (saving) return;
    setWarning('');
    setFailure('');
    const refusal = configValueRefusal(settings);
    if (refusal !== null) {
      notify(refusal, 'error');
      return;
    }
    const collectionText = settingText(settings, 'workshop').trim();
    let collectionId = '';
    if (collectionText !== '') {
      collectionId = extract_collection_id(collectionText);
      if (collectionId === '') {
        notify('Identifiant de collection Workshop invalide', 'error');
        return;
      }
    }
    if (!inDesktopShell()) {
      notify(PREVIEW_BUILDER_MESSAGE);
      return;
    }
    setSaving(true);
    // The work goes on if the page is left; only its display is dropped then.
    const current = call.stillCurrent();
    try {
      if (collectionId !== '') {
        const items = await invoke('inspect_workshop_collection', { collectionId });
        if (!collection_has_map(items, settingText(settings, 'map')) && current()) setWarning(MAP_NOT_IN_COLLECTION);
        window.localStorage.setItem(workshopCollectionKey(projectId), collectionId);
      }
      if (settingValue(settings, 'gameMode') === 'DarkRP') await invoke('install_darkrp', { id: projectId });
      await invoke('save_project_text_file', {
        id: projectId,
        relativePath: SERVER_SETTINGS_PATH,
        content: serializeServerSettings(settings),
      });
      notify('Configuration enregistrée — sauvegarde automatique créée', 'success');
    } catch (reason) {
      if (current()) setFailure(failureText(reason));
      notify(failureText(reason), 'error');
    } finally {
      if (current()) setSaving(false);
    }
  }

  const form = TAB_FORMS.find((candidate) => candidate.tab === tab)!;

  return (
    <div className="page">
      <PageTitle
        eyebrow="CONFIGURATION VISUELLE"
        title="Server Builder"
        text={`${project.name} · Profil ${project.gamemode}`}
        actions={
          <button
            className="button button--primary"
            type="button"
            disabled={saving}
            onClick={() => void save()}
            data-testid="builder-save"
          >
            Enregistrer
          </button>
        }
      />
      <div className="builder">
        <nav className="card builder__tabs" aria-label="CATÉGORIES">
          <p className="eyebrow builder__tabs-label">CATÉGORIES</p>
          {TAB_FORMS.map((candidate) => (
            <button
              key={candidate.tab}
              className="builder__tab"
              type="button"
              aria-pressed={candidate.tab === tab}
              onClick={() => setTab(candidate.tab)}
              data-testid={`builder-tab-${candidate.tab}`}
            >
              {candidate.button}
            </button>
          ))}
        </nav>
        <div className="builder__main">
          <section className="card builder__form" data-testid="builder-form">
            <header className="builder__form-header">
              <div>
                <p className="eyebrow">{form.eyebrow}</p>
                <h2 className="builder__form-title">{form.title}</h2>
              </div>
              <span className="builder__badge">Modifications locales</span>
            </header>
            <div className="builder__fields">
              {form.fields.map((field) => (
                <SettingControl key={`${form.tab}-${field.member}`} field={field} settings={settings} onEdit={edit} />
              ))}
            </div>
          </section>
          {warning !== '' && <WarningBox text={warning} testId="builder-warning" />}
          {failure !== '' && (
            <InlineError
              title="La configuration n’a pas été enregistrée"
              text={failure}
              retrying={saving}
              onRetry={() => void save()}
              testId="builder-error"
            />
          )}
          <aside className="card builder__info">
            <strong>Configuration locale persistante</strong>
            <p>Les réglages restent associés au projet sur cet ordinateur.</p>
          </aside>
        </div>
      </div>
    </div>
  );
}

function SettingControl({
  field,
  settings,
  onEdit,
}: {
  field: BuilderField;
  settings: ServerSettings;
  onEdit(member: string, value: string): void;
}) {
  const value = settingText(settings, field.member);
  const testId = `builder-${field.member}`;
  let control;
  switch (field.kind) {
    case 'readonly':
      control = <input className="field__control" value={value} readOnly data-testid={`${testId}-shown`} />;
      break;
    case 'select':
      // A value read from the file that the list does not offer stays shown,
      // and stored, until another entry is picked.
      control = (
        <SelectField
          value={value}
          choices={field.choices}
          onChange={(chosen) => onEdit(field.member, chosen)}
          testId={testId}
        />
      );
      break;
    case 'number':
      control = (
        <input
          className="field__control"
          type="number"
          min={field.min}
          max={field.max}
          value={value}
          onChange={(event) => onEdit(field.member, event.target.value)}
          data-testid={testId}
        />
      );
      break;
    default:
      control = (
        <input
          className="field__control"
          type={field.kind}
          value={value}
          placeholder={field.placeholder}
          autoComplete={field.kind === 'password' ? 'new-password' : 'off'}
          spellCheck={false}
          onChange={(event) => onEdit(field.member, event.target.value)}
          data-testid={testId}
        />
      );
  }
  return (
    <label className="field">
      <span className="field__label">{field.label}</span>
      {control}
    </label>
  );
}
