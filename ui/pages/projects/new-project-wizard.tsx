import { useEffect, useId, useRef } from 'react';
import { CheckIcon, CloseIcon, SparklesIcon, AlertIcon } from '../../components/icons';
import { ModalDialog } from '../../components/modal-dialog';
import { SelectField } from '../../components/select-field';
import type { ProjectWizard } from './use-project-wizard';
import { WIZARD_SELECTS } from './wizard-fields';

const STEPS = ['Identité', 'Univers', 'Validation'] as const;

export function NewProjectWizard({ wizard }: { wizard: ProjectWizard }) {
  const { step, fields, busy, error } = wizard;
  const ids = useId();
  const nameMissing = fields.name.trim() === '';
  const nextButton = useRef<HTMLButtonElement>(null);
  // A step change removes the field that had the focus; the main button takes it
  // so that Enter keeps going through the steps.
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) nextButton.current?.focus();
  }, [step]);
  const advance = () => {
    if (nameMissing || busy) return;
    if (step === 3) void wizard.submit();
    else wizard.next();
  };

  return (
    // The backdrop deliberately ignores clicks: a stray click must not throw
    // away a half-filled project description. Escape only hides the wizard,
    // which keeps its answers for the next opening.
    <ModalDialog
      className="dialog--wizard"
      label="Nouveau projet"
      testId="wizard"
      busy={busy}
      closeOnBackdrop={false}
      onCancel={wizard.hide}
      onSubmit={advance}
    >
        <div className="wizard__header">
          <div>
            <p className="eyebrow">NOUVEAU PROJET LOCAL</p>
            <h2 className="dialog__title">Créer un espace de travail</h2>
          </div>
          <button className="icon-button" type="button" aria-label="Fermer" onClick={wizard.hide} disabled={busy}>
            <CloseIcon size={17} />
          </button>
        </div>

        <ol className="stepper">
          {STEPS.map((label, index) => {
            const number = index + 1;
            const passed = number < step;
            const reached = number <= step;
            return (
              <li
                key={label}
                className={reached ? 'stepper__step stepper__step--reached' : 'stepper__step'}
                aria-current={number === step ? 'step' : undefined}
              >
                <span className="stepper__mark">{passed ? '✓' : number}</span>
                <span className="stepper__label">{label}</span>
              </li>
            );
          })}
        </ol>

        <div className="wizard__body">
          {step === 1 && (
            <div className="wizard__stack">
              <label className="field" htmlFor={`${ids}-name`}>
                <span className="field__label">Nom du projet</span>
                <input
                  id={`${ids}-name`}
                  className="field__control"
                  type="text"
                  autoComplete="off"
                  spellCheck={false}
                  placeholder="Mon serveur Garry's Mod"
                  value={fields.name}
                  onChange={(event) => wizard.setField('name', event.target.value)}
                  autoFocus
                  data-testid="wizard-name"
                />
              </label>
              <p className="wizard__note-line">Le projet sera stocké durablement dans les données locales de Vorlane.</p>
            </div>
          )}

          {step === 2 && (
            <div className="wizard__grid">
              <label className="field wizard__wide" htmlFor={`${ids}-concept`}>
                <span className="field__label">Concept du serveur</span>
                <textarea
                  id={`${ids}-concept`}
                  className="field__control"
                  rows={3}
                  placeholder="Ex. ville française côtière, rivalité entre entreprises et organisations criminelles…"
                  value={fields.concept}
                  onChange={(event) => wizard.setField('concept', event.target.value)}
                  data-testid="wizard-concept"
                />
              </label>
              {WIZARD_SELECTS.map(({ field, label, choices }) => (
                <label className="field" htmlFor={`${ids}-${field}`} key={field}>
                  <span className="field__label">{label}</span>
                  <SelectField
                    id={`${ids}-${field}`}
                    value={fields[field]}
                    choices={choices}
                    onChange={(value) => wizard.setField(field, value)}
                    testId={`wizard-${field}`}
                  />
                </label>
              ))}
              <div className="wizard__note wizard__wide">
                <SparklesIcon size={16} />
                <div>
                  <strong>Conception assistée localement</strong>
                  <p>
                    {fields.gamemode === 'DarkRP'
                      ? 'Ollama enrichira la base, puis Vorlane validera et compilera les métiers. Une base complète reste générée sans IA.'
                      : 'Configuration serveur et modules communs.'}
                  </p>
                </div>
              </div>
            </div>
          )}

          {step === 3 && (
            <div className="wizard__stack">
              <dl className="summary">
                <div>
                  <dt>PROJET</dt>
                  <dd>{fields.name}</dd>
                </div>
                <div>
                  <dt>GAMEMODE</dt>
                  <dd>{fields.gamemode}</dd>
                </div>
                <div>
                  <dt>MÉTIERS</dt>
                  <dd>Volume décidé par Vorlane</dd>
                </div>
                <div>
                  <dt>ROLEPLAY</dt>
                  <dd>{fields.roleplay}</dd>
                </div>
                <div>
                  <dt>ÉCONOMIE</dt>
                  <dd>{fields.economy}</dd>
                </div>
                <div>
                  <dt>SÉCURITÉ / SECOURS</dt>
                  <dd>{`${fields.security} · ${fields.emergency}`}</dd>
                </div>
              </dl>
              <p className="wizard__note-line">
                <CheckIcon size={14} /> Vorlane adapte seul le nombre de métiers à la richesse et au style du projet.
              </p>
              {error !== '' && (
                <div className="error-box" role="alert" data-testid="wizard-error">
                  <AlertIcon size={16} />
                  <span>{error}</span>
                </div>
              )}
            </div>
          )}
        </div>

        <div className="dialog__footer">
          <button
            className="button button--secondary"
            type="button"
            disabled={busy}
            onClick={step === 1 ? wizard.hide : wizard.back}
            data-testid="wizard-back"
          >
            {step === 1 ? 'Annuler' : 'Retour'}
          </button>
          <button
            className="button button--primary"
            type="button"
            disabled={nameMissing || busy}
            onClick={advance}
            ref={nextButton}
            data-testid="wizard-next"
          >
            {busy ? 'Installation et conception…' : step === 3 ? 'Créer et installer' : 'Continuer'}
          </button>
        </div>
    </ModalDialog>
  );
}
