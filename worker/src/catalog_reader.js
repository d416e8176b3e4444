// "_quarlo/catalog.json" read a slice of bytes at a time, so that no request reads the whole
// file: the reader's state after one slice is small and plain (it goes into the cache between
// requests), and what a slice yields is the home page's lines of the videos that ended in it.
//
// The reader follows the file's structure only down to the members of the top-level object and
// the elements of its "videos" array. Each such value (a unit) is found by its bytes (strings,
// escapes and nesting are followed, nothing else) and then read with JSON.parse, so a video's
// entry means exactly what it means to a reader of the whole file: escapes, any Unicode, nested
// objects, repeated keys (the last one counts). The objects of the array that end in a slice are
// found and read in one go where they can be: JSON.parse of their bytes up to the last object's
// end says where it is (parsedElements), else one loop over the bytes finds it (objectsEnd). What
// lies between the units is checked here, so that a file that is not JSON lists no videos, as
// before.
import { catalogVideo } from "./settings.js";

// What the reader expects next.
const START = 0, OBJECT_FIRST = 1, OBJECT_KEY = 2, COLON = 3, VALUE = 4, OBJECT_NEXT = 5, ARRAY_FIRST = 6,
  ARRAY_ELEMENT = 7, ARRAY_NEXT = 8, END = 9, UNIT = 10;
// The longest raw key that can still spell "videos" or "version" (every character escaped).
const LONGEST_KEY = 2 + 7 * 6;

const decoder = new TextDecoder();
const BOM = [0xef, 0xbb, 0xbf];
const isSpace = (c) => c === 32 || c === 10 || c === 13 || c === 9;
// A string, an object, a list, a number or a literal begins with one of these.
const isValueStart = (c) => c === 34 || c === 123 || c === 91 || c === 45 || (c >= 48 && c <= 57) || c === 116 ||
  c === 102 || c === 110;

// The state before the first byte. `pos`: the offset of the next byte to read; `key`: which
// member's value comes ("videos", "version" or "other"); `version`: the file says version 2;
// `videos`: the last "videos" member is an array, whose elements are of `generation`; `failed`:
// the file is not JSON or its top level is no object; `done`: nothing is left to read.
export function startState() {
  return { pos: 0, mode: START, bom: 0, unit: null, key: null, version: false, videos: false, generation: 0,
           failed: false, done: false };
}

// A value that spans slices is carried from one to the next in a short form that means the same
// to the home page: its strings are emptied, except the keys and values of a video's members that
// its line shows (the keys in their plain spelling), and checked as JSON.parse checks them; the
// rest of its bytes stay as they are (in `kept`, a byte a character), so that JSON.parse of
// the short form still finds what the whole value would fail on. However long a description is,
// what goes from one slice to the next stays small.
const LINE_KEYS = new Set(["folder", "title", "visibility", "poster", "duration", "created"]);
// The longest raw key that can still spell one of them (every character escaped).
const LONGEST_LINE_KEY = 2 + 10 * 6;
const ESCAPED = new Uint8Array(128);
for (const c of [34, 92, 47, 98, 102, 110, 114, 116]) ESCAPED[c] = 1;
const isHex = (c) => (c >= 48 && c <= 57) || (c >= 65 && c <= 70) || (c >= 97 && c <= 102);

function shortForm(u, first) {
  return { short: true, kept: "", depth: 0, string: false, escape: false, hex: 0, emptied: false, inKey: false, key: null,
           video: u.purpose === "element" && first === 123, next: null, shown: false };
}

const textOf = (bytes, from, to) => {
  let text = "";
  for (let at = from; at < to; at += 4096) text += String.fromCharCode.apply(null, bytes.subarray(at, Math.min(to, at + 4096)));
  return text;
};
const bytesOf = (text) => {
  const bytes = new Uint8Array(text.length);
  for (let k = 0; k < text.length; k += 1) bytes[k] = text.charCodeAt(k);
  return bytes;
};

// Reads the value `u` in its short form from bytes[from] on. Returns {ok, end}: `end` is the
// offset after its last byte, or -1 when it goes on past `bytes`; `ok` is false for bytes that no
// JSON string holds.
function shorten(u, bytes, from) {
  const n = bytes.length;
  let i = from;
  // What is kept runs from `keepFrom`; inside an emptied string or a key nothing is.
  let keepFrom = u.string && (u.emptied || u.inKey) ? n : from;
  const keep = (to) => {
    if (to > keepFrom) u.kept += textOf(bytes, keepFrom, to);
  };
  if (u.kind === "p") {
    while (i < n && !(isSpace(bytes[i]) || bytes[i] === 44 || bytes[i] === 93 || bytes[i] === 125)) i += 1;
    keep(i);
    return { ok: true, end: i < n ? i : -1 };
  }
  while (i < n) {
    const c = bytes[i];
    if (u.string) {
      if (u.hex > 0) {
        if (!isHex(c)) return { ok: false };
        u.hex -= 1;
      } else if (u.escape) {
        u.escape = false;
        if (c === 117) u.hex = 4;
        else if (ESCAPED[c] !== 1) return { ok: false };
      } else if (c === 92) u.escape = true;
      else if (c === 34) {
        u.string = false;
        if (u.inKey) {
          // A video's key: kept in its plain spelling when its line shows it, else empty.
          let name = null;
          if (u.key !== null) {
            try {
              name = JSON.parse(u.key + '"');
            } catch {
              return { ok: false };
            }
          }
          u.shown = LINE_KEYS.has(name);
          u.kept += u.shown ? `"${name}"` : '""';
          u.inKey = false;
          u.key = null;
          u.next = null;
          keepFrom = i + 1;
        } else if (u.emptied) {
          u.emptied = false;
          keepFrom = i;
        }
        if (u.depth === 0) {
          keep(i + 1);
          return { ok: true, end: i + 1 };
        }
        i += 1;
        continue;
      } else if (c < 32) return { ok: false };
      if (u.inKey && u.key !== null)
        u.key = u.key.length < LONGEST_LINE_KEY && c < 0x80 ? u.key + String.fromCharCode(c) : null;
      i += 1;
      continue;
    }
    if (c === 34) {
      u.string = true;
      if (u.video && u.depth === 1 && u.next === "key") {
        keep(i);
        u.inKey = true;
        u.key = '"';
        keepFrom = n;
      } else if (!(u.video && u.depth >= 1 && u.shown)) {
        keep(i + 1);
        u.emptied = true;
        keepFrom = n;
      }
    } else if (c === 123 || c === 91) {
      u.depth += 1;
      if (u.video && u.depth === 1) u.next = "key";
    } else if (c === 125 || c === 93) {
      u.depth -= 1;
      if (u.depth === 0) {
        keep(i + 1);
        return { ok: true, end: i + 1 };
      }
    } else if (c === 44 && u.video && u.depth === 1) {
      u.next = "key";
      u.shown = false;
    }
    i += 1;
  }
  keep(n);
  return { ok: true, end: -1 };
}

// The end of the objects of an array that follow one another from bytes[from] (an object's
// first byte) on, parted by commas and white space, up to the last that ends in `bytes`; -1 when
// the first does not. Their strings and nesting are followed as the scanner below follows them
// (a backslash in a string takes the byte after it), in one loop over the bytes; whether they are
// JSON is for JSON.parse to say.
function objectsEnd(bytes, from) {
  const n = bytes.length;
  let i = from, depth = 0, last = -1;
  // The next quote and backslash, each looked for again once passed (-1: none is left).
  let quote = -2, backslash = -2;
  while (i < n) {
    const c = bytes[i++];
    if (c === 34) {
      for (;;) {
        if (quote !== -1 && quote < i) quote = bytes.indexOf(34, i);
        if (backslash !== -1 && backslash < i) backslash = bytes.indexOf(92, i);
        if (quote === -1) return last;
        if (backslash === -1 || backslash > quote) break;
        i = backslash + 2;
      }
      i = quote + 1;
    } else if (c === 123 || c === 91) depth += 1;
    else if ((c === 125 || c === 93) && --depth === 0) {
      last = i;
      while (i < n && isSpace(bytes[i])) i += 1;
      if (i >= n || bytes[i] !== 44) return last;
      i += 1;
      while (i < n && isSpace(bytes[i])) i += 1;
      if (i >= n || bytes[i] !== 123) return last;
    }
  }
  return last;
}

// The elements of an array that follow one another from bytes[from] (an object's first byte) on
// and end in `bytes`, read at once: {end, values} when the bytes up to the end of an object that a
// comma or the array's end follows parse as the elements of a list. That they parse is what says
// that `end` ends an element: a text that begins with a value and is cut inside a string or a
// nested value does not parse. Two such ends are tried, the last first; else null.
function parsedElements(bytes, from) {
  let to = bytes.length;
  for (let tries = 0; tries < 2; tries += 1) {
    const end = lastObjectEnd(bytes, from, to);
    if (end < 0) return null;
    try {
      return { end, values: JSON.parse(decoder.decode(bracketed(bytes, from, end))) };
    } catch {
      to = end - 1;
    }
  }
  return null;
}

// The offset after the last "}" between bytes[from] and bytes[to] that white space and a comma or
// a "]" follow, or -1.
function lastObjectEnd(bytes, from, to) {
  if (to - 1 <= from) return -1;
  for (let i = bytes.lastIndexOf(125, to - 1); i > from; i = bytes.lastIndexOf(125, i - 1)) {
    let j = i + 1;
    while (j < bytes.length && isSpace(bytes[j])) j += 1;
    if (j < bytes.length && (bytes[j] === 44 || bytes[j] === 93)) return i + 1;
  }
  return -1;
}

// Reads `bytes`, the file from `state.pos` on (`atEnd`: up to its end). Returns the state after
// them and the units that ended in them: {start, end, purpose: "element"|"member", key,
// generation}, offsets in the file; an "element" unit may hold several elements of one array,
// parted by commas, and then may come with their `values` read. A unit may have started before
// `bytes` (only the first); it then comes with its short form (`text`).
export function scanSlice(state, bytes, atEnd) {
  const s = { ...state, unit: state.unit ? { ...state.unit } : null };
  const units = [];
  const base = s.pos;
  const n = bytes.length;
  let i = 0;
  const fail = () => {
    s.failed = true;
    s.done = true;
    s.unit = null;
    s.pos = base + n;
    return { state: s, units: [] };
  };
  // A unit begins at its first byte, which is read with it.
  const begin = (purpose, c, at) => {
    const kind = c === 34 ? "s" : c === 123 || c === 91 ? "c" : "p";
    s.unit = { start: base + at, purpose, kind, depth: kind === "c" ? 1 : 0, string: kind === "s", escape: false,
               text: purpose === "key" ? '"' : null };
    s.mode = UNIT;
  };
  while (i < n) {
    if (s.mode === UNIT) {
      const u = s.unit;
      let end = -1;
      const start = i;
      if (u.short) {
        // A value begun in an earlier slice.
        const read = shorten(u, bytes, i);
        if (!read.ok) return fail();
        if (read.end < 0) break;
        end = i = read.end;
      } else if (u.kind === "p") {
        // A number or a literal ends before the first byte that cannot be part of it.
        while (i < n) {
          const c = bytes[i];
          if (isSpace(c) || c === 44 || c === 93 || c === 125) break;
          i += 1;
        }
        if (i < n) end = i;
      } else {
        let { depth, string, escape } = u;
        const single = u.kind === "s";
        // Inside a string the reader jumps to its next quote or backslash. Each is looked for again
        // only once the reader has passed the one found (-1: none is left in the slice), so that
        // a string of many escapes is read in one pass over its bytes, not one to the next quote
        // for each escape.
        let backslash = -2, quote = -2;
        while (i < n) {
          if (string) {
            if (escape) {
              escape = false;
              i += 1;
              continue;
            }
            if (quote !== -1 && quote < i) quote = bytes.indexOf(34, i);
            if (backslash !== -1 && backslash < i) backslash = bytes[i] === 92 ? i : bytes.indexOf(92, i);
            if (backslash !== -1 && (quote === -1 || backslash < quote)) {
              // The escape's byte is stepped over with it, or in the next slice.
              if (backslash + 1 < n) i = backslash + 2;
              else {
                escape = true;
                i = n;
              }
              continue;
            }
            if (quote === -1) {
              i = n;
              break;
            }
            string = false;
            i = quote + 1;
            if (single) {
              end = i;
              break;
            }
            continue;
          }
          const c = bytes[i];
          i += 1;
          if (c === 34) string = true;
          else if (c === 123 || c === 91) depth += 1;
          else if ((c === 125 || c === 93) && --depth === 0) {
            end = i;
            break;
          }
        }
        u.depth = depth;
        u.string = string;
        u.escape = escape;
      }
      if (u.text !== null) {
        // A key's raw text is kept while it could still be "videos" or "version".
        const piece = bytes.subarray(start, end >= 0 ? end : n);
        u.text = u.text.length + piece.length > LONGEST_KEY || piece.some((c) => c >= 0x80)
          ? null : u.text + String.fromCharCode(...piece);
      }
      if (end < 0) break;
      s.unit = null;
      if (u.purpose === "key") {
        let name = "other";
        if (u.text !== null) {
          try {
            name = JSON.parse(u.text);
          } catch {
            return fail();
          }
        }
        s.key = name === "videos" || name === "version" ? name : "other";
        s.mode = COLON;
      } else {
        const unit = u.purpose === "element"
          ? { start: u.start, end: base + end, purpose: "element", generation: s.generation }
          : { start: u.start, end: base + end, purpose: "member", key: s.key };
        if (u.short) unit.text = decoder.decode(bytesOf(u.kept));
        units.push(unit);
        s.mode = u.purpose === "element" ? ARRAY_NEXT : OBJECT_NEXT;
      }
      continue;
    }
    const c = bytes[i];
    if (isSpace(c)) {
      i += 1;
      continue;
    }
    switch (s.mode) {
      case START:
        // A byte-order mark may open the file, and only it.
        if (base + i === s.bom && s.bom < 3 && c === BOM[s.bom]) {
          s.bom += 1;
          break;
        }
        if (c !== 123 || s.bom % 3 !== 0) return fail();
        s.mode = OBJECT_FIRST;
        break;
      case OBJECT_FIRST:
      case OBJECT_KEY:
        if (c === 125 && s.mode === OBJECT_FIRST) s.mode = END;
        else if (c === 34) {
          begin("key", c, i);
          i += 1;
          continue;
        } else return fail();
        break;
      case COLON:
        if (c !== 58) return fail();
        s.mode = VALUE;
        break;
      case VALUE:
        if (s.key === "videos" && c === 91) {
          s.generation += 1;
          s.videos = true;
          s.mode = ARRAY_FIRST;
        } else if (isValueStart(c)) {
          // A "videos" that is no array replaces the array before it.
          if (s.key === "videos") {
            s.generation += 1;
            s.videos = false;
          }
          begin("member", c, i);
          i += 1;
          continue;
        } else return fail();
        break;
      case OBJECT_NEXT:
        if (c === 44) s.mode = OBJECT_KEY;
        else if (c === 125) s.mode = END;
        else return fail();
        break;
      case ARRAY_FIRST:
      case ARRAY_ELEMENT:
        if (c === 93 && s.mode === ARRAY_FIRST) {
          s.mode = OBJECT_NEXT;
          break;
        }
        // The objects that follow one another and end in the slice, found in one go.
        if (c === 123) {
          const parsed = parsedElements(bytes, i);
          const end = parsed ? parsed.end : objectsEnd(bytes, i);
          if (end > 0) {
            const unit = { start: base + i, end: base + end, purpose: "element", generation: s.generation };
            if (parsed) unit.values = parsed.values;
            units.push(unit);
            s.mode = ARRAY_NEXT;
            i = end;
            continue;
          }
        }
        if (isValueStart(c)) {
          begin("element", c, i);
          i += 1;
          continue;
        } else return fail();
        break;
      case ARRAY_NEXT:
        if (c === 44) s.mode = ARRAY_ELEMENT;
        else if (c === 93) s.mode = OBJECT_NEXT;
        else return fail();
        break;
      default:
        // After the top-level object only white space may follow.
        return fail();
    }
    i += 1;
  }
  const u = s.mode === UNIT ? s.unit : null;
  if (u && u.purpose !== "key" && !u.short) {
    // A value that goes on past the slice is carried to the next one in its short form.
    Object.assign(u, shortForm(u, bytes[u.start - base]));
    if (!shorten(u, bytes, u.start - base).ok) return fail();
  }
  s.pos = base + n;
  if (atEnd) {
    // A number or a literal may end with the file, but the top-level object never closes then.
    if (s.mode !== END) return fail();
    s.done = true;
  }
  return { state: s, units };
}

// The line of one video (of catalogVideo) on the home page in the order `sort`: the order's key, folder, poster, duration, "u" (unlisted) or "p", and the title,
// parted by tabs (a title's tabs and line breaks are spaces there, as HTML shows them anyway).
// Lines in the order "newest" or "oldest" sort as plain text: their key is "0" and the creation
// date (its digits turned over for "newest"), or "1" and 20 spaces for an undated video, and
// the folder follows it; in the order "title" the key is empty.
export function videoLine(v, sort) {
  const key = sort === "title" ? ""
    : !v.created ? "1                    "
    : "0" + (sort === "newest" ? turnedOver(v.created) : v.created);
  return `${key}\t${v.folder}\t${v.poster ?? ""}\t${v.duration ?? -1}\t${v.visibility === "unlisted" ? "u" : "p"}\t` +
    v.title.replace(/[\t\n\r]/g, " ");
}

// A date's digits turned over (0 for 9, 1 for 8 …), so that the later date sorts first. The date
// is a short text of ASCII (settings.js checks its form).
const turned = [];
function turnedOver(date) {
  turned.length = date.length;
  for (let i = 0; i < date.length; i += 1) {
    const c = date.charCodeAt(i);
    turned[i] = c >= 48 && c <= 57 ? 105 - c : c;
  }
  return String.fromCharCode.apply(null, turned);
}

const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });
const folderOf = (line) => line.slice(line.indexOf("\t") + 1, line.indexOf("\t", line.indexOf("\t") + 1));
const titleOf = (line) => line.slice(line.lastIndexOf("\t") + 1);
const byText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

// Lines in the home page's order: by creation date (undated last), then folder; or by title,
// then folder. Equal lines keep their order.
export function sortLines(lines, sort) {
  if (sort !== "title") return lines.sort(byText);
  const decorated = lines.map((line) => ({ line, title: titleOf(line), folder: folderOf(line) }));
  decorated.sort((a, b) => collator.compare(a.title, b.title) || byText(a.folder, b.folder));
  return decorated.map((d) => d.line);
}

const lineOrder = (sort) => sort === "title"
  ? (a, b) => collator.compare(titleOf(a), titleOf(b)) || byText(folderOf(a), folderOf(b))
  : byText;

// A line's visibility is its fifth field.
export function isPublic(line) {
  let at = -1;
  for (let field = 0; field < 4; field += 1) at = line.indexOf("\t", at + 1);
  return line.charCodeAt(at + 1) === 112;
}

// Lines held together: their text as UTF-8 bytes, and where each line begins and ends in them
// (`at`, two byte offsets a line), so that a list of thousands of lines is a few objects for the
// isolate's garbage collector and its text lies outside the isolate's heap: a list lives from one
// change of the catalogue to the next, and what it held then goes without a collection of the old
// generation having to find it there. A line becomes a string only when a page or an order asks
// for it.
const encoder = new TextEncoder();
export class Lines {
  constructor(bytes, at) {
    this.bytes = bytes;
    this.at = at;
    this.length = at.length >> 1;
  }

  static of(lines) {
    return lines.length === 0 ? NO_LINES : Lines.parse(encoder.encode(lines.join("\n")));
  }

  // The lines of a text (a string or its UTF-8 bytes) that parts them by line breaks.
  static parse(text) {
    const bytes = typeof text === "string" ? encoder.encode(text) : text;
    if (bytes.length === 0) return NO_LINES;
    return new Lines(bytes, lineOffsets(bytes));
  }

  line(k) {
    return decoder.decode(this.bytes.subarray(this.at[2 * k], this.at[2 * k + 1]));
  }

  // The bytes of its lines parted by line breaks, as the cache keeps them.
  joined() {
    const { at, bytes } = this;
    if (isContiguous(at)) return bytes.subarray(at[0] ?? 0, at[at.length - 1] ?? 0);
    return joinedBytes(Array.from({ length: this.length }, (_, k) => bytes.subarray(at[2 * k], at[2 * k + 1])));
  }

  // The lines from `from` to `to`.
  part(from, to) {
    return new Lines(this.bytes, this.at.subarray(2 * from, 2 * to));
  }

  // The lines `keep` takes (by their number).
  pick(keep) {
    const chosen = new Uint32Array(this.at.length);
    let n = 0;
    for (let k = 0; k < this.length; k += 1)
      if (keep(k)) {
        chosen[n++] = this.at[2 * k];
        chosen[n++] = this.at[2 * k + 1];
      }
    return new Lines(this.bytes, chosen.slice(0, n));
  }

  isPublic(k) {
    const { bytes } = this;
    let i = this.at[2 * k];
    const end = this.at[2 * k + 1];
    for (let tabs = 0; tabs < 4 && i < end; i += 1) if (bytes[i] === 9) tabs += 1;
    return i < end && bytes[i] === 112;
  }

  // The titles of its lines in lower case, as Titles (title k the title of line k): decoded and
  // turned to lower case in one go.
  lowerTitles() {
    const { at, bytes } = this;
    const titles = [];
    for (let k = 0; k < this.length; k += 1) {
      const end = at[2 * k + 1];
      let from = end;
      while (bytes[from - 1] !== 9) from -= 1;
      titles.push(bytes.subarray(from, end));
    }
    const text = decoder.decode(joinedBytes(titles)).toLowerCase();
    return new Titles(text, this.length);
  }

  // The lines whose title (in `titles`, see lowerTitles) holds every word (of no white space):
  // the titles' text is read once for the longest word, and a string is made only for a title
  // that holds it.
  withWords(titles, words) {
    const [first, ...rest] = [...words].sort((a, b) => b.length - a.length);
    const { at, length } = titles;
    const chosen = new Uint32Array(this.at.length);
    let n = 0, k = 0;
    for (let pos = titles.text.indexOf(first); pos !== -1;) {
      // The title that holds the word (titles are parted by line breaks, which no word holds).
      while (at[2 * k + 1] < pos + first.length) k += 1;
      const title = rest.length > 0 ? titles.line(k) : "";
      if (rest.every((word) => title.includes(word))) {
        chosen[n++] = this.at[2 * k];
        chosen[n++] = this.at[2 * k + 1];
      }
      k += 1;
      if (k === length) break;
      pos = titles.text.indexOf(first, at[2 * k]);
    }
    return new Lines(this.bytes, chosen.slice(0, n));
  }
}

// Pieces of bytes one after the other, parted by line breaks.
export function joinedBytes(pieces) {
  const out = new Uint8Array(Math.max(0, pieces.reduce((sum, piece) => sum + piece.length + 1, -1)));
  let pos = 0;
  pieces.forEach((piece, k) => {
    if (k > 0) out[pos++] = 10;
    out.set(piece, pos);
    pos += piece.length;
  });
  return out;
}

// Whether each line of `at` follows the one before it after one line break.
function isContiguous(at) {
  for (let k = 2; k < at.length; k += 2) if (at[k] !== at[k - 1] + 1) return false;
  return true;
}

// Where each line of `bytes` begins and ends: two offsets a line, lines parted by line breaks.
function lineOffsets(bytes) {
  let count = 1;
  for (let i = bytes.indexOf(10); i !== -1; i = bytes.indexOf(10, i + 1)) count += 1;
  const at = new Uint32Array(2 * count);
  let n = 0;
  at[n++] = 0;
  for (let i = bytes.indexOf(10); i !== -1; i = bytes.indexOf(10, i + 1)) {
    at[n++] = i;
    at[n++] = i + 1;
  }
  at[n] = bytes.length;
  return at;
}

// Titles in lower case, for a search: one text of `count` titles parted by line breaks, and where
// each begins and ends in it.
class Titles {
  constructor(text, count) {
    this.text = text;
    this.length = count;
    this.at = new Uint32Array(2 * count);
    let from = 0;
    for (let k = 0; k < count; k += 1) {
      const end = k + 1 < count ? text.indexOf("\n", from) : text.length;
      this.at[2 * k] = from;
      this.at[2 * k + 1] = end;
      from = end + 1;
    }
  }

  line(k) {
    return this.text.slice(this.at[2 * k], this.at[2 * k + 1]);
  }
}

const NO_LINES = new Lines(new Uint8Array(0), new Uint32Array(0));

// The home page's list: runs of Lines, each in the order `sort` (one run a slice of the
// catalogue), seen as one list in that order. The runs are merged only as far as a page asks; on
// a tie the earlier run's line comes first.
export class Listing {
  // `runs` are Lines (or arrays of lines); `publicRuns`, when given, are the runs of the public
  // videos alone.
  constructor(runs, sort, publicRuns = null) {
    this.runs = runs.map((run) => (run instanceof Lines ? run : Lines.of(run))).filter((run) => run.length > 0);
    this.sort = sort;
    this.size = this.runs.reduce((sum, run) => sum + run.length, 0);
    // The merged order so far: which run and which of its lines comes at each place.
    this.merged = this.runs.length === 1 ? this.size : 0;
    this.orderRun = null;
    this.orderLine = null;
    this.heap = null;
    this.lowered = null;
    this.publicRuns = publicRuns;
    this.publicOnly = null;
  }

  // The list of the blocks of one generation (see readUnits): each block's public lines and its
  // unlisted ones are runs of their own.
  static of(blocks, sort) {
    const all = [], open = [];
    for (const block of blocks) {
      open.push(block.lines.part(0, block.public));
      all.push(open.at(-1), block.lines.part(block.public, block.lines.length));
    }
    return new Listing(all, sort, open);
  }

  // The lines from `from` to `to` in the list's order.
  slice(from, to) {
    const end = Math.min(to, this.size);
    if (this.merged < end) this.merge(end);
    const lines = [];
    for (let i = from; i < end; i += 1)
      lines.push(this.runs.length === 1 ? this.runs[0].line(i) : this.runs[this.orderRun[i]].line(this.orderLine[i]));
    return lines;
  }

  merge(end) {
    const { runs } = this;
    const compare = lineOrder(this.sort);
    if (!this.heap) {
      this.next = new Uint32Array(runs.length);
      this.orderRun = new Uint32Array(this.size);
      this.orderLine = new Uint32Array(this.size);
      // The first line of each run still to merge.
      this.heads = runs.map((run) => run.line(0));
      this.heap = [];
      for (let k = 0; k < runs.length; k += 1) this.heap.push(k);
      for (let i = (this.heap.length >> 1) - 1; i >= 0; i -= 1) this.down(i, compare);
    }
    const { heap, next, heads, orderRun, orderLine } = this;
    while (this.merged < end) {
      const k = heap[0];
      orderRun[this.merged] = k;
      orderLine[this.merged] = next[k]++;
      this.merged += 1;
      if (next[k] === runs[k].length) {
        heads[k] = null;
        heap[0] = heap[heap.length - 1];
        heap.pop();
      } else heads[k] = runs[k].line(next[k]);
      if (heap.length > 1) this.down(0, compare);
    }
    if (this.merged === this.size) this.heads = this.heap = [];
  }

  down(i, compare) {
    const { heap, heads } = this;
    const before = (x, y) => {
      const c = compare(heads[x], heads[y]);
      return c < 0 || (c === 0 && x < y);
    };
    for (;;) {
      const left = 2 * i + 1, right = left + 1;
      let least = i;
      if (left < heap.length && before(heap[left], heap[least])) least = left;
      if (right < heap.length && before(heap[right], heap[least])) least = right;
      if (least === i) return;
      [heap[i], heap[least]] = [heap[least], heap[i]];
      i = least;
    }
  }

  // The list of the lines whose title holds every word (lower case). Each run's titles are kept in
  // lower case once, in a text of their own.
  search(words) {
    this.lowered ??= new Map();
    return new Listing(this.runs.map((run) => {
      if (!this.lowered.has(run)) this.lowered.set(run, run.lowerTitles());
      return run.withWords(this.lowered.get(run), words);
    }), this.sort);
  }

  // The list of its public videos.
  publicOnes() {
    if (!this.publicOnly) {
      this.publicOnly = new Listing(this.publicRuns ?? this.runs.map((run) => run.pick((k) => run.isPublic(k))), this.sort);
      // Its runs are those of this list, when the blocks gave them.
      this.publicOnly.lowered = this.lowered ??= new Map();
    }
    return this.publicOnly;
  }
}

// The bytes from `from` to `to` inside "[" and "]", in a buffer that every slice reuses.
let brackets = new Uint8Array(0);
function bracketed(bytes, from, to) {
  const length = to - from + 2;
  if (brackets.length < length) brackets = new Uint8Array(Math.max(length, 66 * 1024));
  brackets[0] = 91;
  brackets.set(bytes.subarray(from, to), 1);
  brackets[length - 1] = 93;
  return brackets.subarray(0, length);
}

// What the units of one slice say: the state after them (the version seen, a "videos" member that
// is no array, a unit that is not JSON) and the lines of the slice's videos, of each generation
// of "videos": {lines, public}, the public videos' lines and then the unlisted ones', each part
// in the order `sort` (Lines). `bytes` is the slice, from `before.pos`; a unit that began before it
// comes in its short form (its `text`).
export function readUnits(scanned, before, bytes, sort) {
  const state = { ...scanned.state };
  const blocks = new Map();
  const text = (unit) => unit.text ?? decoder.decode(bytes.subarray(unit.start - before.pos, unit.end - before.pos));
  const add = (generation, entries) => {
    if (!blocks.has(generation)) blocks.set(generation, []);
    const lines = blocks.get(generation);
    for (const entry of entries) {
      const video = catalogVideo(entry);
      if (video) lines.push(videoLine(video, sort));
    }
  };
  try {
    const units = scanned.units;
    for (let k = 0; k < units.length;) {
      const unit = units[k];
      if (unit.purpose === "member") {
        const value = JSON.parse(text(unit));
        if (unit.key === "version") state.version = value === 2;
        k += 1;
      } else if (unit.values !== undefined) {
        add(unit.generation, unit.values);
        k += 1;
      } else if (unit.text !== undefined) {
        add(unit.generation, [JSON.parse(text(unit))]);
        k += 1;
      } else {
        // The elements of one array that lie in the slice, read in one go.
        let last = k;
        while (last + 1 < units.length && units[last + 1].purpose === "element" &&
               units[last + 1].generation === unit.generation && units[last + 1].values === undefined) last += 1;
        const from = unit.start - before.pos, to = units[last].end - before.pos;
        add(unit.generation, JSON.parse(decoder.decode(bracketed(bytes, from, to))));
        k = last + 1;
      }
    }
  } catch {
    return { state: { ...state, failed: true, done: true, unit: null }, blocks: new Map() };
  }
  // Each block holds its public videos' lines, then the unlisted ones', each part in order.
  for (const [generation, lines] of blocks) {
    const open = sortLines(lines.filter(isPublic), sort);
    blocks.set(generation, { lines: Lines.of(open.concat(sortLines(lines.filter((line) => !isPublic(line)), sort))), public: open.length });
  }
  return { state, blocks };
}

// Whether the file, read to its end, lists its videos: JSON, version 2, "videos" an array.
export function listsVideos(state) {
  return state.done && !state.failed && state.version && state.videos;
}
