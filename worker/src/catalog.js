// The home page's list of videos, derived from "_quarlo/catalog.json": the cards of one order and
// one audience (the public videos, or all of them for a viewer who signed in). Deriving it means
// reading the whole catalogue, so it is done once for each version of the file (its ETag) and
// kept: in this isolate's memory, and in the data centre's cache for the isolates that start
// later. A request then reads the file's ETag, and the list only when the isolate lacks it.
//
// A list in the cache is text, one card a line: folder, poster, duration, "u" for unlisted or
// "p", and the title, parted by tabs (a title's tabs and line breaks are spaces there, as HTML
// shows them anyway).
import { readCatalog, sortVideos } from "./settings.js";

export const CATALOG_KEY = "_quarlo/catalog.json";
// Cards on one page of the home page or of a search.
export const PAGE_SIZE = 60;
// The words of a search that count, and its length.
const MAXIMUM_WORDS = 10;
export const MAXIMUM_SEARCH = 200;

// The lists kept in this isolate, of the newest catalogue only: "<sort> <audience>" to list.
let kept = { etag: null, lists: new Map() };

function listText(videos) {
  return videos.map((v) => `${v.folder}\t${v.poster ?? ""}\t${v.duration ?? -1}\t${v.visibility === "unlisted" ? "u" : "p"}\t` +
    v.title.replace(/[\t\n\r]/g, " ")).join("\n");
}

// A list read back from its text. The cards of a page are made only when they are shown.
function fromText(text) {
  const lines = text === "" ? [] : text.split("\n");
  return { lines, titles: null };
}

// The card of one line of a list.
export function lineCard(line) {
  const [folder, poster, duration, visibility, title] = line.split("\t");
  return { folder, poster: poster || undefined, duration: duration === "-1" ? undefined : Number(duration),
           unlisted: visibility === "u", title };
}

// The cached list's address: a fixed one for each bundle, catalogue version, order and
// audience. Nothing answers it; it only names the entry.
function cacheRequest(site, assetBase, etag, sort, audience) {
  return new Request(`https://${site.pageHost}${assetBase}/_catalog/${encodeURIComponent(etag)}/${sort}/${audience}`);
}

function openCache() {
  try {
    return typeof caches !== "undefined" && caches.default ? caches.default : null;
  } catch {
    return null;
  }
}

// The list of `sort` for `audience` ("public" or "all"), or null when there is no catalogue.
export async function homeList(bucket, site, assetBase, sort, audience) {
  const head = await bucket.head(CATALOG_KEY);
  if (!head) return null;
  const name = `${sort} ${audience}`;
  if (kept.etag === head.etag && kept.lists.has(name)) return kept.lists.get(name);
  if (kept.etag !== head.etag) kept = { etag: head.etag, lists: new Map() };
  const cache = openCache();
  if (cache) {
    try {
      const cached = await cache.match(cacheRequest(site, assetBase, head.etag, sort, audience));
      if (cached) {
        const list = fromText(await cached.text());
        kept.lists.set(name, list);
        return list;
      }
    } catch {
      // A cache that cannot be read is one without the list.
    }
  }
  const object = await bucket.get(CATALOG_KEY);
  if (!object) return null;
  let value;
  try {
    value = JSON.parse(await object.text());
  } catch {
    value = null;
  }
  // Both audiences come from one reading; they are kept under the ETag of what was read.
  const videos = sortVideos(readCatalog(value), sort);
  const texts = { all: listText(videos), public: listText(videos.filter((v) => v.visibility === "public")) };
  if (kept.etag !== object.etag) kept = { etag: object.etag, lists: new Map() };
  for (const [which, text] of Object.entries(texts)) kept.lists.set(`${sort} ${which}`, fromText(text));
  if (cache) {
    try {
      await Promise.all(Object.entries(texts).map(([which, text]) =>
        cache.put(cacheRequest(site, assetBase, object.etag, sort, which), new Response(text, {
          headers: { "Content-Type": "text/plain; charset=utf-8", "Cache-Control": "public, max-age=604800" },
        }))));
    } catch {
      // Not kept in the cache: the next isolate derives the list again.
    }
  }
  return kept.lists.get(name);
}

// The words of a search: lower case, at most ten, in a text of at most 200 characters.
export function searchWords(query) {
  return query.slice(0, MAXIMUM_SEARCH).toLowerCase().split(/\s+/).filter(Boolean).slice(0, MAXIMUM_WORDS);
}

// The lines of the list whose title holds every word.
export function searchList(list, words) {
  if (!list.titles) list.titles = list.lines.map((line) => line.slice(line.lastIndexOf("\t") + 1).toLowerCase());
  const found = [];
  const { titles, lines } = list;
  for (let i = 0; i < titles.length; i += 1) {
    const title = titles[i];
    let every = true;
    for (const word of words)
      if (!title.includes(word)) {
        every = false;
        break;
      }
    if (every) found.push(lines[i]);
  }
  return found;
}
