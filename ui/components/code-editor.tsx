import { useEffect, useRef } from 'react';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { StreamLanguage, bracketMatching, indentOnInput, syntaxHighlighting } from '@codemirror/language';
import { highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
import { Compartment, EditorState, RangeSet, StateEffect, StateField, type Extension } from '@codemirror/state';
import {
  EditorView,
  GutterMarker,
  drawSelection,
  gutter,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
  placeholder as placeholderText,
} from '@codemirror/view';
import { classHighlighter, tagHighlighter, tags } from '@lezer/highlight';
import type { DeepFinding } from '../bridge/results';
import { glua } from './glua-mode';
import './code-editor.css';

// The studio's code editor (CodeMirror): line numbers, Garry's Mod Lua
// colouring, search (Ctrl+F), undo and redo, no soft wrap. The deep check's
// findings of the open file are marked in a gutter, each with its message as
// the marker's title. The page owns the text: the editor reports each change,
// and a text given from outside (another file read, a regeneration) replaces
// the document and its undo history.

export type CodeLanguage = 'lua' | 'plain';

/** Lua for ".lua" files, plain text for the rest. */
export function languageOfPath(path: string): CodeLanguage {
  return /\.lua$/i.test(path) ? 'lua' : 'plain';
}

const gluaLanguage = StreamLanguage.define(glua);
const NO_FINDINGS: readonly DeepFinding[] = [];

// The editor's own words (search panel, announcements) in French.
const frenchPhrases = EditorState.phrases.of({
  Find: 'Rechercher',
  Replace: 'Remplacer',
  next: 'suivant',
  previous: 'précédent',
  all: 'tout',
  'match case': 'respecter la casse',
  'by word': 'mot entier',
  regexp: 'expression régulière',
  replace: 'remplacer',
  'replace all': 'tout remplacer',
  close: 'fermer',
  'current match': 'occurrence actuelle',
  'replaced $ matches': '$ occurrences remplacées',
  'replaced match on line $': 'occurrence remplacée à la ligne $',
  'on line': 'à la ligne',
  'Go to line': 'Aller à la ligne',
  go: 'aller',
  'Selection deleted': 'Sélection supprimée',
  'Control character': 'Caractère de contrôle',
});

// The studio's colours (ui/shell/theme.css); the token colours are in code-editor.css.
const studioTheme = EditorView.theme(
  {
    '&': { height: '100%', backgroundColor: '#0d0d12', color: 'var(--text)', fontSize: '12.5px' },
    '&.cm-focused': { outline: 'none' },
    '.cm-scroller': { fontFamily: 'var(--font-mono)', lineHeight: '1.6' },
    '.cm-content': { padding: '10px 0', caretColor: 'var(--accent-light)' },
    '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--accent-light)' },
    '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
      { backgroundColor: 'rgba(120, 64, 228, 0.32)' },
    '.cm-gutters': { backgroundColor: '#0d0d12', color: 'var(--muted)', borderRight: '1px solid var(--line-soft)' },
    '.cm-activeLineGutter': { backgroundColor: 'var(--panel-raised)', color: 'var(--text-soft)' },
    '.cm-activeLine': { backgroundColor: 'rgba(255, 255, 255, 0.025)' },
    '.cm-selectionMatch': { backgroundColor: 'rgba(155, 104, 255, 0.18)' },
    '.cm-matchingBracket, &.cm-focused .cm-matchingBracket': { backgroundColor: 'rgba(155, 104, 255, 0.25)', color: 'inherit' },
    '.cm-searchMatch': { backgroundColor: 'rgba(239, 166, 90, 0.25)', outline: '1px solid rgba(239, 166, 90, 0.5)' },
    '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: 'rgba(239, 166, 90, 0.45)' },
    '.cm-panels': { backgroundColor: 'var(--panel-raised)', color: 'var(--text)' },
    '.cm-panels.cm-panels-top': { borderBottom: '1px solid var(--line)' },
    '.cm-placeholder': { color: '#55555f', fontFamily: 'var(--font-sans)' },
  },
  { dark: true },
);

class FindingMarker extends GutterMarker {
  constructor(
    readonly severity: 'error' | 'warning',
    readonly text: string,
  ) {
    super();
  }

  override eq(other: FindingMarker): boolean {
    return other.severity === this.severity && other.text === this.text;
  }

  override toDOM(): Node {
    const mark = document.createElement('span');
    mark.className = `code-editor__finding code-editor__finding--${this.severity}`;
    mark.title = this.text;
    mark.textContent = this.severity === 'error' ? '●' : '▲';
    mark.setAttribute('role', 'img');
    mark.setAttribute('aria-label', this.text);
    return mark;
  }
}

// Holds the gutter's width while no line has a finding.
class FindingSpacer extends GutterMarker {
  override toDOM(): Node {
    const space = document.createElement('span');
    space.className = 'code-editor__finding-space';
    return space;
  }
}

const setFindings = StateEffect.define<readonly DeepFinding[]>();

/** The markers of the findings, one per line: an error wins over a warning, messages of one line are joined. */
function markersOf(findings: readonly DeepFinding[], state: EditorState): RangeSet<GutterMarker> {
  const byLine = new Map<number, { severity: 'error' | 'warning'; texts: string[] }>();
  for (const finding of findings) {
    if (finding.line < 1 || finding.line > state.doc.lines) continue;
    const severity = finding.severity === 'ERROR' ? 'error' : 'warning';
    const entry = byLine.get(finding.line);
    if (entry === undefined) byLine.set(finding.line, { severity, texts: [finding.message] });
    else {
      entry.texts.push(finding.message);
      if (severity === 'error') entry.severity = 'error';
    }
  }
  const lines = [...byLine.keys()].sort((left, right) => left - right);
  return RangeSet.of(
    lines.map((line) => {
      const entry = byLine.get(line)!;
      return new FindingMarker(entry.severity, entry.texts.join('\n')).range(state.doc.line(line).from);
    }),
  );
}

// Markers follow their lines while the text is edited, until the next check.
const findingsField = StateField.define<RangeSet<GutterMarker>>({
  create: () => RangeSet.empty,
  update(markers, transaction) {
    let next = markers.map(transaction.changes);
    for (const effect of transaction.effects) if (effect.is(setFindings)) next = markersOf(effect.value, transaction.state);
    return next;
  },
});

const findingsGutter: Extension = [
  findingsField,
  gutter({
    class: 'code-editor__findings',
    markers: (view) => view.state.field(findingsField),
    initialSpacer: () => new FindingSpacer(),
  }),
];

// Stable class names ("tok-keyword", "tok-operator"…) that code-editor.css colours.
const tokenClasses = [
  syntaxHighlighting(classHighlighter),
  syntaxHighlighting(tagHighlighter([{ tag: tags.standard(tags.variableName), class: 'tok-standard' }])),
];

// The editable element carries the name, the test hook and the spell-check
// setting, as the text area it replaces did.
function contentAttributes(ariaLabel: string, testId: string): Extension {
  return EditorView.contentAttributes.of({ 'aria-label': ariaLabel, spellcheck: 'false', 'data-testid': testId });
}

function languageExtension(language: CodeLanguage): Extension {
  return language === 'lua' ? [gluaLanguage, tokenClasses] : [];
}

interface Props {
  value: string;
  onChange(value: string): void;
  /** Another document: the history starts again even when the text is the same. */
  documentKey: string;
  language: CodeLanguage;
  ariaLabel: string;
  testId: string;
  placeholder?: string;
  findings?: readonly DeepFinding[];
}

export function CodeEditor({ value, onChange, documentKey, language, ariaLabel, testId, placeholder = '', findings = NO_FINDINGS }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  // The text the editor holds as the page last saw it, so that the page's own
  // echo of a change is not taken for a new document.
  const known = useRef(value);
  const shownKey = useRef(documentKey);
  const latestChange = useRef(onChange);
  latestChange.current = onChange;
  const languageSlot = useRef(new Compartment());
  const labelSlot = useRef(new Compartment());
  const placeholderSlot = useRef(new Compartment());

  function stateFor(text: string): EditorState {
    return EditorState.create({
      doc: text,
      extensions: [
        lineNumbers(),
        findingsGutter,
        highlightActiveLineGutter(),
        history(),
        drawSelection(),
        indentOnInput(),
        bracketMatching(),
        highlightActiveLine(),
        highlightSelectionMatches(),
        search({ top: true }),
        keymap.of([...searchKeymap, ...historyKeymap, ...defaultKeymap]),
        EditorState.tabSize.of(4),
        studioTheme,
        frenchPhrases,
        languageSlot.current.of(languageExtension(language)),
        labelSlot.current.of(contentAttributes(ariaLabel, testId)),
        placeholderSlot.current.of(placeholder === '' ? [] : placeholderText(placeholder)),
        EditorView.updateListener.of((update) => {
          if (!update.docChanged) return;
          const text = update.state.doc.toString();
          known.current = text;
          latestChange.current(text);
        }),
      ],
    });
  }

  useEffect(() => {
    const editor = new EditorView({ state: stateFor(value), parent: host.current! });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // The editor is made once; later props reach it through the effects below.
  }, []);

  useEffect(() => {
    const editor = view.current;
    if (editor === null) return;
    if (value === known.current && documentKey === shownKey.current) return;
    known.current = value;
    shownKey.current = documentKey;
    editor.setState(stateFor(value));
    editor.dispatch({ effects: setFindings.of(findings) });
    // stateFor reads the current language, label and placeholder.
  }, [value, documentKey]);

  useEffect(() => {
    view.current?.dispatch({
      effects: [
        languageSlot.current.reconfigure(languageExtension(language)),
        labelSlot.current.reconfigure(contentAttributes(ariaLabel, testId)),
        placeholderSlot.current.reconfigure(placeholder === '' ? [] : placeholderText(placeholder)),
      ],
    });
  }, [language, ariaLabel, testId, placeholder]);

  useEffect(() => {
    view.current?.dispatch({ effects: setFindings.of(findings) });
  }, [findings]);

  return <div className="code-editor" ref={host} data-language={language} />;
}
