// The home page's lists that the application writes beside the catalogue at each rebuild, one
// file for each order ("_quarlo/home/newest.txt", "oldest.txt", "title.txt"): a first line of
// JSON that names the catalogue the file lists (by its ETag) and says where each page's lines lie,
// then the lines of the list in its order and the titles in lower case for a search (the
// application's writer, core/library/home_lists.h, describes the form). A page of cards is one
// ranged read of the file's beginning, and a second one for a page past it; a search reads the
// lines and titles once in an isolate, for as long as the file stays the same.
//
// Where a file is missing or of another form, or names another catalogue than the one in place (a
// rebuild of an older application, or one whose lists are still being written), the home page
// derives its list from the catalogue itself (catalog.js); a file of another catalogue is shown
// only while that derivation has no list to show yet.
import { Window } from "./catalog.js";
import { Lines } from "./catalog_reader.js";

const FORM = 1;
// The bytes of the first read: the header, and the first pages of most lists.
export const FIRST_READ = 64 * 1024;
export const listKey = (sort) => `_quarlo/home/${sort}.txt`;
const decoder = new TextDecoder();
const withoutQuotes = (etag) => (typeof etag === "string" && etag.length >= 2 && etag.startsWith('"') && etag.endsWith('"')
  ? etag.slice(1, -1) : etag);

// The lines and search text of the newest file of each order that a search of this isolate read.
const searched = new Map();

// The lines whose title holds every word, for everybody or the public ones alone, from the search
// text (a line each: the title in lower case, "u" or "p", where the line begins in the lines):
// the text is read for the longest word, and only the lines that hold it are looked at. Returns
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

// Whether a line is a public video's (its fifth field "p").
function isPublicLine(line) {
  let at = -1;
  for (let field = 0; field < 4 && (at = line.indexOf("\t", at + 1)) !== -1; field += 1);
  return at !== -1 && line.charCodeAt(at + 1) === 112;
}

// The reads of the lines that a page of a search shows: at most APART, parted where the lines
// lie more than GAP bytes apart, the widest gaps first. Each read costs the isolate more than a
// few kilobytes more of one read do, so the lines are read apart only across wide gaps.
const APART = 3;
const GAP = 64 * 1024;
function rangesOf(shown) {
  const gaps = [];
  for (let i = 1; i < shown.length; i += 1) if (shown[i][0] - shown[i - 1][1] > GAP) gaps.push(i);
  gaps.sort((a, b) => (shown[b][0] - shown[b - 1][1]) - (shown[a][0] - shown[a - 1][1]));
  const cuts = gaps.slice(0, APART - 1).sort((a, b) => a - b);
  const ranges = [];
  let from = 0;
  for (const cut of [...cuts, shown.length]) {
    ranges.push([shown[from][0], shown[cut - 1][1]]);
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
  if (header === null || typeof header !== "object" || header.form !== FORM || header.order !== sort ||
      header.page !== pageSize || typeof header.catalog !== "string") return null;
  const { size, lines } = header;
  const open = header.public;
  if (![size, open, lines].every((n) => Number.isInteger(n) && n >= 0) || open > size) return null;
  if (!isOffsets(header.pages, Math.ceil(size / pageSize), lines) || !isOffsets(header.open, Math.ceil(open / pageSize), lines))
    return null;
  return { ...header, body: end + 1, current: header.catalog === withoutQuotes(catalog) };
}

// The list of `sort` for `audience` ("public" or "all") from the file the application wrote, or
// null when there is none: the lines `want` ({from, to}) names of the whole list, or with `words`
// of the lines whose title holds every word of them, as a Window (`found`), and `all`, which says
// the size of the audience's whole list; `current` says whether it lists the catalogue in place. A search reads the
// search text once in an isolate while the file stays the same, and the lines it shows.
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
    const from = header.body + header.lines + 1, size = first.size ?? bytes.length;
    const got = size > from ? await read(from, size - from) : new Uint8Array(0);
    if (!got) return null;
    kept = { etag: first.etag, text: decoder.decode(got) };
    own.set(sort, kept);
  }
  const { text } = kept;
  const matched = matching(text, words, everybody, header.lines);
  if (!matched) return null;
  const { starts, ends } = matched;
  const count = starts.length;
  const shown = [];
  for (let i = want.from; i < Math.min(want.to, count); i += 1) {
    const end = lineEnd(text, ends[i], header.lines);
    if (end <= starts[i]) return null;
    shown.push([header.body + starts[i], header.body + end]);
  }
  let lines = [];
  if (shown.length > 0) {
    const ranges = rangesOf(shown);
    const got = await Promise.all(ranges.map(([from, to]) => read(from, to - from)));
    if (got.includes(null)) return null;
    lines = shown.map(([from, to]) => {
      const k = ranges.findIndex(([start, end]) => start <= from && to <= end);
      return decoder.decode(got[k].subarray(from - ranges[k][0], to - ranges[k][0]));
    });
    // The lines say themselves whether they are public.
    if (!everybody && !lines.every(isPublicLine)) return null;
  }
  return { all: { size: total }, found: new Window(count, want.from, Lines.of(lines)), current: header.current };
}
