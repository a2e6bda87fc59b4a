import { useEffect, useRef, useState } from 'react';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import { SUPERSEDED, useProjectCall } from '../../bridge/use-project-call';
import type { ProjectRecord } from '../../bridge/results';
import { CodeEditor } from '../../components/code-editor';
import { ConfirmDialog } from '../../components/confirm-dialog';
import { NoActiveProject } from '../../components/no-active-project';
import { FileTextIcon, SparklesIcon } from '../../components/icons';
import { PageTitle } from '../../components/page-title';
import { useLeaveGuard } from '../../components/leave-guard';
import { useFileFindings } from '../../components/use-file-findings';
import { useSaveShortcut } from '../../components/use-save-shortcut';
import type { Notify } from '../../shared/notify';
import { AI_MODEL_KEY } from '../../shared/preferences';
import {
  DARKRP_FILE_MODES,
  PROFILE_FILE_PATH,
  editorPlaceholder,
  generationArguments,
  parseProfile,
  regenerationMessage,
  type DarkrpFileMode,
} from './darkrp-files';
import './jobs-page.css';

/** Said instead of acting when the page is opened in a plain browser, where there is no project folder. */
export const PREVIEW_FILES_MESSAGE = 'L’édition des fichiers DarkRP est disponible dans l’application de bureau';

const NOTE_TEXT =
  'Les métiers indispensables viennent du moteur Vorlane. Ollama ajoute seulement des métiers supplémentaires s’il est installé, sans pouvoir supprimer le socle.';

interface Props {
  project: ProjectRecord | null;
  mode: DarkrpFileMode;
  notify: Notify;
}

export function JobsPage({ project, mode, notify }: Props) {
  if (project === null) {
    return <NoActiveProject text="Sélectionnez un projet DarkRP pour utiliser cet éditeur." />;
  }
  // Keyed by project so that a text read from one project can never be saved
  // into another; switching between Jobs and Économie keeps the page.
  return <DarkrpFileEditor key={project.id} project={project} mode={mode} notify={notify} />;
}

function DarkrpFileEditor({ project, mode, notify }: { project: ProjectRecord; mode: DarkrpFileMode; notify: Notify }) {
  const [text, setText] = useState('');
  // The file as last read or saved: a regeneration asks before replacing edits made since.
  const [savedText, setSavedText] = useState('');
  const [confirmingRegeneration, setConfirmingRegeneration] = useState(false);
  // Operations can overlap when the mode changes under a running one, so the
  // buttons stay disabled until the last of them has ended.
  const [pending, setPending] = useState(0);
  const busy = pending > 0;
  const call = useProjectCall(project.id);
  // Only the latest read may fill the editor, and only if it read the file the
  // page shows now: a slow read of jobs.lua must not land in the Économie editor.
  const shownMode = useRef(mode);
  shownMode.current = mode;
  const projectId = project.id;
  const { path, title, text: titleText } = DARKRP_FILE_MODES[mode];
  const { findings, refresh: checkFile } = useFileFindings(call, projectId);

  /** Marks the page busy; the returned function ends that, unless the page has gone. */
  function begin() {
    setPending((count) => count + 1);
    const current = call.stillCurrent();
    return () => {
      if (current()) setPending((count) => count - 1);
    };
  }

  /** Reads the file of `forMode` and shows it if nothing newer was asked for meanwhile. */
  async function readInto(forMode: DarkrpFileMode) {
    const answered = await call.latest('read', 'read_project_text_file', {
      id: projectId,
      relativePath: DARKRP_FILE_MODES[forMode].path,
    });
    if (answered !== SUPERSEDED && shownMode.current === forMode) {
      setText(answered);
      setSavedText(answered);
      checkFile(DARKRP_FILE_MODES[forMode].path);
    }
  }

  useEffect(() => {
    if (!inDesktopShell()) return;
    const end = begin();
    readInto(mode)
      .catch((reason: unknown) => notify(failureText(reason), 'error'))
      .finally(end);
    // readInto only uses the project id, which keys this component, and refs.
  }, [mode, notify]);

  async function regenerate() {
    if (!inDesktopShell()) {
      notify(PREVIEW_FILES_MESSAGE);
      return;
    }
    const end = begin();
    const current = call.stillCurrent();
    try {
      const profileText = await invoke('read_project_text_file', { id: projectId, relativePath: PROFILE_FILE_PATH });
      const args = generationArguments(projectId, parseProfile(profileText), window.localStorage.getItem(AI_MODEL_KEY));
      const result = await invoke('generate_darkrp_jobs', { ...args });
      if (current()) await readInto('jobs');
      // The generation can outlast the page; its outcome is still worth telling.
      notify(regenerationMessage(result), 'success');
    } catch (reason) {
      notify(failureText(reason), 'error');
    } finally {
      end();
    }
  }

  function askRegeneration() {
    if (text !== savedText) setConfirmingRegeneration(true);
    else void regenerate();
  }

  async function save() {
    if (!inDesktopShell()) {
      notify(PREVIEW_FILES_MESSAGE);
      return;
    }
    const end = begin();
    const written = text;
    const savedMode = mode;
    try {
      await invoke('save_project_text_file', { id: projectId, relativePath: path, content: written });
      if (shownMode.current === savedMode) {
        setSavedText(written);
        checkFile(path);
      }
      notify('Fichier enregistré — sauvegarde automatique créée', 'success');
    } catch (reason) {
      notify(failureText(reason), 'error');
    } finally {
      end();
    }
  }

  useSaveShortcut(() => {
    if (!busy) void save();
  });
  useLeaveGuard(text !== savedText, `Les modifications de ${path} ne sont pas enregistrées.`);

  return (
    <div className="page darkrp-page">
      <PageTitle
        eyebrow="DARKRP MODIFICATION"
        title={title}
        text={titleText}
        actions={
          <>
            {mode === 'jobs' && (
              <button
                className="button button--secondary"
                type="button"
                disabled={busy}
                onClick={askRegeneration}
                data-testid="jobs-regenerate"
              >
                Regénérer depuis le questionnaire
              </button>
            )}
            <button
              className="button button--primary"
              type="button"
              disabled={busy}
              onClick={() => void save()}
              data-testid="darkrp-save"
            >
              {busy ? 'Chargement…' : 'Enregistrer'}
            </button>
          </>
        }
      />
      {mode === 'jobs' && (
        <aside className="darkrp-note">
          <SparklesIcon size={17} />
          <div>
            <strong>Socle garanti + IA locale facultative</strong>
            <p>{NOTE_TEXT}</p>
          </div>
        </aside>
      )}
      <section className="card darkrp-editor">
        <header className="darkrp-editor__header">
          <span className="darkrp-editor__path" data-testid="darkrp-file-path">
            <FileTextIcon size={15} />
            {path}
          </span>
          <span className="darkrp-editor__backup">Sauvegarde automatique · 5 versions max.</span>
        </header>
        <CodeEditor
          value={text}
          onChange={setText}
          documentKey={path}
          language="lua"
          placeholder={editorPlaceholder(project.gamemode)}
          ariaLabel={path}
          testId={mode === 'jobs' ? 'jobs-editor' : 'economy-editor'}
          findings={findings}
        />
      </section>
      {confirmingRegeneration && (
        <ConfirmDialog
          eyebrow="MODIFICATIONS NON ENREGISTRÉES"
          title="Remplacer vos modifications ?"
          text="Le fichier jobs.lua contient des modifications non enregistrées. La régénération depuis le questionnaire les remplacera."
          confirmLabel="Regénérer quand même"
          cancelLabel="Garder mes modifications"
          testId="regenerate-dialog"
          onCancel={() => setConfirmingRegeneration(false)}
          onConfirm={() => {
            setConfirmingRegeneration(false);
            void regenerate();
          }}
        />
      )}
    </div>
  );
}
