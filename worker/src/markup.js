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
const N = `[^${WS}]`, S = `[^${WS}*]`, U = `[^${WS}_]`, L = "[^\\n\\r\\u2028\\u2029]";
const P = `[^${WS}\\p{P}\\p{S}\\p{Co}]`;
const EMPHASIS = new RegExp(
  `(?<!\\*)(?:\\*\\*(?=${N})(${L}*?${N})\\*\\*(?!\\*)|\\*(?=${S})(${L}*?${S})\\*(?!\\*))` +
  `|(?<!${P}|_)(?:__(?=${N})(${L}*?${N})__(?!${P}|_)|_(?=${U})(${L}*?${U})_(?!${P}|_))`,
  "gu");
// Stands for a link or a bare address while emphasis is read.
const PLACEHOLDER = "\uE000";
const TRAILING = new Set(["?", "!", ".", ",", ":", ";", "*", "_", "~", "'", "\"", "\u2019", "\u201D"]);

function count(text, character) {
  let n = 0;
  for (const c of text) if (c === character) n += 1;
  return n;
}

// The bare address at the start of `match`, trimmed at its end; none when nothing is left
// after the "//".
function trimBare(match) {
  const minimum = match.indexOf("//") + 2;
  let end = match.length;
  for (;;) {
    const last = match[end - 1];
    if (TRAILING.has(last)) end -= 1;
    else if (last === ")" && count(match.slice(0, end), ")") > count(match.slice(0, end), "(")) end -= 1;
    else break;
    if (end <= minimum) return null;
  }
  return end <= minimum ? null : match.slice(0, end);
}

function emphasis(text, pieces) {
  let html = "";
  let at = 0;
  EMPHASIS.lastIndex = 0;
  const matches = [...text.matchAll(EMPHASIS)];
  for (const m of matches) {
    html += plain(text.slice(at, m.index), pieces);
    const [, bold1, italic1, bold2, italic2] = m;
    const bold = bold1 ?? bold2;
    const inner = bold ?? italic1 ?? italic2;
    const tag = bold !== undefined ? "strong" : "em";
    html += `<${tag}>${emphasis(inner, pieces)}</${tag}>`;
    at = m.index + m[0].length;
  }
  return html + plain(text.slice(at), pieces);
}

function plain(text, pieces) {
  let html = "";
  for (const part of text.split(PLACEHOLDER).entries()) {
    const [index, piece] = part;
    if (index > 0) html += pieces.shift();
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
