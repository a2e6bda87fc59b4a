#!/usr/bin/env python3
"""Writes the page the bare window shows (bare-window.c): as heavy as the
studio's own page, always the same bytes for the same arguments.

    make-page.py FOLDER --script-bytes N --style-bytes N --elements N --font FILE.woff2

- index.html links one module script and one style sheet in its head, as the
  studio's built page does;
- app.js is N bytes of script: a few hundred small functions, most of them
  only parsed, as in a bundle, and a render that builds the whole page in
  one detached tree and attaches it at once, as a UI library commits it;
- style.css is N bytes: a web font face, the rules the page uses and more
  rules for parts that are not on screen, as a page's whole style sheet;
- font.woff2 is the web font every text is drawn in;
- the document then holds exactly --elements elements, the element of class
  "bench-page__name" among them (the one the probe waits for).
"""

import argparse
import shutil
import sys
from pathlib import Path

# Elements of index.html itself: html, head, meta ×2, title, script, link,
# body, div#root.
STATIC_ELEMENTS = 9

INDEX = """<!doctype html>
<html lang="fr">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <title>Vorlane</title>
    <script type="module" crossorigin src="./app.js"></script>
    <link rel="stylesheet" crossorigin href="./style.css">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
"""

WORDS = [
    "serveur", "projet", "carte", "joueur", "équipe", "sauvegarde", "collection", "métier",
    "console", "réglage", "fichier", "base", "addon", "module", "tâche", "journal",
]


def word(index):
    return WORDS[index % len(WORDS)]


# The render: builds the sidebar, the header, a grid of cards and a table,
# then fills the table until the document holds the number of elements asked.
RENDER = """
const budget = __BUDGET__;
let made = 0;
function element(tag, className, text) {
  made += 1;
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}
function render(root) {
  const state = { names: __NAMES__, values: Array.from({ length: 64 }, (_, index) => (index * 37) % 101) };
  const shell = element('div', 'bench-shell');
  const sidebar = element('aside', 'bench-sidebar');
  const navigation = element('nav', 'bench-nav');
  for (let index = 0; index < 14; index += 1) {
    const item = element('a', 'bench-nav__item' + (index === 0 ? ' bench-nav__item--active' : ''));
    item.append(element('span', 'bench-nav__icon', '◆'), element('span', 'bench-nav__label', modules[index % modules.length](state, index).label));
    navigation.append(item);
  }
  sidebar.append(navigation);
  const main = element('main', 'bench-main');
  const header = element('header', 'bench-header');
  header.append(element('h1', 'bench-page__name', 'Rockford RP'), element('p', 'bench-header__path', '/home/joueur/Vorlane/rockford-rp'));
  const grid = element('section', 'bench-grid');
  for (let index = 0; index < 8; index += 1) {
    const card = element('div', 'bench-card');
    const summary = modules[(index * 7) % modules.length](state, index);
    const stats = element('div', 'bench-card__stats');
    for (let stat = 0; stat < 3; stat += 1) stats.append(element('span', 'bench-card__stat bench-card__stat--' + summary.tone, String(summary.total + stat)));
    card.append(element('h2', 'bench-card__title', summary.label), element('p', 'bench-card__text', summary.label + ' — ' + summary.tone), stats);
    grid.append(card);
  }
  const table = element('table', 'bench-table');
  const head = element('thead');
  const headRow = element('tr');
  for (let column = 0; column < 5; column += 1) headRow.append(element('th', 'bench-table__head', state.names[column]));
  head.append(headRow);
  const body = element('tbody');
  table.append(head, body);
  main.append(header, grid, table);
  shell.append(sidebar, main);
  const footer = element('footer', 'bench-footer');
  shell.append(footer);
  for (let row = 0; budget - made >= 6; row += 1) {
    const line = element('tr', 'bench-table__row');
    for (let column = 0; column < 5; column += 1) {
      const cell = modules[(row * 5 + column) % modules.length](state, row + column);
      line.append(element('td', 'bench-table__cell', cell.label));
    }
    body.append(line);
  }
  while (made < budget) footer.append(element('span', 'bench-footer__note', state.names[made % state.names.length]));
  root.append(shell);
}
render(document.getElementById('root'));
"""


def module_function(index):
    """One small function of the bundle, each a little different."""
    factor = 3 + index % 89
    modulo = 97 + index % 13
    return (
        f"function m{index}(state, index) {{\n"
        f"  const name = state.names[(index + {index}) % state.names.length];\n"
        f"  const total = state.values.reduce((sum, value) => sum + ((value * {factor}) % {modulo}), {index % 7});\n"
        f"  const tone = total % 3 === 0 ? 'calme' : total % 3 === 1 ? 'vif' : 'neutre';\n"
        f"  const label = `{word(index).capitalize()} ${{index + 1}} · ${{name}}`;\n"
        f"  if (label.length > {40 + index % 20}) return {{ label: label.slice(0, {40 + index % 20}) + '…', total, tone }};\n"
        f"  return {{ label, total, tone }};\n"
        f"}}\n"
    )


def padded(text, size, opening, closing):
    """TEXT grown to exactly SIZE bytes with a comment, or None when it is
    already too long for one."""
    room = size - len(text.encode()) - len(opening) - len(closing) - 1
    if room < 0:
        return None
    return text + opening + "x" * room + closing + "\n"


def make_script(size, elements):
    names = [f"{word(index).capitalize()} {index}" for index in range(48)]
    render = RENDER.replace("__BUDGET__", str(elements - STATIC_ELEMENTS)).replace(
        "__NAMES__", "[" + ", ".join(f"'{name}'" for name in names) + "]"
    )

    def table(count):
        return "const modules = [" + ", ".join(f"m{index}" for index in range(count)) + "];\n"

    functions = []
    length = len(render.encode())
    while True:
        function = module_function(len(functions))
        if length + len(function.encode()) + len(table(len(functions) + 1)) + 8 > size:
            break
        functions.append(function)
        length += len(function.encode())
    if not functions:
        return None
    return padded("".join(functions) + table(len(functions)) + render, size, "/*", "*/")


def style_rule(index):
    """A rule for a part of some other page, each a little different."""
    return (
        f".k-{word(index)}-{index} {{ display: {'flex' if index % 2 else 'grid'}; gap: {index % 16}px; "
        f"padding: {index % 9}px {index % 13}px; color: hsl({index * 37 % 360} 40% 70%); "
        f"border-radius: {index % 6}px; transition: background {100 + index % 5 * 50}ms ease; }}\n"
    )


BASE_STYLE = """@font-face {
  font-family: 'Bench Sans';
  font-style: normal;
  font-display: swap;
  font-weight: 100 900;
  src: url(./font.woff2) format('woff2-variations');
}
:root { color-scheme: dark; --surface: #121218; --line: #26262f; --text: #ececf1; --muted: #9a9aa8; --accent: #7c6cf2; }
* { box-sizing: border-box; }
body { margin: 0; background: #09090d; color: var(--text); font: 14px/1.5 'Bench Sans', sans-serif; }
.bench-shell { display: grid; grid-template-columns: 240px 1fr; min-height: 100vh; }
.bench-sidebar { background: var(--surface); border-right: 1px solid var(--line); padding: 16px 10px; }
.bench-nav { display: flex; flex-direction: column; gap: 2px; }
.bench-nav__item { display: flex; align-items: center; gap: 10px; padding: 7px 10px; border-radius: 6px; color: var(--muted); }
.bench-nav__item--active { background: #1d1d26; color: var(--text); }
.bench-nav__icon { width: 16px; color: var(--accent); }
.bench-main { padding: 28px 32px; overflow: auto; }
.bench-header { margin-bottom: 20px; }
.bench-page__name { margin: 0; font-size: 24px; font-weight: 650; letter-spacing: -0.01em; }
.bench-header__path { margin: 4px 0 0; color: var(--muted); }
.bench-grid { display: grid; grid-template-columns: repeat(4, minmax(0, 1fr)); gap: 12px; margin-bottom: 24px; }
.bench-card { background: var(--surface); border: 1px solid var(--line); border-radius: 10px; padding: 14px 16px; }
.bench-card__title { margin: 0 0 4px; font-size: 15px; font-weight: 600; }
.bench-card__text { margin: 0 0 10px; color: var(--muted); }
.bench-card__stats { display: flex; gap: 8px; }
.bench-card__stat { padding: 2px 8px; border-radius: 999px; background: #1d1d26; font-variant-numeric: tabular-nums; }
.bench-card__stat--calme { color: #7fd1a8; }
.bench-card__stat--vif { color: #f2a36c; }
.bench-card__stat--neutre { color: #a9b4ff; }
.bench-table { width: 100%; border-collapse: collapse; }
.bench-table__head { text-align: left; font-weight: 600; color: var(--muted); padding: 8px 10px; border-bottom: 1px solid var(--line); }
.bench-table__cell { padding: 7px 10px; border-bottom: 1px solid var(--line); white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.bench-table__row:hover { background: #15151c; }
.bench-footer { display: flex; flex-wrap: wrap; gap: 6px; padding: 12px 32px; color: var(--muted); grid-column: 1 / -1; }
"""


def make_style(size):
    rules = [BASE_STYLE]
    while len("".join(rules + [style_rule(len(rules))]).encode()) + 8 <= size:
        rules.append(style_rule(len(rules)))
    return padded("".join(rules), size, "/*", "*/")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", type=Path)
    parser.add_argument("--script-bytes", type=int, required=True)
    parser.add_argument("--style-bytes", type=int, required=True)
    parser.add_argument("--elements", type=int, required=True)
    parser.add_argument("--font", type=Path, required=True)
    arguments = parser.parse_args()
    if arguments.elements < 200:
        sys.exit(f"{arguments.elements} elements are too few for the page's frame (at least 200)")
    script = make_script(arguments.script_bytes, arguments.elements)
    style = make_style(arguments.style_bytes)
    if script is None or style is None:
        sys.exit("the script or the style sheet asked for is smaller than the page's frame")
    arguments.folder.mkdir(parents=True, exist_ok=True)
    (arguments.folder / "index.html").write_text(INDEX)
    (arguments.folder / "app.js").write_bytes(script.encode())
    (arguments.folder / "style.css").write_bytes(style.encode())
    shutil.copyfile(arguments.font, arguments.folder / "font.woff2")
    print(f"{len(script.encode())} {len(style.encode())} {arguments.elements}")


if __name__ == "__main__":
    main()
