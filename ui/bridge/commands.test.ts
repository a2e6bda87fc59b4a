import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { commands } from './commands';
import type { WireShape } from './shapes';

// The interface's list of commands against the host's own table, read from
// the built program. Both directions count: a command, key or result member
// the host lacks, and one the interface does not know.

interface HostCommand {
  name: string;
  kind: 'serial' | 'pool';
  arguments: { key: string; type: string }[];
  result: WireShape;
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
    // Through JSON, as the host's table arrives.
    result: JSON.parse(JSON.stringify(spec.result)) as WireShape,
  }));
}

const byName = (left: HostCommand, right: HostCommand) => left.name.localeCompare(right.name);

describe('the command list', () => {
  it('names exactly the host’s commands, with their kind and typed keys in order', () => {
    const withoutResult = ({ result: _result, ...command }: HostCommand) => command;
    expect(interfaceTable().sort(byName).map(withoutResult)).toEqual(hostTable().sort(byName).map(withoutResult));
  });

  it('reads every result with the host’s members, in its order, with their types', () => {
    const results = (table: HostCommand[]) => table.map(({ name, result }) => ({ name, result }));
    expect(results(interfaceTable().sort(byName))).toEqual(results(hostTable().sort(byName)));
  });
});
