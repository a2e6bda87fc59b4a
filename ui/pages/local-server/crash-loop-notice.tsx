import type { CrashLoop } from '../../bridge/server-control';
import { AlertIcon, StethoscopeIcon } from '../../components/icons';

/** The server crashed more than three times within ten minutes and was stopped. */
export function CrashLoopNotice({ loop, onDiagnostics }: { loop: CrashLoop; onDiagnostics(): void }) {
  return (
    <div className="error-box crash-loop" role="alert" data-testid="crash-loop">
      <AlertIcon size={16} />
      <span className="crash-loop">
        <strong>Le serveur plante en boucle</strong>
        <span>
          Il a planté plus de trois fois en dix minutes : Vorlane l’a arrêté. Dernières lignes de la console avant le
          plantage :
        </span>
        <pre data-testid="crash-loop-lines">{loop.lines.join('\n')}</pre>
        {loop.luaErrors.length > 0 && (
          <>
            <span>Dernières erreurs Lua :</span>
            <pre data-testid="crash-loop-lua">{loop.luaErrors.join('\n')}</pre>
          </>
        )}
        <span>
          <button className="button button--secondary button--small" type="button" onClick={onDiagnostics}>
            <StethoscopeIcon size={14} />
            Afficher le diagnostic d’installation
          </button>
        </span>
      </span>
    </div>
  );
}
