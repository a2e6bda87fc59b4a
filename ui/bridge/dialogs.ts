import { desktopHost } from './invoke';
import type { MessageOptions, OpenDialogOptions, SaveDialogOptions } from './types';

// The host's native dialogs. A cancelled dialog resolves with null (open, save)
// or false (confirm); it never rejects.

/** Asks for several paths; null when the user cancels. */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
/** Asks for one file or, with `directory`, one folder; null when the user cancels. */
export function openDialog(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return desktopHost('openDialog()').dialog.open(options);
}

/** Asks where to write a file; null when the user cancels. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return desktopHost('saveDialog()').dialog.save(options);
}

/** Shows a native message box and resolves once it is closed. */
export function showMessage(text: string, options?: MessageOptions): Promise<void> {
  return desktopHost('showMessage()').dialog.message(text, options);
}

/** Asks a yes/no question; true only when the user accepts. */
export function askConfirmation(text: string, options?: MessageOptions): Promise<boolean> {
  return desktopHost('askConfirmation()').dialog.confirm(text, options);
}
