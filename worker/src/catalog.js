// The home page's list of videos, derived from "_quarlo/catalog.json": the lines of one order and
// one audience (the public videos, or all of them for a viewer who signed in). Deriving it means
// reading the whole catalogue, which at 10,000 videos is a few megabytes, so it is done once for
// each version of the file (its ETag) and over several requests, a slice of the file each:
//
// - A request whose isolate or data centre holds the list of the catalogue's ETag shows it.
// - Otherwise it reads one more slice (a range of the file, on the condition that its ETag is
//   still the same), keeps what the slice yields in the data centre's cache under the ETag and
//   the slice's number, and shows the list of the catalogue before, complete as it was. The
//   request that reads the last slice shows the new list: the slices' lines, each slice's in the
//   list's order, merged as far as a page needs them (see Listing in catalog_reader.js).
// - A request that has no list to show meanwhile (the site's first one in this data centre, or
//   one whose lists were dropped from the cache) reads all the slices that are left itself.
//
// Each slice's entry depends only on the file's bytes and the slice's number, so requests that
// read the same slice at the same time, in one isolate or several, write the same entry; what
// one finds missing it derives again. See catalog_reader.js for how a slice is read.
import { Listing, listsVideos, readUnits, scanSlice, startState } from "./catalog_reader.js";

export const CATALOG_KEY = "_quarlo/catalog.json";
// Cards on one page of the home page or of a search.
export const PAGE_SIZE = 60;
// The words of a search that count, and its length.
const MAXIMUM_WORDS = 10;
export const MAXIMUM_SEARCH = 200;
// The bytes of the catalogue that one request reads.
export const SLICE_BYTES = 64 * 1024;
// The form of what is kept in the cache; a bundle that keeps it otherwise raises it. The slices'
// size is part of it: a slice's entry is that of the same bytes in every bundle that shares it.
const FORM = `2-${SLICE_BYTES}`;
const KEEP = "public, max-age=604800";

// In this isolate: the lists of all videos of the newest catalogue it derived or read (by order),
// the newest complete list of each order whatever its catalogue (shown while the next is
// derived), and how far the derivation of one catalogue and order has come, with its slices. The
// list of the public videos is each list's own (publicOnes).
let kept = { etag: null, lists: new Map() };
const shown = new Map();
let progress = { id: null, index: 0, state: null, records: [] };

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
    // The slices' entries in one, for the isolates that start later.
    list: (tag = etag) => new Request(`${of(tag)}/list`),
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

// The list of all videos of a catalogue read to its end in `count` slices, of its "videos" of
// `generation` (none when null); null when a slice is in neither `records` nor the cache.
async function listOf(cache, at, tag, sort, { count, generation }, records = []) {
  const all = await Promise.all(Array.from({ length: generation === null ? 0 : count }, async (_, k) => {
    if (records[k]) return records[k];
    return readRecord(await cached(cache, at.slice(k, tag)));
  }));
  if (all.includes(null)) return null;
  const blocks = all.map((record) => record.blocks.get(generation) ?? NO_BLOCK);
  const list = Listing.of(blocks, sort);
  // Kept as one entry: the blocks' sizes, then their lines (a record's own text where it holds
  // only this block).
  const texts = all.map((record, k) => blocks[k].lines.length === 0 ? ""
    : record.blocks.size === 1 && record.text ? record.text.slice(record.text.indexOf("\n") + 1)
    : blocks[k].lines.join("\n")).filter((text) => text !== "");
  list.text = JSON.stringify(blocks.map((block) => [block.lines.length, block.public])) + texts.map((text) => "\n" + text).join("");
  return list;
}
const NO_BLOCK = { lines: [], public: 0 };

// The list of the entry of all slices, or null.
function readList(text, sort) {
  if (text === null) return null;
  const head = text.indexOf("\n");
  try {
    const sizes = JSON.parse(head < 0 ? text : text.slice(0, head));
    const lines = head < 0 ? [] : text.slice(head + 1).split("\n");
    if (!Array.isArray(sizes) || sizes.reduce((sum, [n]) => sum + n, 0) !== lines.length ||
        !sizes.every(([n, open]) => Number.isInteger(n) && Number.isInteger(open) && open >= 0 && open <= n))
      return null;
    let from = 0;
    return Listing.of(sizes.map(([n, open]) => ({ lines: lines.slice(from, (from += n)), public: open })), sort);
  } catch {
    return null;
  }
}

// The complete list of the catalogue `tag` kept in the cache, or null.
async function keptLists(cache, at, tag, sort) {
  const whole = readList(await cached(cache, at.list(tag)), sort);
  if (whole) return whole;
  try {
    const done = JSON.parse(await cached(cache, at.done(tag)));
    const { count, generation } = done;
    if (!Number.isInteger(count) || count < 0 || !(generation === null || Number.isInteger(generation))) return null;
    return await listOf(cache, at, tag, sort, done);
  } catch {
    return null;
  }
}

// The list of `sort` for `audience` ("public" or "all"), or null when there is no catalogue.
export async function homeList(bucket, site, sort, audience) {
  const cache = openCache();
  for (;;) {
    const head = await bucket.head(CATALOG_KEY);
    if (!head) return null;
    if (kept.etag === head.etag && kept.lists.has(sort)) return of(kept.lists.get(sort), audience);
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
    // One step of the derivation when there is a list to show meanwhile, else all of them, from
    // one read of the file. Each slice is kept as it is read, so a request the platform stops
    // midway leaves its work to the next.
    let list;
    if (before) list = await deriveStep(bucket, cache, head, at, sort);
    else {
      const object = await bucket.get(CATALOG_KEY, { onlyIf: { etagMatches: head.etag } });
      const file = object && typeof object.arrayBuffer === "function" ? new Uint8Array(await object.arrayBuffer()) : null;
      const pending = [];
      do list = file ? await deriveStep(bucket, cache, head, at, sort, { file, pending }) : "changed";
      while (list === null);
      await Promise.all(pending);
    }
    if (list === "changed") {
      if (before) return of(before, audience);
      continue;
    }
    if (list === null) return of(before, audience);
    remember(head.etag, sort, list);
    return of(list, audience);
  }
}

// Reads the next slice of the catalogue whose head is `head`, or gathers the slices once all are
// read. Returns the list of all videos when it is complete, "changed" when the file changed
// meanwhile, else null.
// With `whole`, the file's bytes are at hand ({file}) and what is kept is left {pending}.
async function deriveStep(bucket, cache, head, at, sort, whole = null) {
  const store = (request, text) => (whole ? void whole.pending.push(keep(cache, request, text)) : keep(cache, request, text));
  const id = `${head.etag} ${sort}`;
  if (progress.id !== id) {
    let saved = null;
    try {
      saved = JSON.parse(await cached(cache, at.progress));
    } catch {
      // none kept yet
    }
    progress = saved && Number.isInteger(saved.index) && saved.index >= 0 && saved.state
      ? { id, index: saved.index, state: saved.state, records: [] } : { id, index: 0, state: startState(), records: [] };
  }
  const mine = progress;
  const { index, state } = mine;
  // Where the derivation goes on from; a step that found a slice missing goes back.
  const advance = async (next, nextState, back = false) => {
    if (progress === mine && (back || mine.index < next)) Object.assign(mine, { index: next, state: nextState });
    await store(at.progress, JSON.stringify({ index: next, state: nextState }));
  };
  if (state.done) return finish(cache, at, sort, mine, index, state, advance, whole);
  const read = async (offset, length) => {
    if (whole) return whole.file.subarray(offset, offset + length);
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
  await store(at.slice(index), record);
  await advance(index + 1, after);
  // A catalogue read in one slice is complete at once; a longer one in the next request.
  return after.done && index === 0 ? finish(cache, at, sort, mine, index + 1, after, advance, whole) : null;
}

// The list of a catalogue read to its end in `count` slices, from this isolate's memory, else
// the cache; a slice missing from both is read again, from the state before it.
async function finish(cache, at, sort, mine, count, state, advance, whole) {
  const generation = listsVideos(state) ? state.generation : null;
  const done = { count, generation };
  const list = await listOf(cache, at, at.etag, sort, done, mine.records);
  if (!list) {
    let missing = 0, before = startState();
    for (; missing < count; missing += 1) {
      const record = mine.records[missing] ?? readRecord(await cached(cache, at.slice(missing)));
      if (!record) break;
      before = record.state;
    }
    await advance(missing, before, true);
    return null;
  }
  // The slices are kept before the word that they are complete.
  if (whole) await Promise.all(whole.pending);
  await keep(cache, at.done(), JSON.stringify(done));
  await keep(cache, at.list(), list.text);
  list.text = null;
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

