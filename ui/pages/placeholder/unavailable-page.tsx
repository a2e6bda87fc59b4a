import { EmptyState } from '../../components/empty-state';
import { PageTitle } from '../../components/page-title';

// Title blocks of the pages this version of the studio does not offer yet.
// Each keeps the heading it will have, so the navigation already reads as it
// will, while the card below says plainly that nothing can be done there yet.
const TITLES = {
  Jobs: {
    eyebrow: 'DARKRP MODIFICATION',
    title: 'Jobs',
    text: 'Citoyen, SDF, Cuisinier, Armurier, Médecin, Gangster, Parrain et Maire sont toujours créés, puis complétés selon le questionnaire.',
  },
  Économie: {
    eyebrow: 'DARKRP MODIFICATION',
    title: 'Économie',
    text: 'Éditez les paramètres économiques et généraux de DarkRPModification.',
  },
  'sv.db': {
    eyebrow: 'BASE DE DONNÉES',
    title: 'Lecteur sv.db',
    text: 'Aucune base ouverte',
  },
  'Lua Doctor': {
    eyebrow: 'DIAGNOSTIC',
    title: 'Lua Doctor',
    text: 'Comprenez la cause, les conséquences et la correction de chaque problème Lua.',
  },
  'Serveur local': {
    eyebrow: 'DÉVELOPPEMENT LOCAL',
    title: 'Serveur local',
    text: 'Vorlane installe les fichiers officiels avec SteamCMD, synchronise le projet puis vérifie srcds_run.',
  },
  Pterodactyl: {
    eyebrow: 'DÉPLOIEMENT DISTANT',
    title: 'Pterodactyl',
    text: 'Connectez votre panel avec une clé API client, en HTTP ou HTTPS.',
  },
  Équipe: {
    eyebrow: 'COLLABORATION',
    title: 'Équipe',
    text: 'Ajoutez uniquement des comptes Vorlane existants avec leur email ou leur pseudo.',
  },
  Paramètres: {
    eyebrow: 'INTELLIGENCE LOCALE · PÉRIMÈTRE VERROUILLÉ',
    title: 'Assistant IA',
    text: 'L’IA est limitée à Garry’s Mod, Minecraft et au code directement lié à ces deux jeux.',
  },
} as const;

export type UnavailablePageName = keyof typeof TITLES;

export function UnavailablePage({ page }: { page: UnavailablePageName }) {
  return (
    <div className="page">
      <PageTitle {...TITLES[page]} />
      <EmptyState
        title="Module en préparation"
        text="Cette page n’est pas encore disponible dans cette version de Vorlane."
      />
    </div>
  );
}
