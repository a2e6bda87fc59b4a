import { useEffect, useRef, useState } from 'react';
import type { DeepCheckResult, LuaIssue, ProjectRecord } from '../../bridge/results';
import { DeepFindingList } from '../../components/deep-findings';
import { EmptyState } from '../../components/empty-state';
import { CircleCheckIcon, SearchIcon } from '../../components/icons';
import { MetricTile } from '../../components/metric-tile';
import { PageTitle, PTERODACTYL_SCAN_EVENT } from '../../components/page-title';
import { formatCount } from '../../shared/format';
import type { Notify } from '../../shared/notify';
import { findingFileName, findingLocation, severityMark, severityTone } from './findings';
import { useLuaScans } from './lua-scan-store';
import './lua-doctor-page.css';

interface Props {
  project: ProjectRecord | null;
  notify: Notify;
}

export function LuaDoctorPage({ project, notify }: Props) {
  const { resultsOf, deepCheck, setDeepCheck, scanFolder, scanServer, serverScanProject, cancelServerScan } = useLuaScans();
  // Only the active project's results: another project's scan is never shown here.
  const { lastScan: scan, lastDeepCheck, pendingScans } = resultsOf(project?.id ?? null);
  const scanning = pendingScans > 0;
  const onScanFolder = () => void scanFolder(project, notify);
  // Each new result starts on its first finding, whichever was selected before.
  // The selection remembers the result it was made in, so a new result reads as index 0.
  const [selection, setSelection] = useState({ scan, index: 0 });
  const selectedIndex = selection.scan === scan && selection.index < scan.issues.length ? selection.index : 0;
  const selected = scan.issues[selectedIndex];

  // The title block's " Serveur Pterodactyl" button only raises an event; this
  // page answers it for whichever project is active when it is pressed.
  const remoteScan = useRef(() => {});
  remoteScan.current = () => {
    if (project === null) notify('Sélectionnez un projet');
    else void scanServer(project.id, notify);
  };
  useEffect(() => {
    const listener = () => remoteScan.current();
    window.addEventListener(PTERODACTYL_SCAN_EVENT, listener);
    return () => window.removeEventListener(PTERODACTYL_SCAN_EVENT, listener);
  }, []);

  return (
    <div className="page">
      <PageTitle
        eyebrow="DIAGNOSTIC"
        title="Lua Doctor"
        text="Comprenez la cause, les conséquences et la correction de chaque problème Lua."
        actions={
          <>
            <label className="lua-deep-choice" data-testid="lua-deep-choice">
              <input type="checkbox" checked={deepCheck} onChange={(event) => setDeepCheck(event.target.checked)} />
              Vérification approfondie
            </label>
            {serverScanProject !== null && serverScanProject === project?.id && (
              <button
                className="button"
                type="button"
                onClick={() => void cancelServerScan(notify)}
                data-testid="lua-scan-cancel"
              >
                Annuler
              </button>
            )}
            <button
              className="button button--primary"
              type="button"
              disabled={scanning}
              onClick={onScanFolder}
              data-testid="lua-scan"
            >
              <SearchIcon size={15} />
              {scanning ? 'Analyse en cours…' : 'Analyser un dossier'}
            </button>
          </>
        }
      />

      {deepCheck ? (
        <DeepCheckView result={lastDeepCheck} />
      ) : (
        <>
          <div className="lua-counters">
            <div data-testid="lua-files">
              <MetricTile value={scan.files} label="FICHIERS ANALYSÉS" />
            </div>
            <div data-testid="lua-errors">
              <MetricTile value={scan.errors} label="ERREURS" tone="danger" />
            </div>
            <div data-testid="lua-warnings">
              <MetricTile value={scan.warnings} label="AVERTISSEMENTS" tone="warning" />
            </div>
            <span className="lua-counters__badge">AUCUN FICHIER MODIFIÉ</span>
          </div>

          {selected === undefined && scan.files > 0 ? (
            <section className="card lua-clean" role="status" data-testid="lua-clean">
              <span className="lua-clean__mark" aria-hidden="true">
                <CircleCheckIcon size={22} />
              </span>
              <div>
                <h2 className="lua-clean__title">Aucun problème détecté</h2>
                <p className="lua-clean__text">
                  {scan.files === 1
                    ? 'Le fichier Lua analysé ne présente aucun des problèmes connus de Lua Doctor.'
                    : `Les ${formatCount(scan.files)} fichiers Lua analysés ne présentent aucun des problèmes connus de Lua Doctor.`}
                </p>
              </div>
            </section>
          ) : selected === undefined ? (
            <EmptyState
              title="Aucune analyse"
              text="Choisissez un dossier Lua pour afficher ici un diagnostic détaillé et ses conséquences."
            />
          ) : (
            <div className="lua-results">
              <section className="card lua-list" aria-label="Résultats">
                <header className="lua-list__header">
                  <span className="eyebrow">RÉSULTATS</span>
                  <span className="lua-list__count" data-testid="lua-findings-count">
                    {scan.issues.length}
                  </span>
                </header>
                <div className="lua-list__rows">
                  {scan.issues.map((issue, index) => (
                    <button
                      // Findings have no identity of their own; the list is replaced whole by each scan.
                      key={index}
                      className="lua-finding"
                      type="button"
                      data-severity={severityTone(issue.severity)}
                      aria-current={index === selectedIndex ? 'true' : undefined}
                      onClick={() => setSelection({ scan, index })}
                      title={findingLocation(issue)}
                      data-testid="lua-finding"
                    >
                      <span className="lua-finding__mark" aria-hidden="true">
                        {severityMark(issue.severity)}
                      </span>
                      <span className="lua-finding__words">
                        <span className="lua-finding__severity">{issue.severity}</span>
                        <span className="lua-finding__place">
                          <span className="lua-finding__file">{findingFileName(issue)}</span>
                          <span className="lua-finding__line">ligne {issue.line}</span>
                        </span>
                      </span>
                    </button>
                  ))}
                </div>
              </section>
              <FindingDetail
                issue={selected}
                onPrepareFix={() => notify('Diagnostic copié mentalement — aucune modification appliquée')}
              />
            </div>
          )}
        </>
      )}
    </div>
  );
}

/** The deep check's answer: its counters, the findings grouped by file, then the files it did not read as Lua. */
function DeepCheckView({ result }: { result: DeepCheckResult | null }) {
  const files = result?.files ?? 0;
  return (
    <>
      <div className="lua-counters">
        <div data-testid="lua-deep-files">
          <MetricTile value={files} label="FICHIERS VÉRIFIÉS" />
        </div>
        <div data-testid="lua-deep-errors">
          <MetricTile value={result?.errors ?? 0} label="ERREURS" tone="danger" />
        </div>
        <div data-testid="lua-deep-warnings">
          <MetricTile value={result?.warnings ?? 0} label="AVERTISSEMENTS" tone="warning" />
        </div>
        <span className="lua-counters__badge">AUCUN FICHIER MODIFIÉ</span>
      </div>

      {result === null ? (
        <EmptyState
          title="Aucune vérification"
          text="La vérification approfondie lit chaque fichier comme Garry’s Mod le charge : erreurs de syntaxe et fichiers inclus introuvables."
        />
      ) : result.findings.length === 0 ? (
        <section className="card lua-clean" role="status" data-testid="lua-deep-clean">
          <span className="lua-clean__mark" aria-hidden="true">
            <CircleCheckIcon size={22} />
          </span>
          <div>
            <h2 className="lua-clean__title">Aucune erreur de chargement</h2>
            <p className="lua-clean__text">
              Aucune erreur de syntaxe ni fichier inclus introuvable dans {formatCount(files)}{' '}
              {files === 1 ? 'fichier Lua' : 'fichiers Lua'}.
            </p>
          </div>
        </section>
      ) : (
        <DeepFindingList findings={result.findings} testId="lua-deep" />
      )}

      {result !== null && result.skipped.length > 0 && (
        <section className="card lua-skipped" aria-label="Fichiers non vérifiés" data-testid="lua-deep-skipped">
          <p className="eyebrow">NON VÉRIFIÉS ({result.skipped.length})</p>
          <ul className="lua-skipped__list">
            {result.skipped.map((skipped, index) => (
              <li key={index} data-testid="lua-deep-skipped-file">
                {skipped.file !== '' && <code>{skipped.file}</code>} <span>{skipped.reason}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
    </>
  );
}

function FindingDetail({ issue, onPrepareFix }: { issue: LuaIssue; onPrepareFix(): void }) {
  return (
    <section
      className="card lua-detail"
      data-severity={severityTone(issue.severity)}
      aria-label="Diagnostic"
      data-testid="lua-detail"
    >
      <div className="lua-detail__body">
        <div className="lua-detail__where">
          <span className="lua-detail__badge">{issue.severity}</span>
          <code className="lua-detail__location">{findingLocation(issue)}</code>
        </div>
        <h2 className="lua-detail__message">{issue.message}</h2>

        <div className="lua-detail__line">
          <p className="eyebrow">LIGNE DÉTECTÉE</p>
          <pre className="lua-detail__code">
            <code>{issue.code}</code>
          </pre>
        </div>

        <div className="lua-detail__boxes">
          <Explanation label="POURQUOI C’EST SIGNALÉ" text={issue.explanation} />
          <Explanation label="CE QUE CELA PEUT PROVOQUER" text={issue.impact} />
          <Explanation label="CORRECTION RECOMMANDÉE" text={issue.recommendation} />
        </div>
      </div>

      <footer className="lua-detail__footer">
        <p>Lua Doctor explique uniquement le problème : aucun fichier n’est modifié.</p>
        <button className="button button--secondary button--small" type="button" onClick={onPrepareFix}>
          Préparer la correction
        </button>
      </footer>
    </section>
  );
}

function Explanation({ label, text }: { label: string; text: string }) {
  return (
    <div className="lua-detail__box">
      <p className="eyebrow">{label}</p>
      <p className="lua-detail__text">{text}</p>
    </div>
  );
}
