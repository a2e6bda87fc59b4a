// The end-to-end suite's fake Pterodactyl panel and Wings node, run alone for
// the deploy benchmark: prints {"panel": …, "upload": …} once both listen,
// then serves until it is stopped.
import { FakePterodactylPanel } from '../../tests/e2e/fakes/pterodactyl.mjs';

const key = process.argv[2];
const panel = await FakePterodactylPanel.start();
panel.keys.add(key);
process.stdout.write(`${JSON.stringify({ panel: panel.url, upload: `${panel.nodeUrl}/upload/file?token=signed-upload` })}\n`);
process.on('SIGTERM', () => {
  void panel.stop().then(() => process.exit(0));
});
