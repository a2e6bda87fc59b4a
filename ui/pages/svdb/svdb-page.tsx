import { useRef, useState } from 'react';
import { failureText, invoke } from '../../bridge/invoke';
import type { DbResult, ProjectRecord, TableInfo, TableRow } from '../../bridge/results';
import { EmptyState } from '../../components/empty-state';
import { DatabaseIcon } from '../../components/icons';
import { PageTitle } from '../../components/page-title';
import type { Notify } from '../../shared/notify';
import { EditCellDialog } from './edit-cell-dialog';
import {
  chooseCell,
  dropQuestion,
  formatRowCount,
  NULL_TEXT,
  rowCountLabel,
  shownRowsLabel,
  type CellEdit,
} from './table-view';
import { useOpenedDatabase } from './database-store';
import './svdb-page.css';

export function SvdbPage({ project, notify }: { project: ProjectRecord | null; notify: Notify }) {
  // Keyed by project: a table selection or an edit begun in one project's
  // database never carries over into another's.
  return <ProjectDatabase key={project?.id ?? ''} project={project} notify={notify} />;
}

function ProjectDatabase({ project, notify }: { project: ProjectRecord | null; notify: Notify }) {
  const projectId = project?.id ?? null;
  const { databaseOf, setDatabase, openDatabase } = useOpenedDatabase();
  const database = databaseOf(projectId);
  const onDatabaseChange = (result: DbResult) => setDatabase(projectId, result);
  const onOpen = () => void openDatabase(project, notify);
  const [selectedIndex, setSelectedIndex] = useState(0);
  const [edit, setEdit] = useState<CellEdit | null>(null);
  const [busy, setBusy] = useState(false);
  // Guards the write commands between a click and the re-render that disables their buttons.
  const writing = useRef(false);

  // Another file starts on its first table, and an edit begun in the previous
  // file must never be written into this one.
  const [shownPath, setShownPath] = useState(database.path);
  if (shownPath !== database.path) {
    setShownPath(database.path);
    setSelectedIndex(0);
    setEdit(null);
  }

  const { tables } = database;
  const table = tables[selectedIndex] ?? tables[0];

  function select(index: number) {
    setSelectedIndex(index);
    setEdit(null);
  }

  function chooseForEdit(tableInfo: TableInfo, row: TableRow, position: number) {
    const choice = chooseCell(tableInfo, row, position);
    if (choice.kind === 'no-rowid') notify('Cette table SQLite ne fournit pas de rowid modifiable.', 'error');
    else setEdit(choice.edit);
  }

  async function write(call: () => Promise<DbResult>, done: (result: DbResult) => void) {
    if (writing.current) return;
    writing.current = true;
    setBusy(true);
    try {
      done(await call());
    } catch (reason) {
      notify(failureText(reason), 'error');
    } finally {
      writing.current = false;
      setBusy(false);
    }
  }

  function saveEdit() {
    if (edit === null || table === undefined) return;
    const { column, rowId, text } = edit;
    void write(
      () => invoke('update_database_cell', { path: database.path, table: table.name, column, rowId, value: text }),
      (result) => {
        onDatabaseChange(result);
        setEdit(null);
        notify('Valeur enregistrée — sauvegarde automatique créée', 'success');
      },
    );
  }

  function dropTable() {
    if (table === undefined || writing.current) return;
    if (!window.confirm(dropQuestion(table.name))) return;
    void write(() => invoke('delete_database_table', { path: database.path, table: table.name }), (result) => {
      setSelectedIndex(0);
      onDatabaseChange(result);
      setEdit(null);
      notify('Table supprimée — sauvegarde automatique créée', 'success');
    });
  }

  return (
    <div className="page">
      <PageTitle
        eyebrow="BASE DE DONNÉES"
        title="Lecteur sv.db"
        text={<span data-testid="svdb-path">{database.path}</span>}
        actions={
          <button className="button button--primary" type="button" onClick={onOpen} data-testid="svdb-open">
            <DatabaseIcon size={15} /> Ouvrir un sv.db
          </button>
        }
      />

      {table === undefined ? (
        <EmptyState
          title="Aucune base ouverte"
          text="Ouvrez un fichier sv.db pour afficher, modifier ou supprimer ses données."
        />
      ) : (
        <div className="svdb">
          <nav className="card svdb-tables" aria-label="Tables">
            <p className="eyebrow svdb-tables__label">TABLES</p>
            <div className="svdb-tables__rows">
              {tables.map((info, index) => (
                <button
                  key={info.name}
                  className="svdb-table"
                  type="button"
                  aria-current={info === table ? 'true' : undefined}
                  onClick={() => select(index)}
                  title={info.name}
                  data-testid="svdb-table"
                >
                  <span className="svdb-table__name">{info.name}</span>
                  <span className="svdb-table__rows">{formatRowCount(info.rows)}</span>
                </button>
              ))}
            </div>
          </nav>

          <section className="card svdb-view" aria-label={table.name}>
            <header className="svdb-view__header">
              <div className="svdb-view__title">
                <p className="eyebrow">TABLE SÉLECTIONNÉE</p>
                <h2 className="svdb-view__name" data-testid="svdb-table-name">
                  {table.name}
                </h2>
              </div>
              <div className="svdb-view__actions">
                <span className="svdb-view__count" data-testid="svdb-row-count">
                  {rowCountLabel(table.rows)}
                </span>
                <button
                  className="button button--secondary button--small svdb-view__drop"
                  type="button"
                  disabled={busy}
                  onClick={dropTable}
                  data-testid="svdb-drop-table"
                >
                  Supprimer la table
                </button>
              </div>
            </header>

            {table.columns.length === 0 ? (
              <p className="svdb-view__note">Cette table ne contient aucune colonne visible.</p>
            ) : (
              <>
                <div className="svdb-grid">
                  <table>
                    <thead>
                      <tr>
                        {table.columns.map((column, position) => (
                          <th key={position} scope="col">
                            {column}
                          </th>
                        ))}
                      </tr>
                    </thead>
                    <tbody>
                      {table.preview.map((row, rowIndex) => (
                        <GridRow
                          key={rowIndex}
                          row={row}
                          onChoose={(position) => chooseForEdit(table, row, position)}
                        />
                      ))}
                    </tbody>
                  </table>
                </div>
                {table.preview.length === 0 && (
                  <p className="svdb-view__note">Cette table ne contient aucune ligne.</p>
                )}
              </>
            )}

            <footer className="svdb-view__footer">
              <p>Cliquez sur Éditer ou double-cliquez une cellule. Une sauvegarde est créée avant l’écriture.</p>
              <span data-testid="svdb-shown-count">{shownRowsLabel(table.preview.length)}</span>
            </footer>
          </section>
        </div>
      )}

      {edit !== null && (
        <EditCellDialog
          edit={edit}
          saving={busy}
          onChange={(text) => setEdit({ ...edit, text })}
          onCancel={() => setEdit(null)}
          onSave={saveEdit}
        />
      )}
    </div>
  );
}

function GridRow({ row, onChoose }: { row: TableRow; onChoose(position: number): void }) {
  const editable = row.rowId !== null;
  return (
    <tr data-testid="svdb-row">
      {row.values.map((value, position) => (
        <td
          key={position}
          className={editable ? 'svdb-cell svdb-cell--editable' : 'svdb-cell'}
          title={editable ? 'Double-cliquez ou utilisez Éditer' : 'Cette ligne ne possède pas de rowid'}
          onDoubleClick={() => onChoose(position)}
          data-testid="svdb-cell"
        >
          <span className="svdb-cell__inner">
            <span className={value === NULL_TEXT ? 'svdb-cell__text svdb-cell__text--null' : 'svdb-cell__text'}>
              {value}
            </span>
            {editable && (
              <button
                className="svdb-cell__edit"
                type="button"
                onClick={() => onChoose(position)}
                data-testid="svdb-cell-edit"
              >
                Éditer
              </button>
            )}
          </span>
        </td>
      ))}
    </tr>
  );
}
