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

  it('closes when its field is pressed again, even where a click leaves the focus where it was', () => {
    render(<Field />);
    // A click dispatched here moves no focus, as with a pointer in some engines.
    fireEvent.click(button());
    expect(list()).not.toBeNull();
    fireEvent.mouseDown(button());
    fireEvent.click(button());
    expect(list()).toBeNull();
    expect(document.activeElement).toBe(button());
  });

  it('chooses with a click', () => {
    render(<Field />);
    fireEvent.click(button());
    fireEvent.click(screen.getByRole('option', { name: 'Équilibrée' }));
    expect(button().value).toBe('Équilibrée');
    expect(list()).toBeNull();
  });
});

describe('a choice list whose choices carry labels', () => {
  const VOICE = [
    { value: '1', label: 'Activé' },
    { value: '0', label: 'Désactivé' },
    { value: 'team', label: 'Par équipe' },
  ];

  function Labelled({ initial }: { initial: string }) {
    const [value, setValue] = useState(initial);
    return <SelectField value={value} choices={VOICE} onChange={setValue} testId="voice" />;
  }

  const voice = () => screen.getByTestId('voice') as HTMLButtonElement;
  const offered = () => [...list()!.querySelectorAll('[role="option"]')].map((option) => [option.getAttribute('data-value'), option.textContent]);

  it('shows the label, carries the value and lists every label beside its value', () => {
    render(<Labelled initial="1" />);
    expect(voice().value).toBe('1');
    expect(voice().textContent).toBe('Activé');
    fireEvent.click(voice());
    expect(offered()).toEqual([
      ['1', 'Activé'],
      ['0', 'Désactivé'],
      ['team', 'Par équipe'],
    ]);
    fireEvent.click(screen.getByRole('option', { name: 'Désactivé' }));
    expect(voice().value).toBe('0');
    expect(voice().textContent).toBe('Désactivé');
  });

  it.each([
    // Letters jump by what is shown: "d" finds Désactivé, not a value starting with d.
    ['d', '0'],
    ['p', 'team'],
    // A letter no label starts with leaves the choice where it was.
    ['t', '1'],
  ])('jumps with the letter %j by the label', (letter, chosen) => {
    render(<Labelled initial="1" />);
    voice().focus();
    fireEvent.keyDown(voice(), { key: 'ArrowDown' });
    fireEvent.keyDown(list()!, { key: letter });
    fireEvent.keyDown(list()!, { key: 'Enter' });
    expect(voice().value).toBe(chosen);
  });

  it('shows a current value it does not offer as it is, without listing or selecting it, until another is picked', () => {
    const changes: string[] = [];
    render(<SelectField value="2" choices={VOICE} onChange={(value) => changes.push(value)} testId="voice" />);
    expect(voice().value).toBe('2');
    expect(voice().textContent).toBe('2');
    fireEvent.click(voice());
    expect(offered().map(([value]) => value)).toEqual(['1', '0', 'team']);
    expect(list()!.querySelector('[aria-selected="true"]')).toBeNull();
    fireEvent.keyDown(list()!, { key: 'Escape' });
    expect(changes).toEqual([]);
    expect(voice().value).toBe('2');

    fireEvent.click(voice());
    fireEvent.click(screen.getByRole('option', { name: 'Par équipe' }));
    expect(changes).toEqual(['team']);
  });
});
