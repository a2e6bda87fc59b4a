/** Most commands a console remembers. */
export const HISTORY_KEPT = 100;

/**
 * The commands typed in a console, walked with Up (older) and Down (newer)
 * as a shell does: the line being typed is kept and comes back past the
 * newest entry.
 */
export class CommandHistory {
  private entries: string[] = [];
  /** entries.length while not walking. */
  private position = 0;
  private draft = '';

  add(command: string) {
    if (this.entries[this.entries.length - 1] !== command) this.entries.push(command);
    if (this.entries.length > HISTORY_KEPT) this.entries.shift();
    this.position = this.entries.length;
    this.draft = '';
  }

  /** The entry before the shown one; `current` is what the field holds now. */
  older(current: string): string {
    if (this.entries.length === 0) return current;
    if (this.position === this.entries.length) this.draft = current;
    this.position = Math.max(0, this.position - 1);
    return this.entries[this.position] ?? current;
  }

  newer(): string {
    if (this.position >= this.entries.length) return this.draft;
    this.position += 1;
    return this.position === this.entries.length ? this.draft : (this.entries[this.position] ?? this.draft);
  }
}
