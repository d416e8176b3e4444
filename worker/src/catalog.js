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
//   in parts of a few slices each, one part a request, for the isolates that start later.
// - A request that has no list to show meanwhile (the site's first one in this data centre, one
//   whose lists were dropped from the cache, or the first after the site's order changed) reads
//   a few slices and answers that the list is being prepared (see homePage in worker.js); the
//   browser asks again, and each of its requests reads a few more.
//
// Each slice's entry depends only on the file's bytes and the slice's number, so requests that
// read the same slice at the same time, in one isolate or several, write the same entry; what
// one finds missing it derives again, and only that. See catalog_reader.js for how a slice is
// read.
import { Listing, listsVideos, readUnits, scanSlice, startState } from "./catalog_reader.js";

export const CATALOG_KEY = "_quarlo/catalog.json";
// Cards on one page of the home page or of a search.
export const PAGE_SIZE = 60;
// The words of a search that count, and its length.
const MAXIMUM_WORDS = 10;
export const MAXIMUM_SEARCH = 200;
// The bytes of the catalogue that one request reads.
export const SLICE_BYTES = 64 * 1024;
// The steps (a slice read, or the slices gathered) of a request that has no list to show. An
// isolate compiles the reader's code as it first runs it, so its first such requests take fewer.
export const PREPARING_STEPS = 4;
let stepsRun = 0;
// The slices' entries that one request reads from the cache to gather a list.
const GATHERED = 16;
// The slices in one part of a complete list kept in the cache.
const PART_SLICES = 16;
// The form of what is kept in the cache; a bundle that keeps it otherwise raises it. The slices'
// size is part of it: a slice's entry is that of the same bytes in every bundle that shares it.
const FORM = `3-${SLICE_BYTES}-${PART_SLICES}`;
const KEEP = "public, max-age=604800";

// In this isolate: the lists of all videos of the newest catalogue it derived or read (by order),
// the newest complete list of each order whatever its catalogue (shown while the next is
// derived), and how far the derivation of one catalogue and order has come, with its slices. The
// list of the public videos is each list's own (publicOnes).
let kept = { etag: null, lists: new Map() };
const shown = new Map();
let progress = { id: null, index: 0, state: null, resume: null, records: [] };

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
  return { folder, poster: poster || undefined, duration: duration === "-1" ? undefined : Number(duration),
           unlisted: visibility === "u", title };
}

// The cache's addresses: fixed ones for each catalogue version and order. Nothing answers them;
// they only name the entries: each slice's lines and the reader's state after it, how far the
// reading has come, and once it is complete the number of slices and the "videos" that counts.
function addresses(site, etag, sort) {
  const base = `https://${site.pageHost}/_quarlo-player/_catalog/${FORM}`;
  const of = (tag) => `${base}/${encodeURIComponent(tag)}/${sort}`;
  return {
    etag,
    slice: (index, tag = etag) => new Request(`${of(tag)}/slice/${index}`),
    progress: new Request(`${of(etag)}/progress`),
    done: (tag = etag) => new Request(`${of(tag)}/done`),
    // The lines of PART_SLICES slices in one entry, for the isolates that start later.
    part: (index, tag = etag) => new Request(`${of(tag)}/part/${index}`),
    // The ETag of the newest catalogue whose lists of this order are complete.
    newest: new Request(`${base}/newest/${sort}`),
  };
}

function openCache() {
  try {
    return typeof caches !== "undefined" && caches.default ? caches.default : null;
  } catch {
    return null;
  }
}

// The text of a cache entry, or null; a cache that cannot be read is one without the entry.
async function cached(cache, request) {
  if (!cache) return null;
  try {
    const response = await cache.match(request);
    return response ? await response.text() : null;
  } catch {
    return null;
  }
}

async function keep(cache, request, text) {
  if (!cache) return;
  try {
    await cache.put(request, new Response(text, {
      headers: { "Content-Type": "text/plain; charset=utf-8", "Cache-Control": KEEP },
    }));
  } catch {
    // Not kept: the next request derives it again.
  }
}

function remember(etag, sort, list) {
  if (kept.etag !== etag) kept = { etag, lists: new Map() };
  kept.lists.set(sort, list);
  shown.set(sort, list);
}

const of = (list, audience) => (audience === "all" ? list : list.publicOnes());
const NO_BLOCK = { lines: [], public: 0 };
const blockOf = (record, generation) => (generation === null ? NO_BLOCK : record.blocks.get(generation) ?? NO_BLOCK);

// The entry of one part: the sizes of its slices' blocks, then their lines (a record's own text
// where it holds only this block).
function partText(records, generation) {
  const blocks = records.map((record) => blockOf(record, generation));
  const texts = records.map((record, k) => blocks[k].lines.length === 0 ? ""
    : record.blocks.size === 1 && record.text ? record.text.slice(record.text.indexOf("\n") + 1)
    : blocks[k].lines.join("\n")).filter((text) => text !== "");
  return JSON.stringify(blocks.map((block) => [block.lines.length, block.public])) + texts.map((text) => "\n" + text).join("");
}

// The blocks of a part's entry of `slices` slices, or null.
function readPart(text, slices) {
  if (text === null) return null;
  const head = text.indexOf("\n");
  try {
    const sizes = JSON.parse(head < 0 ? text : text.slice(0, head));
    const lines = head < 0 ? [] : text.slice(head + 1).split("\n");
    if (!Array.isArray(sizes) || sizes.length !== slices || sizes.reduce((sum, [n]) => sum + n, 0) !== lines.length ||
        !sizes.every(([n, open]) => Number.isInteger(n) && Number.isInteger(open) && open >= 0 && open <= n))
      return null;
    let from = 0;
    return sizes.map(([n, open]) => ({ lines: lines.slice(from, (from += n)), public: open }));
  } catch {
    return null;
  }
}

function readDone(text) {
  try {
    const done = JSON.parse(text);
    const { count, generation } = done;
    return Number.isInteger(count) && count >= 0 && (generation === null || Number.isInteger(generation)) ? done : null;
  } catch {
    return null;
  }
}

// The complete list of the catalogue `tag` kept in the cache, or null: from its parts, and the
// slices of one part not kept yet. With more parts missing the list is gathered from its slices
// over several requests, as after its derivation (see finish).
async function keptLists(cache, at, tag, sort) {
  const done = readDone(await cached(cache, at.done(tag)));
  if (!done) return null;
  const { count, generation } = done;
  const parts = await Promise.all(Array.from({ length: Math.ceil(count / PART_SLICES) }, async (_, p) =>
    readPart(await cached(cache, at.part(p, tag)), Math.min(PART_SLICES, count - p * PART_SLICES))));
  const missing = parts.flatMap((blocks, p) => (blocks ? [] : [p]));
  if (missing.length > 1) return null;
  for (const p of missing) {
    const records = await Promise.all(Array.from({ length: Math.min(PART_SLICES, count - p * PART_SLICES) }, async (_, k) =>
      readRecord(await cached(cache, at.slice(p * PART_SLICES + k, tag)))));
    if (records.includes(null)) return null;
    parts[p] = records.map((record) => blockOf(record, generation));
  }
  return Listing.of(parts.flat(), sort);
}

// Keeps one more part of a list that this isolate gathered, if any is left to keep.
async function keepPart(cache, list) {
  const unkept = list.unkept;
  if (!unkept) return;
  const p = unkept.next++;
  if (unkept.next * PART_SLICES >= unkept.records.length) list.unkept = null;
  await keep(cache, unkept.at.part(p), partText(unkept.records.slice(p * PART_SLICES, (p + 1) * PART_SLICES), unkept.generation));
}

// The list of `sort` for `audience` ("public" or "all"), or null when there is no catalogue; a
// Preparing while there is none to show yet.
export async function homeList(bucket, site, sort, audience) {
  const cache = openCache();
  // What this request has done: its steps, and the slices it gathered from the cache.
  const work = { steps: 0, gathered: 0 };
  // A list this isolate gathered is kept in the cache a part a request, also once a newer
  // catalogue is being derived.
  const show = async (list) => {
    await keepPart(cache, list);
    return of(list, audience);
  };
  for (;;) {
    const head = await bucket.head(CATALOG_KEY);
    if (!head) return null;
    if (kept.etag === head.etag && kept.lists.has(sort)) return show(kept.lists.get(sort));
    const at = addresses(site, head.etag, sort);
    const complete = await keptLists(cache, at, head.etag, sort);
    if (complete) {
      remember(head.etag, sort, complete);
      return of(complete, audience);
    }
    let before = shown.get(sort) ?? null;
    if (!before) {
      const tag = await cached(cache, at.newest);
      const older = tag === null || tag === head.etag ? null : await keptLists(cache, at, tag, sort);
      if (older) {
        shown.set(sort, older);
        before = older;
      }
    }
    // One step of the derivation when there is a list to show meanwhile, else a few. Each slice
    // is kept as it is read, so a request the platform stops midway leaves its work to the next.
    let list;
    const steps = Math.min(PREPARING_STEPS, 1 + (stepsRun >> 1));
    do {
      list = await deriveStep(bucket, cache, head, at, sort, work);
      work.steps += 1;
      stepsRun += 1;
    } while (list === null && !before && work.steps < steps);
    if (list === "changed") {
      if (before) return show(before);
      if (work.steps < steps) continue;
      return new Preparing(0);
    }
    if (list === null) return before ? show(before) : new Preparing(share(head));
    remember(head.etag, sort, list);
    return of(list, audience);
  }
}

// How much of the catalogue of `head` the derivation has read.
function share(head) {
  if (!progress.state || progress.id?.split(" ")[0] !== head.etag || head.size === 0) return 0;
  return Math.min(1, progress.state.pos / head.size);
}

// Reads the next slice of the catalogue whose head is `head`, or gathers the slices once all are
// read. Returns the list of all videos when it is complete, "changed" when the file changed
// meanwhile, else null.
async function deriveStep(bucket, cache, head, at, sort, work) {
  const id = `${head.etag} ${sort}`;
  if (progress.id !== id) {
    let saved = null;
    try {
      saved = JSON.parse(await cached(cache, at.progress));
    } catch {
      // none kept yet
    }
    const resume = saved?.resume && Number.isInteger(saved.resume.count) && saved.resume.state ? saved.resume : null;
    progress = saved && Number.isInteger(saved.index) && saved.index >= 0 && saved.state
      ? { id, index: saved.index, state: saved.state, resume, records: [] }
      : { id, index: 0, state: startState(), resume: null, records: [] };
  }
  const mine = progress;
  const { index, state, resume } = mine;
  // Where the derivation goes on from; a step that found a slice missing goes back to it, and
  // after it on to where the reading had come (`resume`).
  const advance = async (next, nextState, back = null) => {
    if (progress === mine && (back || mine.index < next)) Object.assign(mine, { index: next, state: nextState, resume: back });
    await keep(cache, at.progress, JSON.stringify({ index: next, state: nextState, resume: back }));
  };
  if (state.done) return finish(cache, at, sort, mine, index, state, advance, work);
  const read = async (offset, length) => {
    const object = await bucket.get(CATALOG_KEY, { range: { offset, length }, onlyIf: { etagMatches: head.etag } });
    return object && typeof object.arrayBuffer === "function" ? new Uint8Array(await object.arrayBuffer()) : null;
  };
  const length = Math.min(SLICE_BYTES, head.size - state.pos);
  const bytes = length > 0 ? await read(state.pos, length) : new Uint8Array(0);
  if (!bytes || bytes.length !== length) return "changed";
  const scanned = scanSlice(state, bytes, state.pos + length >= head.size);
  // A video whose entry began in an earlier slice is read whole.
  const first = scanned.units[0];
  let earlier = null;
  if (first && first.start < state.pos) {
    earlier = await read(first.start, first.end - first.start);
    if (!earlier || earlier.length !== first.end - first.start) return "changed";
  }
  const { state: after, blocks } = readUnits(scanned, state, bytes, earlier, sort);
  const record = JSON.stringify({ state: after, blocks: [...blocks].map(([generation, block]) =>
    [generation, block.lines.length, block.public]) }) +
    [...blocks.values()].map((block) => block.lines.map((line) => "\n" + line).join("")).join("");
  if (progress === mine) mine.records[index] = { state: after, blocks, text: record };
  await keep(cache, at.slice(index), record);
  // A slice read again because it was missing: the ones after it were read before.
  if (resume && index + 1 < resume.count) await advance(resume.count, resume.state);
  else await advance(index + 1, after);
  // A catalogue read in one slice is complete at once; a longer one in a later request.
  return after.done && index === 0 ? finish(cache, at, sort, mine, index + 1, after, advance, work) : null;
}

// The list of a catalogue read to its end in `count` slices once this isolate holds all of them:
// those it read itself, and GATHERED more from the cache a request (`work`). A slice missing
// from the cache is read again, from the state before it.
async function finish(cache, at, sort, mine, count, state, advance, work) {
  const records = mine.records;
  for (let k = 0; k < count; k += 1) {
    if (records[k]) continue;
    if (work.gathered >= GATHERED) return null;
    const wanted = [];
    for (let j = k; j < count && wanted.length < GATHERED - work.gathered; j += 1) if (!records[j]) wanted.push(j);
    const found = await Promise.all(wanted.map(async (j) => readRecord(await cached(cache, at.slice(j)))));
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
  list.unkept = count > 0 ? { at, records: records.slice(0, count), generation, next: 0 } : null;
  // The slices are kept before the word that they are complete; the parts follow.
  await keep(cache, at.done(), JSON.stringify({ count, generation }));
  await keep(cache, at.newest, at.etag);
  return list;
}

function readRecord(text) {
  if (text === null) return null;
  const head = text.indexOf("\n");
  try {
    const { state, blocks } = JSON.parse(head < 0 ? text : text.slice(0, head));
    const lines = head < 0 ? [] : text.slice(head + 1).split("\n");
    const byGeneration = new Map();
    let from = 0;
    for (const [generation, count, open] of blocks) {
      if (![count, open].every(Number.isInteger) || open < 0 || open > count) return null;
      byGeneration.set(generation, { lines: lines.slice(from, from + count), public: open });
      from += count;
    }
    return { state, blocks: byGeneration, text };
  } catch {
    return null;
  }
}

// The words of a search: lower case, at most ten, in a text of at most 200 characters.
export function searchWords(query) {
  return query.slice(0, MAXIMUM_SEARCH).toLowerCase().split(/\s+/).filter(Boolean).slice(0, MAXIMUM_WORDS);
}

