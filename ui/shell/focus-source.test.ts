// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { FOCUS_SOURCE_ATTRIBUTE, followFocusSource } from './focus-source';

describe('the focus source', () => {
  let stop: (() => void) | null = null;
  afterEach(() => {
    stop?.();
    stop = null;
  });

  const source = () => document.documentElement.getAttribute(FOCUS_SOURCE_ATTRIBUTE);
  const key = (key: string) => document.body.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
  const press = () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));

  it.each([
    [['Tab'], 'keyboard'],
    [['Escape'], 'keyboard'],
    [['k'], 'keyboard'],
    // A lone modifier (Ctrl held before a shortcut, or after a click) says nothing yet.
    [['Control'], 'pointer'],
    [['Shift', 'Alt'], 'pointer'],
  ])('after a click, the keys %j leave it %s', (keys, expected) => {
    stop = followFocusSource(document);
    press();
    for (const name of keys) key(name);
    expect(source()).toBe(expected);
  });

  it('goes back to the pointer on the next press, and is seen even when a layer stops the key', () => {
    stop = followFocusSource(document);
    const layer = document.createElement('div');
    document.body.append(layer);
    // A dialog handling Tab itself stops the event where it was aimed.
    layer.addEventListener('keydown', (event) => event.stopPropagation());
    layer.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true }));
    expect(source()).toBe('keyboard');
    press();
    expect(source()).toBe('pointer');
    layer.remove();
  });

  it('leaves the document as it found it once stopped', () => {
    followFocusSource(document)();
    key('Tab');
    expect(source()).toBeNull();
  });
});
