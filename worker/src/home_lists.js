// The home page's lists that the application writes beside the catalogue at each rebuild, one
// file for each order ("_quarlo/home/newest.txt", "oldest.txt", "title.txt"): a first line of
// JSON that names the catalogue the file lists (by its ETag) and says where each page's lines lie,
// then the lines of the list in its order and the titles in lower case for a search (the
// application's writer, core/library/home_lists.h, describes the form). A page of cards is one
// ranged read of the file's beginning, and a second one for a page past it; a search reads the
// lines and titles once in an isolate, for as long as the file stays the same.
//
// A file that is missing, of another form, or that names another catalogue than the one in place
// (a rebuild of an older application, or one whose lists are still being written) gives null: the
// home page then derives its list from the catalogue itself (catalog.js).
import { Window } from "./catalog.js";
import { Lines, Listing, Titles } from "./catalog_reader.js";

const FORM = 1;
// The bytes of the first read: the header, and the first pages of most lists.
export const FIRST_READ = 64 * 1024;
export const listKey = (sort) => `_quarlo/home/${sort}.txt`;
const decoder = new TextDecoder();
const withoutQuotes = (etag) => (typeof etag === "string" && etag.length >= 2 && etag.startsWith('"') && etag.endsWith('"')
  ? etag.slice(1, -1) : etag);

// The lines and titles of the newest file of each order that a search of this isolate read.
const searched = new Map();

const isOffsets = (list, count, end) => Array.isArray(list) && list.length === count + 1 &&
  list.every((n, k) => Number.isInteger(n) && n >= 0 && n <= end && (k === 0 || n >= list[k - 1])) && list[count] === end;

// The header of a file's first bytes, or null when it is not one of this form for `sort` and the
// catalogue `catalog` with pages of `pageSize`.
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
      header.page !== pageSize || typeof header.catalog !== "string" || header.catalog !== withoutQuotes(catalog)) return null;
  const { size, lines } = header;
  const open = header.public;
  if (![size, open, lines].every((n) => Number.isInteger(n) && n >= 0) || open > size) return null;
  if (!isOffsets(header.pages, Math.ceil(size / pageSize), lines) || !isOffsets(header.open, Math.ceil(open / pageSize), lines))
    return null;
  return { ...header, body: end + 1 };
}

// The list of `sort` for `audience` ("public" or "all") from the file the application wrote, or
// null when there is none for the catalogue in place: with `want` ({from, to}, a page's lines) a
// list of those lines ({all}), else the lines whose title holds every word of `words` ({all,
// found}); `all` says the size of the audience's whole list.
export async function writtenList(bucket, sort, audience, want, words, pageSize) {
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
  if (want) {
    const page = Math.floor(want.from / pageSize);
    if (page * pageSize >= total) return { all: new Window(total, want.from, Lines.of([])) };
    const starts = everybody ? header.pages : header.open;
    const from = header.body + starts[page], to = header.body + starts[page + 1];
    const got = await read(from, to - from);
    if (!got) return null;
    // The range ends with the line break before the next page's first line.
    let lines = Lines.parse(got[got.length - 1] === 10 ? got.subarray(0, got.length - 1) : got);
    if (!everybody) lines = lines.pick((k) => lines.isPublic(k));
    if (lines.length !== Math.min(pageSize, total - page * pageSize)) return null;
    return { all: new Window(total, page * pageSize, lines) };
  }
  let kept = searched.get(sort);
  if (!kept || kept.etag !== first.etag) {
    const body = await read(header.body, Math.max(0, (first.size ?? bytes.length) - header.body));
    if (!body) return null;
    const lines = Lines.parse(body.subarray(0, header.lines));
    const text = decoder.decode(body.subarray(Math.min(body.length, header.lines + 1)));
    if (lines.length !== header.size) return null;
    // A title a line, parted by line breaks.
    let breaks = 0;
    for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) breaks += 1;
    if (lines.length > 0 && breaks !== lines.length - 1) return null;
    kept = { etag: first.etag, lines, titles: new Titles(text, lines.length) };
    searched.set(sort, kept);
  }
  let found = kept.lines.length > 0 ? kept.lines.withWords(kept.titles, words) : kept.lines;
  if (!everybody) found = found.pick((k) => found.isPublic(k));
  return { all: { size: total }, found: new Listing([found], sort) };
}
