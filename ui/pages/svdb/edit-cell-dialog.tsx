import type { MouseEvent } from 'react';
import type { CellEdit } from './table-view';
import '../projects/dialogs.css';

interface Props {
  edit: CellEdit;
  saving: boolean;
  onChange(text: string): void;
  onCancel(): void;
  onSave(): void;
}

export function EditCellDialog({ edit, saving, onChange, onCancel, onSave }: Props) {
  function pressBackdrop(event: MouseEvent<HTMLDivElement>) {
    if (event.target === event.currentTarget && !saving) onCancel();
  }

  return (
    <div className="overlay" onMouseDown={pressBackdrop}>
      <div
        className="dialog dialog--narrow svdb-edit"
        role="dialog"
        aria-modal="true"
        aria-labelledby="svdb-edit-title"
        aria-describedby="svdb-edit-text"
        data-testid="svdb-edit-dialog"
      >
        <p className="eyebrow">MODIFICATION SQLITE · ROWID {edit.rowId}</p>
        <h2 className="dialog__title" id="svdb-edit-title">
          Modifier « {edit.column} »
        </h2>
        <p className="dialog__text" id="svdb-edit-text">
          La valeur sera écrite comme texte. Une copie du fichier sv.db est créée automatiquement avant l’enregistrement.
        </p>
        <textarea
          className="field__control svdb-edit__value"
          value={edit.text}
          onChange={(event) => onChange(event.target.value)}
          // The text stays as typed while it is written, so that a refusal can be corrected and sent again.
          readOnly={saving}
          spellCheck={false}
          rows={5}
          aria-label={`Nouvelle valeur de ${edit.column}`}
          autoFocus
          data-testid="svdb-edit-value"
        />
        <div className="dialog__footer">
          <button
            className="button button--secondary"
            type="button"
            disabled={saving}
            onClick={onCancel}
            data-testid="svdb-edit-cancel"
          >
            Annuler
          </button>
          <button
            className="button button--primary"
            type="button"
            disabled={saving}
            onClick={onSave}
            data-testid="svdb-edit-save"
          >
            {saving ? 'Enregistrement…' : 'Enregistrer la valeur'}
          </button>
        </div>
      </div>
    </div>
  );
}
