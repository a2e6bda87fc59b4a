import { useState } from 'react';
import { inDesktopShell } from '../bridge/invoke';
import { Brand } from '../components/brand';
import { StatusBar } from '../components/status-bar';
import { ProjectsPage } from '../pages/projects/projects-page';
import { hostProjectStore, type ProjectStore } from '../pages/projects/project-store';
import { previewProjectStore } from './preview-projects';
import './app.css';

// In a plain browser (npm run dev) there is no host: the page must not call a
// single command, so it works on the localStorage stand-in instead.
function chooseProjectStore(): ProjectStore {
  return inDesktopShell() ? hostProjectStore : previewProjectStore(window.localStorage);
}

export function App() {
  // Chosen once: a new store on each render would list the projects again.
  const [projects] = useState(chooseProjectStore);

  return (
    <div className="app">
      <aside className="app__sidebar">
        <Brand />
        <nav className="app__nav" aria-label="Navigation principale">
          <span className="app__nav-item" aria-current="page">
            Projets
          </span>
        </nav>
      </aside>
      <main className="app__main">
        <ProjectsPage store={projects} />
      </main>
      <StatusBar />
    </div>
  );
}
