// A stand-in for Steam's content server, serving "steamcmd_linux.tar.gz"
// built by the test. Its steamcmd.sh does what SteamCMD does as far as the
// studio can see: the update run ("+quit") prints a few lines; an install run
// prints an "Update state" progress line, takes a few seconds, then leaves a
// dedicated server in the install folder ($2) — unless the project holds a
// file "standin-plan" reading "incomplete", in which case the game files
// never arrive. The server it leaves is itself a stand-in: srcds_run prints
// its arguments, then a numbered line every half second.

import { createServer } from 'node:http';

import { listenOnLoopback, stopListening } from './loopback.mjs';
import { tarGzArchive } from './tar.mjs';

export const steamcmdArchivePath = '/client/installer/steamcmd_linux.tar.gz';
export const progressLine = 'Update state (0x61) downloading, progress: 45.67 (1234567890 / 2700000000)';

// Ends by itself after a minute so that a failed test leaves nothing behind.
export const standinServer = `#!/bin/sh
echo "$$" > "$(dirname "$0")/standin-server.pid"
echo "Serveur stand-in : $*"
tick=0
while [ "$tick" -lt 120 ]; do
  tick=$((tick + 1))
  echo "tick $tick"
  sleep 0.5
done
`;

export const standinSteamcmd = `#!/bin/sh
echo "$*" >> "$(dirname "$0")/calls.txt"
if [ "$#" = 1 ] && [ "$1" = +quit ]; then
  echo "Redirecting stderr to '$(dirname "$0")/logs/stderr.txt'"
  echo "[  0%] Checking for available updates..."
  echo "Steam Console Client (c) Valve Corporation - version stand-in"
  exit 0
fi
install="$2"
echo "Connecting anonymously to Steam Public...OK"
echo " ${progressLine}"
sleep 4
if [ "$(cat "$install/../standin-plan" 2>/dev/null)" = incomplete ]; then
  echo "Error! App '4020' state is 0x202 after update job."
  exit 8
fi
mkdir -p "$install/garrysmod"
cat > "$install/srcds_run" <<'SERVER'
${standinServer}SERVER
chmod 755 "$install/srcds_run"
echo '"GameInfo" { game "Garry Mod" }' > "$install/garrysmod/gameinfo.txt"
echo "Success! App '4020' fully installed."
exit 0
`;

export function steamcmdArchive() {
  return tarGzArchive([
    { name: 'linux32/' },
    { name: 'linux32/steamcmd', content: 'not a real program', mode: 0o755 },
    { name: 'steamcmd.sh', content: standinSteamcmd, mode: 0o755 },
  ]);
}

export async function startSteamcmdServer() {
  const archive = steamcmdArchive();
  const requests = [];
  const server = createServer((request, response) => {
    const pathname = new URL(request.url, 'http://127.0.0.1').pathname;
    requests.push({ method: request.method, path: pathname });
    if (request.method !== 'GET' || pathname !== steamcmdArchivePath) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end('404: Not Found');
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/x-gzip', 'Content-Length': archive.length });
    response.end(archive);
  });
  const port = await listenOnLoopback(server);
  return {
    requests,
    environment: { VORLANE_STEAMCMD_ARCHIVE_URL: `http://127.0.0.1:${port}${steamcmdArchivePath}` },
    close: () => stopListening(server),
  };
}
