// The home page's lists that the application writes beside the catalogue, read back: the files
// of worker/test/fixtures are those the application's writer makes of the catalogue there (its
// own tests check them byte for byte), and every page and search read from them shows the cards
// that the Worker's own derivation of that catalogue shows. A file that does not list the
// catalogue in place is not read.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { PAGE_SIZE, Preparing, held, homeList, lineCard, searchWords } from "../src/catalog.js";
import { FIRST_READ, listKey, writtenList } from "../src/home_lists.js";
import { readSite } from "../src/settings.js";
import { checkAgainstFixture, listFile } from "./written_lists.mjs";

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures");
const fixture = (name) => new Uint8Array(fs.readFileSync(path.join(fixtures, name)));
const ORDERS = ["newest", "oldest", "title"];
const site = readSite({
  version: 1, path: "videos", page_path: "watch", media_host: "media.example.test", page_host: "watch.example.test",
  template: "auto", embeds: { sites: "any", origins: [] },
  home_page: { public: true, title: "Harbour Films", search: true, sort: "newest", poster_size: "medium" },
});
const md5 = (bytes) => createHash("md5").update(bytes).digest("hex");

// A bucket in memory with the R2 binding's head, ranged get and condition; `reads` counts the gets.
// As the binding does, it fails a range that begins at or past an object's end (any range of an
// empty object).
function memoryBucket(objects) {
  const bucket = {
    objects: new Map(Object.entries(objects)),
    reads: 0,
    async head(key) {
      const bytes = bucket.objects.get(key);
      return bytes ? { etag: md5(bytes), size: bytes.length } : null;
    },
    async get(key, { range, onlyIf } = {}) {
      bucket.reads += 1;
      const bytes = bucket.objects.get(key);
      if (!bytes) return null;
      const etag = md5(bytes);
      const object = { etag, size: bytes.length };
      if (onlyIf?.etagMatches && onlyIf.etagMatches !== etag) return object;
      const from = range?.offset ?? 0;
      if (range && from >= bytes.length) throw new Error("get: The requested range is not satisfiable (10039)");
      const to = range?.length === undefined ? bytes.length : Math.min(bytes.length, from + range.length);
      return { ...object, arrayBuffer: async () => bytes.slice(from, to).buffer };
    },
  };
  return bucket;
}

// The whole list of `sort` for `audience` as the Worker derives it from the catalogue itself.
async function derived(catalogBytes, sort, audience) {
  const bucket = memoryBucket({ "_quarlo/catalog.json": catalogBytes });
  // An isolate and a cache of its own, which hold no list of another catalogue to show meanwhile.
  const own = held(), cache = new Map();
  for (let request = 0; request < 100; request += 1) {
    const list = await homeList(bucket, site, sort, audience, null, cache, own);
    if (!(list instanceof Preparing)) return list;
  }
  throw new Error("the derived list did not come");
}

const cardsOf = (lines) => lines.map(lineCard);
const catalogBytes = fixture("home-lists-catalog.json");
// The bucket with the application's lists of the fixture.
const written = () => memoryBucket({
  "_quarlo/catalog.json": catalogBytes,
  ...Object.fromEntries(ORDERS.map((sort) => [listKey(sort), fixture(`home-lists-${sort}.txt`)])),
});
const UNLISTED = ["hidden-one-x7k2m9p4", "hidden-two-a1b2c3d4", "clip-007-q007zzzz"];

test("every page and search read from the written lists shows what the derivation of the catalogue shows", async () => {
  const searches = ["harbour", "HARBOUR clip 1", "éclair", "ΣΟΦΟΣ", "σοφος", "İstanbul", "part", "tab here", "<night>",
                    "nothing", "our 1", "clip clip", "1\t", "a"];
  for (const sort of ORDERS)
    for (const audience of ["public", "all"]) {
      const expected = await derived(catalogBytes, sort, audience);
      const bucket = written();
      const what = `${sort}, ${audience}`;
      assert.ok(expected.size > 2 * PAGE_SIZE, what);
      const pages = Math.ceil(expected.size / PAGE_SIZE);
      for (let page = 0; page <= pages; page += 1) {
        const want = { from: page * PAGE_SIZE, to: (page + 1) * PAGE_SIZE };
        const read = await writtenList(bucket, sort, audience, want, [], PAGE_SIZE);
        assert.equal(read?.current, true, `${what}, page ${page + 1}`);
        assert.equal(read.all.size, expected.size, what);
        assert.deepEqual(cardsOf(read.all.slice(want.from, want.to)), cardsOf(expected.slice(want.from, want.to)),
                         `${what}, page ${page + 1}`);
      }
      for (const query of searches) {
        const words = searchWords(query);
        const matches = expected.search(words);
        for (let page = 0; page === 0 || page * PAGE_SIZE < matches.size; page += 1) {
          const want = { from: page * PAGE_SIZE, to: (page + 1) * PAGE_SIZE };
          const read = await writtenList(bucket, sort, audience, want, words, PAGE_SIZE);
          assert.equal(read.all.size, expected.size, what);
          assert.equal(read.found.size, matches.size, `${what}: ${query}`);
          assert.deepEqual(cardsOf(read.found.slice(want.from, want.to)), cardsOf(matches.slice(want.from, want.to)),
                           `${what}: ${query}, page ${page + 1}`);
        }
      }
    }
});

test("an unlisted video reaches only a viewer who signed in, on a page and in a search", async () => {
  const bucket = written();
  // The folders of every page of the list, or of a search.
  const folders = async (audience, words = []) => {
    const all = [];
    for (let page = 0; ; page += 1) {
      const want = { from: page * PAGE_SIZE, to: (page + 1) * PAGE_SIZE };
      const read = await writtenList(bucket, "title", audience, want, words, PAGE_SIZE);
      const list = read.found ?? read.all;
      if (want.from >= list.size) return all;
      all.push(...list.slice(want.from, want.to).map((line) => lineCard(line).folder));
    }
  };
  for (const shown of [await folders("public"), await folders("public", ["harbour"]), await folders("public", ["clip", "7"])])
    for (const folder of UNLISTED) assert.ok(!shown.includes(folder), folder);
  const forViewer = [await folders("all"), await folders("all", ["harbour"])];
  for (const folder of UNLISTED) assert.ok(forViewer[0].includes(folder) && forViewer[1].includes(folder), folder);
  // An index that puts an unlisted line where the public pages are read still shows none of them.
  const text = new TextDecoder().decode(fixture("home-lists-title.txt"));
  const end = text.indexOf("\n");
  const header = JSON.parse(text.slice(0, end));
  header.open = header.pages.slice(0, header.open.length - 1).concat(header.lines);
  bucket.objects.set(listKey("title"), new TextEncoder().encode(JSON.stringify(header) + text.slice(end)));
  const tampered = await writtenList(bucket, "title", "public", { from: 0, to: PAGE_SIZE }, [], PAGE_SIZE);
  const page = tampered ? tampered.all.slice(0, PAGE_SIZE).map((line) => lineCard(line).folder) : [];
  for (const folder of UNLISTED) assert.ok(!page.includes(folder), folder);
  // An index whose set of public lines calls an unlisted video public still finds it for nobody
  // else: the line says itself that it is unlisted.
  const bytes = fixture("home-lists-title.txt");
  const body = bytes.indexOf(10) + 1;
  const lines = new TextDecoder().decode(bytes.subarray(body, body + header.lines)).split("\n");
  const k = lines.findIndex((line) => line.startsWith("\thidden-one-x7k2m9p4\t"));
  const visibility = body + header.lines + 1 + header.size * header.start + Math.floor(k / 6);
  assert.equal((bytes[visibility] - 48) & (1 << (k % 6)), 0);
  const calledPublic = bytes.slice();
  calledPublic[visibility] |= 1 << (k % 6);
  bucket.objects.set(listKey("title"), calledPublic);
  const secret = await writtenList(bucket, "title", "public", { from: 0, to: PAGE_SIZE }, ["secret"], PAGE_SIZE, new Map());
  assert.ok(!(secret?.found.slice(0, PAGE_SIZE) ?? []).some((line) => lineCard(line).folder === "hidden-one-x7k2m9p4"));
});

test("a list that is missing or of another form is not read, and one of another catalogue says so", async () => {
  const good = new TextDecoder().decode(fixture("home-lists-newest.txt"));
  const end = good.indexOf("\n");
  const header = JSON.parse(good.slice(0, end));
  const body = good.slice(end);
  const withHeader = (change) => new TextEncoder().encode(JSON.stringify({ ...header, ...change }) + body);
  // The first public page's last line (an unlisted one) without its visibility's tabs, the same
  // bytes long.
  const bytes = fixture("home-lists-newest.txt");
  const lastLine = end + 1 + header.open[1] - 1;
  const lineStart = bytes.lastIndexOf(10, lastLine - 1) + 1;
  const shortLine = bytes.slice();
  const line = new TextDecoder().decode(bytes.subarray(lineStart, lastLine));
  assert.match(line, /\tu\t/);
  shortLine.set(new TextEncoder().encode(line.replace(/\t([pu])\t/, " $1 ")), lineStart);
  assert.notDeepEqual(shortLine, bytes);
  // The first posting of the index's word "part" (a line's number) with a last digit past "o"
  // (which read as one would name another line of the list), or naming a line past the list's end;
  // the set of the lines of "harbour" with such a digit; the place of "part" past the postings, or
  // not a number; the line of "walk", which one line holds, past the list.
  const wordsAt = end + 1 + header.lines + 1 + header.table + 1;
  const rows = new TextDecoder().decode(bytes.subarray(wordsAt, wordsAt + header.words)).split("\n");
  const rowOf = (word) => wordsAt + rows.slice(0, rows.findIndex((row) => row.startsWith(`${word}\t`))).reduce((n, row) => n + new TextEncoder().encode(row).length + 1, 0);
  const placeOf = (word) => wordsAt + header.words + 1 +
    [...bytes.subarray(rowOf(word) + word.length + 1, rowOf(word) + word.length + 1 + header.place)].reduce((n, c) => n * 26 + c - 65, 0);
  const [posting, set] = [placeOf("part"), placeOf("harbour")];
  const publicAt = end + 1 + header.lines + 1 + header.size * header.start;
  const changed = (at, text) => {
    const copy = bytes.slice();
    copy.set(new TextEncoder().encode(text), at);
    return copy;
  };
  const part = [["part"], ["harbour", "part"], ["part", "harbour"]], harbour = [["harbour"], ["part", "harbour"]];
  const cases = [
    ["missing", null],
    ["of an older catalogue", withHeader({ catalog: "0123456789abcdef0123456789abcdef" }), true],
    ["of another form", withHeader({ form: 4 })],
    ["with a table of another size", withHeader({ table: header.table + header.start + 1 })],
    ["with its postings cut short", withHeader({ postings: header.postings - header.number })],
    ["with postings of a part of a number", withHeader({ postings: header.postings + 1 })],
    ["of another order", withHeader({ order: "oldest" })],
    ["of pages of another size", withHeader({ page: 50 })],
    ["with a page index that misses a page", withHeader({ pages: header.pages.slice(1) })],
    ["with its lines cut short", withHeader({ lines: header.lines + 10, pages: [...header.pages.slice(0, -1), header.lines + 10] })],
    ["without a header line", new TextEncoder().encode(JSON.stringify(header))],
    ["of a header longer than the first read", new TextEncoder().encode(JSON.stringify({ ...header, pad: "x".repeat(FIRST_READ) }) + body)],
    ["not JSON", new TextEncoder().encode("{" + body)],
    ["with a posting that is not a number", changed(posting + header.number - 1, "p"), false, part],
    ["with a posting past the list", changed(posting, "o".repeat(header.number)), false, part],
    ["with a set of lines that holds a digit past \"o\"", changed(set + 5, "p"), false, harbour],
    ["with a set of lines that holds a digit under \"0\"", changed(set + 6, "/"), false, harbour],
    ["with a set of the public lines that holds a digit under \"0\"", changed(publicAt + 1, "\n"), false, [["harbour"]]],
    ["with a word whose lines lie past the postings", changed(rowOf("part") + 5, "Z".repeat(header.place)), false, part],
    ["with a word's place that is not a number", changed(rowOf("part") + 5, "a"), false, part],
    ["with a word's one line past the list", changed(rowOf("walk") + 5, "Z".repeat(header.place)), false, [["walk"], ["harbour", "walk"]]],
    // The page's last line, unlisted: read to its end and no further, and not shown.
    ["with a line of too few fields", shortLine, false, [[]],
     (read) => assert.ok(!read || read.all.slice(0, PAGE_SIZE).every((line) => !line.includes(" u ")))],
  ];
  for (const [what, bytes, stale = false, searches = [[], ["harbour"]], check] of cases) {
    const bucket = written();
    if (bytes) bucket.objects.set(listKey("newest"), bytes);
    else bucket.objects.delete(listKey("newest"));
    for (const words of searches) {
      const read = await writtenList(bucket, "newest", "public", { from: 0, to: PAGE_SIZE }, words, PAGE_SIZE, new Map());
      if (check) check(read);
      else if (stale) assert.equal(read?.current, false, what);
      else assert.equal(read, null, what);
    }
  }
  // A set whose last digit names lines past the list's end counts none of them: the digit of all
  // six lines finds as many as the digit of the three the list has there.
  const units = Math.ceil(header.size / 6);
  assert.equal(header.size, units * 6 - 3);
  const counts = [];
  for (const digit of ["o", "7"]) {
    const bucket = written();
    bucket.objects.set(listKey("newest"), changed(set + units - 1, digit));
    counts.push((await writtenList(bucket, "newest", "all", { from: 0, to: PAGE_SIZE }, ["harbour"], PAGE_SIZE, new Map())).found.size);
  }
  assert.equal(counts[0], counts[1]);
});

// A catalogue of `count` videos whose list of the order "newest" is several times the first read
// long, and the objects of a bucket that holds both; `extra` videos are added to it.
function largeSite(count, extra = []) {
  const words = ["harbour", "walk", "river", "quiet", "garden", "winter"];
  const videos = Array.from({ length: count }, (_, k) => ({
    folder: `video-${k + 1}`, title: `${words[k % 6]} ${words[(k * 7) % 6]} number ${k + 1}`, poster: `poster-${k}.jpg`,
    duration: k + 0.25, created: new Date(Date.UTC(2020, 0, 1) + ((k * 7919) % 3000) * 3600000).toISOString().replace(/\.\d{3}Z$/, "Z"),
    visibility: k % 9 === 4 ? "unlisted" : "public",
  })).concat(extra);
  const text = JSON.stringify({ version: 2, videos: videos.sort((a, b) => (a.folder < b.folder ? -1 : 1)) });
  const catalogue = new TextEncoder().encode(text);
  const file = listFile(text, md5(catalogue), "newest");
  return { text, catalogue, file, objects: { "_quarlo/catalog.json": catalogue, [listKey("newest")]: file } };
}

test("a list longer than the first read is read in ranges of the file that the first read named", async () => {
  // The writer of these tests writes what the application writes.
  checkAgainstFixture();
  const { text, catalogue, file, objects } = largeSite(3000);
  assert.ok(file.length > 3 * FIRST_READ);
  const bucket = memoryBucket(objects);
  const expected = await derived(catalogue, "newest", "public");
  const pages = Math.ceil(expected.size / PAGE_SIZE);
  for (const page of [0, 1, Math.floor(pages / 2), pages - 1]) {
    const want = { from: page * PAGE_SIZE, to: (page + 1) * PAGE_SIZE };
    const read = await writtenList(bucket, "newest", "public", want, [], PAGE_SIZE);
    assert.deepEqual(cardsOf(read.all.slice(want.from, want.to)), cardsOf(expected.slice(want.from, want.to)), `page ${page + 1}`);
  }
  // Searches whose lines lie close together or far apart, read in one range or each apart.
  for (const query of ["harbour", "number 2999", "number 1", "walk number 3", "river quiet", "number 7 garden", "number 300", "number 25 walk"]) {
    const matches = expected.search(searchWords(query));
    for (const page of [0, Math.max(0, Math.ceil(matches.size / PAGE_SIZE) - 1)]) {
      const want = { from: page * PAGE_SIZE, to: (page + 1) * PAGE_SIZE };
      const read = await writtenList(bucket, "newest", "public", want, searchWords(query), PAGE_SIZE, new Map());
      assert.equal(read.found.size, matches.size, query);
      assert.deepEqual(cardsOf(read.found.slice(want.from, want.to)), cardsOf(matches.slice(want.from, want.to)), `${query}, page ${page + 1}`);
    }
  }
  // Postings far apart, read in ranges of their own: twenty words that two titles hold, and the
  // words holding "edge" first and last in the words' order, with some 120 KB of postings between.
  const own = Array.from({ length: 3000 }, (_, k) => ({
    folder: `own-${k + 1}`, poster: null, duration: 1, created: null, visibility: k % 7 === 3 ? "unlisted" : "public",
    title: `${k === 5 || k === 6 ? "aedge" : k === 2990 || k === 2991 ? "zedge" : "middle"} ${Array.from({ length: 20 }, (_, j) => `t${k >> 1}x${j}`).join(" ")}`,
  }));
  const ownText = JSON.stringify({ version: 2, videos: own.sort((a, b) => (a.folder < b.folder ? -1 : 1)) });
  const ownCatalogue = new TextEncoder().encode(ownText);
  const ownFile = listFile(ownText, md5(ownCatalogue), "newest");
  const reads = [];
  const ownBucket = memoryBucket({ "_quarlo/catalog.json": ownCatalogue, [listKey("newest")]: ownFile });
  const ownGet = ownBucket.get;
  ownBucket.get = async (key, options) => {
    reads.push(options?.range?.length);
    return ownGet(key, options);
  };
  for (const audience of ["public", "all"]) {
    const ownExpected = await derived(ownCatalogue, "newest", audience);
    for (const query of ["edge", "edge x1", "x19 edge", "t1495x", "middle x7"]) {
      reads.length = 0;
      const matches = ownExpected.search(searchWords(query));
      const read = await writtenList(ownBucket, "newest", audience, { from: 0, to: PAGE_SIZE }, searchWords(query), PAGE_SIZE, new Map());
      assert.equal(read.found.size, matches.size, query);
      assert.deepEqual(cardsOf(read.found.slice(0, PAGE_SIZE)), cardsOf(matches.slice(0, PAGE_SIZE)), query);
      // The first read, the table and words, two ranges of postings a few bytes long, the lines.
      if (query === "edge") assert.ok(reads.length === 5 && reads[2] < 1000 && reads[3] < 1000, `${audience}: ${reads}`);
    }
  }
  // The file rewritten after its first read of a request: nothing of the new one is taken for the old.
  const get = bucket.get;
  bucket.get = async (key, options) => {
    if (options?.onlyIf) bucket.objects.set(listKey("newest"), listFile(text.replace("number 1,", "number 1,"), "other", "newest").reverse());
    return get(key, options);
  };
  assert.equal(await writtenList(bucket, "newest", "public", { from: (pages - 1) * PAGE_SIZE, to: pages * PAGE_SIZE }, [], PAGE_SIZE), null);
  assert.equal(await writtenList(bucket, "newest", "public", { from: 0, to: PAGE_SIZE }, ["harbour"], PAGE_SIZE, new Map()), null);
});

test("a list that cannot be read, or gives less than its header says, is one of another form", async () => {
  const { file, objects } = largeSite(3000);
  const body = file.indexOf(10) + 1;
  const pastFirstRead = { from: 40 * PAGE_SIZE, to: 41 * PAGE_SIZE };
  // A bucket whose ranged reads of the list fail: all of them, or those after the first.
  const failing = (after) => {
    const bucket = memoryBucket(objects);
    let reads = 0;
    const get = bucket.get;
    bucket.get = async (key, options) => {
      if (key === listKey("newest") && options?.range && reads++ >= after) throw new Error("get: Unspecified error (0)");
      return get(key, options);
    };
    return bucket;
  };
  const cases = [
    ["empty", memoryBucket({ ...objects, [listKey("newest")]: new Uint8Array(0) })],
    ["cut inside its header", memoryBucket({ ...objects, [listKey("newest")]: file.slice(0, body - 20) })],
    ["cut after its header", memoryBucket({ ...objects, [listKey("newest")]: file.slice(0, body) })],
    ["cut inside its index", memoryBucket({ ...objects, [listKey("newest")]: file.slice(0, file.length - 100) })],
    ["whose first read fails", failing(0)],
    // The first page lies in the first read, and shows.
    ["whose later reads fail", failing(1), true],
  ];
  for (const [what, bucket, firstPageShows = false] of cases)
    for (const [want, words] of [[{ from: 0, to: PAGE_SIZE }, []], [pastFirstRead, []], [{ from: 0, to: PAGE_SIZE }, ["harbour"]]]) {
      const read = await writtenList(bucket, "newest", "public", want, words, PAGE_SIZE, new Map());
      const where = `${what}: ${words.join(" ") || `from ${want.from}`}`;
      if (firstPageShows && want.from === 0 && words.length === 0) assert.equal(read?.all.slice(0, PAGE_SIZE).length, PAGE_SIZE, where);
      else assert.equal(read, null, where);
    }
});

test("a list replaced between the reads of a request is read again, and the new one shows", async () => {
  const before = largeSite(3000);
  const extra = [{ folder: "arrival", title: "harbour arrival number 0", poster: null, duration: 5, created: "2030-01-01T00:00:00Z",
                   visibility: "public" }];
  const after = largeSite(3000, extra);
  const requests = [
    ["a page past the first read", { from: 40 * PAGE_SIZE, to: 41 * PAGE_SIZE }, []],
    ["a search", { from: 0, to: PAGE_SIZE }, ["harbour"]],
    ["a search's later page", { from: PAGE_SIZE, to: 2 * PAGE_SIZE }, ["harbour", "number"]],
    ["a search of words far apart", { from: 0, to: PAGE_SIZE }, ["arrival", "walk"]],
  ];
  for (const audience of ["public", "all"]) {
    const expected = await derived(after.catalogue, "newest", audience);
    for (const [what, want, words] of requests) {
      const shown = (read) => cardsOf((read.found ?? read.all).slice(want.from, want.to));
      const matches = words.length > 0 ? expected.search(words) : expected;
      // The rebuild lands before each of the request's reads after the first (the page's lines;
      // the index's table and words, the postings, the lines shown): `phase` of them, 0 for none.
      const request = async (phase) => {
        const bucket = memoryBucket(before.objects);
        let later = 0;
        const get = bucket.get;
        bucket.get = async (key, options) => {
          if (key === listKey("newest") && options?.onlyIf && ++later === phase)
            for (const [k, bytes] of Object.entries(after.objects)) bucket.objects.set(k, bytes);
          return get(key, options);
        };
        return { read: await writtenList(bucket, "newest", audience, want, words, PAGE_SIZE, new Map()), later };
      };
      const reads = (await request(0)).later;
      for (let phase = 1; phase <= reads; phase += 1) {
        const { read } = await request(phase);
        const where = `${audience}, ${what}, before read ${phase + 1}`;
        assert.equal(read?.current, true, where);
        assert.equal((read.found ?? read.all).size, matches.size, where);
        assert.deepEqual(shown(read), cardsOf(matches.slice(want.from, want.to)), where);
      }
      assert.ok(reads >= 1, what);
    }
  }
  // A list replaced before every read after the first is given up after a few readings: the page
  // derives its own.
  const bucket = memoryBucket(before.objects);
  let version = 0;
  const get = bucket.get;
  bucket.get = async (key, options) => {
    if (key === listKey("newest") && options?.onlyIf) {
      const next = largeSite(3000, [{ ...extra[0], folder: `arrival-${(version += 1)}` }]);
      for (const [k, bytes] of Object.entries(next.objects)) bucket.objects.set(k, bytes);
    }
    return get(key, options);
  };
  assert.equal(await writtenList(bucket, "newest", "public", { from: 0, to: PAGE_SIZE }, ["harbour"], PAGE_SIZE, new Map()), null);
  assert.ok(version >= 2 && version <= 5, String(version));
});

test("a word said again in a search is searched once, and the words after it count", async () => {
  const cases = [
    ["harbour Harbour HARBOUR", ["harbour"]],
    [`${"a ".repeat(5000)}part`, ["a"]],
    [`${"a ".repeat(12)}part clip`, ["a", "part", "clip"]],
    ["one two one three two four five six seven eight nine ten eleven",
     ["one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"]],
  ];
  for (const [query, words] of cases) assert.deepEqual(searchWords(query), words, query.slice(0, 40));
  const bucket = written();
  const search = (query) => writtenList(bucket, "newest", "public", { from: 0, to: PAGE_SIZE }, searchWords(query), PAGE_SIZE, new Map());
  const once = await search("harbour clip"), again = await search("harbour clip HARBOUR harbour clip");
  assert.ok(once.found.size > 1);
  assert.deepEqual(cardsOf(again.found.slice(0, PAGE_SIZE)), cardsOf(once.found.slice(0, PAGE_SIZE)));
});
