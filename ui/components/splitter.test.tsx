// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Splitter, storedWidth, useStoredWidth } from './splitter';

// jsdom has no pointer events: a mouse event with the pointer's id stands in.
if (typeof window.PointerEvent === 'undefined') {
  class PointerEventStandIn extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  window.PointerEvent = PointerEventStandIn as unknown as typeof PointerEvent;
}

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const KEY = 'vorlane.test.width';
const bounds = { min: 200, max: 600 };

function Columns() {
  const [width, setWidth] = useStoredWidth(KEY, 300, bounds);
  return (
    <div data-testid="columns" style={{ width }}>
      <Splitter value={width} onChange={setWidth} {...bounds} label="Largeur" />
    </div>
  );
}

const separator = () => screen.getByRole('separator', { name: 'Largeur' });
const now = () => Number(separator().getAttribute('aria-valuenow'));

describe('the splitter', () => {
  it('moves with the arrow keys within its bounds and keeps the width for the next time', () => {
    const { unmount } = render(<Columns />);
    expect(separator().getAttribute('aria-orientation')).toBe('vertical');
    expect(separator().tabIndex).toBe(0);
    expect([now(), separator().getAttribute('aria-valuemin'), separator().getAttribute('aria-valuemax')]).toEqual([300, '200', '600']);

    const steps: [Parameters<typeof fireEvent.keyDown>[1], number][] = [
      [{ key: 'ArrowRight' }, 316],
      [{ key: 'ArrowLeft', shiftKey: true }, 252],
      [{ key: 'Home' }, 200],
      [{ key: 'ArrowLeft' }, 200],
      [{ key: 'End' }, 600],
      [{ key: 'ArrowRight' }, 600],
      [{ key: 'ArrowLeft' }, 584],
      [{ key: 'a' }, 584],
    ];
    for (const [key, expected] of steps) {
      fireEvent.keyDown(separator(), key);
      expect(now()).toBe(expected);
    }
    expect(screen.getByTestId('columns').style.width).toBe('584px');
    expect(localStorage.getItem(KEY)).toBe('584');

    unmount();
    render(<Columns />);
    expect(now()).toBe(584);
  });

  it('follows a drag of the pointer', () => {
    render(<Columns />);
    fireEvent.pointerDown(separator(), { button: 0, pointerId: 1, clientX: 500 });
    fireEvent.pointerMove(separator(), { pointerId: 1, clientX: 560 });
    expect(now()).toBe(360);
    fireEvent.pointerMove(separator(), { pointerId: 1, clientX: 100 });
    expect(now()).toBe(200);
    fireEvent.pointerUp(separator(), { pointerId: 1, clientX: 100 });
    fireEvent.pointerMove(separator(), { pointerId: 1, clientX: 900 });
    expect(now()).toBe(200);
    expect(localStorage.getItem(KEY)).toBe('200');
  });

  it.each<[string | null, number]>([
    [null, 300],
    ['450', 450],
    ['9000', 600],
    ['12', 200],
    ['-5', 300],
    ['large', 300],
  ])('reads a kept width of %s as %i', (kept, width) => {
    if (kept !== null) localStorage.setItem(KEY, kept);
    expect(storedWidth(localStorage, KEY, 300, bounds)).toBe(width);
  });
});
