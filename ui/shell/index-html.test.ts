import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

// The host serves the page under `default-src 'self'` with no inline scripts.
const html = readFileSync(new URL('../index.html', import.meta.url), 'utf8');

describe('the page document', () => {
  it('loads every script from a file, never inline', () => {
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    expect(scripts.length).toBeGreaterThan(0);
    for (const [, attributes, body] of scripts) {
      expect(attributes).toMatch(/\bsrc="/);
      expect(body!.trim()).toBe('');
    }
  });

  it('takes nothing from another origin', () => {
    expect(html).not.toMatch(/(?:src|href)="(?:https?:)?\/\//);
  });

  it('is a French document titled Vorlane', () => {
    expect(html).toMatch(/<html lang="fr">/);
    expect(html).toContain('<title>Vorlane</title>');
    expect(html).toContain('<meta name="theme-color" content="#09090d" />');
  });
});
