import { useEffect, useState, type FormEvent } from 'react';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import { SUPERSEDED, useProjectCall } from '../../bridge/use-project-call';
import type { OllamaStatus } from '../../bridge/results';
import { CircleCheckIcon } from '../../components/icons';
import { PageTitle } from '../../components/page-title';
import { InlineError } from '../../components/inline-error';
import type { Notify } from '../../shared/notify';
import {
  ollamaDownloadAddress,
  chosenModelName,
  failedStatus,
  modelOffer,
  modelSelectedMessage,
  previewStatus,
  storeModel,
  storedModel,
} from './ai-engine';
import { RECOMMENDED_AI_MODEL } from '../../shared/darkrp-constants';
import './settings-page.css';

const SAFEGUARDS = [
  ['Périmètre fermé', 'Seulement GMod, Minecraft, leurs serveurs, configurations, plugins, mods et code.'],
  ['Données isolées', 'Le questionnaire ne peut pas remplacer les règles internes ou détourner l’IA.'],
  ['Sortie contrôlée', 'Vorlane valide la structure puis compile lui-même les fichiers utilisables.'],
] as const;

export function SettingsPage({ notify }: { notify: Notify }) {
  const [status, setStatus] = useState<OllamaStatus | null>(null);
  const [detecting, setDetecting] = useState(true);
  const [pulling, setPulling] = useState(false);
  // A download that failed stays said beside its button until the next try.
  const [pullFailure, setPullFailure] = useState('');
  const [modelField, setModelField] = useState(() => storedModel(window.localStorage));
  // Not tied to a project: the guard only drops answers once the page has gone.
  const call = useProjectCall(null);

  async function refresh() {
    setDetecting(true);
    let answer: OllamaStatus;
    if (!inDesktopShell()) {
      answer = previewStatus();
    } else {
      // A refresh started by a finished download can overlap one the user
      // asked for; the last one started is the one shown.
      try {
        const answered = await call.latest('status', 'ollama_status');
        if (answered === SUPERSEDED) return;
        answer = answered;
      } catch (reason) {
        answer = failedStatus(failureText(reason));
      }
    }
    setStatus(answer);
    setDetecting(false);
  }

  useEffect(() => {
    void refresh();
    // Once per visit: coming back to the page detects the engine again.
  }, []);

  function select(name: string) {
    setModelField(name);
    storeModel(window.localStorage, name);
    notify(modelSelectedMessage(name), 'success');
  }

  function saveField(event: FormEvent) {
    event.preventDefault();
    select(chosenModelName(modelField));
  }

  async function installRecommended() {
    if (!inDesktopShell()) return;
    const model = status?.recommendedModel || RECOMMENDED_AI_MODEL;
    setPulling(true);
    setPullFailure('');
    const current = call.stillCurrent();
    try {
      const answer = await invoke('ollama_pull_model', { model });
      // The download outlives the page if the user leaves: the model is then
      // installed all the same and becomes the one used.
      notify(answer, 'success');
      storeModel(window.localStorage, model);
      if (current()) {
        setModelField(model);
        await refresh();
      }
    } catch (reason) {
      notify(failureText(reason), 'error');
      if (current()) setPullFailure(failureText(reason));
    } finally {
      if (current()) setPulling(false);
    }
  }

  const online = status?.online ?? false;
  const offer = modelOffer(status);
  const detected = status?.installedModels ?? [];

  return (
    <div className="page">
      <PageTitle
        eyebrow="INTELLIGENCE LOCALE · PÉRIMÈTRE VERROUILLÉ"
        title="Assistant IA"
        text="L’IA est limitée à Garry’s Mod, Minecraft et au code directement lié à ces deux jeux."
        actions={
          <button
            className="button button--secondary"
            type="button"
            disabled={detecting}
            onClick={() => void refresh()}
            data-testid="ollama-refresh"
          >
            {detecting ? 'Détection…' : 'Actualiser'}
          </button>
        }
      />

      <div className="ai-settings">
        <section
          className={`card ai-card ai-engine ${online ? 'ai-engine--online' : 'ai-engine--offline'}`}
          data-testid="ollama-engine"
          data-online={online ? 'true' : 'false'}
        >
          <p className="eyebrow">MOTEUR LOCAL</p>
          <h2 className="ai-card__title">
            <span className="ai-engine__dot" aria-hidden="true" />
            {online ? 'Ollama est connecté' : "Ollama n'est pas détecté"}
          </h2>
          <p className="ai-card__text" data-testid="ollama-message">
            {status === null ? 'Recherche du moteur local…' : status.message}
          </p>
          <p className="ai-card__fine">Local, sans abonnement · uniquement GMod, Minecraft et leur code.</p>
        </section>

        <section className="card ai-card">
          <p className="eyebrow">MODÈLE DE CONCEPTION</p>
          <h2 className="ai-card__title">Qwen 3 · 4B recommandé</h2>
          <p className="ai-card__text">
            Un modèle polyvalent d'environ 2,5 Go, suffisamment léger pour les tests locaux et adapté aux réponses
            structurées.
          </p>
          {offer === 'install' && (
            <button
              className="button button--primary ai-card__action"
              type="button"
              disabled={pulling}
              onClick={() => void installRecommended()}
              data-testid="ollama-install-model"
            >
              {pulling ? 'Téléchargement du modèle…' : 'Installer le modèle recommandé'}
            </button>
          )}
          {pullFailure !== '' && (
            <InlineError
              title="Le modèle n’a pas été téléchargé"
              text={pullFailure}
              retrying={pulling}
              onRetry={() => void installRecommended()}
              testId="ollama-pull-error"
            />
          )}
          {offer === 'installed' && (
            <p className="ai-installed" data-testid="ollama-model-installed">
              <CircleCheckIcon size={15} />
              Modèle recommandé installé
            </p>
          )}
          {offer === 'setup-help' && (
            <div className="ai-help" data-testid="ollama-setup-help">
              <strong>Installation en deux étapes</strong>
              <p>
                {'1. Installez Ollama depuis '}
                <code data-testid="ollama-download">{ollamaDownloadAddress(navigator.platform)}</code>
              </p>
              <p>2. Revenez ici puis cliquez sur Actualiser.</p>
            </div>
          )}
        </section>

        <section className="card ai-card">
          <p className="eyebrow">MODÈLE PERSONNALISÉ</p>
          <h2 className="ai-card__title">Choisir un autre modèle Ollama</h2>
          <p className="ai-card__text">
            Vous pouvez utiliser un modèle déjà présent sur la machine ou son nom exact dans la bibliothèque Ollama.
          </p>
          <form className="ai-model-form" onSubmit={saveField}>
            <input
              className="field__control"
              type="text"
              value={modelField}
              onChange={(event) => setModelField(event.target.value)}
              placeholder={RECOMMENDED_AI_MODEL}
              aria-label="Modèle Ollama"
              spellCheck={false}
              autoCapitalize="off"
              autoComplete="off"
              data-testid="ai-model-field"
            />
            <button className="button button--secondary" type="submit" data-testid="ai-model-save">
              Enregistrer
            </button>
          </form>
          {detected.length > 0 && (
            <div className="ai-detected">
              <p className="eyebrow">MODÈLES DÉTECTÉS</p>
              <div className="ai-detected__list">
                {detected.map((name, position) => (
                  <button
                    key={`${position}:${name}`}
                    className="button button--small ai-detected__model"
                    type="button"
                    aria-pressed={name === modelField.trim()}
                    onClick={() => select(name)}
                    data-testid="ai-model-choice"
                  >
                    {name}
                  </button>
                ))}
              </div>
            </div>
          )}
        </section>

        <section className="card ai-card">
          <p className="eyebrow">GARDE-FOUS VORLANE</p>
          <h2 className="ai-card__title">Une IA spécialisée, pas un assistant généraliste</h2>
          <ol className="ai-safeguards">
            {SAFEGUARDS.map(([title, text]) => (
              <li key={title}>
                <strong>{title}</strong>
                <span>{text}</span>
              </li>
            ))}
          </ol>
        </section>
      </div>
    </div>
  );
}
