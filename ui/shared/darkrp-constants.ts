/** The local AI model the studio recommends and uses when none was chosen. */
export const RECOMMENDED_AI_MODEL = 'qwen3:4b';

/** The server profile written by the new-project wizard and read by the Jobs and Local server pages. */
export const PROFILE_FILE_PATH = 'config/project-profile.json';
