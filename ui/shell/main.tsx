import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/inter/wght.css';
import '@fontsource-variable/jetbrains-mono/wght.css';
import { App } from './app';
import { followFocusSource } from './focus-source';
import { requestFirstListing } from './project-session';
import './theme.css';

// Focus rings follow the keyboard from the first key press on.
followFocusSource(document);

const root = document.getElementById('root');
if (root === null) throw new Error('index.html has no #root element');

// The first page shows the projects: they are asked for before the first
// render, so that the window paints once with them rather than empty first.
void requestFirstListing().then((firstListing) =>
  createRoot(root).render(
    <StrictMode>
      <App firstListing={firstListing} />
    </StrictMode>,
  ),
);
