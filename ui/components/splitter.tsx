import { useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import './splitter.css';

// A vertical bar between two columns that sets the width of the left one:
// dragged with the pointer, or moved with the arrow keys once focused
// (Shift for larger steps, Home and End for the bounds).

export interface WidthBounds {
  min: number;
  max: number;
}

export const KEY_STEP = 16;
export const LARGE_KEY_STEP = 64;

export function clampWidth(width: number, { min, max }: WidthBounds): number {
  return Math.round(Math.min(max, Math.max(min, width)));
}

/** The width kept under `key`, or `fallback` when none is kept or it is not a number; held within the bounds. */
export function storedWidth(storage: Pick<Storage, 'getItem'>, key: string, fallback: number, bounds: WidthBounds): number {
  const stored = storage.getItem(key);
  const width = stored === null || !/^\d+$/.test(stored) ? fallback : Number(stored);
  return clampWidth(width, bounds);
}

/** A width kept in local storage, for every project of the studio. */
export function useStoredWidth(key: string, fallback: number, bounds: WidthBounds): [number, (width: number) => void] {
  const [width, setWidth] = useState(() => storedWidth(window.localStorage, key, fallback, bounds));
  function change(next: number) {
    const clamped = clampWidth(next, bounds);
    setWidth(clamped);
    try {
      window.localStorage.setItem(key, String(clamped));
    } catch {
      // A full or refused storage only loses the width at the next start.
    }
  }
  return [width, change];
}

interface Props extends WidthBounds {
  value: number;
  onChange(width: number): void;
  label: string;
  testId?: string;
}

export function Splitter({ value, onChange, min, max, label, testId }: Props) {
  const drag = useRef<{ pointer: number; startX: number; startWidth: number } | null>(null);

  function keyDown(event: KeyboardEvent<HTMLDivElement>) {
    const step = event.shiftKey ? LARGE_KEY_STEP : KEY_STEP;
    let next: number | null = null;
    if (event.key === 'ArrowLeft') next = value - step;
    else if (event.key === 'ArrowRight') next = value + step;
    else if (event.key === 'Home') next = min;
    else if (event.key === 'End') next = max;
    if (next === null) return;
    event.preventDefault();
    onChange(clampWidth(next, { min, max }));
  }

  function pointerDown(event: PointerEvent<HTMLDivElement>) {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    event.currentTarget.focus();
    drag.current = { pointer: event.pointerId, startX: event.clientX, startWidth: value };
  }

  function pointerMove(event: PointerEvent<HTMLDivElement>) {
    const current = drag.current;
    if (current === null || current.pointer !== event.pointerId) return;
    onChange(clampWidth(current.startWidth + event.clientX - current.startX, { min, max }));
  }

  function pointerEnd(event: PointerEvent<HTMLDivElement>) {
    if (drag.current?.pointer === event.pointerId) drag.current = null;
  }

  return (
    <div
      className="splitter"
      role="separator"
      tabIndex={0}
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={value}
      aria-valuemin={min}
      aria-valuemax={max}
      onKeyDown={keyDown}
      onPointerDown={pointerDown}
      onPointerMove={pointerMove}
      onPointerUp={pointerEnd}
      onPointerCancel={pointerEnd}
      data-testid={testId}
    />
  );
}
