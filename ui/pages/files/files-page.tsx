import { useEffect, useState } from 'react';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import { SUPERSEDED, useProjectCall } from '../../bridge/use-project-call';
import { EmptyState } from '../../components/empty-state';
import { FileIcon, FileTextIcon, SaveIcon } from '../../components/icons';
import { PageTitle } from '../../components/page-title';
import { formatKilobytes } from '../../shared/format';
import type { ProjectFile } from '../../shared/project-file';
import type { ProjectRecord } from '../../shared/project-record';
import './files-page.css';

interface Props {
  project: ProjectRecord | null;
  notify(text: string): void;
}

export function FilesPage({ project, notify }: Props) {
  if (project === null) {
    return (
      <div className="page">
        <EmptyState title="Aucun projet actif" text="Sélectionnez un projet pour parcourir ses fichiers." />
      </div>
    );
  }
  // Keyed by project so that another project starts with nothing selected:
  // a text read from one project must never be saved into another.
  return <ProjectFiles key={project.id} project={project} notify={notify} />;
}

function ProjectFiles({ project, notify }: { project: ProjectRecord; notify(text: string): void }) {
  const [files, setFiles] = useState<ProjectFile[]>([]);
  const [selectedPath, setSelectedPath] = useState('');
  const [content, setContent] = useState('');
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const projectId = project.id;
  const call = useProjectCall(projectId);

  function loadFiles() {
    if (!inDesktopShell()) return;
    call('list_project_files', { id: projectId }).then(setFiles, (reason: unknown) => notify(failureText(reason)));
  }

  useEffect(() => {
    loadFiles();
    // loadFiles only reads the project id, which also keys this component.
  }, [projectId]);

  async function openFile(path: string) {
    setLoading(true);
    try {
      // Only the last file clicked may fill the editor, whatever order the reads answer in.
      const text = await call.latest('read', 'read_project_text_file', { id: projectId, relativePath: path });
      if (text === SUPERSEDED) return;
      setContent(text);
      setSelectedPath(path);
      setLoading(false);
    } catch (reason) {
      notify(failureText(reason));
      setLoading(false);
    }
  }

  async function save() {
    setSaving(true);
    const current = call.stillCurrent();
    try {
      await invoke('save_project_text_file', { id: projectId, relativePath: selectedPath, content });
      notify('Fichier enregistré — sauvegarde automatique créée');
      if (current()) loadFiles();
    } catch (reason) {
      notify(failureText(reason));
    } finally {
      if (current()) setSaving(false);
    }
  }

  let editor;
  if (selectedPath !== '') {
    editor = (
      <>
        <div className="editor__header">
          <FileTextIcon size={15} />
          <span>{selectedPath}</span>
        </div>
        <textarea
          className="code-editor"
          value={content}
          onChange={(event) => setContent(event.target.value)}
          spellCheck={false}
          aria-label={selectedPath}
          data-testid="file-editor"
        />
      </>
    );
  } else {
    editor = (
      <div className="editor__placeholder">
        <FileTextIcon size={26} />
        <p>{loading ? 'Chargement…' : 'Choisissez un fichier texte dans l’arborescence.'}</p>
      </div>
    );
  }

  return (
    <div className="page page--fill">
      <PageTitle
        eyebrow="EXPLORATEUR LOCAL"
        title="Fichiers"
        text={project.rootPath}
        actions={
          selectedPath !== '' && (
            <button className="button button--primary" type="button" onClick={() => void save()} disabled={saving}>
              <SaveIcon size={15} /> Enregistrer
            </button>
          )
        }
      />
      <div className="files">
        <section className="card files__tree" aria-label="Fichiers du projet">
          <p className="eyebrow files__label">FICHIERS DU PROJET</p>
          <div className="files__rows">
            {files.map((file) => (
              <button
                key={file.path}
                className="file-row"
                type="button"
                aria-current={file.path === selectedPath ? 'true' : undefined}
                onClick={() => void openFile(file.path)}
                title={file.path}
                data-testid="file-row"
              >
                <FileIcon size={14} />
                <span className="file-row__path">
                  {/* The end of a deep path names the file, so a long path is cut on the left. */}
                  <span dir="ltr">{file.path}</span>
                </span>
                <span className="file-row__size">{formatKilobytes(file.size)}</span>
              </button>
            ))}
          </div>
        </section>
        <section className="card editor">{editor}</section>
      </div>
    </div>
  );
}
