// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { Component, Suspense, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/fake-host';
import { onDemand } from './page-loader';

afterEach(cleanup);

function Greeting({ name }: { name: string }) {
  return <p>Bonjour {name}</p>;
}

class Caught extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };
  static getDerivedStateFromError(error: Error) {
    return { error: error.message };
  }
  render() {
    return this.state.error ?? this.props.children;
  }
}

const shown = (node: ReactNode) =>
  render(
    <Caught>
      <Suspense fallback="chargement">{node}</Suspense>
    </Caught>,
  );

describe('a page loaded on demand', () => {
  it('shows nothing of itself until its module arrives, then its content', async () => {
    const module = deferred<typeof Greeting>();
    const loadModule = vi.fn(() => module.promise);
    const { Page } = onDemand(loadModule);
    shown(<Page name="Léa" />);
    expect(screen.getByText('chargement')).toBeTruthy();
    await act(async () => module.resolve(Greeting));
    expect(screen.getByText('Bonjour Léa')).toBeTruthy();
    expect(loadModule).toHaveBeenCalledOnce();
  });

  it('renders at once, loading nothing again, once loaded', async () => {
    const loadModule = vi.fn(() => Promise.resolve(Greeting));
    const { Page, load } = onDemand(loadModule);
    await load();
    shown(<Page name="Hugo" />);
    expect(screen.getByText('Bonjour Hugo')).toBeTruthy();
    await load();
    expect(loadModule).toHaveBeenCalledOnce();
  });

  it('reports a failed load to the nearest error boundary', async () => {
    const loadModule = vi.fn((): Promise<typeof Greeting> => Promise.reject(new Error('module introuvable')));
    const { Page } = onDemand(loadModule);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shown(<Page name="Emma" />);
    expect(await screen.findByText('module introuvable')).toBeTruthy();
    expect(loadModule).toHaveBeenCalledOnce();
  });
});
