// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { SelectField } from './select-field';

afterEach(cleanup);

const CHOICES = ['Semi-RP', 'SeriousRP', 'Fun RP', 'Équilibrée'];

function Field() {
  const [value, setValue] = useState('SeriousRP');
  return <SelectField value={value} choices={CHOICES} onChange={setValue} testId="style" />;
}

const button = () => screen.getByTestId('style') as HTMLButtonElement;
const list = () => screen.queryByRole('listbox');
const active = () => list()?.querySelector('.select-list__option--active')?.textContent;

function openWithKeyboard() {
  button().focus();
  fireEvent.keyDown(button(), { key: 'ArrowDown' });
}

describe('a choice list', () => {
  it('carries its value like a select and opens on the choice shown, taking the focus', () => {
    render(<Field />);
    expect(button().value).toBe('SeriousRP');
    openWithKeyboard();
    expect(document.activeElement).toBe(list());
    expect(active()).toBe('SeriousRP');
    expect(list()!.querySelector('[aria-selected="true"]')?.textContent).toBe('SeriousRP');
  });

  it.each([
    [['ArrowDown', 'Enter'], 'Fun RP'],
    [['End', ' '], 'Équilibrée'],
    [['Home', 'ArrowUp', 'Enter'], 'Semi-RP'],
    [['e', 'Enter'], 'Équilibrée'],
    [['f', 'Enter'], 'Fun RP'],
  ])('chooses with the keys %j', (keys, chosen) => {
    render(<Field />);
    openWithKeyboard();
    for (const key of keys) fireEvent.keyDown(list()!, { key });
    expect(list()).toBeNull();
    expect(button().value).toBe(chosen);
    expect(document.activeElement).toBe(button());
  });

  it('closes on Escape and on a press outside, keeping its value', () => {
    render(<Field />);
    openWithKeyboard();
    fireEvent.keyDown(list()!, { key: 'ArrowDown' });
    fireEvent.keyDown(list()!, { key: 'Escape' });
    expect(list()).toBeNull();
    expect(button().value).toBe('SeriousRP');
    expect(document.activeElement).toBe(button());

    fireEvent.click(button());
    expect(list()).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(list()).toBeNull();
  });

  it('chooses with a click', () => {
    render(<Field />);
    fireEvent.click(button());
    fireEvent.click(screen.getByRole('option', { name: 'Équilibrée' }));
    expect(button().value).toBe('Équilibrée');
    expect(list()).toBeNull();
  });
});
