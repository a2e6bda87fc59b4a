import type { OllamaStatus } from '../../bridge/results';
import { RECOMMENDED_AI_MODEL } from '../../shared/darkrp-constants';
import { AI_MODEL_KEY, type PreferenceStorage } from '../../shared/preferences';

// The local Ollama engine as the Paramètres page sees it, and the model
// preference that the wizard and the Jobs page read back.

/** Where a Windows user gets the engine; shown when it is missing. */
export const OLLAMA_DOWNLOAD_ADDRESS = 'https://ollama.com/download/windows';

/**
 * The engine's download page for the system the studio runs on, read from the
 * web view's platform text ("Linux x86_64", "MacIntel", "Win32"). Windows is
 * the answer when the platform says nothing recognisable.
 */
export function ollamaDownloadAddress(platform: string): string {
  if (/linux|x11|bsd/i.test(platform)) return 'https://ollama.com/download/linux';
  if (/mac/i.test(platform)) return 'https://ollama.com/download/mac';
  return OLLAMA_DOWNLOAD_ADDRESS;
}

function offlineStatus(message: string): OllamaStatus {
  return {
    online: false,
    recommendedModel: RECOMMENDED_AI_MODEL,
    recommendedInstalled: false,
    installedModels: [],
    message,
  };
}

/** What the page shows in a plain browser, where nothing can reach the engine. */
export function previewStatus(): OllamaStatus {
  return offlineStatus("La détection d'Ollama est disponible dans l'application de bureau.");
}

/**
 * What the page shows when the status call itself failed. The host reports an
 * absent engine in its answer; a failure means something worse (an unreadable
 * answer), and the user gets the engine advice followed by the host's text.
 */
export function failedStatus(error: string): OllamaStatus {
  return offlineStatus(`Ollama n'est pas démarré sur cet ordinateur. ${error}`);
}

export type ModelOffer = 'install' | 'installed' | 'setup-help';

/**
 * What the model card offers. A download only makes sense once the engine
 * answers; until then (and before the first answer) the user is told how to
 * get the engine running.
 */
export function modelOffer(status: OllamaStatus | null): ModelOffer {
  if (status?.recommendedInstalled) return 'installed';
  if (status?.online) return 'install';
  return 'setup-help';
}

/**
 * The model name the field stands for. No further check: the job generation
 * normalises the name and falls back to the recommended model itself.
 */
export function chosenModelName(fieldText: string): string {
  const name = fieldText.trim();
  return name === '' ? RECOMMENDED_AI_MODEL : name;
}

export function modelSelectedMessage(name: string): string {
  return `Modèle ${name} sélectionné`;
}

/** The model in use: the one chosen here, or the recommended one when none was. */
export function storedModel(storage: Pick<PreferenceStorage, 'getItem'>): string {
  const stored = storage.getItem(AI_MODEL_KEY);
  return stored === null || stored === '' ? RECOMMENDED_AI_MODEL : stored;
}

export function storeModel(storage: Pick<PreferenceStorage, 'setItem'>, name: string): void {
  storage.setItem(AI_MODEL_KEY, name);
}
