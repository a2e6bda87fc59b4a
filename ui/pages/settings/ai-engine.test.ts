import { describe, expect, it } from 'vitest';
import type { OllamaStatus } from '../../bridge/results';
import { AI_MODEL_KEY } from '../../shared/preferences';
import {
  chosenModelName,
  failedStatus,
  modelOffer,
  modelSelectedMessage,
  previewStatus,
  storedModel,
  ollamaDownloadAddress,
} from './ai-engine';

function status(online: boolean, recommendedInstalled: boolean, installedModels: string[] = []): OllamaStatus {
  return { online, recommendedModel: 'qwen3:4b', recommendedInstalled, installedModels, message: '' };
}

describe('the model field', () => {
  it.each([
    ['', 'qwen3:4b'],
    ['   ', 'qwen3:4b'],
    ['  mon-modele:latest  ', 'mon-modele:latest'],
    ['bad model!', 'bad model!'],
  ])('%j stands for %j', (field, name) => {
    expect(chosenModelName(field)).toBe(name);
  });

  it('announces the chosen name', () => {
    expect(modelSelectedMessage('qwen3:4b')).toBe('Modèle qwen3:4b sélectionné');
  });
});

describe('the stored model', () => {
  const storage = (value: string | null) => ({ getItem: (key: string) => (key === AI_MODEL_KEY ? value : null) });

  it.each([
    [null, 'qwen3:4b'],
    ['', 'qwen3:4b'],
    ['mistral:7b', 'mistral:7b'],
  ])('reads %j as %j', (value, model) => {
    expect(storedModel(storage(value))).toBe(model);
  });
});

describe('what the model card offers', () => {
  it.each<[string, OllamaStatus | null, string]>([
    ['before the first answer', null, 'setup-help'],
    ['with the engine offline', status(false, false), 'setup-help'],
    ['online without the recommended model', status(true, false, ['mistral:7b']), 'install'],
    ['online with the recommended model', status(true, true, ['qwen3:4b']), 'installed'],
  ])('%s', (_, engine, offer) => {
    expect(modelOffer(engine)).toBe(offer);
  });
});

describe('the engine states made by the page itself', () => {
  it.each([
    ['in a plain browser', previewStatus(), "La détection d'Ollama est disponible dans l'application de bureau."],
    [
      'when the status call fails',
      failedStatus('Réponse Ollama illisible : expected value at line 1 column 1'),
      "Ollama n'est pas démarré sur cet ordinateur. Réponse Ollama illisible : expected value at line 1 column 1",
    ],
  ])('%s: offline, recommended model missing, nothing detected', (_, made, message) => {
    expect(made).toEqual({
      online: false,
      recommendedModel: 'qwen3:4b',
      recommendedInstalled: false,
      installedModels: [],
      message,
    });
  });
});

describe('ollamaDownloadAddress', () => {
  it.each([
    ['Linux x86_64', 'https://ollama.com/download/linux'],
    ['Linux aarch64', 'https://ollama.com/download/linux'],
    ['X11', 'https://ollama.com/download/linux'],
    ['MacIntel', 'https://ollama.com/download/mac'],
    ['Win32', 'https://ollama.com/download/windows'],
    ['', 'https://ollama.com/download/windows'],
  ])('on the platform %j links %s', (platform, address) => {
    expect(ollamaDownloadAddress(platform)).toBe(address);
  });
});
