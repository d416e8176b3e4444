// Description markup to HTML, read the way the application reads it: links "[text](address)"
// with http, https or mailto addresses, then bare http and https addresses, then emphasis
// ("**bold**", "*italic*", "__bold__", "_italic_"). Whatever forms no construct stays as text;
// every piece of text and every address is escaped.
import { escapeHTML } from "./html.js";

const WS = "\\t\\n\\u000B\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF";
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
// Stands for a link or a bare address while emphasis is read. To every pattern and test below it
// is what a character of private use would be (neither white space nor a letter or digit, and no
// bare address holds it), and unlike one it keeps a text of Latin letters at a byte a character,
// which the runtime reads and joins at half the cost. The text's own are told apart by place.
const PLACEHOLDER = "<";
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

// The four closing markers: star bold, star italic, underscore bold, underscore italic, as bits
// 1, 2, 4 and 8 of what stands at `k` when the text read ends at `to`.
const KINDS = 4;
function closing(t, k, to) {
  const c = t.charCodeAt(k);
  const previous = before(t, k);
  // Any character but white space before it, and for italic no marker of its own.
  const ink = previous >= 0 && !isWhite(previous);
  if (!ink) return 0;
  const second = at(t, k + 1, to);
  if (c === STAR) {
    let kinds = 0;
    if (second === STAR && at(t, k + 2, to) !== STAR) kinds |= 1;
    if (previous !== STAR && second !== STAR) kinds |= 2;
    return kinds;
  }
  if (c !== UNDERSCORE) return 0;
  let kinds = 0;
  if (second === UNDERSCORE) {
    const after = at(t, k + 2, to);
    if (after !== UNDERSCORE && !isWord(after)) kinds |= 4;
  }
  if (previous !== UNDERSCORE && second !== UNDERSCORE && !isWord(second)) kinds |= 8;
  return kinds;
}

// The closers of each kind in the whole text, in order, and a cursor into each list.
function closers(text) {
  const lists = [[], [], [], []];
  const marks = new Marks(text);
  for (let k = marks.next(0); k < text.length; k = marks.next(k + 1)) {
    const kinds = closing(text, k, text.length);
    if (kinds === 0) continue;
    for (let kind = 0; kind < KINDS; kind += 1) if (kinds & (1 << kind)) lists[kind].push(k);
  }
  return { lists, cursors: [0, 0, 0, 0], marks: new Marks(text) };
}

// The stars and underscores of a text, found from a place that only grows: each is looked for
// with `indexOf`, so the characters between them are not stepped through one by one.
class Marks {
  constructor(text) {
    this.text = text;
    this.star = -1;
    this.underscore = -1;
  }

  // The first star or underscore at `from` or after, or the text's length.
  next(from) {
    const text = this.text;
    if (this.star < from && this.star !== text.length) {
      this.star = text.indexOf("*", from);
      if (this.star < 0) this.star = text.length;
    }
    if (this.underscore < from && this.underscore !== text.length) {
      this.underscore = text.indexOf("_", from);
      if (this.underscore < 0) this.underscore = text.length;
    }
    return Math.min(this.star, this.underscore);
  }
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
  for (let k = Math.max(from, to - 2); k < to; k += 1) if (closing(text, k, to) & (1 << kind)) return k;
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

// The emphasis of the part [from, to) of `text` as HTML, onto `out`; a placeholder of `pieces` (by
// its place in the text) stands for its HTML, and any other character is text. `found` holds the
// closers of the whole text; parts are read in order. Parts within parts are kept on a list of
// their own, not on the call stack, so that deep nesting costs no more than shallow.
function emphasis(text, from, to, pieces, found, out) {
  const parts = [{ from, to, tag: null, resume: to }];
  let i = from;
  let plainFrom = from;
  const marks = found.marks;
  while (parts.length > 0) {
    const part = parts[parts.length - 1];
    i = marks.next(i);
    if (i >= part.to) {
      if (plainFrom < part.to) plain(text, plainFrom, part.to, pieces, out);
      if (part.tag) out.push(`</${part.tag}>`);
      parts.pop();
      i = plainFrom = part.resume;
      if (parts.length > 0) from = parts[parts.length - 1].from;
      continue;
    }
    const match = opening(text, found, i, from, part.to);
    if (!match) {
      i += 1;
      continue;
    }
    if (plainFrom < i) plain(text, plainFrom, i, pieces, out);
    out.push(`<${match.tag}>`);
    parts.push({ from: match.inner, to: match.close, tag: match.tag, resume: match.end });
    from = i = plainFrom = match.inner;
  }
}

// The bare address at the start of `match`, trimmed at its end; none when nothing is left
// after the "//". The parentheses are counted once, and the counts follow the trimming.
function trimBare(match) {
  const minimum = match.indexOf("//") + 2;
  const last = match[match.length - 1];
  if (last !== ")" && !TRAILING.has(last)) return match.length <= minimum ? null : match;
  let open = 0;
  let close = 0;
  for (let i = match.indexOf("("); i >= 0; i = match.indexOf("(", i + 1)) open += 1;
  for (let i = match.indexOf(")"); i >= 0; i = match.indexOf(")", i + 1)) close += 1;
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

// The text of [from, to) escaped, with the HTML of each of `pieces` in place of its placeholder,
// onto `out`. Pieces are taken in order, as the text is read front to back. A character of the
// description's own that is the same as a placeholder stays text.
function plain(text, from, to, pieces, out) {
  const places = pieces.places;
  let at = from;
  for (; pieces.next < places.length && places[pieces.next] < to; pieces.next += 1) {
    const k = places[pieces.next];
    if (at < k) out.push(escapeHTML(text.slice(at, k)));
    out.push(pieceHTML(pieces, pieces.next));
    at = k + 1;
  }
  if (at < to) out.push(escapeHTML(text.slice(at, to)));
}

// The HTML of piece `k`: a link, with its text's emphasis, or a bare address.
function pieceHTML(pieces, k) {
  const data = pieces.data;
  const start = data[4 * k], end = start + data[4 * k + 1], inner = data[4 * k + 2];
  if (inner < 0) {
    const address = escapeHTML(pieces.bare.slice(start, end));
    return anchor(address, address);
  }
  return anchor(escapeHTML(pieces.linked.slice(start, end)), emphasisOf(pieces.linked.slice(inner, inner + data[4 * k + 3])));
}

// The strings of the HTML in order, joined a few thousand at a time: a long description makes
// hundreds of thousands of them, and each kept on its own until the end would fill the isolate's
// heap, so that its collector's time grew faster than the text.
class Out {
  constructor() {
    this.parts = [];
    this.joined = [];
  }

  push(html) {
    const parts = this.parts;
    parts.push(html);
    if (parts.length >= 4096) {
      this.joined.push(parts.join(""));
      parts.length = 0;
    }
  }

  text() {
    this.joined.push(this.parts.join(""));
    this.parts.length = 0;
    return this.joined.length === 1 ? this.joined[0] : this.joined.join("");
  }
}

// A link to an address already escaped.
function anchor(address, inner) {
  return `<a href="${address}" rel="noopener nofollow">${inner}</a>`;
}

// A text of its own (a link's) with its emphasis as HTML.
function emphasisOf(text) {
  if (!text.includes("*") && !text.includes("_")) return escapeHTML(text);
  const out = new Out();
  emphasis(text, 0, text.length, { places: [], next: 0 }, closers(text), out);
  return out.text();
}

// The text with each range of `ranges` (a start and a length each, in order and apart) as one
// placeholder, and the place of each placeholder.
function placed(text, ranges) {
  const places = [];
  if (ranges.length === 0) return { text, places };
  const out = new Out();
  let from = 0;
  let length = 0;
  for (let k = 0; k < ranges.length; k += 2) {
    const start = ranges[k];
    out.push(text.slice(from, start));
    out.push(PLACEHOLDER);
    length += start - from;
    places.push(length);
    length += 1;
    from = start + ranges[k + 1];
  }
  out.push(text.slice(from));
  return { text: out.text(), places };
}

// The text with a placeholder in place of each link and bare address, and the pieces: each
// placeholder's place, and four numbers a piece for its HTML, made only as it is written: the start
// and length of its address and of a link's text (-1 for a bare address) in the text it was found
// in. Links are read first, then bare addresses in the text with a placeholder for each link, which
// no address holds, so that no address is read into a link (reading them in the text itself would
// read each address from a link to the text's end). No address holds a line break. The patterns
// are global, read with `exec` from where the last match ended.
function withPieces(text) {
  const linkRanges = [], linkData = [];
  if (text.includes("](")) {
    LINK.lastIndex = 0;
    for (let m = LINK.exec(text); m !== null; m = LINK.exec(text)) {
      const inner = m.index + 1;
      linkRanges.push(m.index, m[0].length);
      linkData.push(inner + m[1].length + 2, m[2].length, inner, m[1].length);
    }
  }
  const rest = placed(text, linkRanges);
  const links = { places: rest.places, data: linkData, linked: text, bare: "", next: 0 };
  if (!rest.text.includes("://")) return { text: rest.text, pieces: links };
  // The bare addresses, merged in order with the links' placeholders, which stay one character.
  const ranges = [], data = [];
  const places = rest.places;
  let link = 0;
  const linkUpTo = (end) => {
    for (; link < places.length && places[link] < end; link += 1) {
      ranges.push(places[link], 1);
      data.push(linkData[4 * link], linkData[4 * link + 1], linkData[4 * link + 2], linkData[4 * link + 3]);
    }
  };
  BARE.lastIndex = 0;
  for (let m = BARE.exec(rest.text); m !== null; m = BARE.exec(rest.text)) {
    const address = trimBare(m[0]);
    if (!address) continue;
    linkUpTo(m.index);
    ranges.push(m.index, address.length);
    data.push(m.index, address.length, -1, 0);
  }
  if (data.length === 0) return { text: rest.text, pieces: links };
  linkUpTo(Infinity);
  const all = placed(rest.text, ranges);
  return { text: all.text, pieces: { places: all.places, data, linked: text, bare: rest.text, next: 0 } };
}

const BREAKS = /\r\n?|[\n\u2028\u2029]/g;
const INK = /\S/g;

// The description as paragraphs: an empty line parts paragraphs, a single break is a <br>. Nothing
// read spans a line: links and addresses hold no line break, and emphasis is read line by line.
export function descriptionHTML(description) {
  if (typeof description !== "string" || description.trim() === "") return "";
  const { text, pieces } = withPieces(description);
  const found = text.includes("*") || text.includes("_") ? closers(text) : null;
  const out = new Out();
  let open = false;
  // The first character at or after `from` that is not white space, or the text's length: looked
  // for again only once the lines pass it, so a run of empty lines is read once.
  let ink = -1;
  for (let from = 0; from <= text.length;) {
    // Where this line ends and the next starts.
    BREAKS.lastIndex = from;
    const m = BREAKS.exec(text);
    const to = m === null ? text.length : m.index;
    const next = m === null ? text.length + 1 : to + m[0].length;
    // A line of nothing but white space parts paragraphs.
    if (ink < from) {
      INK.lastIndex = from;
      ink = INK.test(text) ? INK.lastIndex - 1 : text.length;
    }
    if (ink >= to) {
      if (open) out.push("</p>");
      open = false;
    } else {
      out.push(open ? "<br>" : "<p>");
      open = true;
      if (found) emphasis(text, from, to, pieces, found, out);
      else plain(text, from, to, pieces, out);
    }
    from = next;
  }
  if (open) out.push("</p>");
  return out.text();
}
