import type { CellEdit } from './table-view';
import { ModalDialog } from '../../components/modal-dialog';

interface Props {
  edit: CellEdit;
  saving: boolean;
  onChange(text: string): void;
  onCancel(): void;
  onSave(): void;
}

export function EditCellDialog({ edit, saving, onChange, onCancel, onSave }: Props) {
  return (
    <ModalDialog
      className="dialog--narrow svdb-edit"
      labelledBy="svdb-edit-title"
      describedBy="svdb-edit-text"
      testId="svdb-edit-dialog"
      busy={saving}
      onCancel={onCancel}
      onSubmit={onSave}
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
    </ModalDialog>
  );
}
