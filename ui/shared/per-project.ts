import { useCallback, useState } from 'react';

// Results that belong to a project (a scan, an opened database) are kept by
// project id, so that switching projects shows that project's own last
// result, or nothing yet, and never the one of the project shown before.
// What is done while no project is active has a slot of its own.

/** Values by project id; the empty id holds what was done with no project active. */
export type PerProject<T> = Readonly<Record<string, T>>;

/** The slot of a project, or of "no project". */
export function projectSlot(projectId: string | null): string {
  return projectId ?? '';
}

/** The project's value, or `empty` when it has none yet. */
export function valueOf<T>(values: PerProject<T>, projectId: string | null, empty: T): T {
  const slot = projectSlot(projectId);
  return Object.hasOwn(values, slot) ? (values[slot] as T) : empty;
}

/** The values with the project's one replaced by `update` of its current value (or of `empty`). */
export function withValue<T>(values: PerProject<T>, projectId: string | null, empty: T, update: (current: T) => T): PerProject<T> {
  const slot = projectSlot(projectId);
  return { ...values, [slot]: update(valueOf(values, projectId, empty)) };
}

/** React state holding one value per project. */
export function usePerProject<T>(empty: T) {
  const [values, setValues] = useState<PerProject<T>>({});
  const read = useCallback((projectId: string | null) => valueOf(values, projectId, empty), [values, empty]);
  const update = useCallback(
    (projectId: string | null, change: (current: T) => T) => setValues((all) => withValue(all, projectId, empty, change)),
    [empty],
  );
  return { read, update };
}
