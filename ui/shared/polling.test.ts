// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { pollWhileVisible } from './polling';

let visibility: DocumentVisibilityState = 'visible';
Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });

function show(state: DocumentVisibilityState) {
  visibility = state;
  document.dispatchEvent(new Event('visibilitychange'));
}

afterEach(() => {
  vi.useRealTimers();
  visibility = 'visible';
});

describe('polling while the window is seen', () => {
  it('waits the delay each look answers, and a failed look the retry delay', async () => {
    vi.useFakeTimers();
    const answers: Array<() => Promise<number>> = [
      () => Promise.resolve(1000),
      () => Promise.reject(new Error('hôte occupé')),
      () => Promise.resolve(5000),
    ];
    const look = vi.fn(() => (answers.shift() ?? (() => Promise.resolve(5000)))());
    const stop = pollWhileVisible(look, 300);
    await vi.advanceTimersByTimeAsync(0);
    expect(look).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(look).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(look).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(300);
    expect(look).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(4999);
    expect(look).toHaveBeenCalledTimes(3);
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(look).toHaveBeenCalledTimes(3);
  });

  it('starts no look while the document is hidden, and looks at once when it shows again', async () => {
    vi.useFakeTimers();
    const look = vi.fn(() => Promise.resolve(1000));
    const stop = pollWhileVisible(look, 1000);
    await vi.advanceTimersByTimeAsync(0);
    expect(look).toHaveBeenCalledTimes(1);

    show('hidden');
    await vi.advanceTimersByTimeAsync(30_000);
    // The look that came due while hidden waits for the window.
    expect(look).toHaveBeenCalledTimes(1);

    show('visible');
    await vi.advanceTimersByTimeAsync(0);
    expect(look).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(look).toHaveBeenCalledTimes(3);

    // Shown again before anything came due: no extra look.
    show('hidden');
    show('visible');
    await vi.advanceTimersByTimeAsync(0);
    expect(look).toHaveBeenCalledTimes(3);
    stop();
    show('hidden');
    show('visible');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(look).toHaveBeenCalledTimes(3);
  });
});
