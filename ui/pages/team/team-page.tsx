import type { Notify } from '../../shared/notify';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { failureText, inDesktopShell, invoke } from '../../bridge/invoke';
import { useProjectCall } from '../../bridge/use-project-call';
import type { ProjectRecord, TeamUser } from '../../bridge/results';
import { NoActiveProject } from '../../components/no-active-project';
import { ExternalLinkIcon, UserMinusIcon, UserPlusIcon } from '../../components/icons';
import { PageTitle } from '../../components/page-title';
import { InlineError } from '../../components/inline-error';
import {
  ALREADY_MEMBER,
  TEAM_FILE,
  removalQuestion,
  addFailureMessage,
  avatarLetters,
  parseTeam,
  teamFileProblem,
  serializeTeam,
  withMember,
  withoutMember,
} from './team-members';
import './team-page.css';

interface Props {
  project: ProjectRecord | null;
  notify: Notify;
}

/** Opens the site where accounts are made in the user's browser. */
async function openCompanionSite(notify: Notify) {
  if (!inDesktopShell()) {
    notify('Le site compagnon s’ouvre depuis l’application de bureau');
    return;
  }
  try {
    await invoke('open_companion_site');
    notify('Site compagnon ouvert dans votre navigateur');
  } catch (reason) {
    notify(failureText(reason), 'error');
  }
}

export function TeamPage({ project, notify }: Props) {
  if (project === null) {
    return <NoActiveProject text="Sélectionnez un projet pour gérer son équipe." />;
  }
  // Keyed by project: one project's members are never saved into another's file.
  return <ProjectTeam key={project.id} project={project} notify={notify} />;
}

function ProjectTeam({ project, notify }: { project: ProjectRecord; notify: Notify }) {
  const [query, setQuery] = useState('');
  const [members, setMembers] = useState<TeamUser[]>([]);
  const [busy, setBusy] = useState(false);
  const [removing, setRemoving] = useState(false);
  const call = useProjectCall(project.id);
  const projectId = project.id;
  // Saves build on the list as it is when they run, not as it was rendered.
  const membersRef = useRef(members);
  membersRef.current = members;
  // One lookup or save at a time, even for a second Enter pressed before the
  // button shows that the first one runs.
  const running = useRef(false);

  // A list that could not be read is said so on the page: an empty list alone
  // would read as "nobody on the team".
  const [loadFailure, setLoadFailure] = useState('');
  const [loading, setLoading] = useState(false);
  const [loadRound, setLoadRound] = useState(0);
  const notifyRef = useRef(notify);
  notifyRef.current = notify;

  useEffect(() => {
    if (!inDesktopShell()) return;
    setLoadFailure('');
    setLoading(true);
    call('read_project_text_file', { id: projectId, relativePath: TEAM_FILE })
      .then(
        (text) => {
          setMembers(parseTeam(text));
          const problem = teamFileProblem(text);
          if (problem !== '') setLoadFailure(problem);
        },
        (reason: unknown) => {
          setMembers([]);
          setLoadFailure(failureText(reason));
          notifyRef.current(`Liste de l’équipe illisible : ${failureText(reason)}`, 'error');
        },
      )
      .finally(() => setLoading(false));
  }, [call, projectId, loadRound]);

  async function save(next: TeamUser[]) {
    await call('save_project_text_file', { id: projectId, relativePath: TEAM_FILE, content: serializeTeam(next) });
    membersRef.current = next;
    setMembers(next);
  }

  async function add(event?: FormEvent) {
    event?.preventDefault();
    const wanted = query.trim();
    if (wanted === '' || running.current || !inDesktopShell()) return;
    running.current = true;
    setBusy(true);
    try {
      const user = await call('lookup_vorlane_user', { query: wanted });
      const next = withMember(membersRef.current, user);
      if (next === null) {
        notify(ALREADY_MEMBER, 'error');
        return;
      }
      await save(next);
      setQuery('');
      notify(`${user.username} a été ajouté à l’équipe`, 'success');
    } catch (reason) {
      notify(addFailureMessage(failureText(reason)), 'error');
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  async function remove(member: TeamUser) {
    if (running.current) return;
    if (!window.confirm(removalQuestion(member))) return;
    running.current = true;
    setRemoving(true);
    try {
      await save(withoutMember(membersRef.current, member.id));
      notify(`${member.username} a été retiré de l’équipe`, 'success');
    } catch {
      // The list stays as shown: the file was not changed.
    } finally {
      running.current = false;
      setRemoving(false);
    }
  }

  return (
    <div className="page">
      <PageTitle
        eyebrow="COLLABORATION"
        title="Équipe"
        text="Ajoutez uniquement des comptes Vorlane existants avec leur email ou leur pseudo."
        actions={
          <button
            className="button button--secondary"
            type="button"
            title="Les comptes Vorlane se créent sur le site compagnon, ouvert dans votre navigateur."
            onClick={() => void openCompanionSite(notify)}
            data-testid="team-open-site"
          >
            <ExternalLinkIcon size={15} />
            Créer un compte
          </button>
        }
      />
      <section className="card team">
        <form className="team__add" onSubmit={(event) => void add(event)}>
          <label className="field team__field">
            <span className="field__label">Email ou pseudo</span>
            <input
              className="field__control"
              value={query}
              onChange={(event) => setQuery(event.target.value)}
              placeholder="prenom.nom@exemple.fr ou pseudo"
              autoComplete="off"
              spellCheck={false}
              data-testid="team-query"
            />
          </label>
          <button
            className="button button--primary"
            type="submit"
            disabled={busy || query.trim() === ''}
            data-testid="team-add"
          >
            <UserPlusIcon size={15} />
            {busy ? 'Recherche…' : 'Ajouter'}
          </button>
        </form>
        {loadFailure !== '' && (
          <InlineError
            title="La liste de l’équipe n’a pas pu être lue"
            text={loadFailure}
            retrying={loading}
            onRetry={() => setLoadRound((round) => round + 1)}
            testId="team-load-error"
          />
        )}
        {members.length === 0 ? (
          <p className="team__empty">Aucun collaborateur. Le propriétaire du projet reste le seul membre.</p>
        ) : (
          <ul className="team__members">
            {members.map((member, position) => (
              <li className="team-member" key={`${position}:${member.id}`} data-testid="team-member">
                <span className="team-member__avatar" aria-hidden="true">
                  {avatarLetters(member.username)}
                </span>
                <span className="team-member__words">
                  <strong>{member.username}</strong>
                  <small>{member.email}</small>
                </span>
                <button
                  className="icon-button icon-button--danger"
                  type="button"
                  title="Retirer de l’équipe"
                  aria-label="Retirer de l’équipe"
                  disabled={busy || removing}
                  onClick={() => void remove(member)}
                >
                  <UserMinusIcon size={16} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
