import { useId, useState, type FormEvent } from 'react';
import { failureText } from '../../bridge/invoke';
import { GAMEMODES } from './project-store';

interface Props {
  /** Creates the project; rejects with the text to show under the form. */
  onCreate(name: string, gamemode: string): Promise<void>;
}

export function NewProjectForm({ onCreate }: Props) {
  const [name, setName] = useState('');
  const [gamemode, setGamemode] = useState<string>(GAMEMODES[0]);
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const nameId = useId();
  const gamemodeId = useId();

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    setPending(true);
    setError(null);
    try {
      await onCreate(name, gamemode);
      setName('');
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setPending(false);
    }
  }

  return (
    <section className="panel new-project" aria-labelledby={`${nameId}-title`}>
      <div className="panel__header">
        <h2 className="panel__title" id={`${nameId}-title`}>
          Nouveau projet
        </h2>
      </div>
      <form className="new-project__form" onSubmit={submit} noValidate>
        <label className="field" htmlFor={nameId}>
          <span className="field__label">Nom du projet</span>
          <input
            id={nameId}
            className="field__control"
            type="text"
            autoComplete="off"
            spellCheck={false}
            placeholder="Mon serveur"
            value={name}
            onChange={(event) => setName(event.target.value)}
            data-testid="project-name-input"
          />
        </label>
        <label className="field" htmlFor={gamemodeId}>
          <span className="field__label">Gamemode</span>
          <select
            id={gamemodeId}
            className="field__control"
            value={gamemode}
            onChange={(event) => setGamemode(event.target.value)}
            data-testid="project-gamemode-input"
          >
            {GAMEMODES.map((option) => (
              <option key={option} value={option}>
                {option}
              </option>
            ))}
          </select>
        </label>
        <button
          className="button button--primary"
          type="submit"
          disabled={pending}
          aria-busy={pending}
          data-testid="create-project-button"
        >
          Créer le projet
        </button>
        {error !== null && (
          <p className="inline-error" role="alert" data-testid="form-error">
            {error}
          </p>
        )}
      </form>
    </section>
  );
}
