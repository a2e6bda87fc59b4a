import { failureText, invoke } from '../../bridge/invoke';
import type { ProjectRecord } from '../../bridge/results';
import { makePreviewProject, writePreviewProjects, type NewProjectSource } from '../../shared/preview-projects';
import { withProjectFirst } from '../../shared/project-record';
import type { Notify } from '../../shared/notify';
import { PROFILE_FILE_PATH } from '../../shared/darkrp-constants';
import { chosenAiModel, profileText, type WizardFields } from './wizard-fields';

export interface CreationContext {
  /** True inside the studio window; in a plain browser no command is called. */
  desktop: boolean;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  /** The shell's list, which the browser preview stores with the new project first. */
  projects: readonly ProjectRecord[];
  notify: Notify;
  source?: NewProjectSource;
}

/**
 * Creates the project the wizard describes and prepares it so that it can be
 * used at once: DarkRP projects get the gamemode, their profile and a first
 * set of jobs. Rejects with the text for the wizard's error box.
 *
 * A failed DarkRP download does not stop the rest: the project exists by then,
 * and its profile and jobs are still worth having; the user is told and can
 * install DarkRP later.
 */
export async function createProjectFromWizard(fields: WizardFields, context: CreationContext): Promise<ProjectRecord> {
  const name = fields.name.trim();

  if (!context.desktop) {
    const record = makePreviewProject(name, fields.gamemode, context.source);
    writePreviewProjects(context.storage, withProjectFirst(context.projects, record));
    return record;
  }

  const record = await invoke('create_project', { name, gamemode: fields.gamemode });
  const darkrp = fields.gamemode === 'DarkRP';
  if (darkrp) {
    try {
      await invoke('install_darkrp', { id: record.id });
    } catch (reason) {
      context.notify(`Projet créé, mais l’installation de DarkRP a échoué : ${failureText(reason)}`, 'error');
    }
  }

  const model = chosenAiModel(context.storage);
  await invoke('save_project_text_file', {
    id: record.id,
    relativePath: PROFILE_FILE_PATH,
    content: profileText(fields, model),
  });

  if (darkrp) {
    await invoke('generate_darkrp_jobs', {
      id: record.id,
      theme: fields.theme,
      roleplay: fields.roleplay,
      security: fields.security,
      emergency: fields.emergency,
      concept: fields.concept,
      economy: fields.economy,
      criminality: fields.criminality,
      model,
    });
  }
  return record;
}
