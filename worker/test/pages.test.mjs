// The built Worker in workerd (through miniflare) over a small site written the way the
// application writes it: the home page in pages and its search, descriptions of hostile shapes,
// bad addresses in the settings, over-long folder names, sign-ins without a user handle,
// invitation links of viewers who registered, and the small answers (icons, 405, 500, 503).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { Miniflare, Response } from "miniflare";
import { startWorker } from "./support.mjs";
import { COOKIE, startSession } from "../src/sessions.js";
import { writeList } from "../src/home_lists.js";
import { listFile } from "./written_lists.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const PAGE = "https://watch.example.test";
// Where the Worker keeps the lists it derives from the catalogue, in the cache.
const KEPT = `${PAGE}/_quarlo-player/_catalog/5-65536-1000`;
const SLICE = 64 * 1024;
// The steps (slices read, or slices gathered) of a home page that has no list to show yet.
const PREPARING_STEPS = 4;
const ID = "AAECAwQFBgcICQoLDA0ODw";
const TOKEN = "k2b8Xg5mQ1rVt0pLcN7aYdZ3eW9sJ4hU6fO_iR-yTqw";
const hash = (text) => createHash("sha256").update(text, "utf8").digest("hex");
const SITE = {
  version: 1, path: "videos", page_path: "watch", media_host: "media.example.test", page_host: "watch.example.test",
  template: "auto", embeds: { sites: "any", origins: [] },
  home_page: { public: true, title: "Harbour Films", search: true, sort: "newest", poster_size: "medium" },
};

let directory, bundle, worker, manifest;
before(async () => {
  directory = fs.mkdtempSync(path.join(os.tmpdir(), "quarlo-pages-test-"));
  bundle = path.join(directory, "Worker");
  execFileSync(process.execPath, [path.join(here, "..", "build.mjs"), bundle]);
  worker = await startWorker(bundle, null);
  manifest = worker.manifest;
  await putSite(SITE);
  await putVideo("harbour-walk", { title: "Harbour walk", description: "A **walk**." });
});
after(async () => {
  await worker?.mf.dispose();
  if (directory) fs.rmSync(directory, { recursive: true, force: true });
});

const get = (address, init = {}) => worker.mf.dispatchFetch(PAGE + address, { redirect: "manual", ...init });
const putSite = (value) => worker.bucket.put("_quarlo/site.json", JSON.stringify(value));
async function putVideo(folder, record) {
  await worker.bucket.put(`videos/${folder}/video.json`, JSON.stringify({ version: 1, visibility: "public", ...record }));
  await worker.bucket.put(`videos/${folder}/master.m3u8`, "#EXTM3U\n");
}
// A catalogue of `count` public videos "Video 1" … (the newest first: video n was made on day n)
// and every fifth of them unlisted when `unlisted`.
function catalog(count, { unlisted = false, extra = [] } = {}) {
  const videos = [];
  for (let n = 1; n <= count; n += 1)
    videos.push({
      folder: `video-${n}`, title: `Video ${n}`, poster: `poster-${n}.jpg`, duration: 61,
      created: new Date(Date.UTC(2024, 0, n)).toISOString().replace(/\.\d{3}Z$/, "Z"),
      visibility: unlisted && n % 5 === 0 ? "unlisted" : "public",
    });
  videos.push(...extra);
  videos.sort((a, b) => (a.folder < b.folder ? -1 : 1));
  return JSON.stringify({ version: 2, videos });
}
const cards = (html) => [...html.matchAll(/<li class="quarlo-card"><a href="\/watch\/([^"]+)"/g)].map((m) => m[1]);

test("the home page shows a page of cards at a time with links between the pages", async () => {
  await worker.bucket.put("_quarlo/catalog.json", catalog(130, { unlisted: true }));
  const first = await get("/");
  assert.equal(first.status, 200);
  const html = await first.text();
  const listed = cards(html);
  assert.equal(listed.length, 60);
  assert.deepEqual(listed.slice(0, 3), ["video-129", "video-128", "video-127"]);
  assert.ok(!listed.includes("video-130") && !listed.includes("video-125"), "unlisted videos stay off a visitor's home page");
  assert.match(html, /<nav class="quarlo-pages" aria-label="Pages"><span>Page 1 of 2<\/span><a rel="next" href="\/\?page=2">Next page<\/a><\/nav>/);
  assert.match(html, /<div class="quarlo-home"><form class="quarlo-search" role="search" method="get" action="\/">/);
  const second = await (await get("/?page=2")).text();
  assert.equal(cards(second).length, 130 - 26 - 60);
  assert.match(second, /<a rel="prev" href="\/">Previous page<\/a><span>Page 2 of 2<\/span><\/nav>/);
  // The application's "Visit Site" address is the home page.
  assert.deepEqual(cards(await (await get("/?quarlo-visit=1767225600000")).text()), listed);
  // The cards of a page shown again follow a change of the site's media host and page path.
  await putSite({ ...SITE, media_host: "other-media.example.test", page_path: "films" });
  const moved = await (await get("/")).text();
  assert.equal([...moved.matchAll(/<li class="quarlo-card"><a href="\/films\/video-\d+"><span class="quarlo-poster"><img src="https:\/\/other-media\.example\.test\/videos\/video-\d+\/poster-\d+\.jpg"/g)].length, 60);
  await putSite(SITE);
  assert.deepEqual(cards(await (await get("/")).text()), listed);
  for (const address of ["/?page=3", "/?page=0", "/?page=01", "/?page=x", "/?page=1e3", "/?page=99999999999"]) {
    const response = await get(address);
    assert.equal(response.status, 404, address);
    assert.match(await response.text(), /This page does not exist\./, address);
  }
});

test("a search looks through the whole catalogue and its answer comes in pages too", async () => {
  await worker.bucket.put("_quarlo/catalog.json", catalog(130, {
    unlisted: true,
    extra: [{ folder: "harbour-lights", title: "Harbour <Lights> at night", visibility: "public" },
            { folder: "harbour-secret-x7k2", title: "Harbour secret", visibility: "unlisted" }],
  }));
  const found = await (await get("/?q=HARBOUR")).text();
  assert.deepEqual(cards(found), ["harbour-lights"]);
  assert.match(found, /<p class="quarlo-found">1 video matches \u201CHARBOUR\u201D\. <a href="\/">All videos<\/a><\/p>/);
  assert.match(found, /<meta name="robots" content="noindex">/);
  assert.match(found, /Harbour &lt;Lights&gt; at night/);
  // Every word counts, wherever in the list the video is.
  assert.deepEqual(cards(await (await get("/?q=video+1")).text()).slice(0, 3), ["video-129", "video-128", "video-127"]);
  assert.deepEqual(cards(await (await get("/?q=video%20%2012+9")).text()), ["video-129"]);
  const many = await (await get("/?q=video")).text();
  assert.match(many, /104 videos match/);
  assert.match(many, /<a rel="next" href="\/\?q=video&amp;page=2">Next page<\/a>/);
  assert.equal(cards(await (await get("/?q=video&page=2")).text()).length, 44);
  const none = await (await get(`/?q=${encodeURIComponent('"><script>alert(1)</script>')}`)).text();
  assert.equal(cards(none).length, 0);
  assert.match(none, /No videos match \u201C&quot;&gt;&lt;script&gt;alert\(1\)&lt;\/script&gt;\u201D\./);
  assert.match(none, /value="&quot;&gt;&lt;script&gt;alert\(1\)&lt;\/script&gt;"/);
  assert.doesNotMatch(none, /<script>alert/);
  // A site without search lists its videos whatever the address asks.
  await putSite({ ...SITE, home_page: { ...SITE.home_page, search: false } });
  const unsearched = await (await get("/?q=harbour")).text();
  assert.equal(cards(unsearched).length, 60);
  assert.doesNotMatch(unsearched, /quarlo-search|quarlo-found/);
  await putSite(SITE);
});

test("the home page and its search read the lists written beside the catalogue, and derive their own beside a catalogue they do not list", async () => {
  const fixture = (name) => new Uint8Array(fs.readFileSync(path.join(here, "fixtures", name)));
  const lists = ["newest", "oldest", "title"];
  await worker.bucket.put("_quarlo/catalog.json", fixture("home-lists-catalog.json"));
  for (const sort of lists) await worker.bucket.put(`_quarlo/home/${sort}.txt`, fixture(`home-lists-${sort}.txt`));
  // A title of the newest list in capitals (the same bytes long), so that its cards show which of
  // the two ways they came.
  const newest = new TextDecoder().decode(fixture("home-lists-newest.txt")).replace("\tHarbour clip 83\n", "\tHARBOUR CLIP 83\n");
  await worker.bucket.put("_quarlo/home/newest.txt", newest);
  const unlisted = /hidden-one-x7k2m9p4|hidden-two-a1b2c3d4|clip-007-q007zzzz/;
  try {
    const first = await (await get("/")).text();
    assert.deepEqual(cards(first).slice(0, 4), ["clip-083", "clip-107", "clip-023", "clip-047"]);
    assert.match(first, /<span>Page 1 of 3<\/span>/);
    assert.match(first, />HARBOUR CLIP 83</);
    const pages = [first, await (await get("/?page=2")).text(), await (await get("/?page=3")).text()];
    assert.deepEqual(pages.map((html) => cards(html).length), [60, 60, 11]);
    for (const html of pages) assert.doesNotMatch(html, unlisted);
    assert.equal((await get("/?page=4")).status, 404);
    const found = await (await get("/?q=HARBOUR+tour")).text();
    assert.match(found, /No videos match/);
    const greek = await (await get(`/?q=${encodeURIComponent("σοφος")}`)).text();
    assert.deepEqual(cards(greek), ["gamma-greek"]);
    await putSite({ ...SITE, home_page: { ...SITE.home_page, sort: "title" } });
    assert.deepEqual(cards(await (await get("/")).text()).slice(0, 4), ["beta-0-blank", "beta-accent", "beta-plain", "clip-001"]);
    // A catalogue that the lists do not name (a rebuild whose lists are still to come, or one of
    // an older application): its own videos, derived from it.
    await worker.bucket.put("_quarlo/catalog.json", catalog(3));
    assert.deepEqual(cards(await (await get("/")).text()), ["video-1", "video-2", "video-3"]);
    assert.deepEqual(cards(await (await get("/?q=harbour")).text()), []);
    // A large catalogue that the lists do not name, in an order whose list this data centre never
    // derived: while its own list is derived over several requests, the home page shows the
    // written list of the catalogue before, and never that a list is being prepared.
    await worker.bucket.put("_quarlo/catalog.json", catalog(3000));
    await putSite({ ...SITE, home_page: { ...SITE.home_page, sort: "oldest" } });
    let requests = 0;
    for (let shown = []; shown[0] !== "video-1"; requests += 1) {
      assert.ok(requests < 60, "the derived list comes");
      const response = await get("/");
      assert.equal(response.status, 200);
      shown = cards(await response.text());
      if (requests === 0) assert.deepEqual(shown.slice(0, 2), ["zeta-istanbul", "gamma-tab"]);
    }
    assert.ok(requests > 1);
  } finally {
    await putSite(SITE);
    for (const sort of lists) await worker.bucket.delete(`_quarlo/home/${sort}.txt`);
  }
});

// The bundle's Worker in a data centre of its own, over a bucket that a request's "X-Fault" header
// makes fail each ranged read of a home page's list ("fail"), or each after the first ("fail
// later"), or that a rebuild lands on between the first two ("publish": each object under "_next/"
// takes the place of the one it names).
async function faultyWorker() {
  const binding = manifest.bucket_binding;
  const script = (await build({
    stdin: {
      contents: `import page from ${JSON.stringify(path.join(bundle, manifest.main_module))};
export default {
  async fetch(request, env, context) {
    const fault = request.headers.get("X-Fault");
    const bucket = env[${JSON.stringify(binding)}];
    let reads = 0;
    const faulty = {
      head: (key) => bucket.head(key),
      put: (key, value, options) => bucket.put(key, value, options),
      delete: (keys) => bucket.delete(keys),
      list: (options) => bucket.list(options),
      async get(key, options) {
        if (key.startsWith("_quarlo/home/") && options?.range) {
          reads += 1;
          if (fault === "fail" || (fault === "fail later" && reads > 1)) throw new Error("get: Unspecified error (0)");
          if (fault === "publish" && reads === 2)
            for (const object of (await bucket.list({ prefix: "_next/" })).objects)
              await bucket.put(object.key.slice(6), await (await bucket.get(object.key)).arrayBuffer());
        }
        return bucket.get(key, options);
      },
    };
    return page.fetch(request, { ...env, [${JSON.stringify(binding)}]: faulty }, context);
  },
};`,
      resolveDir: here, sourcefile: "faulty.js",
    },
    bundle: true, format: "esm", target: "es2022", write: false, logLevel: "warning",
  })).outputFiles[0].text;
  const mf = new Miniflare({
    modules: true, script, compatibilityDate: manifest.compatibility_date, r2Buckets: [binding],
    kvNamespaces: [manifest.sessions_binding], bindings: { [manifest.challenge_key_binding]: "test-challenge-key" },
  });
  const bucket = await mf.getR2Bucket(binding);
  await bucket.put("_quarlo/site.json", JSON.stringify(SITE));
  const fetch = (address, fault) => mf.dispatchFetch(PAGE + address, { redirect: "manual", headers: fault ? { "X-Fault": fault } : {} });
  return { mf, bucket, fetch };
}

test("a list file that is empty, cut short or that the bucket fails to read shows the list derived from the catalogue", async () => {
  const fixture = (name) => new Uint8Array(fs.readFileSync(path.join(here, "fixtures", name)));
  const list = fixture("home-lists-newest.txt");
  const body = list.indexOf(10) + 1;
  const faulty = await faultyWorker();
  try {
    await faulty.bucket.put("_quarlo/catalog.json", fixture("home-lists-catalog.json"));
    const cases = [
      ["empty", new Uint8Array(0)],
      ["cut inside its header", list.slice(0, body - 40)],
      ["cut after its header", list.slice(0, body + 100)],
      ["whose reads fail", list, "fail"],
      ["whose reads after the first fail", list, "fail later"],
    ];
    // Each page as the whole list shows it.
    await faulty.bucket.put("_quarlo/home/newest.txt", list);
    const addresses = ["/", "/?page=3", `/?q=${encodeURIComponent("σοφος")}`, "/?q=harbour+clip"];
    const expected = await Promise.all(addresses.map(async (address) => cards(await (await faulty.fetch(address)).text())));
    assert.deepEqual(expected.map((shown) => shown.length), [60, 11, 1, 60]);
    for (const [what, bytes, fault] of cases) {
      await faulty.bucket.put("_quarlo/home/newest.txt", bytes);
      for (const [k, address] of addresses.entries()) {
        const response = await faulty.fetch(address, fault);
        assert.equal(response.status, 200, `${what}: ${address}`);
        assert.deepEqual(cards(await response.text()), expected[k], `${what}: ${address}`);
      }
    }
  } finally {
    await faulty.mf.dispose();
  }
});

test("a page or search that a rebuild lands on between its reads of a list shows the new list", async () => {
  const faulty = await faultyWorker();
  // Lists longer than their first read, so that a page far in and a search read them again.
  const publish = async (prefix, text) => {
    await faulty.bucket.put(`${prefix}_quarlo/catalog.json`, text);
    const { etag } = await faulty.bucket.head(`${prefix}_quarlo/catalog.json`);
    for (const sort of ["newest", "oldest", "title"]) await faulty.bucket.put(`${prefix}_quarlo/home/${sort}.txt`, listFile(text, etag, sort));
  };
  try {
    await publish("_next/", catalog(3000));
    const cases = [["/?page=30", "video-1260"], ["/?q=3000", "video-3000"], ["/?q=video+2999", "video-2999"]];
    for (const [address, first] of cases) {
      await publish("", catalog(2900));
      const response = await faulty.fetch(address, "publish");
      assert.equal(response.status, 200, address);
      assert.equal(cards(await response.text())[0], first, address);
    }
  } finally {
    await faulty.mf.dispose();
  }
});

test("a line whose folder is not a folder's name shows no card, from a written list or the catalogue", async () => {
  const folder = 'x"><script>alert(13)</script>';
  const text = catalog(3, { extra: [{ folder, title: "Injected video", created: "2030-01-01T00:00:00Z", visibility: "public" }] });
  await worker.bucket.put("_quarlo/catalog.json", text);
  const { etag } = await worker.bucket.head("_quarlo/catalog.json");
  // The list as a writer that took every entry would write it, the newest first.
  const { videos } = JSON.parse(text);
  const newest = [...videos].sort((a, b) => (a.created < b.created ? 1 : -1));
  assert.equal(newest[0].folder, folder);
  await worker.bucket.put("_quarlo/home/newest.txt", writeList(newest, etag, "newest", 60));
  try {
    for (const written of [true, false]) {
      if (!written) await worker.bucket.delete("_quarlo/home/newest.txt");
      for (const [address, shown] of [["/", ["video-3", "video-2", "video-1"]], ["/?q=video", ["video-3", "video-2", "video-1"]],
                                      ["/?q=injected", []]]) {
        const response = await get(address);
        assert.equal(response.status, 200, address);
        const html = await response.text();
        assert.deepEqual(cards(html), shown, `${written ? "written" : "derived"}: ${address}`);
        assert.ok(!html.includes("alert(13)"), `${written ? "written" : "derived"}: ${address}`);
      }
    }
  } finally {
    await worker.bucket.delete("_quarlo/home/newest.txt");
  }
});

test("past a few pages the pager numbers the first, the last and those near the page shown", async () => {
  const text = catalog(660);
  await worker.bucket.put("_quarlo/catalog.json", text);
  const { etag } = await worker.bucket.head("_quarlo/catalog.json");
  await worker.bucket.put("_quarlo/home/newest.txt", listFile(text, etag, "newest"));
  const numbers = async (address) => {
    const html = await (await get(address)).text();
    const found = /<span class="quarlo-page-numbers">(.*?)<\/span><a rel="next"|<span class="quarlo-page-numbers">(.*)<\/span><\/nav>/.exec(html);
    return found && (found[1] ?? found[2]).replace(/<a href="[^"]*">(\d+)<\/a>/g, "$1 ").replace(/<span aria-current="page">(\d+)<\/span>/g, "[$1] ")
      .replace(/<span>\u2026<\/span>/g, "\u2026 ").trim();
  };
  try {
    const cases = [
      ["/", "[1] 2 3 \u2026 11"],
      ["/?page=5", "1 2 3 4 [5] 6 7 \u2026 11"],
      ["/?page=6", "1 \u2026 4 5 [6] 7 8 \u2026 11"],
      ["/?page=7", "1 \u2026 5 6 [7] 8 9 10 11"],
      ["/?page=11", "1 \u2026 9 10 [11]"],
    ];
    for (const [address, shown] of cases) assert.equal(await numbers(address), shown, address);
    const html = await (await get("/?page=6")).text();
    assert.match(html, /<a rel="prev" href="\/\?page=5">Previous page<\/a><span>Page 6 of 11<\/span><span class="quarlo-page-numbers"><a href="\/">1<\/a>/);
    assert.match(html, /<a href="\/\?page=11">11<\/a><\/span><a rel="next" href="\/\?page=7">Next page<\/a><\/nav>/);
    // A search keeps its words in the numbered links.
    assert.match(await (await get("/?q=video&page=2")).text(), /<a href="\/\?q=video&amp;page=4">4<\/a>/);
  } finally {
    await worker.bucket.delete("_quarlo/home/newest.txt");
  }
});

test("the list derived from the catalogue is kept by its ETag and follows each change of a small one at once", async () => {
  await worker.bucket.put("_quarlo/catalog.json", catalog(3));
  const { etag } = await worker.bucket.head("_quarlo/catalog.json");
  // What the cache holds for this version is what the page shows: the file is not read again.
  const caches = await worker.mf.getCaches();
  const at = `${KEPT}/${encodeURIComponent(etag)}/newest`;
  const forever = { headers: { "Cache-Control": "max-age=600" } };
  await caches.default.put(`${at}/part/0`, new Response('\tfrom-the-cache\t\t-1\tp\tKept', forever));
  await caches.default.put(`${at}/index`, new Response('{"size":1,"open":[1]}', forever));
  assert.deepEqual(cards(await (await get("/")).text()), ["from-the-cache"]);
  // A new catalogue of one slice is derived on its first request, and kept for the next isolate.
  await worker.bucket.put("_quarlo/catalog.json", catalog(4));
  assert.deepEqual(cards(await (await get("/")).text()), ["video-4", "video-3", "video-2", "video-1"]);
  const changed = (await worker.bucket.head("_quarlo/catalog.json")).etag;
  const kept = await caches.default.match(`${KEPT}/${encodeURIComponent(changed)}/newest/slice/0`);
  assert.equal((await kept.text()).split("\n")[1], "07975-98-95T99:99:99Z\tvideo-4\tposter-4.jpg\t61\tp\tVideo 4");
  // Another order of the site is derived on its own; a file of another version lists nothing.
  await putSite({ ...SITE, home_page: { ...SITE.home_page, sort: "oldest" } });
  assert.deepEqual(cards(await (await get("/")).text()), ["video-1", "video-2", "video-3", "video-4"]);
  await putSite(SITE);
  await worker.bucket.put("_quarlo/catalog.json", JSON.stringify({ version: 3, videos: [{ folder: "a", title: "A" }] }));
  assert.match(await (await get("/")).text(), /No videos yet\./);
  await worker.bucket.delete("_quarlo/catalog.json");
  assert.match(await (await get("/")).text(), /No videos yet\./);
});

// A catalogue of `count` videos whose entries are about 1 KB each, the way a site with long
// descriptions writes it; `title` names them.
function longCatalog(count, title) {
  const videos = [];
  for (let n = 1; n <= count; n += 1)
    videos.push({
      folder: `video-${n}`, title: `${title} ${n}`, poster: `poster-${n}.jpg`, duration: 61, visibility: n % 7 ? "public" : "unlisted",
      created: new Date(Date.UTC(2024, 0, 1) + n * 3600000).toISOString().replace(/\.\d{3}Z$/, "Z"),
      description: `Vidéo ${n} \u201Cquoted\u201D, "escaped" and \\ back. `.repeat(20),
    });
  videos.sort((a, b) => (a.folder < b.folder ? -1 : 1));
  return JSON.stringify({ version: 2, videos });
}
// The home page's first cards, its count of pages and of the matches of a search.
async function homeOf(fetcher, address = "/") {
  const response = await fetcher.fetch(PAGE + address);
  assert.equal(response.status, 200);
  const html = await response.text();
  return { cards: cards(html), pages: /Page 1 of (\d+)/.exec(html)?.[1], titles: [...html.matchAll(/quarlo-card-title">([^<]*)</g)].map((m) => m[1]) };
}
// The home page once its list is prepared, within the requests that a catalogue of `size` bytes
// takes: a few slices each (fewer in an isolate's first requests), then one that gathers them.
async function preparedHomeOf(fetcher, size, address = "/") {
  const most = Math.ceil((Math.ceil(size / SLICE) + 1) / PREPARING_STEPS) + 4;
  for (let request = 1; ; request += 1) {
    const response = await fetcher.fetch(PAGE + address);
    if (response.status === 200) {
      await response.arrayBuffer();
      return homeOf(fetcher, address);
    }
    assert.equal(response.status, 503);
    assert.match(await response.text(), /is being prepared/);
    assert.ok(request < most, `the list is prepared within ${most} requests`);
  }
}

test("a data centre's first home page says that the list is being prepared until it is, a few slices a request", async () => {
  const site = await startWorker(bundle, null, { isolates: 2 });
  try {
    await site.bucket.put("_quarlo/site.json", JSON.stringify(SITE));
    await site.bucket.put("videos/video-7/video.json", JSON.stringify({ version: 1, visibility: "unlisted", title: "Seven" }));
    await site.bucket.put("videos/video-7/master.m3u8", "#EXTM3U\n");
    const [one, two] = site.isolates;
    const text = longCatalog(1500, "First");
    const slices = Math.ceil(Buffer.byteLength(text) / SLICE);
    assert.ok(slices > 4 * PREPARING_STEPS, "the catalogue takes many requests");
    await site.bucket.put("_quarlo/catalog.json", text);
    const first = await one.fetch(`${PAGE}/`);
    assert.equal(first.status, 503);
    assert.equal(first.headers.get("Retry-After"), "1");
    assert.equal(first.headers.get("Cache-Control"), "no-store");
    assert.equal(first.headers.get("Content-Type"), "text/html; charset=utf-8");
    assert.equal(first.headers.get("X-Content-Type-Options"), "nosniff");
    const html = await first.text();
    assert.match(html, /<meta http-equiv="refresh" content="1">/);
    assert.match(html, /<meta name="robots" content="noindex">/);
    assert.match(html, /<p class="quarlo-preparing" role="status">The list of this site\u2019s videos is being prepared \((\d+) %\)\. /);
    assert.ok(Number(/\((\d+) %\)/.exec(html)[1]) > 0, "the page says how far the list has come");
    // HEAD, later pages and searches answer the same meanwhile; video pages and embeds do not wait.
    const head = await one.fetch(`${PAGE}/`, { method: "HEAD" });
    assert.deepEqual([head.status, head.headers.get("Retry-After"), await head.text()], [503, "1", ""]);
    for (const address of ["/?page=2", "/?q=first"]) assert.equal((await (await one.fetch(PAGE + address)).arrayBuffer(), (await one.fetch(PAGE + address)).status), 503, address);
    for (const address of ["/watch/video-7", "/_embed?v=video-7"]) {
      const response = await two.fetch(PAGE + address);
      assert.equal(response.status, 200, address);
      assert.match(await response.text(), /<title>Seven<\/title>/, address);
    }
    // Requests that come together, in one isolate or two, each take it a few slices further, and
    // every one answers either that the list is being prepared or the whole list.
    const newest = Array.from({ length: 1500 }, (_, k) => 1500 - k).filter((n) => n % 7 !== 0).map((n) => `video-${n}`);
    const whole = { cards: newest.slice(0, 60), pages: String(Math.ceil(newest.length / 60)) };
    const rounds = Math.ceil((slices + 1) / PREPARING_STEPS) + 4;
    for (let round = 1, listed = 0; listed < 3; round += 1) {
      assert.ok(round <= rounds, `the list shows within ${rounds} rounds of requests`);
      listed = 0;
      for (const response of await Promise.all([one, two, one].map((fetcher) => fetcher.fetch(`${PAGE}/`)))) {
        const page = await response.text();
        if (response.status === 503) assert.match(page, /is being prepared/);
        else {
          assert.equal(response.status, 200);
          assert.deepEqual({ cards: cards(page), pages: /Page 1 of (\d+)/.exec(page)?.[1] }, whole);
          listed += 1;
        }
      }
    }
    // The list of another order is prepared on its own, the same way.
    await site.bucket.put("_quarlo/site.json", JSON.stringify({ ...SITE, home_page: { ...SITE.home_page, sort: "oldest" } }));
    assert.equal((await (await one.fetch(`${PAGE}/`)).arrayBuffer(), (await one.fetch(`${PAGE}/`)).status), 503);
    assert.deepEqual((await preparedHomeOf(one, Buffer.byteLength(text))).cards.slice(0, 2), ["video-1", "video-2"]);
  } finally {
    await site.mf.dispose();
  }
});

test("a video whose description runs over many slices is listed once its slices come, a few a request", async () => {
  const site = await startWorker(bundle, null);
  try {
    await site.bucket.put("_quarlo/site.json", JSON.stringify(SITE));
    const videos = JSON.parse(longCatalog(40, "Short")).videos;
    videos.splice(20, 0, { folder: "video-20a", title: "Long \u201Cone\u201D", visibility: "public", created: "2024-06-01T00:00:00Z",
                           description: "Vid\u00e9o \"quoted\" \\ and **bold**.\n".repeat(120000), duration: 5 });
    const text = JSON.stringify({ version: 2, videos });
    assert.ok(Buffer.byteLength(text) > 40 * SLICE, "the description spans many slices");
    await site.bucket.put("_quarlo/catalog.json", text);
    const home = await preparedHomeOf(site.isolates[0], Buffer.byteLength(text));
    assert.deepEqual(home.cards.slice(0, 2), ["video-20a", "video-40"]);
    assert.equal(home.titles[0], "Long \u201Cone\u201D");
    assert.equal(home.cards.length, 41 - 5);
  } finally {
    await site.mf.dispose();
  }
});

test("a slice of a catalogue dropped from the cache is read again alone", async () => {
  const site = await startWorker(bundle, null, { isolates: 2 });
  try {
    await site.bucket.put("_quarlo/site.json", JSON.stringify(SITE));
    const [one, two] = site.isolates;
    const text = longCatalog(1500, "First");
    await site.bucket.put("_quarlo/catalog.json", text);
    await preparedHomeOf(one, Buffer.byteLength(text));
    // Isolate one reads a new catalogue to its end; then the cache drops its second slice, and
    // isolate two, which gathers the slices from the cache, finds it missing.
    const second = longCatalog(1500, "Second");
    await site.bucket.put("_quarlo/catalog.json", second);
    const slices = Math.ceil(Buffer.byteLength(second) / SLICE);
    const { etag } = await site.bucket.head("_quarlo/catalog.json");
    const at = `${KEPT}/${encodeURIComponent(etag)}/newest`;
    const caches = await site.mf.getCaches();
    for (let request = 0; !(await caches.default.match(`${at}/slice/${slices - 1}`)); request += 1) {
      assert.ok(request <= slices, "isolate one reads a slice a request");
      assert.equal((await homeOf(one)).titles[0], "First 1500");
    }
    assert.ok(await caches.default.delete(`${at}/slice/1`));
    // Isolate two reads that slice again and no other: the list comes within the requests that
    // gather the slices, a few of them a request, and the one that reads the missing slice.
    const most = Math.ceil(slices / 16) + 3;
    let titles = [];
    for (let request = 1; titles[0] !== "Second 1500"; request += 1) {
      assert.ok(request <= most, `isolate two shows the new list within ${most} requests`);
      ({ titles } = await homeOf(two));
      assert.ok(titles[0] === "First 1500" || titles[0] === "Second 1500", titles[0]);
    }
    assert.ok(await caches.default.match(`${at}/slice/1`), "the missing slice is kept again");
    assert.equal((await homeOf(one)).titles[0], "Second 1500");
  } finally {
    await site.mf.dispose();
  }
});

test("a large catalogue is read over several requests while the pages show the list before it, whole", async () => {
  const site = await startWorker(bundle, null, { isolates: 2 });
  try {
    await site.bucket.put("_quarlo/site.json", JSON.stringify(SITE));
    const [one, two] = site.isolates;
    const first = longCatalog(1500, "First");
    assert.ok(first.length > 16 * 64 * 1024, "the catalogue takes many slices");
    await site.bucket.put("_quarlo/catalog.json", first);
    const before = await preparedHomeOf(one, Buffer.byteLength(first));
    assert.deepEqual(before.cards.slice(0, 3), ["video-1500", "video-1499", "video-1497"]);
    assert.equal(before.cards.length, 60);
    assert.equal(before.pages, String(Math.ceil(1286 / 60)));
    // Isolate one keeps the list in parts, a part a request, then their index; the other isolate
    // reads from them the part or two of a page, and all of them for a search.
    const caches = await site.mf.getCaches();
    const kept = `${KEPT}/${encodeURIComponent((await site.bucket.head("_quarlo/catalog.json")).etag)}/newest`;
    for (let request = 0; !(await caches.default.match(`${kept}/index`)); request += 1) {
      assert.ok(request <= Math.ceil(1500 / 1000), "a part a request");
      assert.deepEqual(await homeOf(one), before);
    }
    assert.deepEqual(await homeOf(two), before);
    const page = (n) => `/?page=${n}`;
    for (const n of [15, 22]) assert.deepEqual(await homeOf(two, page(n)), await homeOf(one, page(n)), page(n));
    // A viewer who signed in sees the unlisted videos too, from the parts as well.
    await site.bucket.put(`_quarlo/viewers/${ID}.json`, viewerFile(PASSKEY));
    const token = await startSession(await site.mf.getKVNamespace(site.manifest.sessions_binding), ID, PASSKEY.id, Date.now());
    const everyone = Array.from({ length: 1500 }, (_, k) => `video-${1500 - k}`);
    for (const n of [1, 17, 25]) {
      const [fromParts, held] = await Promise.all([two, one].map(async (fetcher) =>
        cards(await (await fetcher.fetch(PAGE + page(n), { headers: { Cookie: `${COOKIE}=${token}` } })).text())));
      assert.deepEqual(fromParts, everyone.slice((n - 1) * 60, n * 60), page(n));
      assert.deepEqual(held, fromParts, page(n));
    }
    assert.deepEqual((await homeOf(two, "/?q=first+1499")).cards, ["video-1499"]);

    // A changed catalogue: every page meanwhile is the whole list before it, from either isolate,
    // also when requests come at the same time; then the new list, in both.
    const second = longCatalog(1600, "Second");
    await site.bucket.put("_quarlo/catalog.json", second);
    // Requests that come together may read the same slice, so a round of them takes an isolate's
    // reading one slice further at the least; the dropped slice may make it read the slices
    // after it once more.
    const rounds = 2 * Math.ceil(second.length / (64 * 1024)) + 2;
    const newest = Array.from({ length: 1600 }, (_, k) => 1600 - k).filter((n) => n % 7 !== 0).map((n) => `video-${n}`);
    const after = { cards: newest.slice(0, 60), pages: String(Math.ceil(newest.length / 60)) };
    let requests = 0, round = 0, changed = false, dropped = false;
    const { etag } = await site.bucket.head("_quarlo/catalog.json");
    const at = `${KEPT}/${encodeURIComponent(etag)}/newest`;
    while (!changed) {
      assert.ok(round++ < rounds, `the new list comes within ${rounds} rounds of requests`);
      // The cache drops a slice once it holds it.
      if (!dropped && await caches.default.match(`${at}/slice/1`)) dropped = await caches.default.delete(`${at}/slice/1`);
      const pages = await Promise.all([one, two, one].map((fetcher) => homeOf(fetcher)));
      requests += pages.length;
      for (const page of pages) {
        if (page.cards[0] === "video-1600") {
          assert.deepEqual({ cards: page.cards, pages: page.pages }, after);
          assert.ok(page.titles.every((title) => title.startsWith("Second ")));
          changed = true;
        } else assert.deepEqual(page, before);
      }
    }
    assert.ok(dropped && requests > 3, `the change took ${requests} requests`);
    // The isolate that did not read the dropped slice reads it again before it shows the new list.
    for (const fetcher of [one, two]) {
      let page = await homeOf(fetcher);
      for (let more = 0; page.cards[0] !== "video-1600"; more += 1) {
        assert.ok(more < 60, "each isolate shows the new list within a bounded number of requests");
        assert.deepEqual(page, before);
        page = await homeOf(fetcher);
      }
      assert.deepEqual({ cards: page.cards, pages: page.pages }, after);
    }
    // A catalogue that changes again while it is read: the list before stays whole until the
    // newest is read.
    await site.bucket.put("_quarlo/catalog.json", longCatalog(1600, "Third"));
    for (const fetcher of [one, two]) assert.deepEqual((await homeOf(fetcher)).titles[0], "Second 1600");
    await site.bucket.put("_quarlo/catalog.json", longCatalog(1600, "Fourth"));
    for (let more = 0, titles = []; titles[0] !== "Fourth 1600"; more += 1) {
      assert.ok(more < 80, "the newest catalogue is shown within a bounded number of requests");
      ({ titles } = await homeOf(more % 2 ? one : two));
      assert.ok(titles.length === 60 && titles.every((title) => title.startsWith(titles[0].split(" ")[0])), titles[0]);
      assert.notEqual(titles[0], "Third 1600");
    }
    // Searches and later pages look through the whole new list.
    const found = await homeOf(one, "/?q=fourth+1599");
    assert.deepEqual(found.cards, ["video-1599"]);
    const last = await (await one.fetch(`${PAGE}/?page=${after.pages}`)).text();
    assert.deepEqual(cards(last).at(-1), "video-1");
  } finally {
    await site.mf.dispose();
  }
});

test("a long description is rendered as the record read at each load says, once while the record stays the same", async () => {
  const long = (word) => Array.from({ length: 1000 }, (_, k) => `Line ${k} of **${word}**, see https://example.org/${word}/${k}.`).join("\n");
  const shown = async (folder) => {
    const html = await (await get(`/watch/${folder}`)).text();
    return [...html.matchAll(/<strong>(\w+)<\/strong>/g)].map((m) => m[1]);
  };
  await putVideo("long-read", { title: "Long read", description: long("first") });
  for (let view = 0; view < 2; view += 1) {
    const words = await shown("long-read");
    assert.equal(words.length, 1000);
    assert.ok(words.every((word) => word === "first"));
  }
  await putVideo("long-read", { title: "Long read", description: long("second") });
  assert.ok((await shown("long-read")).every((word) => word === "second"));
  // Another folder whose record holds the same bytes shows its own.
  await putVideo("long-copy", { title: "Long read", description: long("second") });
  assert.equal((await shown("long-copy")).length, 1000);
});

test("a long description one isolate rendered is read by another of the data centre while its record stays the same", async () => {
  const site = await startWorker(bundle, null, { isolates: 2 });
  try {
    await site.bucket.put("_quarlo/site.json", JSON.stringify(SITE));
    const [one, two] = site.isolates;
    const record = (word) => JSON.stringify({ version: 1, visibility: "unlisted", title: "Notes",
      description: Array.from({ length: 300 }, (_, k) => `Line ${k} of **${word}**.`).join("\n") });
    await site.bucket.put("videos/notes/video.json", record("first"));
    await site.bucket.put("videos/notes/master.m3u8", "#EXTM3U\n");
    const view = async (isolate) => (await (await isolate.fetch(`${PAGE}/watch/notes`)).text()).match(/<div class="video-description">(.*?)<\/div>/s)[1];
    const shown = await view(one);
    assert.match(shown, /^<p>Line 0 of <strong>first<\/strong>\./);
    const { etag } = await site.bucket.head("videos/notes/video.json");
    const address = `${PAGE}/_quarlo-player/${site.manifest.version}/_described/${encodeURIComponent("videos/notes/")}${encodeURIComponent(etag)}`;
    const cache = (await site.mf.getCaches()).default;
    assert.equal(await (await cache.match(address)).text(), shown);
    // The other isolate shows what the cache holds rather than rendering the record.
    await cache.put(address, new Response("<p>as kept</p>", { headers: { "Cache-Control": "public, max-age=600" } }));
    assert.equal(await view(two), "<p>as kept</p>");
    // A record written again is rendered again.
    await site.bucket.put("videos/notes/video.json", record("second"));
    assert.match(await view(two), /^<p>Line 0 of <strong>second<\/strong>\./);
    assert.match(await view(one), /^<p>Line 0 of <strong>second<\/strong>\./);
  } finally {
    await site.mf.dispose();
  }
});

test("a description whose HTML is longer than an isolate keeps is rendered once, and its pages read it from the cache", async () => {
  const site = await startWorker(bundle, null, { isolates: 2 });
  try {
    await site.bucket.put("_quarlo/site.json", JSON.stringify(SITE));
    const [one, two] = site.isolates;
    // A megabyte of stars: some 4,150 KB of nested emphasis.
    await site.bucket.put("videos/stars/video.json",
                          JSON.stringify({ version: 1, visibility: "public", title: "Stars", description: "*".repeat(1000000) }));
    await site.bucket.put("videos/stars/master.m3u8", "#EXTM3U\n");
    const view = async (isolate) => {
      const response = await isolate.fetch(`${PAGE}/watch/stars`);
      assert.equal(response.status, 200);
      assert.match(response.headers.get("Content-Type"), /^text\/html; charset=utf-8$/);
      const html = await response.text();
      assert.match(html, /<title>Stars<\/title>/);
      return html.match(/<div class="video-description">(.*?)<\/div>/s)[1];
    };
    const shown = await view(one);
    assert.ok(shown.length > 4 * 1024 * 1024 && shown.startsWith("<p><strong><strong>"), String(shown.length));
    const { etag } = await site.bucket.head("videos/stars/video.json");
    const address = `${PAGE}/_quarlo-player/${site.manifest.version}/_described/${encodeURIComponent("videos/stars/")}${encodeURIComponent(etag)}`;
    const cache = (await site.mf.getCaches()).default;
    assert.equal(await (await cache.match(address))?.text(), shown);
    // Both isolates show what the cache holds at each view, in its bytes as they are.
    const kept = `<p>as kept \u00e9 \u6771\u4eac ${"x".repeat(4300000)}</p>`;
    await cache.put(address, new Response(kept, { headers: { "Cache-Control": "public, max-age=600" } }));
    for (const isolate of [one, two, one]) assert.equal(await view(isolate), kept);
  } finally {
    await site.mf.dispose();
  }
});

test("descriptions of the shapes that once took quadratic time read as before", async () => {
  const cases = [
    ["https://a" + ")".repeat(100000), '<p><a href="https://a" rel="noopener nofollow">https://a</a>' + ")".repeat(100000) + "</p>"],
    ["**a ".repeat(25000).trim(), `<p>${"**a ".repeat(25000).trim()}</p>`],
    ["*a".repeat(50000), `<p>${"<em>a</em>a".repeat(25000)}</p>`],
    ["_a ".repeat(30000).trim(), `<p>${"_a ".repeat(30000).trim()}</p>`],
  ];
  for (const [description, html] of cases) {
    await putVideo("shape", { title: "Shape", description });
    const response = await get("/watch/shape");
    assert.equal(response.status, 200);
    assert.ok((await response.text()).includes(`<div class="video-description">${html}</div>`), description.slice(0, 12));
  }
});

test("a stylesheet address that does not parse is dropped alone, and none reaches a header with ; or a quote", async () => {
  await putSite({
    ...SITE,
    stylesheets: [{ url: "https://%zz/x.css" }, { url: "https://[x/x.css" }, { url: "https://a;script-src:*/x.css" },
                  { url: "https://good.example.test/site.css?a='1'", origins: ["https://fonts.example.test"] },
                  { url: "https://b'unsafe-eval'.example.test/x.css" }],
  });
  try {
    for (const address of ["/watch/harbour-walk", "/_embed?v=harbour-walk", "/", "/no-such-page"]) {
      const response = await get(address);
      assert.equal(response.status, address === "/no-such-page" ? 404 : 200, address);
      const html = await response.text();
      assert.equal([...html.matchAll(/<link rel="stylesheet" href="https:\/\/[^"]*"/g)].length, 1, address);
      assert.ok(html.includes('<link rel="stylesheet" href="https://good.example.test/site.css?a=&#39;1&#39;">'), address);
      const policy = response.headers.get("content-security-policy");
      assert.match(policy, /style-src 'self' 'unsafe-inline' https:\/\/media\.example\.test https:\/\/good\.example\.test https:\/\/fonts\.example\.test;/);
      assert.equal(policy.split(";").length, 11, policy);
      assert.doesNotMatch(policy, /%zz|\[x|a;|unsafe-eval/);
    }
  } finally {
    await putSite(SITE);
  }
});

test("the site's files with the application's write ids beside their fields are served as without them", async () => {
  // Every save of the application leaves a write id in "write_ids"; the pages read past it.
  const ids = ["0f1e2d3c4b5a6978", "8796a5b4c3d2e1f0"];
  await putSite({ ...SITE, home_page: { ...SITE.home_page, title: "Harbour Films & more" }, write_ids: ids });
  await worker.bucket.put("_quarlo/player.json", JSON.stringify({ version: 1, autoplay: true, write_ids: ids }));
  try {
    const home = await get("/");
    assert.equal(home.status, 200);
    const homeHTML = await home.text();
    assert.ok(homeHTML.includes("Harbour Films &amp; more"));
    const page = await get("/watch/harbour-walk");
    assert.equal(page.status, 200);
    const html = await page.text();
    const config = JSON.parse(/id="quarlo-player-config">(.*?)<\/script>/.exec(html)[1]);
    assert.equal(config.autoplay, true);
    for (const shown of [homeHTML, html]) assert.ok(!ids.some((id) => shown.includes(id)));
  } finally {
    await putSite(SITE);
    await worker.bucket.delete("_quarlo/player.json");
  }
});

test("folder names longer than the application makes answer 404", async () => {
  for (const address of [`/watch/${"a".repeat(1100)}`, `/watch/${"a".repeat(20000)}`, `/_embed?v=${"a".repeat(10000)}`,
                         `/watch/${"a".repeat(201)}`, `/watch/${"a".repeat(200)}`]) {
    const response = await get(address);
    assert.equal(response.status, 404, address.length);
    assert.match(await response.text(), /This page does not exist\./);
  }
  const longest = "b".repeat(200);
  await putVideo(longest, { title: "Longest" });
  assert.equal((await get(`/watch/${longest}`)).status, 200);
});

// The sign-in button's signed state, from the home page.
async function signInState() {
  const html = await (await get("/")).text();
  return JSON.parse(/id="quarlo-passkey-config">(.*?)<\/script>/.exec(html)[1]).state;
}
const signIn = async (body) => worker.mf.dispatchFetch(`${PAGE}/_signin`, {
  method: "POST", headers: { Origin: PAGE, "Content-Type": "application/json" }, body: JSON.stringify(body),
});
const viewerFile = (passkey, invite = null) => JSON.stringify({
  created: "2026-03-01T09:30:00Z", invite, name: "Ada Lovelace", passkey, version: 1,
});
const PASSKEY = { created: "2026-03-02T10:00:00Z", id: "Y3JlZA", public_key: "cGstYnl0ZXM", transports: ["internal"] };

test("a sign-in without a user handle is refused in the words of an unknown passkey", async () => {
  await worker.bucket.put(`_quarlo/viewers/${ID}.json`, viewerFile(PASSKEY));
  const unknown = "This passkey does not open this site any more. Ask for a new invitation link.";
  const cases = [
    ["no user handle", { id: PASSKEY.id, response: {} }],
    ["a user handle that is no viewer ID", { id: PASSKEY.id, response: { userHandle: "bm90LWFuLWlk" } }],
    ["an unknown passkey", { id: "bm9uZQ", response: { userHandle: ID } }],
  ];
  for (const [name, response] of cases) {
    const answer = await signIn({ state: await signInState(), response });
    assert.equal(answer.status, 403, name);
    assert.deepEqual(await answer.json(), { error: unknown }, name);
  }
  // The handle of the viewer with the passkey gets as far as checking the passkey.
  const checked = await signIn({ state: await signInState(), response: { id: PASSKEY.id, response: { userHandle: ID } } });
  assert.deepEqual(await checked.json(), { error: "The passkey could not be checked. Try again." });
});

test("an invitation link of a viewer who registered is checked by its token first", async () => {
  const wrong = TOKEN.slice(0, 10) + (TOKEN[10] === "A" ? "B" : "A") + TOKEN.slice(11);
  await worker.bucket.put(`_quarlo/viewers/${ID}.json`, viewerFile(PASSKEY));
  const sessions = await worker.mf.getKVNamespace(manifest.sessions_binding);
  const answer = async (token) => {
    const response = await get(`/_invite/${ID}.${token}`);
    return [response.status, /<p class="quarlo-problem">(.*?)<\/p>/.exec(await response.text())[1]];
  };
  const invalid = [404, "This invitation link is not valid. Ask the person who sent it for a new link."];
  const used = [410, "This invitation link has been used. To sign in on another device, ask for a new link."];
  assert.deepEqual(await answer(wrong), invalid);
  // The link that made the passkey says so; a viewer's file names no token once it is used.
  assert.deepEqual(await answer(TOKEN), invalid);
  await sessions.put(`invitation:${hash(TOKEN)}`, ID);
  assert.deepEqual(await answer(TOKEN), used);
  assert.deepEqual(await answer(wrong), invalid);
  // The same token of another viewer opens nothing.
  await worker.bucket.put("_quarlo/viewers/EBESExQVFhcYGRobHB0eHw.json", viewerFile(PASSKEY));
  const other = await get(`/_invite/EBESExQVFhcYGRobHB0eHw.${TOKEN}`);
  assert.equal(other.status, 404);
  await worker.bucket.delete(["_quarlo/viewers/EBESExQVFhcYGRobHB0eHw.json", `_quarlo/viewers/${ID}.json`]);
});

test("the pages name their icon, /favicon.ico is answered without a read, and every answer says nosniff", async () => {
  const html = await (await get("/watch/harbour-walk")).text();
  const icon = `/_quarlo-player/${manifest.version}/icon.svg`;
  assert.ok(html.includes(`<link rel="icon" href="${icon}" type="image/svg+xml">`));
  const served = await get(icon);
  assert.equal(served.status, 200);
  assert.match(served.headers.get("content-type"), /^image\/svg\+xml/);
  assert.match(await served.text(), /^<svg /);

  await worker.bucket.delete("_quarlo/site.json");
  try {
    const favicon = await get("/favicon.ico");
    assert.equal(favicon.status, 404);
    assert.equal(favicon.headers.get("cache-control"), "public, max-age=86400");
    assert.equal(favicon.headers.get("x-content-type-options"), "nosniff");
    assert.equal(await favicon.text(), "");
    const unset = await get("/");
    assert.equal(unset.status, 503);
    assert.equal(unset.headers.get("x-content-type-options"), "nosniff");
  } finally {
    await putSite(SITE);
  }
  for (const [address, method, allow] of [["/watch/harbour-walk", "PUT", "GET, HEAD"], ["/_signin", "DELETE", "GET, HEAD, POST"]]) {
    const refused = await get(address, { method });
    assert.equal(refused.status, 405);
    assert.equal(refused.headers.get("allow"), allow);
    assert.equal(refused.headers.get("x-content-type-options"), "nosniff");
  }
  // A Worker whose bucket cannot be read answers 500, in the same careful headers.
  const broken = new Miniflare({
    modules: [{ type: "ESModule", path: manifest.main_module, contents: fs.readFileSync(path.join(bundle, manifest.main_module), "utf8") }],
    compatibilityDate: manifest.compatibility_date,
  });
  try {
    const failed = await broken.dispatchFetch(`${PAGE}/`);
    assert.equal(failed.status, 500);
    assert.equal(failed.headers.get("x-content-type-options"), "nosniff");
    assert.match(await failed.text(), /This page cannot be shown right now\./);
  } finally {
    await broken.dispose();
  }
});
