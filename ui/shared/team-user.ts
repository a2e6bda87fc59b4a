/** One account of the companion site, as the host's user lookup answers it. */
export interface TeamUser {
  id: string;
  username: string;
  email: string;
}
