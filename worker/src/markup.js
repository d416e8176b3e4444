// Description markup to HTML, read the way the application reads it: links "[text](address)"
// with http, https or mailto addresses, then bare http and https addresses, then emphasis
// ("**bold**", "*italic*", "__bold__", "_italic_"). Whatever forms no construct stays as text;
// every piece of text and every address is escaped.
import { escapeHTML } from "./html.js";

const WS = "\\t\\n\\u000B\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF";
const LINE_BREAK = /\r\n?|[\n\u2028\u2029]/;
const LINK = new RegExp(
  `\\[([^${WS}\\[\\]](?:[^\\n\\r\\u2028\\u2029\\[\\]]*[^${WS}\\[\\]])?)\\]\\(((?:[hH][tT][tT][pP][sS]?://|[mM][aA][iI][lL][tT][oO]:)[^${WS}()]+)\\)`,
  "gu");
const BARE = new RegExp(`(?<![A-Za-z0-9])[hH][tT][tT][pP][sS]?://[^${WS}<>\\p{Co}]+`, "gu");
// Emphasis, as the application's pattern reads it: the star form
//   (?<!\*)(?:\*\*(?=N)(L*?N)\*\*(?!\*)|\*(?=S)(L*?S)\*(?!\*))
// and the underscore form
//   (?<!P|_)(?:__(?=N)(L*?N)__(?!P|_)|_(?=U)(L*?U)_(?!P|_))
// with N any character but white space, S and U also not "*" and "_", P a letter or digit (not
// white space, punctuation, a symbol or a placeholder), and each inner text read again on its
// own. Read here without a regular expression, in time linear in the text: whether a marker can
// close depends only on the characters around it, so the closers of each kind are found once,
// in order, and each search for the nearest one moves on from where the last one stopped.
const WORD = new RegExp(`[^${WS}\\p{P}\\p{S}\\p{Co}]`, "u");
// Stands for a link or a bare address while emphasis is read.
const PLACEHOLDER = "\uE000";
const TRAILING = new Set(["?", "!", ".", ",", ":", ";", "*", "_", "~", "'", "\"", "\u2019", "\u201D"]);
const STAR = 0x2a, UNDERSCORE = 0x5f;

// The code point at `i` and the one ending just before `i`, or -1 outside the part read.
function at(text, i, to) {
  return i < to ? text.codePointAt(i) : -1;
}
function before(text, i) {
  if (i <= 0) return -1;
  const low = text.charCodeAt(i - 1);
  if (low >= 0xdc00 && low <= 0xdfff && i >= 2) {
    const high = text.charCodeAt(i - 2);
    if (high >= 0xd800 && high <= 0xdbff) return text.codePointAt(i - 2);
  }
  return low;
}
function isWhite(c) {
  return (c >= 9 && c <= 13) || c === 32 || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}
const isN = (c) => c >= 0 && !isWhite(c);
const isS = (c) => c !== STAR && isN(c);
const isU = (c) => c !== UNDERSCORE && isN(c);
// A letter, digit or other character that is neither white space, punctuation, a symbol nor
// private use (as a placeholder is).
function isWord(c) {
  if (c < 0) return false;
  if (c < 128) {
    if ((c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122)) return true;
    if (isWhite(c)) return false;
    return !((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126));
  }
  return WORD.test(String.fromCodePoint(c));
}

// The four closing markers: star bold, star italic, underscore bold, underscore italic. Each
// tells whether a closer of its kind stands at `k` when the text read ends at `to`.
const CLOSERS = [
  (t, k, to) => k + 1 < to && t.charCodeAt(k) === STAR && t.charCodeAt(k + 1) === STAR && isN(before(t, k)) &&
    at(t, k + 2, to) !== STAR,
  (t, k, to) => t.charCodeAt(k) === STAR && isS(before(t, k)) && at(t, k + 1, to) !== STAR,
  (t, k, to) => {
    if (k + 1 >= to || t.charCodeAt(k) !== UNDERSCORE || t.charCodeAt(k + 1) !== UNDERSCORE || !isN(before(t, k))) return false;
    const after = at(t, k + 2, to);
    return after !== UNDERSCORE && !isWord(after);
  },
  (t, k, to) => {
    if (t.charCodeAt(k) !== UNDERSCORE || !isU(before(t, k))) return false;
    const after = at(t, k + 1, to);
    return after !== UNDERSCORE && !isWord(after);
  },
];

// The closers of each kind in the whole text, in order, and a cursor into each list.
function closers(text) {
  const lists = CLOSERS.map(() => []);
  for (let k = 0; k < text.length; k += 1) {
    const c = text.charCodeAt(k);
    if (c !== STAR && c !== UNDERSCORE) continue;
    for (let kind = 0; kind < CLOSERS.length; kind += 1) if (CLOSERS[kind](text, k, text.length)) lists[kind].push(k);
  }
  return { lists, cursors: CLOSERS.map(() => 0) };
}

// The nearest closer of `kind` at `from` or after in the text read up to `to`, or -1. A closer
// of the whole text is one of this part too unless it looks past `to`, which only the last
// three positions can; those are looked at on the spot. The places asked for only grow while
// one text is read, so each cursor only moves forward.
function nearest(text, found, kind, from, to) {
  const list = found.lists[kind];
  let cursor = found.cursors[kind];
  while (cursor < list.length && list[cursor] < from) cursor += 1;
  found.cursors[kind] = cursor;
  if (cursor < list.length && list[cursor] <= to - 3) return list[cursor];
  for (let k = Math.max(from, to - 2); k < to; k += 1) if (CLOSERS[kind](text, k, to)) return k;
  return -1;
}

// The emphasis that starts at `i` in the part [from, to): where its inner text starts and
// closes, where it ends and its tag; or null. A star opens after anything but a star; an
// underscore only after the start, white space, punctuation, a symbol or a placeholder.
function opening(text, found, i, from, to) {
  const c = text.charCodeAt(i);
  const previous = i > from ? before(text, i) : -1;
  if (c === STAR ? previous === STAR : previous === UNDERSCORE || isWord(previous)) return null;
  const bold = c === STAR ? 0 : 2;
  const second = at(text, i + 1, to);
  if (second === c && isN(at(text, i + 2, to))) {
    const k = nearest(text, found, bold, i + 3, to);
    if (k >= 0) return { tag: "strong", inner: i + 2, close: k, end: k + 2 };
  }
  if (second !== c && isN(second)) {
    const k = nearest(text, found, bold + 1, i + 2, to);
    if (k >= 0) return { tag: "em", inner: i + 1, close: k, end: k + 1 };
  }
  return null;
}

// The text with its emphasis as HTML; each placeholder takes the next of `pieces` in turn.
// Parts within parts are kept on a list of their own, not on the call stack, so that deep
// nesting costs no more than shallow.
function emphasis(text, pieces) {
  const found = closers(text);
  const out = [];
  const next = { piece: 0 };
  const parts = [{ from: 0, to: text.length, tag: null, resume: text.length }];
  let from = 0;
  let i = 0;
  let plainFrom = 0;
  while (parts.length > 0) {
    const part = parts[parts.length - 1];
    if (i >= part.to) {
      if (plainFrom < part.to) out.push(plain(text.slice(plainFrom, part.to), pieces, next));
      if (part.tag) out.push(`</${part.tag}>`);
      parts.pop();
      i = plainFrom = part.resume;
      from = parts.length > 0 ? parts[parts.length - 1].from : 0;
      continue;
    }
    const c = text.charCodeAt(i);
    const match = c === STAR || c === UNDERSCORE ? opening(text, found, i, from, part.to) : null;
    if (!match) {
      i += 1;
      continue;
    }
    if (plainFrom < i) out.push(plain(text.slice(plainFrom, i), pieces, next));
    out.push(`<${match.tag}>`);
    parts.push({ from: match.inner, to: match.close, tag: match.tag, resume: match.end });
    from = i = plainFrom = match.inner;
  }
  return out.join("");
}

// The bare address at the start of `match`, trimmed at its end; none when nothing is left
// after the "//". The parentheses are counted once, and the counts follow the trimming.
function trimBare(match) {
  const minimum = match.indexOf("//") + 2;
  let open = 0;
  let close = 0;
  for (let i = 0; i < match.length; i += 1) {
    if (match[i] === "(") open += 1;
    else if (match[i] === ")") close += 1;
  }
  let end = match.length;
  for (;;) {
    const last = match[end - 1];
    if (TRAILING.has(last)) end -= 1;
    else if (last === ")" && close > open) {
      end -= 1;
      close -= 1;
    } else break;
    if (end <= minimum) return null;
  }
  return end <= minimum ? null : match.slice(0, end);
}

function plain(text, pieces, next) {
  if (!text.includes(PLACEHOLDER)) return escapeHTML(text);
  let html = "";
  for (const [index, piece] of text.split(PLACEHOLDER).entries()) {
    if (index > 0) html += pieces[next.piece++];
    html += escapeHTML(piece);
  }
  return html;
}

function anchor(address, inner) {
  return `<a href="${escapeHTML(address)}" rel="noopener nofollow">${inner}</a>`;
}

// One line of markup as HTML.
function line(text) {
  // Links first, then bare addresses outside them; each becomes one placeholder.
  const found = [];
  let rest = "";
  let at = 0;
  for (const m of text.matchAll(LINK)) {
    rest += text.slice(at, m.index) + PLACEHOLDER;
    found.push({ link: m[2], text: m[1] });
    at = m.index + m[0].length;
  }
  rest += text.slice(at);
  // Bare addresses, in the text between the placeholders.
  let withBare = "";
  const ordered = [];
  let linkIndex = 0;
  for (const [index, segment] of rest.split(PLACEHOLDER).entries()) {
    if (index > 0) {
      withBare += PLACEHOLDER;
      ordered.push(found[linkIndex++]);
    }
    let position = 0;
    for (const m of segment.matchAll(BARE)) {
      if (m.index < position) continue;
      const address = trimBare(m[0]);
      if (!address) continue;
      withBare += segment.slice(position, m.index) + PLACEHOLDER;
      ordered.push({ bare: address });
      position = m.index + address.length;
    }
    withBare += segment.slice(position);
  }
  const pieces = ordered.map((piece) =>
    piece.bare !== undefined ? anchor(piece.bare, escapeHTML(piece.bare)) : anchor(piece.link, emphasis(piece.text, [])));
  return emphasis(withBare, pieces);
}

// The description as paragraphs: an empty line parts paragraphs, a single break is a <br>.
export function descriptionHTML(text) {
  if (typeof text !== "string" || text.trim() === "") return "";
  const paragraphs = [];
  let current = [];
  for (const row of text.split(LINE_BREAK)) {
    if (row.trim() === "") {
      if (current.length > 0) paragraphs.push(current);
      current = [];
    } else current.push(row);
  }
  if (current.length > 0) paragraphs.push(current);
  return paragraphs.map((rows) => `<p>${rows.map(line).join("<br>")}</p>`).join("");
}
