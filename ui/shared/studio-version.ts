// Shown in the status line; moves with the host's identity and package.json.
export const STUDIO_VERSION = '0.2.2';
