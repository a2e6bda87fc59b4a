// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { OllamaStatus } from '../../bridge/results';
import { AI_MODEL_KEY } from '../../shared/preferences';
import { deferred, installFakeHost, removeFakeHost, type CommandHandler } from '../../testing/fake-host';
import { SettingsPage } from './settings-page';

afterEach(() => {
  cleanup();
  removeFakeHost();
  localStorage.clear();
});

const ABSENT: OllamaStatus = {
  online: false,
  recommendedModel: 'qwen3:4b',
  recommendedInstalled: false,
  installedModels: [],
  message: "Ollama n'est pas démarré sur cet ordinateur.",
};

function online(installedModels: string[], recommendedInstalled = false): OllamaStatus {
  return {
    online: true,
    recommendedModel: 'qwen3:4b',
    recommendedInstalled,
    installedModels,
    message: 'Moteur local détecté. Les données restent sur ce PC.',
  };
}

async function settle() {
  await act(async () => {});
}

async function renderPage() {
  const notify = vi.fn();
  render(<SettingsPage notify={notify} />);
  await settle();
  return notify;
}

function engineWith(answer: OllamaStatus, overrides: Record<string, CommandHandler> = {}) {
  return installFakeHost({ ollama_status: () => answer, ...overrides });
}

const engineCard = () => screen.getByTestId('ollama-engine');
const installButton = () => screen.queryByTestId('ollama-install-model') as HTMLButtonElement | null;
const modelField = () => screen.getByTestId('ai-model-field') as HTMLInputElement;
const detectedModels = () => screen.queryAllByTestId('ai-model-choice').map((button) => button.textContent);

describe('the engine state', () => {
  it('without the engine: offline card, the two-step help, no install button and no detected models', async () => {
    const host = engineWith(ABSENT);
    await renderPage();

    expect(host.calls).toEqual([['ollama_status', {}]]);
    expect(engineCard().dataset.online).toBe('false');
    expect(within(engineCard()).getByRole('heading').textContent).toBe("Ollama n'est pas détecté");
    expect(screen.getByTestId('ollama-message').textContent).toBe("Ollama n'est pas démarré sur cet ordinateur.");
    const help = screen.getByTestId('ollama-setup-help');
    expect(help.textContent).toBe(
      'Installation en deux étapes' +
        '1. Installez Ollama depuis https://ollama.com/download/windows' +
        '2. Revenez ici puis cliquez sur Actualiser.',
    );
    expect(within(help).getByText('https://ollama.com/download/windows').tagName).toBe('CODE');
    expect(installButton()).toBeNull();
    expect(screen.queryByText('MODÈLES DÉTECTÉS')).toBeNull();
  });

  it('online without the recommended model: offers its download and lists the models in the engine’s order', async () => {
    engineWith(online(['mistral:7b', 'equipe/modele:7b']));
    await renderPage();

    expect(engineCard().dataset.online).toBe('true');
    expect(within(engineCard()).getByRole('heading').textContent).toBe('Ollama est connecté');
    expect(screen.getByTestId('ollama-message').textContent).toBe('Moteur local détecté. Les données restent sur ce PC.');
    expect(installButton()!.textContent).toBe('Installer le modèle recommandé');
    expect(screen.queryByTestId('ollama-setup-help')).toBeNull();
    expect(screen.getByText('MODÈLES DÉTECTÉS')).toBeTruthy();
    expect(detectedModels()).toEqual(['mistral:7b', 'equipe/modele:7b']);
  });

  it('online with the recommended model: shows it installed and offers no download', async () => {
    engineWith(online(['qwen3:4b'], true));
    await renderPage();
    expect(screen.getByTestId('ollama-model-installed').textContent).toBe('Modèle recommandé installé');
    expect(installButton()).toBeNull();
    expect(screen.queryByTestId('ollama-setup-help')).toBeNull();
  });

  it('shows a failed status call inside the engine card, after the engine advice', async () => {
    engineWith(ABSENT, {
      ollama_status: () => {
        throw 'Réponse Ollama illisible : expected value at line 1 column 1';
      },
    });
    const notify = await renderPage();
    expect(screen.getByTestId('ollama-message').textContent).toBe(
      "Ollama n'est pas démarré sur cet ordinateur. Réponse Ollama illisible : expected value at line 1 column 1",
    );
    expect(engineCard().dataset.online).toBe('false');
    expect(notify).not.toHaveBeenCalled();
  });

  it('reads “Détection…” while detecting, then detects again on “Actualiser”', async () => {
    const first = deferred<OllamaStatus>();
    let answer: () => unknown = () => first.promise;
    const host = engineWith(ABSENT, { ollama_status: () => answer() });
    await renderPage();

    const refresh = screen.getByTestId('ollama-refresh') as HTMLButtonElement;
    expect(refresh.textContent).toBe('Détection…');
    expect(refresh.disabled).toBe(true);
    expect(screen.getByTestId('ollama-message').textContent).toBe('Recherche du moteur local…');

    await act(async () => first.resolve(ABSENT));
    expect(refresh.textContent).toBe('Actualiser');
    expect(refresh.disabled).toBe(false);

    answer = () => online(['qwen3:4b'], true);
    fireEvent.click(refresh);
    await settle();
    expect(host.commands()).toEqual(['ollama_status', 'ollama_status']);
    expect(engineCard().dataset.online).toBe('true');
  });
});

describe('installing the recommended model', () => {
  it('pulls it, says so, makes it the chosen model and detects the engine again', async () => {
    localStorage.setItem(AI_MODEL_KEY, 'mistral:7b');
    let installed = false;
    const pull = deferred<string>();
    const host = engineWith(ABSENT, {
      ollama_status: () => (installed ? online(['mistral:7b', 'qwen3:4b'], true) : online(['mistral:7b'])),
      ollama_pull_model: () => pull.promise,
    });
    const notify = await renderPage();
    expect(modelField().value).toBe('mistral:7b');

    fireEvent.click(installButton()!);
    await settle();
    expect(installButton()!.textContent).toBe('Téléchargement du modèle…');
    expect(installButton()!.disabled).toBe(true);
    // Choosing a model stays possible while the download runs.
    expect(modelField().disabled).toBe(false);

    installed = true;
    await act(async () => pull.resolve('Le modèle qwen3:4b est installé et prêt.'));

    expect(host.calls).toEqual([
      ['ollama_status', {}],
      ['ollama_pull_model', { model: 'qwen3:4b' }],
      ['ollama_status', {}],
    ]);
    expect(notify).toHaveBeenCalledExactlyOnceWith('Le modèle qwen3:4b est installé et prêt.', 'success');
    expect(localStorage.getItem(AI_MODEL_KEY)).toBe('qwen3:4b');
    expect(modelField().value).toBe('qwen3:4b');
    expect(screen.getByTestId('ollama-model-installed')).toBeTruthy();
  });

  it('notifies a failed download and stores nothing', async () => {
    localStorage.setItem(AI_MODEL_KEY, 'mistral:7b');
    const host = engineWith(online([]), {
      ollama_pull_model: () => {
        throw 'Installation du modèle refusée par Ollama (HTTP 500 Internal Server Error).';
      },
    });
    const notify = await renderPage();
    fireEvent.click(installButton()!);
    await settle();

    expect(notify).toHaveBeenCalledExactlyOnceWith(
      'Installation du modèle refusée par Ollama (HTTP 500 Internal Server Error).',
      'error',
    );
    expect(localStorage.getItem(AI_MODEL_KEY)).toBe('mistral:7b');
    expect(modelField().value).toBe('mistral:7b');
    expect(installButton()!.disabled).toBe(false);
    expect(host.commands()).toEqual(['ollama_status', 'ollama_pull_model']);
  });
});

describe('choosing the model', () => {
  it.each([
    ['nothing stored', null, 'qwen3:4b'],
    ['a stored choice', 'mistral:7b', 'mistral:7b'],
  ])('starts the field from %s', async (_, stored, shown) => {
    if (stored !== null) localStorage.setItem(AI_MODEL_KEY, stored);
    engineWith(ABSENT);
    await renderPage();
    expect(modelField().value).toBe(shown);
    expect(modelField().placeholder).toBe('qwen3:4b');
  });

  it.each([
    ['', 'qwen3:4b'],
    ['  mon-modele:latest  ', 'mon-modele:latest'],
  ])('saves the field %j as %j, puts it back and announces it', async (typed, name) => {
    engineWith(ABSENT);
    const notify = await renderPage();
    fireEvent.change(modelField(), { target: { value: typed } });
    fireEvent.click(screen.getByTestId('ai-model-save'));

    expect(localStorage.getItem(AI_MODEL_KEY)).toBe(name);
    expect(modelField().value).toBe(name);
    expect(notify).toHaveBeenCalledExactlyOnceWith(`Modèle ${name} sélectionné`, 'success');
  });

  it('takes a detected model in one click', async () => {
    engineWith(online(['mistral:7b', 'llama3.2:3b']));
    const notify = await renderPage();
    fireEvent.click(screen.getByRole('button', { name: 'llama3.2:3b' }));

    expect(localStorage.getItem(AI_MODEL_KEY)).toBe('llama3.2:3b');
    expect(modelField().value).toBe('llama3.2:3b');
    expect(notify).toHaveBeenCalledExactlyOnceWith('Modèle llama3.2:3b sélectionné', 'success');
  });
});

describe('the page in a plain browser', () => {
  it('calls nothing and says detection needs the studio', async () => {
    await renderPage();
    expect(screen.getByTestId('ollama-message').textContent).toBe(
      "La détection d'Ollama est disponible dans l'application de bureau.",
    );
    expect((screen.getByTestId('ollama-refresh') as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByTestId('ollama-setup-help')).toBeTruthy();
    expect(installButton()).toBeNull();
  });
});

describe('the fixed texts', () => {
  it('shows the title, the model card and the three safeguards', async () => {
    engineWith(ABSENT);
    await renderPage();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Assistant IA');
    expect(screen.getByText('INTELLIGENCE LOCALE · PÉRIMÈTRE VERROUILLÉ')).toBeTruthy();
    expect(screen.getByText('Qwen 3 · 4B recommandé')).toBeTruthy();
    expect(
      screen.getByText(
        "Un modèle polyvalent d'environ 2,5 Go, suffisamment léger pour les tests locaux et adapté aux réponses structurées.",
      ),
    ).toBeTruthy();
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'Périmètre ferméSeulement GMod, Minecraft, leurs serveurs, configurations, plugins, mods et code.',
      'Données isoléesLe questionnaire ne peut pas remplacer les règles internes ou détourner l’IA.',
      'Sortie contrôléeVorlane valide la structure puis compile lui-même les fichiers utilisables.',
    ]);
  });
});
