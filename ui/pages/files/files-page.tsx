import { useEffect, useMemo, useState } from 'react';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import { SUPERSEDED, useProjectCall } from '../../bridge/use-project-call';
import type { ProjectFile, ProjectRecord } from '../../bridge/results';
import { CodeEditor, languageOfPath } from '../../components/code-editor';
import { ConfirmDialog } from '../../components/confirm-dialog';
import { NoActiveProject } from '../../components/no-active-project';
import {
  ChevronDownIcon,
  ChevronRightIcon,
  FileIcon,
  FileTextIcon,
  FolderIcon,
  FolderOpenIcon,
  SaveIcon,
  SearchIcon,
} from '../../components/icons';
import { PageTitle } from '../../components/page-title';
import { useLeaveGuard } from '../../components/leave-guard';
import { Splitter, useStoredWidth } from '../../components/splitter';
import { useFileFindings } from '../../components/use-file-findings';
import { useSaveShortcut } from '../../components/use-save-shortcut';
import { formatKilobytes } from '../../shared/format';
import type { Notify } from '../../shared/notify';
import { FILES_TREE_WIDTH_KEY } from '../../shared/preferences';
import { ancestorsOf, buildFileTree, visibleRows } from './file-tree';
import './files-page.css';

/** A file to open, asked for from outside the page (the search palette). */
export interface FileOpenRequest {
  projectId: string;
  path: string;
  /** Tells two requests for the same file apart. */
  serial: number;
}

/** The tree's width in pixels: its default and bounds. */
export const TREE_WIDTH = { initial: 340, min: 220, max: 720 };

/** "3 fichiers non listés", "1 fichier non listé". */
export function notListedText(count: number): string {
  return count === 1 ? '1 fichier non listé' : `${count} fichiers non listés`;
}

interface Props {
  project: ProjectRecord | null;
  notify: Notify;
  openRequest?: FileOpenRequest | null;
}

export function FilesPage({ project, notify, openRequest = null }: Props) {
  if (project === null) {
    return <NoActiveProject text="Sélectionnez un projet pour parcourir ses fichiers." />;
  }
  // Keyed by project so that another project starts with nothing selected:
  // a text read from one project must never be saved into another.
  return (
    <ProjectFiles
      key={project.id}
      project={project}
      notify={notify}
      openRequest={openRequest?.projectId === project.id ? openRequest : null}
    />
  );
}

function ProjectFiles({ project, notify, openRequest }: { project: ProjectRecord; notify: Notify; openRequest: FileOpenRequest | null }) {
  const [files, setFiles] = useState<ProjectFile[]>([]);
  const [notListed, setNotListed] = useState(0);
  const [selectedPath, setSelectedPath] = useState('');
  const [content, setContent] = useState('');
  // The text as last read or saved: edits are what differs from it.
  const [savedContent, setSavedContent] = useState('');
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [filter, setFilter] = useState('');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  // A file asked for while the open one has unsaved edits waits for the user's answer.
  const [pendingPath, setPendingPath] = useState<string | null>(null);
  const projectId = project.id;
  const call = useProjectCall(projectId);
  const dirty = selectedPath !== '' && content !== savedContent;
  const { findings, refresh: checkFile } = useFileFindings(call, projectId);
  const [treeWidth, setTreeWidth] = useStoredWidth(FILES_TREE_WIDTH_KEY, TREE_WIDTH.initial, TREE_WIDTH);

  const tree = useMemo(() => buildFileTree(files), [files]);
  const rows = useMemo(() => visibleRows(tree, expanded, filter), [tree, expanded, filter]);

  function loadFiles() {
    if (!inDesktopShell()) return;
    call('project_file_listing', { id: projectId }).then(
      (listing) => {
        setFiles(listing.files);
        setNotListed(listing.notListed);
      },
      (reason: unknown) => notify(failureText(reason), 'error'),
    );
  }

  useEffect(() => {
    loadFiles();
    // loadFiles only reads the project id, which also keys this component.
  }, [projectId]);

  useEffect(() => {
    if (openRequest !== null) requestFile(openRequest.path);
    // Each request is handled once, when it arrives.
  }, [openRequest?.serial]);

  async function openFile(path: string) {
    setLoading(true);
    try {
      // Only the last file clicked may fill the editor, whatever order the reads answer in.
      const text = await call.latest('read', 'read_project_text_file', { id: projectId, relativePath: path });
      if (text === SUPERSEDED) return;
      setContent(text);
      setSavedContent(text);
      setSelectedPath(path);
      setExpanded((current) => new Set([...current, ...ancestorsOf(path)]));
      setLoading(false);
      checkFile(path);
    } catch (reason) {
      notify(failureText(reason), 'error');
      setLoading(false);
    }
  }

  function requestFile(path: string) {
    if (path === selectedPath) return;
    if (dirty) setPendingPath(path);
    else void openFile(path);
  }

  async function save() {
    if (selectedPath === '' || saving) return;
    setSaving(true);
    const current = call.stillCurrent();
    const written = content;
    try {
      await invoke('save_project_text_file', { id: projectId, relativePath: selectedPath, content: written });
      notify('Fichier enregistré — sauvegarde automatique créée', 'success');
      if (current()) {
        setSavedContent(written);
        loadFiles();
        checkFile(selectedPath);
      }
    } catch (reason) {
      notify(failureText(reason), 'error');
    } finally {
      if (current()) setSaving(false);
    }
  }

  useSaveShortcut(() => void save());
  useLeaveGuard(dirty, `Les modifications de ${selectedPath} ne sont pas enregistrées.`);

  function toggleFolder(path: string) {
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(path)) next.add(path);
      return next;
    });
  }

  let editor;
  if (selectedPath !== '') {
    editor = (
      <>
        <div className="editor__header">
          <FileTextIcon size={15} />
          <span className="editor__path">{selectedPath}</span>
          {dirty && (
            <span className="editor__dirty" data-testid="file-dirty">
              Modifications non enregistrées
            </span>
          )}
        </div>
        <CodeEditor
          value={content}
          onChange={setContent}
          documentKey={selectedPath}
          language={languageOfPath(selectedPath)}
          ariaLabel={selectedPath}
          testId="file-editor"
          findings={findings}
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
            <button
              className="button button--primary"
              type="button"
              onClick={() => void save()}
              disabled={saving}
              aria-keyshortcuts="Control+S"
              title="Enregistrer (Ctrl+S)"
            >
              <SaveIcon size={15} /> Enregistrer
            </button>
          )
        }
      />
      <div className="files" style={{ gridTemplateColumns: `${treeWidth}px 8px minmax(0, 1fr)` }}>
        <section className="card files__tree" aria-label="Fichiers du projet">
          <div className="files__head">
            <p className="eyebrow files__label">FICHIERS DU PROJET</p>
            <span className="files__count" data-testid="file-count">
              {files.length}
            </span>
          </div>
          {notListed > 0 && (
            <p
              className="files__not-listed"
              title="Fichiers à plus de 64 niveaux de dossiers, ou qu’il n’a pas été possible de lire"
              data-testid="files-not-listed"
            >
              {notListedText(notListed)}
            </p>
          )}
          <label className="files__filter">
            <SearchIcon size={14} />
            <input
              className="files__filter-input"
              type="search"
              placeholder="Filtrer les fichiers…"
              aria-label="Filtrer les fichiers"
              spellCheck={false}
              autoComplete="off"
              value={filter}
              onChange={(event) => setFilter(event.target.value)}
              data-testid="file-filter"
            />
          </label>
          <div className="files__rows" role="tree" aria-label="Arborescence du projet">
            {rows.map(({ node, depth, open }) =>
              node.kind === 'folder' ? (
                <button
                  key={`folder:${node.path}`}
                  className="file-row file-row--folder"
                  type="button"
                  role="treeitem"
                  aria-expanded={open}
                  style={{ paddingLeft: 9 + depth * 14 }}
                  onClick={() => toggleFolder(node.path)}
                  title={node.path}
                  data-testid="folder-row"
                  data-path={node.path}
                >
                  {open ? <ChevronDownIcon size={13} /> : <ChevronRightIcon size={13} />}
                  {open ? <FolderOpenIcon size={14} /> : <FolderIcon size={14} />}
                  <span className="file-row__path">{node.name}</span>
                  <span className="file-row__size">{node.fileCount}</span>
                </button>
              ) : (
                <button
                  key={`file:${node.path}`}
                  className="file-row"
                  type="button"
                  role="treeitem"
                  aria-current={node.path === selectedPath ? 'true' : undefined}
                  style={{ paddingLeft: 9 + depth * 14 + 17 }}
                  onClick={() => requestFile(node.path)}
                  title={node.path}
                  data-testid="file-row"
                  data-path={node.path}
                >
                  <FileIcon size={14} />
                  <span className="file-row__path">{node.name}</span>
                  <span className="file-row__size">{formatKilobytes(node.size)}</span>
                </button>
              ),
            )}
            {files.length > 0 && rows.length === 0 && <p className="files__none">Aucun fichier ne correspond à « {filter} ».</p>}
          </div>
        </section>
        <Splitter
          value={treeWidth}
          onChange={setTreeWidth}
          min={TREE_WIDTH.min}
          max={TREE_WIDTH.max}
          label="Largeur de l’arborescence"
          testId="files-splitter"
        />
        <section className="card editor">{editor}</section>
      </div>
      {pendingPath !== null && (
        <ConfirmDialog
          eyebrow="MODIFICATIONS NON ENREGISTRÉES"
          title="Abandonner les modifications ?"
          text={`Les modifications de ${selectedPath} ne sont pas enregistrées. Ouvrir ${pendingPath} les abandonnera.`}
          confirmLabel="Abandonner et ouvrir"
          cancelLabel="Continuer l’édition"
          testId="discard-dialog"
          onCancel={() => setPendingPath(null)}
          onConfirm={() => {
            const path = pendingPath;
            setPendingPath(null);
            void openFile(path);
          }}
        />
      )}
    </div>
  );
}
