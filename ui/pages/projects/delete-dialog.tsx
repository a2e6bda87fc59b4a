import type { ProjectRecord } from '../../bridge/results';
import { TrashIcon } from '../../components/icons';
import { ModalDialog } from '../../components/modal-dialog';

interface Props {
  project: ProjectRecord;
  deleting: boolean;
  onCancel(): void;
  onConfirm(): void;
}

export function DeleteDialog({ project, deleting, onCancel, onConfirm }: Props) {
  return (
    <ModalDialog
      role="alertdialog"
      className="dialog--narrow"
      labelledBy="delete-dialog-title"
      describedBy="delete-dialog-text"
      testId="delete-dialog"
      busy={deleting}
      onCancel={onCancel}
      onSubmit={onConfirm}
    >
      <span className="dialog__danger-mark" aria-hidden="true">
        <TrashIcon size={20} />
      </span>
      <p className="eyebrow">SUPPRESSION DU PROJET</p>
      <h2 className="dialog__title" id="delete-dialog-title">
        Supprimer « {project.name} » ?
      </h2>
      <p className="dialog__text" id="delete-dialog-text">
        Le projet disparaîtra de Vorlane avec sa configuration. Son dossier sera conservé dans la corbeille locale de
        Vorlane pour éviter une perte accidentelle.
      </p>
      <div className="dialog__footer">
        <button className="button button--secondary" type="button" disabled={deleting} onClick={onCancel} autoFocus>
          Annuler
        </button>
        <button className="button button--danger" type="button" disabled={deleting} onClick={onConfirm}>
          {deleting ? 'Suppression…' : 'Oui, supprimer le projet'}
        </button>
      </div>
    </ModalDialog>
  );
}
