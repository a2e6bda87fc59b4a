import { createElement, type ComponentType } from 'react';

/**
 * A page whose module is loaded the first time it is shown: until then it
 * suspends (the shell's Suspense shows nothing in its place); once loaded it
 * renders at once, every time.
 */
export interface LoadedOnDemand<P extends object> {
  Page: ComponentType<P>;
  load: () => Promise<void>;
}

export function onDemand<P extends object>(loadModule: () => Promise<ComponentType<P>>): LoadedOnDemand<P> {
  let component: ComponentType<P> | null = null;
  let failure: { error: unknown } | null = null;
  let loading: Promise<void> | null = null;

  const load = () =>
    (loading ??= loadModule().then(
      (loaded) => {
        component = loaded;
      },
      (error: unknown) => {
        // Kept, like React.lazy's: the module is part of the program, so a
        // failure would only repeat.
        failure = { error };
      },
    ));

  function Page(props: P) {
    if (component !== null) return createElement(component, props);
    if (failure !== null) throw failure.error;
    // Suspends until the module is there.
    throw load();
  }
  return { Page, load };
}
