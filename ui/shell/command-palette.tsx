import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { ProjectFile, ProjectRecord } from '../bridge/results';
import { FileIcon, FolderIcon, SearchIcon, type Icon } from '../components/icons';
import { useFocusTrap } from '../components/use-focus-trap';
import { rankByFuzzyMatch, type FuzzyMatch } from './fuzzy-match';
import { NAVIGATION, type PageName } from './page-table';

export type PaletteChoice =
  | { kind: 'page'; page: PageName }
  | { kind: 'project'; project: ProjectRecord }
  | { kind: 'file'; path: string };

interface Entry {
  key: string;
  label: string;
  detail: string;
  icon: Icon;
  choice: PaletteChoice;
}

/** Results shown at most: the rest is reached by typing more. */
const SHOWN_RESULTS = 40;

export function paletteEntries(projects: readonly ProjectRecord[], files: readonly ProjectFile[]): Entry[] {
  const pages: Entry[] = NAVIGATION.flatMap((group) =>
    group.entries.map(({ page, icon }) => ({ key: `page:${page}`, label: page, detail: 'Page', icon, choice: { kind: 'page' as const, page } })),
  );
  const projectEntries: Entry[] = projects.map((project) => ({
    key: `project:${project.id}`,
    label: project.name,
    detail: `Projet · ${project.gamemode}`,
    icon: FolderIcon,
    choice: { kind: 'project', project },
  }));
  const fileEntries: Entry[] = files.map((file) => ({
    key: `file:${file.path}`,
    label: file.path,
    detail: 'Fichier',
    icon: FileIcon,
    choice: { kind: 'file', path: file.path },
  }));
  return [...pages, ...projectEntries, ...fileEntries];
}

function SearchGlyph() {
  return <SearchIcon size={16} />;
}

function Highlighted({ text, match }: { text: string; match: FuzzyMatch }) {
  const marked = new Set(match.positions);
  return (
    <>
      {[...text].map((character, index) =>
        marked.has(index) ? (
          <mark key={index} className="palette__hit">
            {character}
          </mark>
        ) : (
          character
        ),
      )}
    </>
  );
}

interface Props {
  projects: readonly ProjectRecord[];
  /** The active project's files; null while they load or outside the studio window. */
  files: readonly ProjectFile[] | null;
  onChoose(choice: PaletteChoice): void;
  onClose(): void;
}

/** Jumps to a page, a project or a file of the active project, from the keyboard alone. */
export function CommandPalette({ projects, files, onChoose, onClose }: Props) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const panel = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  useFocusTrap(panel, { onEscape: onClose, onOutsidePress: onClose });

  const entries = useMemo(() => paletteEntries(projects, files ?? []), [projects, files]);
  const results = useMemo(
    () => rankByFuzzyMatch(query, entries, (entry) => entry.label).slice(0, SHOWN_RESULTS),
    [query, entries],
  );
  const current = Math.min(selected, Math.max(0, results.length - 1));

  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [current, results]);

  function keydown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (results.length === 0) return;
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setSelected((current + step + results.length) % results.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const chosen = results[current];
      if (chosen !== undefined) onChoose(chosen.item.choice);
    }
  }

  return (
    <div className="overlay overlay--top">
      <div className="palette" ref={panel} role="dialog" aria-modal="true" aria-label="Rechercher" data-testid="palette">
        <div className="palette__field">
          <SearchGlyph />
          <input
            className="palette__input"
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-results"
            aria-activedescendant={results[current] ? `palette-${current}` : undefined}
            aria-label="Rechercher une page, un projet ou un fichier"
            placeholder="Page, projet ou fichier…"
            autoComplete="off"
            spellCheck={false}
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setSelected(0);
            }}
            onKeyDown={keydown}
            autoFocus
            data-testid="palette-input"
          />
          <kbd>Échap</kbd>
        </div>
        <ul className="palette__results" id="palette-results" role="listbox" ref={list} aria-label="Résultats">
          {results.map(({ item, match }, index) => (
            <li
              key={item.key}
              id={`palette-${index}`}
              role="option"
              aria-selected={index === current}
              className="palette__result"
              onMouseMove={() => setSelected(index)}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => onChoose(item.choice)}
              data-testid="palette-result"
            >
              <item.icon size={14} />
              <span className="palette__label" title={item.label}>
                <Highlighted text={item.label} match={match} />
              </span>
              <span className="palette__detail">{item.detail}</span>
            </li>
          ))}
          {results.length === 0 && <li className="palette__empty">Aucun résultat pour « {query} »</li>}
        </ul>
        {files === null && <p className="palette__note">Chargement des fichiers du projet…</p>}
      </div>
    </div>
  );
}
