// The stand-in Source server program (built as vorlane-source-stand-in from
// tests/stand-in/source_stand_in_main.cpp), for the tests and the benchmark.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

export function standInProgram() {
  const program = process.env.VORLANE_SOURCE_STAND_IN ?? resolve(here, '../../build/tests/vorlane-source-stand-in');
  if (!existsSync(program)) throw new Error(`stand-in program missing: ${program} (build the vorlane-source-stand-in target)`);
  return program;
}

/**
 * Starts the stand-in and resolves once it has printed its port; its later
 * output is read and dropped. A stand-in that neither listens nor ends within
 * `waitMilliseconds` is killed and the promise rejected.
 */
export function startStandIn(args, waitMilliseconds = 15_000) {
  const child = spawn(standInProgram(), args, { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.setEncoding('utf8');
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      if (output === null) return;
      child.kill('SIGKILL');
      reject(new Error(`stand-in did not listen within ${waitMilliseconds} ms: ${output}`));
      output = null;
    }, waitMilliseconds);
    child.once('error', (error) => {
      clearTimeout(timer);
      if (output !== null) reject(error);
      output = null;
    });
    child.stdout.on('data', (chunk) => {
      if (output === null) return;
      output += chunk;
      const found = /on port (\d+)/.exec(output);
      if (found) {
        clearTimeout(timer);
        output = null;
        resolve({ child, port: Number(found[1]) });
      }
    });
    child.once('exit', () => {
      clearTimeout(timer);
      if (output !== null) reject(new Error(`stand-in ended before listening: ${output}`));
    });
  });
}
