import { useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { CheckIcon, ChevronDownIcon } from './icons';
import { useFocusTrap } from './use-focus-trap';
import './select-field.css';

// A choice list drawn by the studio itself: the system's own select popup
// ignores the dark theme and clips accented capitals with some fonts. The
// closed control is a button that carries the value (so `.value` reads as on
// a select); the open list takes the keyboard like a native one: arrows,
// Home and End, Enter or Space to choose, Escape to leave, letters to jump
// (by the first letter of what is shown). A value that is not among the
// choices (read from a file, say) is shown as it is without being offered,
// and stays until another choice is picked.

/** A choice shown as its value, or one shown with a label of its own. */
export type SelectChoice = string | { readonly value: string; readonly label: string };

interface Option {
  value: string;
  label: string;
}

const optionOf = (choice: SelectChoice): Option => (typeof choice === 'string' ? { value: choice, label: choice } : choice);

interface Props {
  id?: string;
  value: string;
  choices: readonly SelectChoice[];
  onChange(value: string): void;
  testId?: string;
  disabled?: boolean;
}

export function SelectField({ id, value, choices, onChange, testId, disabled }: Props) {
  const [place, setPlace] = useState<CSSProperties | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const options = choices.map(optionOf);
  const shown = options.find((option) => option.value === value)?.label ?? value;

  function open() {
    const box = button.current?.getBoundingClientRect();
    if (box === undefined) return;
    // The open list hands the focus back to the control focused when it opened, and leaves a press on that control
    // to the control's own click (which closes it): make that control this field, since a click does not focus a
    // button in every engine.
    button.current?.focus();
    // Fixed to the window so that a scrolling dialog body cannot clip it; above the field when the space below is short.
    const height = Math.min(280, options.length * 34 + 10);
    const below = window.innerHeight - box.bottom - 8;
    setPlace({
      left: box.left,
      width: box.width,
      ...(below >= height || below >= box.top ? { top: box.bottom + 4 } : { bottom: window.innerHeight - box.top + 4 }),
    });
  }

  function keydown(event: KeyboardEvent<HTMLButtonElement>) {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp' || event.key === ' ' || (event.altKey && event.key === 'ArrowDown')) {
      event.preventDefault();
      open();
    }
  }

  return (
    <>
      <button
        ref={button}
        id={id}
        className="field__control select-field"
        type="button"
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={place !== null}
        value={value}
        disabled={disabled}
        onClick={() => (place === null ? open() : setPlace(null))}
        onKeyDown={keydown}
        data-testid={testId}
      >
        <span className="select-field__value">{shown}</span>
        <ChevronDownIcon size={15} className="select-field__chevron" />
      </button>
      {/* In the document's body: inside the field's label, a click on a choice would also press the label's control. */}
      {place !== null &&
        createPortal(
          <ChoiceList
            place={place}
            value={value}
            options={options}
            testId={testId}
            onChoose={(choice) => {
              setPlace(null);
              if (choice !== value) onChange(choice);
            }}
            onClose={() => setPlace(null)}
          />,
          document.body,
        )}
    </>
  );
}

interface ListProps {
  place: CSSProperties;
  value: string;
  options: readonly Option[];
  testId?: string;
  onChoose(choice: string): void;
  onClose(): void;
}

function ChoiceList({ place, value, options, testId, onChoose, onClose }: ListProps) {
  const list = useRef<HTMLUListElement>(null);
  const [active, setActive] = useState(() => Math.max(0, options.findIndex((option) => option.value === value)));
  useFocusTrap(list, { onEscape: onClose, onOutsidePress: onClose });

  function keydown(event: KeyboardEvent<HTMLUListElement>) {
    const last = options.length - 1;
    let next: number | null = null;
    if (event.key === 'ArrowDown') next = Math.min(last, active + 1);
    else if (event.key === 'ArrowUp') next = Math.max(0, active - 1);
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = last;
    else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      event.stopPropagation();
      const chosen = options[active];
      if (chosen !== undefined) onChoose(chosen.value);
      return;
    } else if (event.key === 'Tab') {
      onClose();
      return;
    } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey) {
      const letter = event.key.normalize('NFD')[0]?.toLowerCase();
      const starts = (option: Option) => option.label.normalize('NFD')[0]?.toLowerCase() === letter;
      const found = options.findIndex((option, index) => index > active && starts(option));
      const from = found !== -1 ? found : options.findIndex(starts);
      if (from !== -1) next = from;
    }
    if (next === null) return;
    event.preventDefault();
    setActive(next);
    list.current?.children[next]?.scrollIntoView?.({ block: 'nearest' });
  }

  return (
    <ul
      ref={list}
      className="select-list"
      role="listbox"
      tabIndex={0}
      style={place}
      aria-activedescendant={`${testId ?? 'choice'}-${active}`}
      onKeyDown={keydown}
      data-testid={testId === undefined ? undefined : `${testId}-list`}
    >
      {options.map((option, index) => (
        <li
          key={option.value}
          id={`${testId ?? 'choice'}-${index}`}
          role="option"
          aria-selected={option.value === value}
          className={index === active ? 'select-list__option select-list__option--active' : 'select-list__option'}
          onMouseMove={() => setActive(index)}
          onClick={() => onChoose(option.value)}
          data-value={option.value}
        >
          <span>{option.label}</span>
          {option.value === value && <CheckIcon size={14} />}
        </li>
      ))}
    </ul>
  );
}
