// The end-to-end suite's fake Pterodactyl panel and Wings node, run alone for
// the deploy benchmark: prints {"panel": …, "upload": …} once both listen,
// then serves until it is stopped.
import { FakePterodactylPanel } from '../../tests/e2e/fakes/pterodactyl.mjs';

const key = process.argv[2];
const panel = await FakePterodactylPanel.start();
panel.keys.add(key);
// The reference's curl uploads again and again to one address; the studio
// asks for a new one each time, as Wings takes each once.
panel.reusableUploadTokens.add('bench-upload');
process.stdout.write(`${JSON.stringify({ panel: panel.url, upload: `${panel.nodeUrl}/upload/file?token=bench-upload` })}\n`);
process.on('SIGTERM', () => {
  void panel.stop().then(() => process.exit(0));
});
