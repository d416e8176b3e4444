// The home page's lists that the application writes beside the catalogue at each rebuild, one
// file for each order ("_quarlo/home/newest.txt", "oldest.txt", "title.txt"): a first line of
// JSON that names the catalogue the file lists (by its ETag) and says where each page's lines lie,
// then the lines of the list in its order and an index of the titles' words for a search (the
// application's writer, core/library/home_lists.h, describes the form; writeList below writes
// the same). A page of cards is one ranged read of the file's beginning, and a second one for a
// page past it; a search reads the index's table and words once in an isolate, for as long as the
// file stays the same, then the lines that hold its words and the lines it shows. A file of the
// form before (1), which an older application writes, holds the titles in lower case instead of
// the index, and a search reads them whole.
//
// Where a file is missing or of another form, or names another catalogue than the one in place (a
// rebuild of an older application, or one whose lists are still being written), the home page
// derives its list from the catalogue itself (catalog.js); a file of another catalogue is shown
// only while that derivation has no list to show yet.
import { Window } from "./catalog.js";
import { Lines } from "./catalog_reader.js";

const FORM = 2;
const FORMS = [1, FORM];
// The bytes of the first read: the header, and the first pages of most lists.
export const FIRST_READ = 64 * 1024;
export const listKey = (sort) => `_quarlo/home/${sort}.txt`;
const decoder = new TextDecoder();
const encoder = new TextEncoder();
const withoutQuotes = (etag) => (typeof etag === "string" && etag.length >= 2 && etag.startsWith('"') && etag.endsWith('"')
  ? etag.slice(1, -1) : etag);

// What a search of this isolate read of the newest file of each order: its index's table and
// words (or, of a file of form 1, its search text).
const searched = new Map();

// The lines whose title holds every word, for everybody or the public ones alone, from the search
// text of a file of form 1 (a line each: the title in lower case, "u" or "p", where the line
// begins in the lines): the text is read for the longest word, and only the lines that hold it are looked at. Returns
// where each such line begins in the lines and where its search line ends in the text (for the
// end of the line, see lineEnd), or null for a text that does not fit lines of `length` bytes.
function matching(text, words, everybody, length) {
  const [first, ...rest] = [...words].sort((a, b) => b.length - a.length);
  const starts = [], ends = [];
  for (let pos = text.indexOf(first); pos !== -1;) {
    const start = text.lastIndexOf("\n", pos) + 1;
    let end = text.indexOf("\n", pos);
    if (end < 0) end = text.length;
    const tab = text.indexOf("\t", start);
    if (tab < 0 || tab + 3 > end) return null;
    // A word holds no white space, so a match that ends past the title is one in what follows it.
    if (pos + first.length <= tab && (everybody || text.charCodeAt(tab + 1) === 112)) {
      const title = rest.length > 0 ? text.slice(start, tab) : "";
      if (rest.every((word) => title.includes(word))) {
        const at = Number(text.slice(tab + 3, end));
        if (!Number.isInteger(at) || at < 0 || at >= length) return null;
        starts.push(at);
        ends.push(end);
      }
    }
    pos = end < text.length ? text.indexOf(first, end + 1) : -1;
  }
  return { starts, ends };
}

// Where the line whose search line ends at `end` of the text ends in the lines: before the next
// line's first byte (the next search line says where), or at the end of the lines.
function lineEnd(text, end, length) {
  if (end >= text.length) return length;
  const tab = text.indexOf("\t", end + 1);
  const stop = text.indexOf("\n", end + 1);
  const next = Number(text.slice(tab + 3, stop < 0 ? text.length : stop));
  return tab < 0 || !Number.isInteger(next) || next > length ? -1 : next - 1;
}

// Numbers of the index are written in base 64, a digit being the character of code 48 ("0") and
// its value, up to "o", the most significant first.
const digitWidth = (value) => {
  let width = 1;
  for (; value >= 64; value = Math.floor(value / 64)) width += 1;
  return width;
};
function digits(value, width = digitWidth(value)) {
  let text = "";
  for (let k = 0; k < width; k += 1, value = Math.floor(value / 64)) text = String.fromCharCode(48 + (value % 64)) + text;
  return text;
}
// The number of the digits from `at` to `to` of the bytes or, with `text`, of a string; -1 where
// one is not a digit.
function numberAt(bytes, at, to) {
  let value = 0;
  for (let k = at; k < to; k += 1) {
    const digit = bytes[k] - 48;
    if (!(digit >= 0 && digit < 64)) return -1;
    value = value * 64 + digit;
  }
  return to > at ? value : -1;
}
function numberIn(text, at, to) {
  let value = 0;
  for (let k = at; k < to; k += 1) {
    const digit = text.charCodeAt(k) - 48;
    if (!(digit >= 0 && digit < 64)) return -1;
    value = value * 64 + digit;
  }
  return to > at ? value : -1;
}

// Orders strings by their UTF-8 bytes, as the application orders the index's words.
function byBytes(a, b) {
  const n = Math.min(a.length, b.length);
  for (let k = 0; k < n; k += 1) if (a[k] !== b[k]) return a[k] - b[k];
  return a.length - b.length;
}

// The file of the lines `videos` (of the catalogue whose ETag is `etag`, in the order `sort`), as
// the application writes it: what the Worker's tests and benchmarks, and its start, read.
export function writeList(videos, etag, sort, pageSize) {
  const lines = [], starts = [], pages = [], open = [], words = new Map();
  let at = 0, opened = 0;
  videos.forEach((v, k) => {
    const title = v.title.replace(/[\t\n\r]/g, " ");
    const line = `\t${v.folder}\t${v.poster ?? ""}\t${v.duration ?? -1}\t${v.visibility === "unlisted" ? "u" : "p"}\t${title}`;
    if (k > 0) at += 1;
    if (k % pageSize === 0) pages.push(at);
    if (v.visibility !== "unlisted" && opened++ % pageSize === 0) open.push(at);
    lines.push(line);
    starts.push(at);
    for (const word of title.toLowerCase().split(" ")) {
      if (!word) continue;
      let holding = words.get(word);
      if (!holding) words.set(word, (holding = []));
      if (holding.at(-1) !== k) holding.push(k);
    }
    at += encoder.encode(line).length;
  });
  pages.push(at);
  open.push(at);
  const start = digitWidth(at), number = digitWidth(Math.max(0, videos.length - 1));
  const table = videos.map((v, k) => digits(starts[k], start) + (v.visibility === "unlisted" ? "u" : "p")).join("");
  const dictionary = [], postings = [];
  let entries = 0;
  for (const [, word] of [...words.keys()].map((word) => [encoder.encode(word), word]).sort((a, b) => byBytes(a[0], b[0]))) {
    const holding = words.get(word);
    dictionary.push(`${word}\t${digits(entries)}\t${digits(holding.length)}`);
    for (const k of holding) postings.push(digits(k, number));
    entries += holding.length;
  }
  const wordsText = dictionary.join("\n"), postingsText = postings.join("");
  const header = {
    catalog: etag, form: FORM, lines: at, number, open, order: sort, page: pageSize, pages, postings: postingsText.length,
    public: opened, size: videos.length, start, table: table.length, words: encoder.encode(wordsText).length,
  };
  return encoder.encode(`${JSON.stringify(header)}\n${lines.join("\n")}\n${table}\n${wordsText}\n${postingsText}`);
}

// Where the index says the lines lie whose title holds every word, for everybody or the public
// ones alone: how many there are, and the byte ranges of the file of those that `want` names, in
// order; null for an index that does not fit its file. `read` reads the postings.
async function shownOfIndex({ table, dictionary }, words, everybody, header, want, read) {
  const { size, number, start } = header;
  const entries = header.postings / number;
  // For each word, the postings of the index's words that hold it.
  const spans = [];
  for (const word of words) {
    const held = [];
    for (let pos = dictionary.indexOf(word); pos !== -1;) {
      let end = dictionary.indexOf("\n", pos);
      if (end < 0) end = dictionary.length;
      // A word holds no white space, so a match is in the index's word when both tabs of the line
      // follow it, and otherwise in the line's numbers.
      const tab = dictionary.indexOf("\t", pos), second = tab < 0 || tab > end ? -1 : dictionary.indexOf("\t", tab + 1);
      if (second >= 0 && second < end) {
        const offset = numberIn(dictionary, tab + 1, second), count = numberIn(dictionary, second + 1, end);
        if (offset < 0 || count < 1 || offset + count > entries) return null;
        // Words in a row of the index whose postings follow each other are read as one.
        const last = held.at(-1);
        if (last && last[1] === offset * number) last[1] = (offset + count) * number;
        else held.push([offset * number, (offset + count) * number]);
      }
      pos = end < dictionary.length ? dictionary.indexOf(word, end + 1) : -1;
    }
    if (held.length === 0) return { count: 0, shown: [] };
    spans.push(held);
  }
  const ranges = rangesOf(spans.flat().sort((a, b) => a[0] - b[0]));
  const base = header.body + header.lines + 1 + header.table + 1 + header.words + 1;
  const postings = await Promise.all(ranges.map(([from, to]) => read(base + from, to - from)));
  if (postings.includes(null)) return null;
  // A line holds the first i words when its mark is i; the words' postings each hold a line once.
  // Loops over bytes rather than a string's characters: a new isolate runs them before V8 has
  // compiled them, where charCodeAt costs many times an index.
  const marks = new Uint8Array(size), last = spans.length - 1;
  let matched = [];
  for (let i = 0; i <= last; i += 1) {
    for (const [from, to] of spans[i]) {
      const r = ranges.findIndex(([first, end]) => first <= from && to <= end);
      const bytes = postings[r];
      for (let at = from - ranges[r][0], end = to - ranges[r][0]; at < end; at += number) {
        let k = 0;
        for (let d = at; d < at + number; d += 1) {
          const digit = bytes[d] - 48;
          if (!(digit >= 0 && digit < 64)) return null;
          k = k * 64 + digit;
        }
        if (k >= size) return null;
        if (marks[k] !== i) continue;
        marks[k] = i + 1;
        if (i === last) matched.push(k);
      }
    }
  }
  // Into the list's order: the postings of each index word run in it, but those of several index
  // words that hold the last word come one after another.
  matched = Uint32Array.from(matched).sort();
  const width = start + 1, shown = [];
  let count = 0, previous = -1;
  for (let m = 0; m < matched.length; m += 1) {
    const k = matched[m];
    if (!everybody && table[k * width + start] !== 112) continue;
    if (count >= want.from && count < want.to) {
      const from = numberAt(table, k * width, k * width + start);
      const to = k + 1 < size ? numberAt(table, (k + 1) * width, (k + 1) * width + start) - 1 : header.lines;
      if (from <= previous || to <= from || to > header.lines) return null;
      shown.push([header.body + from, header.body + to]);
      previous = to;
    }
    count += 1;
  }
  return { count, shown };
}

// The same of the search text of a file of form 1.
function shownOfText({ text }, words, everybody, header, want) {
  const matched = matching(text, words, everybody, header.lines);
  if (!matched) return null;
  const { starts, ends } = matched;
  const shown = [];
  for (let i = want.from; i < Math.min(want.to, starts.length); i += 1) {
    const end = lineEnd(text, ends[i], header.lines);
    if (end <= starts[i]) return null;
    shown.push([header.body + starts[i], header.body + end]);
  }
  return { count: starts.length, shown };
}

// The reads of the ranges a search reads (the lines a page of it shows, the postings of its words;
// in order of their first byte): at most APART, parted where the ranges lie more than GAP bytes
// apart, the widest gaps first. Each read costs the isolate more than a few kilobytes more of one
// read do, so the ranges are read apart only across wide gaps.
const APART = 3;
const GAP = 64 * 1024;
function rangesOf(shown) {
  // The end of the ranges before each, which a range inside another leaves where it was.
  const ends = [];
  for (let i = 0, end = 0; i < shown.length; i += 1) ends.push((end = Math.max(end, shown[i][1])));
  const gaps = [];
  for (let i = 1; i < shown.length; i += 1) if (shown[i][0] - ends[i - 1] > GAP) gaps.push(i);
  gaps.sort((a, b) => (shown[b][0] - ends[b - 1]) - (shown[a][0] - ends[a - 1]));
  const cuts = gaps.slice(0, APART - 1).sort((a, b) => a - b);
  const ranges = [];
  let from = 0;
  for (const cut of [...cuts, shown.length]) {
    ranges.push([shown[from][0], ends[cut - 1]]);
    from = cut;
  }
  return ranges;
}

const isOffsets = (list, count, end) => Array.isArray(list) && list.length === count + 1 &&
  list.every((n, k) => Number.isInteger(n) && n >= 0 && n <= end && (k === 0 || n >= list[k - 1])) && list[count] === end;

// The header of a file's first bytes, or null when it is not one of this form for `sort` with
// pages of `pageSize`; `current` says whether it lists the catalogue `catalog`.
export function readHeader(bytes, sort, catalog, pageSize) {
  const end = bytes.indexOf(10);
  if (end < 0) return null;
  let header;
  try {
    header = JSON.parse(decoder.decode(bytes.subarray(0, end)));
  } catch {
    return null;
  }
  if (header === null || typeof header !== "object" || !FORMS.includes(header.form) || header.order !== sort ||
      header.page !== pageSize || typeof header.catalog !== "string") return null;
  const { size, lines } = header;
  const open = header.public;
  if (![size, open, lines].every((n) => Number.isInteger(n) && n >= 0) || open > size) return null;
  if (!isOffsets(header.pages, Math.ceil(size / pageSize), lines) || !isOffsets(header.open, Math.ceil(open / pageSize), lines))
    return null;
  if (header.form === FORM) {
    const { number, start, table, words, postings } = header;
    if (![number, start].every((n) => Number.isInteger(n) && n >= 1 && n <= 8) ||
        ![table, words, postings].every((n) => Number.isInteger(n) && n >= 0) ||
        table !== size * (start + 1) || postings % number !== 0) return null;
  }
  return { ...header, body: end + 1, current: header.catalog === withoutQuotes(catalog) };
}

// The list of `sort` for `audience` ("public" or "all") from the file the application wrote, or
// null when there is none: the lines `want` ({from, to}) names of the whole list, or with `words`
// of the lines whose title holds every word of them, as a Window (`found`), and `all`, which says
// the size of the audience's whole list; `current` says whether it lists the catalogue in place. A search reads the
// index's table and words once in an isolate while the file stays the same, the postings of its
// words and the lines it shows.
// `own` holds what the isolate's searches read (another's only as the isolate starts).
export async function writtenList(bucket, sort, audience, want, words, pageSize, own = searched) {
  const key = listKey(sort);
  const [catalog, first] = await Promise.all([
    bucket.head("_quarlo/catalog.json"),
    bucket.get(key, { range: { offset: 0, length: FIRST_READ } }),
  ]);
  if (!catalog || !first || typeof first.arrayBuffer !== "function") return null;
  const bytes = new Uint8Array(await first.arrayBuffer());
  const header = readHeader(bytes, sort, catalog.etag, pageSize);
  if (!header) return null;
  const indexed = header.form === FORM;
  const size = first.size ?? bytes.length;
  if (indexed && size !== header.body + header.lines + header.table + header.words + header.postings + 3) return null;
  const everybody = audience === "all";
  const total = everybody ? header.size : header.public;
  // A later read of the file holds only while it is the one whose header was read.
  const read = async (offset, length) => {
    if (offset + length <= bytes.length) return bytes.subarray(offset, offset + length);
    const object = await bucket.get(key, { range: { offset, length }, onlyIf: { etagMatches: first.etag } });
    if (!object || typeof object.arrayBuffer !== "function") return null;
    const got = new Uint8Array(await object.arrayBuffer());
    return got.length === length ? got : null;
  };
  if (words.length === 0) {
    const page = Math.floor(want.from / pageSize);
    if (page * pageSize >= total) return { all: new Window(total, want.from, Lines.of([])), current: header.current };
    const starts = everybody ? header.pages : header.open;
    const from = header.body + starts[page], to = header.body + starts[page + 1];
    const got = await read(from, to - from);
    if (!got) return null;
    // The range ends with the line break before the next page's first line.
    let lines = Lines.parse(got[got.length - 1] === 10 ? got.subarray(0, got.length - 1) : got);
    if (!everybody) lines = lines.pick((k) => lines.isPublic(k));
    if (lines.length !== Math.min(pageSize, total - page * pageSize)) return null;
    return { all: new Window(total, page * pageSize, lines), current: header.current };
  }
  let kept = own.get(sort);
  if (!kept || kept.etag !== first.etag) {
    if (indexed) {
      const got = await read(header.body + header.lines + 1, header.table + 1 + header.words);
      if (!got) return null;
      kept = { etag: first.etag, table: got.subarray(0, header.table), dictionary: decoder.decode(got.subarray(header.table + 1)) };
    } else {
      const from = header.body + header.lines + 1;
      const got = size > from ? await read(from, size - from) : new Uint8Array(0);
      if (!got) return null;
      kept = { etag: first.etag, text: decoder.decode(got) };
    }
    own.set(sort, kept);
  }
  const found = indexed ? await shownOfIndex(kept, words, everybody, header, want, read)
    : shownOfText(kept, words, everybody, header, want);
  if (!found) return null;
  const { count, shown } = found;
  let lines = Lines.of([]);
  if (shown.length > 0) {
    const ranges = rangesOf(shown);
    const got = await Promise.all(ranges.map(([from, to]) => read(from, to - from)));
    if (got.includes(null)) return null;
    // The shown lines, parted by line breaks.
    const joined = new Uint8Array(shown.reduce((sum, [from, to]) => sum + to - from + 1, -1));
    let at = 0;
    for (const [from, to] of shown) {
      const k = ranges.findIndex(([start, end]) => start <= from && to <= end);
      if (at > 0) joined[at++] = 10;
      joined.set(got[k].subarray(from - ranges[k][0], to - ranges[k][0]), at);
      at += to - from;
    }
    lines = Lines.parse(joined);
    if (lines.length !== shown.length) return null;
    // The lines say themselves whether they are public.
    if (!everybody) for (let k = 0; k < lines.length; k += 1) if (!lines.isPublic(k)) return null;
  }
  return { all: { size: total }, found: new Window(count, want.from, lines), current: header.current };
}
