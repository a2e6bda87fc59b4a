// The object the desktop host injects into the page before any of our code runs.
// It is absent when the interface is opened in an ordinary browser.

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

export interface HostDialogs {
  open(options: OpenDialogOptions): Promise<string | string[] | null>;
  save(options: SaveDialogOptions): Promise<string | null>;
  message(text: string, options?: MessageOptions): Promise<void>;
  confirm(text: string, options?: MessageOptions): Promise<boolean>;
}

export interface VorlaneHost {
  /** Resolves with the command's result or rejects with its failure text. */
  invoke(command: string, args?: object): Promise<unknown>;
  dialog: HostDialogs;
}

declare global {
  var __VORLANE__: VorlaneHost | undefined;
}
