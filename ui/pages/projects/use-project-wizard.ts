import { useCallback, useRef, useState } from 'react';
import { failureText } from '../../bridge/invoke';
import { DEFAULT_FIELDS, type WizardFields } from './wizard-fields';

export type WizardStep = 1 | 2 | 3;

export interface ProjectWizard {
  open: boolean;
  step: WizardStep;
  fields: WizardFields;
  busy: boolean;
  error: string;
  show(): void;
  hide(): void;
  setField<K extends keyof WizardFields>(field: K, value: WizardFields[K]): void;
  next(): void;
  back(): void;
  submit(): Promise<void>;
}

/**
 * The wizard's state, kept by the shell so that closing the wizard and opening
 * it again (from any " Nouveau" button) finds the answers where the user left
 * them. Only a successful creation starts it afresh.
 *
 * `create` does the work and rejects with the text to show in the error box.
 */
export function useProjectWizard(create: (fields: WizardFields) => Promise<void>): ProjectWizard {
  const [open, setOpen] = useState(false);
  const [step, setStep] = useState<WizardStep>(1);
  const [fields, setFields] = useState<WizardFields>(DEFAULT_FIELDS);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  // A second press can arrive before React has re-rendered the disabled button.
  const running = useRef(false);

  const setField = useCallback(<K extends keyof WizardFields>(field: K, value: WizardFields[K]) => {
    setFields((current) => ({ ...current, [field]: value }));
  }, []);

  async function submit() {
    if (running.current || fields.name.trim() === '') return;
    running.current = true;
    setBusy(true);
    setError('');
    try {
      await create(fields);
      setOpen(false);
      setStep(1);
      setFields(DEFAULT_FIELDS);
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  return {
    open,
    step,
    fields,
    busy,
    error,
    show: () => setOpen(true),
    hide: () => setOpen(false),
    setField,
    next: () => setStep((current) => (current < 3 ? ((current + 1) as WizardStep) : current)),
    back: () => setStep((current) => (current > 1 ? ((current - 1) as WizardStep) : current)),
    submit,
  };
}
