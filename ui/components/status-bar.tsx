import { STUDIO_VERSION } from '../shared/studio-version';
import './status-bar.css';

export function StatusBar() {
  return (
    <footer className="status-bar">
      <span>Vorlane {STUDIO_VERSION}</span>
    </footer>
  );
}
