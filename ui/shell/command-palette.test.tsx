// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '../bridge/results';
import { CommandPalette } from './command-palette';

afterEach(cleanup);

const rockford: ProjectRecord = {
  id: 'p1',
  name: 'Rockford',
  gamemode: 'DarkRP',
  status: 'configuration',
  rootPath: '/data/p1',
  createdAt: 1,
  updatedAt: 1,
};
const files = [
  { path: 'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua', size: 10 },
  { path: 'config/project-profile.json', size: 10 },
];

function renderPalette(onChoose = vi.fn(), onClose = vi.fn()) {
  render(<CommandPalette projects={[rockford]} files={files} onChoose={onChoose} onClose={onClose} />);
  return { onChoose, onClose, input: screen.getByTestId('palette-input') };
}

const labels = () => screen.getAllByTestId('palette-result').map((result) => result.querySelector('.palette__label')?.textContent);
const selected = () => screen.getAllByTestId('palette-result').find((result) => result.getAttribute('aria-selected') === 'true');

describe('the search palette', () => {
  it('lists pages, projects and files, and narrows them by fuzzy match as the user types', () => {
    const { input } = renderPalette();
    expect(document.activeElement).toBe(input);
    expect(labels()).toHaveLength(16 + 1 + 2);
    fireEvent.change(input, { target: { value: 'eco' } });
    expect(labels()[0]).toBe('Économie');
    fireEvent.change(input, { target: { value: 'jobslua' } });
    expect(labels()).toEqual(['addons/darkrpmodification/lua/darkrp_customthings/jobs.lua']);
    fireEvent.change(input, { target: { value: 'zzz' } });
    expect(screen.getByText('Aucun résultat pour « zzz »')).toBeTruthy();
  });

  it.each([
    ['rockf', [], { kind: 'project', project: rockford }],
    ['prof', [], { kind: 'file', path: 'config/project-profile.json' }],
    ['jobs', ['ArrowDown'], { kind: 'file', path: 'addons/darkrpmodification/lua/darkrp_customthings/jobs.lua' }],
    ['jobs', ['ArrowDown', 'ArrowDown'], { kind: 'page', page: 'Jobs' }],
  ])('chooses what %j and the arrows select, with Enter', (query, arrows, choice) => {
    const { input, onChoose } = renderPalette();
    fireEvent.change(input, { target: { value: query } });
    for (const key of arrows) fireEvent.keyDown(input, { key });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onChoose).toHaveBeenCalledExactlyOnceWith(choice);
  });

  it('wraps the selection around with the arrows and closes on Escape', () => {
    const { input, onClose } = renderPalette();
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(selected()?.querySelector('.palette__label')?.textContent).toBe('config/project-profile.json');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(selected()?.querySelector('.palette__label')?.textContent).toBe('Dashboard');
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledOnce();
  });
});
