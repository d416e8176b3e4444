// The home page's list of videos, derived from "_quarlo/catalog.json": the lines of one order and
// one audience (the public videos, or all of them for a viewer who signed in). Deriving it means
// reading the whole catalogue, which at 10,000 videos is a few megabytes, so it is done once for
// each version of the file (its ETag) and over several requests, a slice of the file each:
//
// - A request whose isolate or data centre holds the list of the catalogue's ETag shows it.
// - Otherwise it reads one more slice (a range of the file, on the condition that its ETag is
//   still the same), keeps what the slice yields in the data centre's cache under the ETag and
//   the slice's number, and shows the list of the catalogue before, complete as it was. Once all
//   slices are read, the next requests gather them (the isolate keeps those it read itself; the
//   others come from the cache, a few a request), and the one that holds them all shows the new
//   list: the slices' lines, each slice's in the list's order, merged as far as a page needs them
//   (see Listing in catalog_reader.js). The isolate's next requests keep the list in the cache
//   in its order, in parts of 1,000 lines, one part a request, and then an index of the parts:
//   an isolate that holds no list reads the part or two that a page shows (a search all).
// - A request that has no list to show meanwhile (the site's first one in this data centre, one
//   whose lists were dropped from the cache, or the first after the site's order changed) reads
//   a few slices and answers that the list is being prepared (see homePage in worker.js); the
//   browser asks again, and each of its requests reads a few more.
//
// Each slice's entry depends only on the file's bytes and the slice's number, so requests that
// read the same slice at the same time, in one isolate or several, write the same entry; what
// one finds missing it derives again, and only that. See catalog_reader.js for how a slice is
// read.
import { Lines, Listing, isPublic, joinedBytes, listsVideos, readUnits, scanSlice, startState } from "./catalog_reader.js";

export const CATALOG_KEY = "_quarlo/catalog.json";
// Cards on one page of the home page or of a search.
export const PAGE_SIZE = 60;
// The words of a search that count, and its length.
const MAXIMUM_WORDS = 10;
export const MAXIMUM_SEARCH = 200;
// The bytes of the catalogue that one request reads.
export const SLICE_BYTES = 64 * 1024;
// The steps (a slice read, or the slices gathered) of a request that has no list to show. V8
// optimizes the reader's code only once it has run a while, so an isolate's first such requests
// take fewer: one each in its first two, two each in the next two, then three, three and four.
export const PREPARING_STEPS = 4;
// The slices' entries that one request reads from the cache to gather a list.
const GATHERED = 16;
// The lines in one part of a complete list kept in the cache, in the list's order.
const PART_LINES = 1000;
// The form of what is kept in the cache; a bundle that keeps it otherwise raises it. The slices'
// size is part of it: a slice's entry is that of the same bytes in every bundle that shares it.
const FORM = `5-${SLICE_BYTES}-${PART_LINES}`;
const KEEP = "public, max-age=604800";
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// What an isolate holds: the lists of all videos of the newest catalogue it derived or read (by
// order), the newest complete list of each order whatever its catalogue (shown while the next is
// derived), how far the derivation of one catalogue and order has come, with its slices, and how
// many of its requests derived with no list to show. The list of the public videos is each list's
// own (publicOnes). `slice` is the bytes of a slice: SLICE_BYTES but in the rehearsal (see
// rehearse).
export const held = (slice = SLICE_BYTES) => ({
  kept: { etag: null, lists: new Map() }, shown: new Map(), progress: { id: null, index: 0, state: null, resume: null, records: [] },
  preparing: 0, slice,
});
const isolate = held();

// What homeList gives while a list is being prepared and there is none to show: `share` is how
// much of the catalogue has been read, from 0 to 1.
export class Preparing {
  constructor(share) {
    this.share = share;
  }
}

// The card of one line of a list.
export function lineCard(line) {
  const [, folder, poster, duration, visibility, title] = line.split("\t");
  const seconds = Number(duration);
  return { folder, poster: poster || undefined, duration: Number.isFinite(seconds) && seconds >= 0 ? seconds : undefined,
           unlisted: visibility === "u", title };
}

// The cache's addresses: fixed ones for each catalogue version and order. Nothing answers them;
// they only name the entries: each slice's lines and the reader's state after it, how far the
// reading has come, and once it is complete the list in parts. They are texts, not Requests, so
// that a read or write of the cache leaves no Request of the Worker's own for the isolate's next
// full collection to sweep.
function addresses(site, etag, sort) {
  const base = `https://${site.pageHost}/_quarlo-player/_catalog/${FORM}`;
  const of = (tag) => `${base}/${encodeURIComponent(tag)}/${sort}`;
  return {
    etag,
    slice: (index, tag = etag) => `${of(tag)}/slice/${index}`,
    progress: `${of(etag)}/progress`,
    // The list in parts of PART_LINES lines in its order, and the number of lines and of public
    // ones in each, for the isolates that start later: a page needs a part or two.
    part: (index, tag = etag) => `${of(tag)}/part/${index}`,
    index: (tag = etag) => `${of(tag)}/index`,
    // The ETag of the newest catalogue whose lists of this order are complete.
    newest: `${base}/newest/${sort}`,
  };
}

export function openCache() {
  try {
    return typeof caches !== "undefined" && caches.default ? caches.default : null;
  } catch {
    return null;
  }
}

// The text of a cache entry (with `bytes`, its bytes), or null; a cache that cannot be read is
// one without the entry.
export async function cached(cache, address, bytes = false) {
  if (!cache) return null;
  if (cache instanceof Map) return inMemory(cache.get(address), bytes);
  try {
    const response = await cache.match(address);
    if (!response) return null;
    return bytes ? new Uint8Array(await response.arrayBuffer()) : await response.text();
  } catch {
    return null;
  }
}

export async function keep(cache, address, text) {
  if (!cache) return;
  if (cache instanceof Map) {
    cache.set(address, text);
    return;
  }
  try {
    await cache.put(address, new Response(text, {
      headers: { "Content-Type": "text/plain; charset=utf-8", "Cache-Control": KEEP },
    }));
  } catch {
    // Not kept: the next request derives it again.
  }
}

// An entry of a cache in memory (a Map of what keep gave it: texts or bytes), as cached gives it.
function inMemory(entry, bytes) {
  if (entry === undefined) return null;
  if (typeof entry === "string") return bytes ? encoder.encode(entry) : entry;
  return bytes ? entry : decoder.decode(entry);
}

function remember(own, etag, sort, list) {
  if (own.kept.etag !== etag) own.kept = { etag, lists: new Map() };
  own.kept.lists.set(sort, list);
  own.shown.set(sort, list);
}

const of = (list, audience) => (audience === "all" ? list : list.publicOnes());
const NO_BLOCK = { lines: Lines.of([]), public: 0 };
const blockOf = (record, generation) => (generation === null ? NO_BLOCK : record.blocks.get(generation) ?? NO_BLOCK);

// The bytes of a part's entry, or null when it does not hold `count` lines.
function readPart(bytes, count) {
  if (bytes === null) return null;
  let lines = bytes.length === 0 ? 0 : 1;
  for (let i = bytes.indexOf(10); i !== -1 && lines <= count; i = bytes.indexOf(10, i + 1)) lines += 1;
  return lines === count ? bytes : null;
}

// The index of the parts: the list's size and the public lines of each part.
function readIndex(text) {
  if (text === null) return null;
  try {
    const index = JSON.parse(text);
    const { size, open } = index;
    return Number.isInteger(size) && size >= 0 && Array.isArray(open) && open.length === Math.max(1, Math.ceil(size / PART_LINES)) &&
      open.every((n, p) => Number.isInteger(n) && n >= 0 && n <= Math.min(PART_LINES, size - p * PART_LINES))
      ? index : null;
  } catch {
    return null;
  }
}

// The lines from `from` to `to` of a list of which only those were read; it says the size of the
// whole list.
export class Window {
  constructor(size, from, lines) {
    this.size = size;
    this.from = from;
    this.lines = lines;
  }

  slice(from, to) {
    const lines = [];
    for (let i = Math.max(from, this.from); i < Math.min(to, this.size, this.from + this.lines.length); i += 1)
      lines.push(this.lines.line(i - this.from));
    return lines;
  }
}

// The list of the catalogue `tag` kept in the cache, or null when it is not complete there: for
// `audience`, the lines from `want.from` to `want.to` in a Window, or with `want` null the whole
// list (of all videos), as a Listing of one run.
async function keptLists(cache, at, tag, sort, audience, want) {
  const index = readIndex(await cached(cache, at.index(tag)));
  if (!index) return null;
  const { size, open } = index;
  const count = (p) => Math.min(PART_LINES, size - p * PART_LINES);
  const read = (first, last) => Promise.all(Array.from({ length: last - first }, async (_, k) =>
    readPart(await cached(cache, at.part(first + k, tag), true), count(first + k))));
  if (!want) {
    const parts = await read(0, open.length);
    if (parts.includes(null)) return null;
    return new Listing([Lines.parse(joinedBytes(parts))], sort);
  }
  // The parts that hold the lines asked for: by position, or by the count of public lines.
  const public_ = audience !== "all";
  const before = [0];
  for (let p = 0; p < open.length; p += 1) before.push(before[p] + (public_ ? open[p] : count(p)));
  const total = before[open.length];
  const to = Math.min(want.to, total);
  if (want.from >= to) return new Window(total, want.from, Lines.of([]));
  let first = 0;
  while (before[first + 1] <= want.from) first += 1;
  let last = first + 1;
  while (before[last] < to) last += 1;
  const parts = await read(first, last);
  if (parts.includes(null)) return null;
  const all = Lines.parse(joinedBytes(parts));
  const lines = public_ ? all.pick((k) => all.isPublic(k)) : all;
  if (lines.length !== before[last] - before[first]) return null;
  return new Window(total, before[first], lines);
}

// Keeps one more part of a list that this isolate gathered, if any is left to keep; the index
// follows the last.
async function keepPart(cache, list) {
  const unkept = list.unkept;
  if (!unkept) return;
  const parts = Math.max(1, Math.ceil(list.size / PART_LINES));
  const p = unkept.next++;
  if (unkept.next === parts) list.unkept = null;
  const lines = list.slice(p * PART_LINES, (p + 1) * PART_LINES);
  unkept.open[p] = lines.filter(isPublic).length;
  await keep(cache, unkept.at.part(p), lines.join("\n"));
  if (++unkept.kept === parts)
    await keep(cache, unkept.at.index(), JSON.stringify({ size: list.size, open: unkept.open }));
}

// The list of `sort` for `audience` ("public" or "all"), or null when there is no catalogue; a
// Preparing while there is none to show yet. `want` ({from, to}) names the lines that the
// request shows, so that an isolate that holds no list reads only the parts of them; without it
// the whole list is read (a search).
// `cache` and `own` (what the isolate holds) are another's only in the rehearsal.
export async function homeList(bucket, site, sort, audience, want = null, cache = openCache(), own = isolate) {
  // What this request has done: its steps, the slices it gathered from the cache, the bytes of the
  // catalogue it read ahead for its next steps ({pos, bytes}) and the place reached that it has
  // still to keep (see deriveStep).
  const work = { steps: 0, gathered: 0, slices: 0, ahead: null, unkept: null };
  // A list this isolate gathered is kept in the cache a part a request, also once a newer
  // catalogue is being derived.
  const show = async (list) => {
    if (list instanceof Window) return list;
    await keepPart(cache, list);
    return of(list, audience);
  };
  for (;;) {
    const head = await bucket.head(CATALOG_KEY);
    if (!head) return null;
    if (own.kept.etag === head.etag && own.kept.lists.has(sort)) return show(own.kept.lists.get(sort));
    const at = addresses(site, head.etag, sort);
    const complete = await keptLists(cache, at, head.etag, sort, audience, want);
    if (complete instanceof Window) {
      // The complete list this isolate holds is of an older catalogue than the one shown now.
      own.shown.delete(sort);
      return complete;
    }
    if (complete) {
      remember(own, head.etag, sort, complete);
      return of(complete, audience);
    }
    let before = own.shown.get(sort) ?? null;
    if (!before) {
      const tag = await cached(cache, at.newest);
      const older = tag === null || tag === head.etag ? null : await keptLists(cache, at, tag, sort, audience, want);
      if (older instanceof Listing) own.shown.set(sort, older);
      before = older;
    }
    // One step of the derivation when there is a list to show meanwhile, else a few. Each slice
    // is kept as it is read, so a request the platform stops midway leaves its slices to the next;
    // the place reached is kept once, after the request's last step.
    let list;
    const steps = before ? 1 : Math.min(PREPARING_STEPS, 1 + (own.preparing++ >> 1));
    do {
      work.slices = steps - work.steps;
      list = await deriveStep(bucket, cache, head, at, sort, work, own);
      work.steps += 1;
    } while (list === null && !before && work.steps < steps);
    work.ahead = null;
    if (work.unkept !== null) {
      await keep(cache, at.progress, work.unkept);
      work.unkept = null;
    }
    if (list === "changed") {
      if (before) return show(before);
      if (work.steps < steps) continue;
      return new Preparing(0);
    }
    if (list === null) return before ? show(before) : new Preparing(share(own.progress, head, sort));
    remember(own, head.etag, sort, list);
    return of(list, audience);
  }
}

// How much of the catalogue of `head` the derivation of `sort` has read.
function share(progress, head, sort) {
  if (!progress.state || progress.id !== `${head.etag} ${sort}` || head.size === 0) return 0;
  return Math.min(1, progress.state.pos / head.size);
}

// Reads the next slice of the catalogue whose head is `head`, or gathers the slices once all are
// read. Returns the list of all videos when it is complete, "changed" when the file changed
// meanwhile, else null. The bytes of the `work.slices` slices that the request may still read
// come in one read of the bucket, and the place reached goes to `work.unkept` for the request to
// keep after its last step.
async function deriveStep(bucket, cache, head, at, sort, work, own) {
  const id = `${head.etag} ${sort}`;
  if (own.progress.id !== id) {
    let saved = null;
    try {
      saved = JSON.parse(await cached(cache, at.progress));
    } catch {
      // none kept yet
    }
    const resume = saved?.resume && Number.isInteger(saved.resume.count) && saved.resume.state ? saved.resume : null;
    own.progress = saved && Number.isInteger(saved.index) && saved.index >= 0 && saved.state
      ? { id, index: saved.index, state: saved.state, resume, records: [] }
      : { id, index: 0, state: startState(), resume: null, records: [] };
  }
  const mine = own.progress;
  const { index, state, resume } = mine;
  // Where the derivation goes on from; a step that found a slice missing goes back to it, and
  // after it on to where the reading had come (`resume`).
  const advance = async (next, nextState, back = null) => {
    if (own.progress === mine && (back || mine.index < next)) Object.assign(mine, { index: next, state: nextState, resume: back });
    work.unkept = JSON.stringify({ index: next, state: nextState, resume: back });
  };
  if (state.done) return finish(cache, at, sort, own, mine, index, state, advance, work);
  const read = async (offset, length) => {
    const object = await bucket.get(CATALOG_KEY, { range: { offset, length }, onlyIf: { etagMatches: head.etag } });
    return object && typeof object.arrayBuffer === "function" ? new Uint8Array(await object.arrayBuffer()) : null;
  };
  // The slice's bytes: read ahead by an earlier step of this request, or read now with those of
  // the steps it may still take (a slice read again because it was missing, alone).
  const length = Math.min(own.slice, head.size - state.pos);
  let ahead = work.ahead;
  if (length > 0 && !(ahead && ahead.pos === state.pos && ahead.bytes.length >= length)) {
    const wanted = resume ? length : Math.min(Math.max(1, work.slices) * own.slice, head.size - state.pos);
    const got = await read(state.pos, wanted);
    if (!got || got.length !== wanted) return "changed";
    ahead = { pos: state.pos, bytes: got };
  }
  const bytes = length > 0 ? ahead.bytes.subarray(0, length) : new Uint8Array(0);
  work.ahead = length > 0 ? { pos: state.pos + length, bytes: ahead.bytes.subarray(length) } : null;
  const scanned = scanSlice(state, bytes, state.pos + length >= head.size);
  const { state: after, blocks } = readUnits(scanned, state, bytes, sort);
  // The record: a line of JSON, then the blocks' lines.
  const header = encoder.encode(JSON.stringify({ state: after, blocks: [...blocks].map(([generation, block]) =>
    [generation, block.lines.length, block.public]) }));
  const record = joinedBytes([header, ...[...blocks.values()].filter((block) => block.lines.length > 0)
    .map((block) => block.lines.joined())]);
  if (own.progress === mine) mine.records[index] = { state: after, blocks };
  await keep(cache, at.slice(index), record);
  // A slice read again because it was missing: the ones after it were read before.
  if (resume && index + 1 < resume.count) await advance(resume.count, resume.state);
  else await advance(index + 1, after);
  // A catalogue read in one slice is complete at once; a longer one in a later request.
  return after.done && index === 0 ? finish(cache, at, sort, own, mine, index + 1, after, advance, work) : null;
}

// The list of a catalogue read to its end in `count` slices once this isolate holds all of them:
// those it read itself, and GATHERED more from the cache a request (`work`). A slice missing
// from the cache is read again, from the state before it.
async function finish(cache, at, sort, own, mine, count, state, advance, work) {
  const records = mine.records;
  for (let k = 0; k < count; k += 1) {
    if (records[k]) continue;
    if (work.gathered >= GATHERED) return null;
    const wanted = [];
    for (let j = k; j < count && wanted.length < GATHERED - work.gathered; j += 1) if (!records[j]) wanted.push(j);
    const found = await Promise.all(wanted.map(async (j) => readRecord(await cached(cache, at.slice(j), true))));
    work.gathered += wanted.length;
    wanted.forEach((j, w) => (records[j] = found[w] ?? undefined));
    const missing = wanted.find((j) => !records[j]);
    if (missing !== undefined) {
      // Every slice before the first missing one is at hand by now.
      await advance(missing, missing === 0 ? startState() : records[missing - 1].state, { count, state });
      return null;
    }
  }
  const generation = listsVideos(state) ? state.generation : null;
  const list = Listing.of(records.slice(0, count).map((record) => blockOf(record, generation)), sort);
  list.unkept = { at, next: 0, kept: 0, open: [] };
  // The list holds the lines now; the slices' records go.
  if (own.progress === mine) mine.records = [];
  await keep(cache, at.newest, at.etag);
  return list;
}

function readRecord(bytes) {
  if (bytes === null) return null;
  const head = bytes.indexOf(10);
  try {
    const { state, blocks } = JSON.parse(decoder.decode(head < 0 ? bytes : bytes.subarray(0, head)));
    const lines = head < 0 ? Lines.of([]) : Lines.parse(bytes.subarray(head + 1));
    const byGeneration = new Map();
    let from = 0;
    for (const [generation, count, open] of blocks) {
      if (![count, open].every(Number.isInteger) || open < 0 || open > count) return null;
      if (from + count > lines.length) return null;
      byGeneration.set(generation, { lines: lines.part(from, from + count), public: open });
      from += count;
    }
    return { state, blocks: byGeneration };
  } catch {
    return null;
  }
}

// As an isolate starts (see compileAhead in worker.js): the home pages of the catalogue `bytes` in
// slices of `slice` bytes, over a bucket and a cache of their own in memory, from a data centre's
// first ones (no list yet) to the list kept in parts, read by another isolate, and derived again
// after a change, so that V8 compiles that code before the isolate's first request rather than
// in it. It holds its own lists and progress: the isolate's are left as they are, and nothing
// outside this module is touched (no Response is made, which an isolate's start may not). It
// fails when a list does not come as the home pages' would.
export async function rehearse(site, bytes, slice) {
  let version = 1;
  const bucket = {
    head: async () => ({ etag: `rehearsal-${version}`, size: bytes.length }),
    get: async (key, { range }) => ({ arrayBuffer: async () => bytes.slice(range.offset, range.offset + range.length).buffer }),
  };
  const cache = new Map();
  const page = { from: 0, to: PAGE_SIZE };
  // The most requests a list can take: a slice each, and then a few to gather them.
  const most = Math.ceil(bytes.length / slice) + 4;
  const shown = async (own, want, audience = "public") => {
    for (let k = 0; k < most; k += 1) {
      const list = await homeList(bucket, site, "newest", audience, want, cache, own);
      if (!(list instanceof Preparing)) {
        if (!list || list.size === 0) break;
        list.slice(0, PAGE_SIZE);
        return list;
      }
    }
    throw new Error("The rehearsal's list did not come.");
  };
  const first = held(slice);
  // The first list, then its parts and index kept, a part a request.
  await shown(first, page);
  for (let k = 0; k < 2; k += 1) await shown(first, page);
  // An isolate that reads the kept list: a page of it, and the whole for a search.
  const other = held(slice);
  if (!((await shown(other, page, "all")) instanceof Window)) throw new Error("The rehearsal's list was not kept.");
  (await shown(other, null)).search(["sample"]).slice(0, PAGE_SIZE);
  // A change: the list before is shown while the new one is derived.
  version += 1;
  for (let k = 0; first.kept.etag !== `rehearsal-${version}`; k += 1) {
    if (k === most) throw new Error("The rehearsal's new list did not come.");
    await shown(first, page);
  }
}

// The words of a search: lower case, at most ten, in a text of at most 200 characters; a word
// said again is searched once.
export function searchWords(query) {
  return [...new Set(query.slice(0, MAXIMUM_SEARCH).toLowerCase().split(/\s+/).filter(Boolean))].slice(0, MAXIMUM_WORDS);
}

