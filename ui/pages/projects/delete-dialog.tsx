import type { MouseEvent } from 'react';
import { TrashIcon } from '../../components/icons';
import type { ProjectRecord } from '../../shared/project-record';
import './dialogs.css';

interface Props {
  project: ProjectRecord;
  deleting: boolean;
  onCancel(): void;
  onConfirm(): void;
}

export function DeleteDialog({ project, deleting, onCancel, onConfirm }: Props) {
  function pressBackdrop(event: MouseEvent<HTMLDivElement>) {
    if (event.target === event.currentTarget && !deleting) onCancel();
  }

  return (
    <div className="overlay" onMouseDown={pressBackdrop}>
      <div
        className="dialog dialog--narrow"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="delete-dialog-title"
        aria-describedby="delete-dialog-text"
        data-testid="delete-dialog"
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
      </div>
    </div>
  );
}
