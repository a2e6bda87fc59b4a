import type { Notify } from '../../shared/notify';
import { useEffect, useRef, useState } from 'react';
import { failureText, inDesktopShell } from '../../bridge/invoke';
import { useProjectCall } from '../../bridge/use-project-call';
import type { InstallProgress, ProjectRecord } from '../../bridge/results';
import { LuaCheckDialog } from '../../components/lua-check-dialog';
import { useLuaCheckFirst } from '../../components/use-lua-check-first';
import { NoActiveProject } from '../../components/no-active-project';
import {
  DownloadIcon,
  MonitorPlayIcon,
  RotateCcwIcon,
  ServerIcon,
  StethoscopeIcon,
} from '../../components/icons';
import { PageTitle } from '../../components/page-title';
import { InlineError } from '../../components/inline-error';
import { WarningBox } from '../../components/warning-box';
import { formatGigabytes } from '../../shared/format';
import type { CrashLoop } from '../../bridge/server-control';
import {
  crashCapKey,
  MAX_STOP_GRACE_SECONDS,
  stopGraceKey,
  storedStopGrace,
  workshopCollectionKey,
} from '../../shared/preferences';
import { pollWhileVisible } from '../../shared/polling';
import { formatProgress, knownPercent } from './install-progress';
import {
  buildLaunchArguments,
  DEFAULT_LAUNCH_ARGUMENTS,
  launchArgumentsPayload,
  parseSettingsText,
  PROFILE_FILE_PATH,
  SETTINGS_FILE_PATH,
} from './launch-arguments';
import { CrashLoopNotice } from './crash-loop-notice';
import { ServerConsole } from './server-console';
import { ServerStatusPanel, useServerStatus } from './server-status';
import './local-server-page.css';

export const PROGRESS_POLL_MS = 1000;
/** How often the page reads what the host saw of the running server: whether it runs, its crashes. */
export const PROCESS_POLL_MS = 3000;
/** The same with no server running: one started elsewhere is seen within this. */
export const IDLE_PROCESS_POLL_MS = 10_000;

/** Said instead of acting in a plain browser, where there is no project folder. */
export const PREVIEW_MESSAGE = 'Le serveur local est disponible dans l’application de bureau';

/** Below this much free space on the project's disk (8 GiB), the page warns before installing. */
const INSTALL_SPACE_WANTED = 8 * 1024 ** 3;

interface Props {
  project: ProjectRecord | null;
  /** The server started from this page for the project, kept by the shell across visits. */
  serverPid: number | null;
  onServerPidChange(projectId: string, pid: number | null): void;
  onInstalled(projectId: string): void;
  onOpenServerBuilder(): void;
  notify: Notify;
}

const TITLE = {
  eyebrow: 'DÉVELOPPEMENT LOCAL',
  title: 'Serveur local',
  text: 'Vorlane installe les fichiers officiels avec SteamCMD, synchronise le projet puis vérifie srcds_run.',
};

export function LocalServerPage({ project, ...rest }: Props) {
  if (project === null) {
    return <NoActiveProject text="Sélectionnez un projet avant de démarrer un serveur local." />;
  }
  return <ProjectLocalServer key={project.id} project={project} {...rest} />;
}

function sameProgress(left: InstallProgress | null, right: InstallProgress | null): boolean {
  return JSON.stringify(left) === JSON.stringify(right);
}

function ProjectLocalServer({
  project,
  serverPid,
  onServerPidChange,
  onInstalled,
  onOpenServerBuilder,
  notify,
}: Omit<Props, 'project'> & { project: ProjectRecord }) {
  const projectId = project.id;
  const call = useProjectCall(projectId);
  const [serverPath, setServerPath] = useState('');
  const [launchArguments, setLaunchArguments] = useState(DEFAULT_LAUNCH_ARGUMENTS);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  const percentShown = progress === null ? undefined : knownPercent(progress);
  const [errorText, setErrorText] = useState('');
  // What "Réessayer" runs again: the installation or the start that failed.
  const [errorRetry, setErrorRetry] = useState<'install' | 'start' | null>(null);
  // Free bytes on the project's disk, read on opening and before each install.
  const [freeSpace, setFreeSpace] = useState<number | null>(null);
  const [diagnostics, setDiagnostics] = useState('');
  const [stopping, setStopping] = useState(false);
  // The project's Lua is checked before each start; what it found waits here
  // for the person to start anyway or to go and fix it.
  const luaCheck = useLuaCheckFirst(notify);
  const checkingLua = luaCheck.checking;
  const luaFindings = luaCheck.findings;
  const [rconReady, setRconReady] = useState(false);
  const [crashLoop, setCrashLoop] = useState<CrashLoop | null>(null);
  const [crashCount, setCrashCount] = useState(0);
  const [crashCap, setCrashCap] = useState(() => window.localStorage.getItem(crashCapKey(projectId)) !== 'off');
  const [stopGrace, setStopGrace] = useState(() => storedStopGrace(window.localStorage, projectId));
  // Answers to process checks asked before the latest start or stop are stale.
  const processGeneration = useRef(0);
  const serverPidChange = useRef(onServerPidChange);
  serverPidChange.current = onServerPidChange;
  const knownPid = useRef(serverPid);
  knownPid.current = serverPid;
  // The installed callback is the shell's; reading it through a ref keeps the
  // loading effect tied to the project only.
  const installed = useRef(onInstalled);
  installed.current = onInstalled;

  useEffect(() => {
    setErrorText('');
    setDiagnostics('');
    if (!inDesktopShell()) return;
    void readFreeSpace();
    void (async () => {
      try {
        const path = (await call('local_server_path', { id: projectId })) ?? '';
        setServerPath(path);
        if (path !== '') installed.current(projectId);
        const read = (relativePath: string) =>
          call('read_project_text_file', { id: projectId, relativePath }).then(
            (text) => text,
            () => '',
          );
        const settings = parseSettingsText(await read(SETTINGS_FILE_PATH));
        setRconReady(typeof settings.rcon === 'string' && settings.rcon !== '');
        const profile = parseSettingsText(await read(PROFILE_FILE_PATH));
        const preference = window.localStorage.getItem(workshopCollectionKey(projectId));
        setLaunchArguments(buildLaunchArguments(settings, profile, project, preference));
      } catch (reason) {
        setErrorText(failureText(reason));
      }
    })();
    // The page is keyed by project: its record does not change under it.
  }, [call, projectId]);

  // Whether the project's server runs (found by its marker, so also one
  // started before the studio was reopened), its crashes, and a crash loop
  // the host stopped.
  const installedServer = serverPath !== '';
  useEffect(() => {
    if (!installedServer || !inDesktopShell()) return;
    let live = true;
    const stop = pollWhileVisible(async () => {
      const generation = processGeneration.current;
      const cap = window.localStorage.getItem(crashCapKey(projectId)) === 'off' ? 'off' : 'on';
      const state = await call('local_server_state', { id: projectId, crashCap: cap });
      if (live && generation === processGeneration.current) {
        if (state.pid !== knownPid.current) {
          knownPid.current = state.pid;
          serverPidChange.current(projectId, state.pid);
        }
        setCrashLoop((shown) => (JSON.stringify(shown) === JSON.stringify(state.crashLoop) ? shown : state.crashLoop));
        setCrashCount(state.crashes.length);
      }
      // The host follows a running server on its own: the page only shows
      // what it saw, and looks less often when there is no server.
      return knownPid.current === null ? IDLE_PROCESS_POLL_MS : PROCESS_POLL_MS;
    }, PROCESS_POLL_MS);
    return () => {
      live = false;
      stop();
    };
  }, [installedServer, call, projectId]);

  function changeStopGrace(value: string) {
    if (!/^\d+$/.test(value) || Number(value) > MAX_STOP_GRACE_SECONDS) return;
    setStopGrace(Number(value));
    window.localStorage.setItem(stopGraceKey(projectId), value);
  }

  function changeCrashCap(on: boolean) {
    setCrashCap(on);
    if (on) window.localStorage.removeItem(crashCapKey(projectId));
    else window.localStorage.setItem(crashCapKey(projectId), 'off');
    // The host acts on a crash loop whether this page is open or not.
    if (inDesktopShell()) {
      call('set_local_server_crash_cap', { id: projectId, crashCap: on ? 'on' : 'off' }).catch((reason: unknown) =>
        setErrorText(failureText(reason)),
      );
    }
  }

  async function readFreeSpace() {
    // A disk whose free space cannot be read is no reason to stop: no warning then.
    const free = await call('local_server_disk_space', { id: projectId }).catch(() => null);
    setFreeSpace(free);
  }

  async function loadDiagnostics() {
    try {
      setDiagnostics(await call('local_server_diagnostics', { id: projectId }));
    } catch (reason) {
      setErrorText(failureText(reason));
    }
  }

  // While an installation runs, SteamCMD's newest progress line is read once a
  // second. A line left by an earlier installation is not shown until the log
  // has moved on from it.
  const progressBaseline = useRef<InstallProgress | null>(null);
  const baselinePassed = useRef(false);
  useEffect(() => {
    if (!installing) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let live = true;
    function poll() {
      call('local_server_install_progress', { id: projectId }).then(
        (answer) => {
          if (!live) return;
          if (!baselinePassed.current && !sameProgress(answer, progressBaseline.current)) baselinePassed.current = true;
          if (baselinePassed.current) setProgress(answer);
          timer = setTimeout(poll, PROGRESS_POLL_MS);
        },
        () => {
          if (live) timer = setTimeout(poll, PROGRESS_POLL_MS);
        },
      );
    }
    timer = setTimeout(poll, PROGRESS_POLL_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [installing, call, projectId]);

  async function install() {
    if (installing) return;
    if (!inDesktopShell()) {
      notify(PREVIEW_MESSAGE);
      return;
    }
    setInstalling(true);
    setProgress(null);
    setErrorText('');
    setErrorRetry(null);
    setDiagnostics('');
    await readFreeSpace();
    try {
      progressBaseline.current = await call('local_server_install_progress', { id: projectId }).catch(() => null);
      baselinePassed.current = false;
      const path = await call('install_local_server', { id: projectId });
      setServerPath(path);
      installed.current(projectId);
      await loadDiagnostics();
      notify("Serveur Garry's Mod installé, synchronisé et vérifié", 'success');
    } catch (reason) {
      const recovered = await call('local_server_path', { id: projectId }).catch(() => null);
      if (recovered !== null && recovered !== '') {
        setServerPath(recovered);
        installed.current(projectId);
        setErrorText('');
        await loadDiagnostics();
        notify('Les fichiers serveur sont complets : installation récupérée et validée', 'success');
      } else {
        setErrorText(failureText(reason));
        setErrorRetry('install');
        notify('L’installation a échoué : ouvrez le diagnostic ci-dessous', 'error');
        await loadDiagnostics();
      }
    } finally {
      setInstalling(false);
      setProgress(null);
    }
  }

  async function start() {
    if (!inDesktopShell()) {
      notify(PREVIEW_MESSAGE);
      return;
    }
    if (serverPath === '') {
      setErrorText('srcds_run est introuvable. Lancez d’abord l’installation complète.');
      return;
    }
    await luaCheck.checkThen(() => call('check_project_lua', { id: projectId }), launch);
  }

  async function launch() {
    luaCheck.dismiss();
    let payload: string;
    try {
      payload = launchArgumentsPayload(launchArguments);
    } catch (reason) {
      setErrorText(reason instanceof Error ? reason.message : String(reason));
      return;
    }
    processGeneration.current += 1;
    try {
      const pid = await call('start_local_server', {
        executable: serverPath,
        arguments: payload,
        crashCap: crashCap ? 'on' : 'off',
      });
      processGeneration.current += 1;
      setCrashLoop(null);
      setCrashCount(0);
      onServerPidChange(projectId, pid);
      setErrorText('');
      setErrorRetry(null);
      notify(`Serveur local démarré (PID ${pid})`, 'success');
    } catch (reason) {
      setErrorText(failureText(reason));
      setErrorRetry('start');
      await loadDiagnostics();
    }
  }

  async function stop() {
    if (serverPid === null || stopping) return;
    setStopping(true);
    processGeneration.current += 1;
    try {
      await call('stop_local_server', { pid: serverPid, graceSeconds: String(stopGrace) });
      onServerPidChange(projectId, null);
      notify('Serveur local arrêté', 'success');
    } catch (reason) {
      // The host refuses only a process that is no longer this server (it
      // ended, and its id may belong to another program now): there is
      // nothing left to stop.
      onServerPidChange(projectId, null);
      notify(failureText(reason), 'error');
    } finally {
      setStopping(false);
    }
  }

  const running = serverPid !== null;
  const { status, answeredOnce } = useServerStatus(projectId, running);

  return (
    <div className="page local-server">
      <PageTitle
        {...TITLE}
        actions={
          !installedServer && (
            <button className="button button--primary" type="button" disabled={installing} onClick={() => void install()}>
              <DownloadIcon size={15} />
              {installing ? 'Téléchargement en cours…' : 'Créer le serveur local'}
            </button>
          )
        }
      />

      <section className="card local-server__card">
        <div className="local-server__row" data-testid="installation-row">
          <span className="icon-tile" aria-hidden="true">
            <ServerIcon size={17} />
          </span>
          <span className="local-server__words">
            <strong>{installedServer ? "Serveur Garry's Mod installé" : 'Serveur non installé'}</strong>
            <span>
              {installedServer
                ? serverPath
                : 'Environ 6,8 Go seront téléchargés. Gardez Vorlane ouvert jusqu’à la validation finale.'}
            </span>
          </span>
          {installedServer && (
            <button
              className="button button--secondary button--small"
              type="button"
              disabled={installing}
              onClick={() => void install()}
            >
              <RotateCcwIcon size={14} />
              {installing ? 'Synchronisation…' : 'Vérifier / mettre à jour'}
            </button>
          )}
        </div>

        {installing && (
          <div className="local-server__progress" role="status" data-testid="install-progress">
            <span className="local-server__spinner" aria-hidden="true" />
            <span className="local-server__words">
              <strong>SteamCMD travaille en arrière-plan</strong>
              <span>
                Le premier téléchargement peut durer plusieurs minutes. Vorlane confirmera seulement après avoir trouvé
                srcds_run.
              </span>
              {progress !== null && (
                <span className="local-server__bar-block">
                  <span
                    className="local-server__bar"
                    role="progressbar"
                    aria-valuemin={0}
                    aria-valuemax={100}
                    aria-valuenow={percentShown === undefined ? undefined : Math.round(percentShown)}
                  >
                    <span style={{ width: `${percentShown ?? 0}%` }} />
                  </span>
                  <span className="local-server__bar-text" data-testid="install-progress-text">
                    {formatProgress(progress)}
                  </span>
                </span>
              )}
            </span>
          </div>
        )}

        {!installedServer && freeSpace !== null && freeSpace < INSTALL_SPACE_WANTED && (
          <WarningBox
            text={`Espace disque insuffisant : ${formatGigabytes(freeSpace)} disponibles sur le disque du projet, il en faut au moins ${formatGigabytes(INSTALL_SPACE_WANTED)} pour le serveur.`}
            testId="local-server-space"
          />
        )}

        {errorText !== '' && (
          <InlineError
            title="Le serveur n’est pas prêt"
            text={errorText}
            retrying={installing || checkingLua}
            onRetry={
              errorRetry === 'install'
                ? () => void install()
                : errorRetry === 'start' && installedServer
                  ? () => void start()
                  : undefined
            }
            testId="local-server-error"
          />
        )}

        <label className="field">
          <span className="field__label">Arguments adaptés au projet</span>
          {/* The whole line stays in view: it wraps rather than running off the field. */}
          <textarea
            className="field__control local-server__arguments"
            value={launchArguments}
            rows={2}
            onChange={(event) => setLaunchArguments(event.target.value)}
            spellCheck={false}
          />
        </label>
        <p className="local-server__note">
          La map, le gamemode, le port, les slots et la collection Workshop proviennent du Server Builder.
        </p>

        <div className={`local-server__row${running ? ' local-server__row--running' : ''}`} data-testid="runtime-row">
          <span className="icon-tile" aria-hidden="true">
            <MonitorPlayIcon size={17} />
          </span>
          <span className="local-server__words">
            <strong>
              {running ? 'Serveur en fonctionnement' : installedServer ? 'Serveur installé et arrêté' : 'Serveur indisponible'}
            </strong>
            <span>
              {running ? `Processus ${serverPid}` : installedServer ? 'Prêt à démarrer' : 'Installation complète requise'}
              {crashCount > 0 &&
                ` · ${crashCount} plantage${crashCount > 1 ? 's' : ''} depuis le démarrage`}
            </span>
          </span>
          {running ? (
            <button className="button button--danger button--small" type="button" disabled={stopping} onClick={() => void stop()}>
              Arrêter
            </button>
          ) : (
            <button
              className="button button--primary button--small"
              type="button"
              disabled={!installedServer || installing || checkingLua}
              onClick={() => void start()}
              data-testid="local-server-start"
            >
              {checkingLua ? 'Vérification du Lua…' : 'Démarrer'}
            </button>
          )}
        </div>

        <label className="local-server__cap">
          <input type="checkbox" checked={crashCap} onChange={(event) => changeCrashCap(event.target.checked)} />
          Arrêter le serveur s’il plante plus de trois fois en dix minutes
        </label>
        <label className="local-server__cap">
          Délai avant l’arrêt forcé (secondes)
          <input
            className="field__control local-server__grace"
            type="number"
            min={0}
            max={MAX_STOP_GRACE_SECONDS}
            step={1}
            value={stopGrace}
            onChange={(event) => changeStopGrace(event.target.value)}
            data-testid="local-server-stop-grace"
          />
        </label>

        {crashLoop !== null && <CrashLoopNotice loop={crashLoop} onDiagnostics={() => void loadDiagnostics()} />}

        <div>
          <button
            className="button button--secondary button--small"
            type="button"
            onClick={() => (diagnostics !== '' ? setDiagnostics('') : void loadDiagnostics())}
          >
            <StethoscopeIcon size={14} />
            {diagnostics !== '' ? 'Masquer le diagnostic' : 'Afficher le diagnostic d’installation'}
          </button>
        </div>

        {diagnostics !== '' && (
          <pre className="local-server__diagnostics" data-testid="local-server-diagnostics">
            {diagnostics}
          </pre>
        )}
      </section>

      {running && <ServerStatusPanel status={status} answeredOnce={answeredOnce} />}
      {running && (
        <ServerConsole key={serverPid} projectId={projectId} rconReady={rconReady} onOpenServerBuilder={onOpenServerBuilder} />
      )}

      {luaFindings !== null && (
        <LuaCheckDialog
          result={luaFindings}
          subject="Les addons et gamemodes du projet"
          consequence="Garry’s Mod ignorera les fichiers concernés au démarrage."
          confirmLabel="Démarrer quand même"
          testId="lua-start-check"
          findingsTestId="lua-start-findings"
          onCancel={luaCheck.dismiss}
          onConfirm={() => void launch()}
        />
      )}
    </div>
  );
}
