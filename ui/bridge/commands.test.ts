import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { commands } from './commands';

// The interface's list of commands against the host's own table, read from
// the built program. Both directions count: a command or key the host lacks,
// and one the interface does not know.

interface HostCommand {
  name: string;
  kind: 'sync' | 'async';
  arguments: { key: string; type: string }[];
}

function hostTable(): HostCommand[] {
  const binary = process.env.VORLANE_DESKTOP_BINARY ?? resolve(__dirname, '../../build/vorlane-desktop');
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build the host before running this test.`);
  return JSON.parse(execFileSync(binary, ['--commands'], { encoding: 'utf8' })) as HostCommand[];
}

function interfaceTable(): HostCommand[] {
  return Object.entries(commands).map(([name, spec]) => ({
    name,
    kind: spec.kind,
    arguments: Object.entries(spec.arguments).map(([key, type]) => ({ key, type })),
  }));
}

const byName = (left: HostCommand, right: HostCommand) => left.name.localeCompare(right.name);

describe('the command list', () => {
  it('names exactly the host’s commands, with their kind and typed keys in order', () => {
    expect(interfaceTable().sort(byName)).toEqual(hostTable().sort(byName));
  });
});
