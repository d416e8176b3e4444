// The page Worker's CPU per request in workerd (through miniflare): the home page, a search, a
// video page and an embed of a site with 100, 1,000 and 10,000 videos; after a change of the
// catalogue, the first request and the most any request took until the new list was complete;
// the home pages of a data centre that has no list yet, until it has one; the description markup fed
// 1 MB of each shape that once took quadratic time; video pages of long descriptions; and a slice of
// the catalogue whose description is of escaped line breaks.
//
// Usage: node bench/pages.mjs [BUNDLE_DIRECTORY]
//   Without a directory the bundle is built from the sources into a temporary one. With
//   QUARLO_WORKER_BENCH=alone, own, cold, searches, descriptions, slices or markup in the environment only
//   that table is measured.
//
// workerd reports no CPU time of its own, so the figures are the CPU time of workerd (from /proc)
// over a run of requests, less that of the same number of requests the Worker answers without
// reading anything (a 405). The first table runs the Worker in a workerd process whose only
// isolate is the Worker's, bound to a bucket, sessions namespace and cache as on the platform
// (workerd's R2 and KV bindings and its cache API, served by this process on 127.0.0.1 in the
// runtime's protocol: bench/alone.mjs), and counts the thread that runs the isolate: what is left
// is the work of the Worker's own isolate, as the platform counts it; then it counts the responses
// and requests that the home pages after a change make in that isolate. The second runs the Worker beside
// the later isolates' copies of its module in one isolate of miniflare's process, over stand-ins
// kept in that isolate (bench/standins.js), and counts the thread that runs miniflare's isolates;
// the third runs over miniflare's simulations of the bucket and cache, whose work in workerd
// counts too (a few ms a read or write), and counts all of workerd's threads.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { Miniflare } from "miniflare";
import { startWorker } from "../test/support.mjs";
import { startAlone, startStore } from "./alone.mjs";
import { catalog } from "./catalogue.mjs";
import { ORDERS, checkAgainstFixture, listFile } from "../test/written_lists.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const PAGE = "https://watch.example.test";
// Where the Worker keeps the lists it derives from the catalogue, in the cache.
const KEPT = `${PAGE}/_quarlo-player/_catalog/5-65536-1000`;
const SIZES = [100, 1000, 10000];

let bundle = process.argv[2] && path.resolve(process.argv[2]);
let temporary;
if (!bundle) {
  temporary = fs.mkdtempSync(path.join(os.tmpdir(), "quarlo-worker-bench-"));
  bundle = path.join(temporary, "Worker");
  execFileSync(process.execPath, [path.join(here, "..", "build.mjs"), bundle], { stdio: "inherit" });
}

// The CPU time of workerd, the child of this process that miniflare started, in milliseconds.
function workerdProcesses() {
  const found = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === process.pid && stat.includes("(workerd)")) found.push(entry);
    } catch {
      // gone meanwhile
    }
  }
  return found;
}
// With `isolateOnly`, of workerd's main thread alone, which runs the isolates (not V8's helper
// threads, which collect garbage and compile beside it, nor the runtime's own).
function cpuMilliseconds(pids, isolateOnly = false) {
  let nanoseconds = 0;
  for (const pid of pids)
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
      try {
        if (isolateOnly && fs.readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim() !== "workerd") continue;
        nanoseconds += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]);
      } catch {
        // a thread that ended
      }
    }
  return nanoseconds / 1e6;
}

const site = {
  version: 1, path: "videos", page_path: "watch", media_host: "media.example.test", page_host: "watch.example.test",
  template: "auto", embeds: { sites: "any", origins: [] },
  home_page: { public: true, title: "Harbour Films", search: true, sort: "newest", poster_size: "medium" },
};
const player = { version: 1, autoplay: false, muted: false, loop: false, ui: { enableTooltips: true } };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const format = (ms) => ms.toFixed(2).padStart(8);

// A site in workerd: alone (the Worker's isolate alone in its process, the bucket, sessions and
// cache served by this process), own (the bucket, sessions and cache as maps in the Worker's
// isolate in miniflare's process) or simulated (miniflare's bucket and cache, whose work in
// workerd counts too).
const manifest = JSON.parse(fs.readFileSync(path.join(bundle, "manifest.json"), "utf8"));
async function startSite(kind) {
  let mf, put, head, cached, other;
  if (kind === "alone") {
    const store = await startStore();
    const page = await startAlone(bundle, manifest, PAGE, store.ports);
    const pids = [page.pid];
    // The later isolates: a process each, started as a size's row first asks for it.
    const others = [];
    const at = {
      pids, isolateOnly: true, put: store.put, head: store.head, cached: store.cached, get: page.fetch,
      other: async (k, address) => {
        if (!others[k]) {
          others[k] = await startAlone(bundle, manifest, PAGE, store.ports);
          pids.push(others[k].pid);
        }
        return others[k].fetch(address);
      },
      dispose: async () => {
        for (const process of [page, ...others]) if (process) await process.dispose();
        await store.close();
      },
    };
    at.put("_quarlo/site.json", JSON.stringify(site));
    at.put("_quarlo/player.json", JSON.stringify(player));
    return at;
  }
  if (kind === "simulated") {
    const worker = await startWorker(bundle, null, { isolates: 1 + SIZES.length });
    mf = worker.mf;
    other = (k, address) => worker.isolates[1 + k].fetch(PAGE + address);
    put = (key, text) => worker.bucket.put(key, text);
    head = (key) => worker.bucket.head(key);
    cached = async (address) => Boolean(await (await mf.getCaches()).default.match(address));
  } else {
    // The later isolates: copies of the bundle's module, one a size.
    const copies = fs.mkdtempSync(path.join(os.tmpdir(), "quarlo-worker-isolates-"));
    const names = SIZES.map((_, k) => {
      fs.copyFileSync(path.join(bundle, manifest.main_module), path.join(copies, `page-${k}.js`));
      return `page${k}`;
    });
    fs.writeFileSync(path.join(copies, "others.js"), names.map((name, k) => `import ${name} from "./page-${k}.js";\n`).join("") +
                     `export const others = [${names.join(", ")}];\n`);
    const script = (await build({
      stdin: {
        contents: fs.readFileSync(path.join(here, "standins.js"), "utf8")
          .replace("__PAGE_WORKER__", path.join(bundle, manifest.main_module))
          .replace("__OTHER_PAGE_WORKERS__", path.join(copies, "others.js"))
          .replace("__BINDINGS__", JSON.stringify({ bucket: manifest.bucket_binding, sessions: manifest.sessions_binding,
                                                    challengeKey: manifest.challenge_key_binding })),
        resolveDir: here, sourcefile: "standins.js",
      },
      bundle: true, format: "esm", target: "es2022", write: false, logLevel: "warning",
    })).outputFiles[0].text;
    fs.rmSync(copies, { recursive: true, force: true });
    mf = new Miniflare({ modules: true, script, compatibilityDate: manifest.compatibility_date });
    other = (k, address) => mf.dispatchFetch(PAGE + address, { headers: { "X-Bench-Isolate": String(k) } });
    await mf.ready;
    const control = (what, key, init) => mf.dispatchFetch(`https://bench.control/${what}?key=${encodeURIComponent(key)}`, init);
    put = async (key, text) => (await control("put", key, { method: "POST", body: text })).text();
    head = async (key) => (await control("head", key)).json();
    cached = async (address) => (await (await control("cached", address)).text()) === "yes";
  }
  const pids = workerdProcesses().filter((pid) => !known.has(pid));
  for (const pid of pids) known.add(pid);
  if (pids.length === 0) throw new Error("no workerd process found");
  await put("_quarlo/site.json", JSON.stringify(site));
  await put("_quarlo/player.json", JSON.stringify(player));
  return { dispose: () => mf.dispose(), put, head, cached, other, pids, isolateOnly: kind === "own", get: (address, init = {}) => mf.dispatchFetch(PAGE + address, { redirect: "manual", ...init }) };
}
const known = new Set();

// The CPU per request of `count` requests, median of three runs, after a few to warm up.
async function perRequest(at, request, count, status = 200) {
  for (let i = 0; i < 3; i += 1) {
    const response = await request();
    await response.arrayBuffer();
    if (response.status !== status) throw new Error(`the Worker answered ${response.status} where ${status} was expected`);
  }
  const runs = [];
  for (let run = 0; run < 3; run += 1) {
    const start = cpuMilliseconds(at.pids, at.isolateOnly);
    for (let i = 0; i < count; i += 1) await (await request()).arrayBuffer();
    runs.push((cpuMilliseconds(at.pids, at.isolateOnly) - start) / count);
  }
  return median(runs);
}

async function table(kind) {
  let at = await startSite(kind);
  const baseline = await perRequest(at, () => at.get("/watch/x", { method: "DELETE" }), 200, 405);
  const worth = async (request, count) => Math.max(0, (await perRequest(at, request, count)) - baseline);
  const once = async (address, send = at.get) => {
    const start = cpuMilliseconds(at.pids, at.isolateOnly);
    await (await send(address)).arrayBuffer();
    return Math.max(0, cpuMilliseconds(at.pids, at.isolateOnly) - start - baseline);
  };
  // Whether the home page's list of the catalogue in the bucket is derived and kept, all its
  // parts and their index.
  const derived = async () => {
    const { etag } = await at.head("_quarlo/catalog.json");
    return at.cached(`${KEPT}/${encodeURIComponent(etag)}/newest/index`);
  };
  console.log({
    alone: "\nThe Worker's own CPU per request in ms, in a workerd process whose only isolate is the Worker's (its bucket,\n" +
      "sessions and cache bound through workerd's R2, KV and cache API, served from the bench over 127.0.0.1; the\n" +
      "thread that runs the isolate, without V8's helper threads; each later isolate in a process of its own),",
    own: "\nThe Worker's CPU per request in workerd in ms, its bucket, sessions and cache maps in its isolate beside\n" +
      "the later isolates' copies of its module, in miniflare's process (the thread that runs the isolates),",
    simulated: "\nCPU per request in workerd in ms with miniflare's simulated bucket and cache (whose work counts too; all\n" +
      "of workerd's threads),",
  }[kind]);
  console.log(`less ${baseline.toFixed(2)} ms of a request answered without reads`);
  console.log("                                       after a change of the catalogue                       new       first ever, no list yet");
  console.log("videos     home   search    video    embed    first   median      90%      99%     most (requests)  isolate    first   median     most (requests)   home page bytes");
  const rows = [];
  for (const size of SIZES) {
    const text = catalog(size);
    await at.put("_quarlo/catalog.json", text);
    const { videos } = JSON.parse(text);
    const folder = videos[Math.floor(size / 2)].folder;
    const record = { version: 1, title: videos[Math.floor(size / 2)].title, description: videos[0].description,
                     visibility: "public", duration: 12.5, width: 1920, height: 1080, created: "2024-01-01T00:00:00Z" };
    await at.put(`videos/${folder}/video.json`, JSON.stringify(record));
    await at.put(`videos/${folder}/master.m3u8`, "#EXTM3U\n");
    await at.put(`videos/${folder}/manifest.mpd`, "<MPD/>");
    for (let i = 0; i < 1000 && !(await derived()); i += 1) await (await at.get("/")).arrayBuffer();
    const count = size >= 10000 ? 10 : size >= 1000 ? 30 : 100;
    const row = { size };
    row.home = await worth(() => at.get("/"), count);
    row.search = await worth(() => at.get("/?q=harbour+walk"), count);
    row.video = await worth(() => at.get(`/watch/${folder}`), 100);
    row.embed = await worth(() => at.get(`/_embed?v=${folder}`), 100);
    // The requests after each of ten changes of the catalogue, until the new list is kept (after
    // three changes to warm up).
    const firsts = [], steps = [];
    for (let change = 1; change <= 13; change += 1) {
      await at.put("_quarlo/catalog.json", catalog(size, change));
      const first = await once("/");
      let requests = 1;
      const more = [];
      for (; !(await derived()); requests += 1) {
        if (requests > 1000) throw new Error("the new list never came");
        more.push(await once("/"));
      }
      if (change <= 3) continue;
      firsts.push(first);
      steps.push(...more);
      row.requests = requests;
    }
    row.first = median(firsts);
    const all = [...firsts, ...steps].sort((a, b) => a - b);
    row.typical = median(all);
    row.p90 = all[Math.floor(all.length * 0.9)];
    row.p99 = all[Math.floor(all.length * 0.99)];
    row.slices = all.at(-1);
    row.bytes = (await (await at.get("/")).arrayBuffer()).byteLength;
    // An isolate that starts once the list is kept: its first home page reads a part of the list.
    const k = SIZES.indexOf(size);
    await (await at.other(k, "/watch/none")).arrayBuffer();
    row.another = await once("/", (address) => at.other(k, address));
    rows.push(row);
  }
  // The first home page of a data centre: a workerd of its own, whose isolate and cache hold nothing.
  for (const row of rows) {
    await at.dispose();
    at = await startSite(kind);
    await at.put("_quarlo/catalog.json", catalog(row.size));
    await (await at.get("/watch/none")).arrayBuffer();
    // Until the list shows, the home page answers that it is being prepared; then its parts are kept.
    const firstEver = [];
    for (let shows = false; !shows || !(await derived());) {
      if (firstEver.length > 1000) throw new Error("the first list never came");
      const start = cpuMilliseconds(at.pids, at.isolateOnly);
      const response = await at.get("/");
      await response.arrayBuffer();
      firstEver.push(Math.max(0, cpuMilliseconds(at.pids, at.isolateOnly) - start - baseline));
      if (response.status !== 200 && response.status !== 503) throw new Error(`the first home page answered ${response.status}`);
      if (shows && response.status !== 200) throw new Error("the list went away once it showed");
      shows = response.status === 200;
    }
    row.firstEverFirst = firstEver[0];
    row.firstEver = median(firstEver.slice(1));
    row.firstEverMost = Math.max(...firstEver.slice(1));
    row.firstEverRequests = firstEver.length;
    console.log(`${String(row.size).padStart(6)} ${format(row.home)} ${format(row.search)} ${format(row.video)} ` +
                `${format(row.embed)} ${format(row.first)} ${format(row.typical)} ${format(row.p90)} ${format(row.p99)} ${format(row.slices)} ` +
                `${String(`(${row.requests})`).padStart(10)} ${format(row.another)} ` +
                `${format(row.firstEverFirst)} ${format(row.firstEver)} ${format(row.firstEverMost)} ${String(`(${row.firstEverRequests})`).padStart(10)} ` +
                `${String(row.bytes).padStart(14)}`);
  }
  await at.dispose();
}

// The responses and requests that the home pages after a change make in the Worker's isolate, at
// the largest size, counted in a process of its own (bench/count.js): those the Worker makes, the
// cache's answers and the request each answers, as the platform's bindings make them.
async function counted() {
  const size = SIZES.at(-1);
  const store = await startStore();
  const page = await startAlone(bundle, manifest, PAGE, store.ports, { count: true });
  store.put("_quarlo/site.json", JSON.stringify(site));
  store.put("_quarlo/player.json", JSON.stringify(player));
  const derived = () => store.cached(`${KEPT}/${encodeURIComponent(store.head("_quarlo/catalog.json").etag)}/newest/index`);
  const sum = { responses: 0, requests: 0, matched: 0, answered: 0 };
  for (let change = 0; change <= 3; change += 1) {
    store.put("_quarlo/catalog.json", catalog(size, change));
    await page.counts();
    for (let requests = 0; requests === 0 || !derived(); requests += 1) {
      if (requests > 1000) throw new Error("the new list never came");
      await (await page.fetch("/")).arrayBuffer();
    }
    const counts = await page.counts();
    if (change === 0) continue;
    for (const what in sum) sum[what] += counts[what];
  }
  await page.dispose();
  await store.close();
  const each = (what) => (sum[what] / sum.answered).toFixed(2);
  console.log(`\nCounted in the Worker's isolate at ${size} videos, the ${sum.answered} home pages after three changes of the catalogue`);
  console.log(`made ${each("responses")} responses a request (${each("matched")} of them the cache's answers) and ${each("requests")} requests`);
  console.log("(the one each answers included).");
}
// A data centre's first home page, a new isolate's first search and the home pages after a video
// is published, in the Worker's isolate alone (as the first table), over a site whose catalogue
// has the lists that the application writes beside it, and over one without them (a site last
// rebuilt by an older application, whose home page derives its list from the catalogue).
async function coldTable() {
  checkAgainstFixture();
  console.log("\nA cold or changed cache, the Worker's own CPU in ms as in the first table: \"first home page\" is a data\n" +
    "centre's first (its status, CPU, and the requests and seconds until its cards show, without the wait that\n" +
    "the page asks for between them); \"new isolate's search\" the first search of an isolate that starts after\n" +
    "that, for two words (\"harbour walk\", in 255 titles at 10,000 videos), a letter in most titles (\"a\") and a word\n" +
    "in none (\"zebra\"); \"after a publish\" the first home page after a rebuild that adds a video (the newest), and the\n" +
    "requests until that video shows on the home page and in a search.");
  console.log("videos  lists     first home page: status      ms  requests  seconds  new isolate's search: words  letter    none" +
              "   after a publish   requests: home  search");
  const newest = (text) => {
    const value = JSON.parse(text);
    value.videos.push({ created: "2030-01-01T00:00:00Z", folder: "zz-new-arrival", title: "Brand new arrival", visibility: "public",
                        poster: "poster-000000000001.jpg", duration: 60 });
    return JSON.stringify(value);
  };
  for (const size of SIZES)
    for (const lists of [false, true]) {
      const at = await startSite("alone");
      const baseline = await perRequest(at, () => at.get("/watch/x", { method: "DELETE" }), 100, 405);
      const once = async (address, send = at.get) => {
        const start = cpuMilliseconds(at.pids, at.isolateOnly);
        const response = await send(address);
        const html = await response.text();
        return { ms: Math.max(0, cpuMilliseconds(at.pids, at.isolateOnly) - start - baseline), status: response.status, html };
      };
      const rebuild = async (text) => {
        const { etag } = await at.put("_quarlo/catalog.json", text);
        if (lists) for (const sort of ORDERS) await at.put(`_quarlo/home/${sort}.txt`, listFile(text, etag, sort));
      };
      await rebuild(catalog(size));
      await (await at.get("/watch/none")).arrayBuffer();
      const started = performance.now();
      const first = await once("/");
      let requests = 1;
      for (let answer = first; answer.status !== 200; requests += 1) {
        if (requests > 2000) throw new Error("the first list never came");
        answer = await once("/");
      }
      const seconds = (performance.now() - started) / 1000;
      // The derived list is kept in the cache a part a request; a later isolate reads it there.
      if (!lists)
        for (let i = 0; i < 1000 && !(await at.cached(`${KEPT}/${encodeURIComponent((await at.head("_quarlo/catalog.json")).etag)}/newest/index`)); i += 1)
          await (await at.get("/")).arrayBuffer();
      const k = SIZES.indexOf(size);
      // Each search the first of an isolate of its own: two words, a letter in most titles, a word in none.
      const firstSearches = [];
      for (const [j, query] of ["harbour+walk", "a", "zebra"].entries()) {
        const isolate = k + j * SIZES.length;
        await (await at.other(isolate, "/watch/none")).arrayBuffer();
        firstSearches.push(await once(`/?q=${query}`, (address) => at.other(isolate, address)));
      }
      await rebuild(newest(catalog(size)));
      const shows = (html) => html.includes('href="/watch/zz-new-arrival"');
      const after = await once("/");
      let home = 1;
      for (let answer = after; !shows(answer.html); home += 1) {
        if (home > 2000) throw new Error("the new video never showed");
        answer = await once("/");
      }
      let searches = 1;
      for (; !shows((await once("/?q=brand+arrival")).html); searches += 1)
        if (searches > 2000) throw new Error("the new video was never found");
      console.log(`${String(size).padStart(6)}  ${lists ? "written" : "none   "} ${String(first.status).padStart(22)} ${format(first.ms)} ` +
                  `${String(requests).padStart(9)} ${seconds.toFixed(2).padStart(8)} ${firstSearches.map((search) => format(search.ms)).join(" ").padStart(26)} ` +
                  `${format(after.ms).padStart(17)} ${String(home).padStart(15)} ${String(searches).padStart(7)}`);
      await at.dispose();
    }
  await descriptionViews();
}

// Video pages of long descriptions, in the Worker's isolate alone (as the first table): the first
// view, the later ones and another isolate's first. One of 1,000 lines (some 94 KB) of links,
// addresses and markers, and a megabyte of stars, whose 4,150 KB of HTML is more than an isolate
// keeps (it is kept in the cache alone, and its views read it there).
async function descriptionViews() {
  const at = await startSite("alone");
  const baseline = await perRequest(at, () => at.get("/watch/x", { method: "DELETE" }), 100, 405);
  const descriptions = [
    ["1,000 lines", "long-notes",
     Array.from({ length: 1000 }, (_, k) => `Line ${k} of the **notes**, with [a link](https://example.org/${k}) and https://example.org/m/${k}.`).join("\n")],
    ["a megabyte of stars", "many-stars", "*".repeat(1000000)],
  ];
  console.log("\nVideo pages of long descriptions, the Worker's own CPU in ms as in the first table");
  console.log("description                  KB   HTML KB   first view  later views  another isolate's first view");
  for (const [k, [what, folder, description]] of descriptions.entries()) {
    await at.put(`videos/${folder}/video.json`, JSON.stringify({ version: 1, title: "Long notes", description, visibility: "public" }));
    await at.put(`videos/${folder}/master.m3u8`, "#EXTM3U\n");
    await (await at.get("/watch/none")).arrayBuffer();
    let start = cpuMilliseconds(at.pids, at.isolateOnly);
    const page = await (await at.get(`/watch/${folder}`)).arrayBuffer();
    const firstView = Math.max(0, cpuMilliseconds(at.pids, at.isolateOnly) - start - baseline);
    const later = Math.max(0, (await perRequest(at, () => at.get(`/watch/${folder}`), 30)) - baseline);
    // Another isolate of the data centre, which reads what the first rendered from the cache.
    await (await at.other(k, "/watch/none")).arrayBuffer();
    start = cpuMilliseconds(at.pids, at.isolateOnly);
    await (await at.other(k, `/watch/${folder}`)).arrayBuffer();
    const otherView = Math.max(0, cpuMilliseconds(at.pids, at.isolateOnly) - start - baseline);
    console.log(`${what.padEnd(22)} ${(description.length / 1024).toFixed(0).padStart(8)} ${(page.byteLength / 1024).toFixed(0).padStart(9)} ` +
                `${format(firstView).padStart(12)} ${format(later).padStart(12)} ${format(otherView).padStart(29)}`);
  }
  await at.dispose();
}

// The first searches of new isolates at 10,000 videos, over the lists the application writes: each
// search in an isolate of its own, RUNS of each.
async function firstSearches() {
  const RUNS = 15;
  const queries = [["two words", "harbour+walk"], ["three words", "harbour+walk+river"], ["a letter", "a"],
                   ["a digit", "1"], ["a word in none", "zebra"], ["a letter 5,000 times", Array(5000).fill("a").join("+"), "a a a \u2026"]];
  console.log(`\nA new isolate's first search at 10,000 videos, the Worker's own CPU in ms as in the first table: the\n` +
              `median, least and most of ${RUNS} isolates each; "harbour walk" is in 255 titles, "a" in 8,030, the digit "1" in\n` +
              `the numbers of 3,168, "harbour walk river" in 40.`);
  console.log("search                              median    least     most");
  // Each isolate is a process of its own, which the benchmark ends as it exits.
  process.setMaxListeners(RUNS * queries.length + 10);
  const at = await startSite("alone");
  const baseline = await perRequest(at, () => at.get("/watch/x", { method: "DELETE" }), 100, 405);
  const text = catalog(10000);
  const { etag } = await at.put("_quarlo/catalog.json", text);
  for (const sort of ORDERS) await at.put(`_quarlo/home/${sort}.txt`, listFile(text, etag, sort));
  await (await at.get("/")).arrayBuffer();
  const costs = queries.map(() => []);
  let isolate = 0;
  for (let run = 0; run < RUNS; run += 1)
    for (const [k, [, query]] of queries.entries()) {
      await (await at.other(isolate, "/watch/none")).arrayBuffer();
      const start = cpuMilliseconds(at.pids, at.isolateOnly);
      const response = await at.other(isolate, `/?q=${query}`);
      await response.arrayBuffer();
      if (response.status !== 200) throw new Error(`the search for ${query} answered ${response.status}`);
      costs[k].push(Math.max(0, cpuMilliseconds(at.pids, at.isolateOnly) - start - baseline));
      isolate += 1;
    }
  for (const [k, [what, query, shown = query.replaceAll("+", " ")]] of queries.entries()) {
    const sorted = costs[k].sort((a, b) => a - b);
    console.log(`${`${what} (${shown})`.padEnd(34)} ${format(median(sorted))} ` +
                `${format(sorted[0])} ${format(sorted.at(-1))}`);
  }
  await at.dispose();
}

// The reading of one slice of a catalogue whose description is of escaped line breaks, beside one
// of plain text, in workerd (the sources' src/catalog_reader.js, whatever bundle was named): the
// scan of the slice and the lines read of it, at 16, 32 and 64 KB (the slices' size), where the
// entry ends in the slice and where its description runs past it. Read in linear time, a slice
// takes about twice as long for twice the bytes.
async function catalogueSlices() {
  const script = (await build({
    stdin: {
      contents: `import { readUnits, scanSlice, startState } from "./src/catalog_reader.js";
const SHAPES = {
  "plain text": (n) => "a".repeat(n),
  "escaped line breaks": (n) => "\\\\n".repeat(n / 2),
  "a line break every 30 characters": (n) => ("x".repeat(28) + "\\\\n").repeat(n / 30),
};
export default {
  fetch(request) {
    const url = new URL(request.url);
    const shape = url.searchParams.get("shape");
    if (!shape) return new Response(JSON.stringify(Object.keys(SHAPES)));
    const n = Number(url.searchParams.get("n")), past = url.searchParams.get("past") === "1";
    const head = '{"version":2,"videos":[{"folder":"notes-1","title":"Notes","created":"2024-01-01T00:00:00Z","description":"';
    const tail = past ? "" : '"}]}';
    const text = head + SHAPES[shape](n - head.length - tail.length) + tail;
    const bytes = new TextEncoder().encode(text).subarray(0, n);
    if (url.searchParams.get("read") !== "1") return new Response(String(bytes.length));
    const state = startState();
    const read = readUnits(scanSlice(state, bytes, !past), state, bytes, "newest");
    return new Response(String(read.blocks.size));
  },
};`,
      resolveDir: path.join(here, ".."), sourcefile: "slices-bench.js",
    },
    bundle: true, format: "esm", target: "es2022", write: false, logLevel: "warning",
  })).outputFiles[0].text;
  const mf = new Miniflare({ modules: true, script, compatibilityDate: "2025-11-01" });
  await mf.ready;
  const pids = workerdProcesses().filter((pid) => !known.has(pid));
  for (const pid of pids) known.add(pid);
  const shapes = await (await mf.dispatchFetch("http://bench/")).json();
  console.log("\nA slice of the catalogue read in workerd, CPU in ms (making the slice alone is subtracted): its entry's");
  console.log("description ends in the slice, or runs past it");
  console.log("description                           ends in:  16 KB    32 KB    64 KB   runs past: 16 KB    32 KB    64 KB");
  for (const shape of shapes) {
    const row = [];
    for (const past of [0, 1])
      for (const n of [16384, 32768, 65536]) {
        const once = async (read) => {
          const start = cpuMilliseconds(pids);
          const response = await mf.dispatchFetch(`http://bench/?shape=${encodeURIComponent(shape)}&n=${n}&past=${past}&read=${read}`);
          if (response.status !== 200) throw new Error(`the slice's Worker answered ${response.status}`);
          await response.text();
          return cpuMilliseconds(pids) - start;
        };
        const read = [], made = [];
        for (let i = 0; i < 20; i += 1) {
          read.push(await once(1));
          made.push(await once(0));
        }
        row.push(Math.max(0, median(read) - median(made)));
      }
    console.log(`${shape.padEnd(36)} ${row.slice(0, 3).map(format).join(" ")}      ${row.slice(3).map(format).join(" ")}`);
  }
  await mf.dispose();
}

console.log("After a change of the catalogue the home page shows the list before it while each request reads a slice of");
console.log("the new one: \"first\" is the first request after a change; \"median\", \"90%\", \"99%\" and \"most\" are of all");
console.log("the requests until the new list was complete and kept (and how many requests that took); \"new isolate\" is");
console.log("the first home page of an isolate that starts after that, and reads the kept list. \"First ever\" are");
console.log("the home pages of a data centre with no list to show meanwhile, which answer that the list is being prepared");
console.log("and read a few slices each, until the list shows and is kept: the first (in an isolate whose code has not");
console.log("run yet), the median and the most of the others.");
// The description markup of the sources (src/markup.js, whatever bundle was named) in workerd:
// the time to read each shape at 10 KB, 100 KB and 1 MB.
// A shape read in linear time takes about ten times as long for ten times the text.
async function markupTable() {
  const markupWorker = (await build({
    stdin: {
      contents: `import { descriptionHTML } from "./src/markup.js";
const SHAPES = {
  "https://a + )": (n) => "https://a" + ")".repeat(n),
  "'**a ' repeated": (n) => "**a ".repeat(n / 4),
  "nested *": (n) => "*".repeat(n / 2) + "a" + "*".repeat(n / 2),
  "'*a' repeated": (n) => "*a".repeat(n / 2),
  "'_a ' repeated": (n) => "_a ".repeat(n / 3),
  "'__a ' repeated": (n) => "__a ".repeat(n / 4),
  "[a](https://a repeated": (n) => "[a](https://a".repeat(n / 13),
  "[a](https://b) repeated": (n) => "[a](https://b)".repeat(n / 14),
  "https://x[a](https://b) repeated": (n) => "https://x[a](https://b)".repeat(n / 23),
  "empty lines, then a": (n) => " \\n".repeat(n / 2) + "a",
  "[ repeated": (n) => "[".repeat(n),
  "https://a( repeated": (n) => "https://a(".repeat(n / 10),
  "'https://a ' repeated": (n) => "https://a ".repeat(n / 10),
};
export default {
  fetch(request) {
    const url = new URL(request.url);
    const shape = url.searchParams.get("shape");
    if (!shape) return new Response(JSON.stringify(Object.keys(SHAPES)));
    const text = SHAPES[shape](Number(url.searchParams.get("n")));
    if (url.searchParams.get("read") !== "1") return new Response(String(text.length));
    return new Response(String(descriptionHTML(text).length));
  },
};`,
      resolveDir: path.join(here, ".."), sourcefile: "markup-bench.js",
    },
    bundle: true, format: "esm", target: "es2022", write: false, logLevel: "warning",
  })).outputFiles[0].text;
  const mf = new Miniflare({ modules: true, script: markupWorker, compatibilityDate: "2025-11-01" });
  await mf.ready;
  const markupPids = workerdProcesses();
  const shapes = await (await mf.dispatchFetch("http://bench/")).json();
  console.log("\ndescription markup in workerd, CPU in ms (making the text alone is subtracted)");
  console.log("shape                              10 KB    100 KB      1 MB");
  for (const shape of shapes) {
    const times = [];
    for (const n of [10000, 100000, 1000000]) {
      // A shape that takes long at one size is not fed the next: ten times the text could take a
      // hundred times as long.
      if (times.length > 0 && (times.at(-1) === undefined || times.at(-1) > 200)) {
        times.push(undefined);
        continue;
      }
      const address = (read) => `http://bench/?shape=${encodeURIComponent(shape)}&n=${n}&read=${read}`;
      const runs = n >= 1000000 ? 3 : 10;
      const once = async (read) => {
        const start = cpuMilliseconds(markupPids);
        await (await mf.dispatchFetch(address(read))).text();
        return cpuMilliseconds(markupPids) - start;
      };
      const read = [], made = [];
      for (let i = 0; i < runs; i += 1) {
        read.push(await once(1));
        made.push(await once(0));
      }
      times.push(Math.max(0, median(read) - median(made)));
    }
    console.log(`${shape.padEnd(30)} ${times.map((t) => (t === undefined ? "  skipped" : format(t)) + "  ").join("")}`);
  }
  await mf.dispose();
}

// QUARLO_WORKER_BENCH=alone, own, cold, searches, descriptions, slices or markup measures that table alone.
const only = process.env.QUARLO_WORKER_BENCH;
if (only === "descriptions" || only === "slices" || only === "markup") {
  await (only === "slices" ? catalogueSlices() : only === "markup" ? markupTable() : descriptionViews());
  if (temporary) fs.rmSync(temporary, { recursive: true, force: true });
  process.exit(0);
}
if (!only || only === "searches") await firstSearches();
if (only === "searches") {
  if (temporary) fs.rmSync(temporary, { recursive: true, force: true });
  process.exit(0);
}
if (!only || only === "cold") await coldTable();
if (only === "cold") {
  if (temporary) fs.rmSync(temporary, { recursive: true, force: true });
  process.exit(0);
}
for (const kind of ["alone", "own"]) {
  if (only && only !== kind) continue;
  await table(kind);
  if (kind === "alone") await counted();
}
if (only === "alone" || only === "own") {
  if (temporary) fs.rmSync(temporary, { recursive: true, force: true });
  process.exit(0);
}
await table("simulated");

// What one read of a small object costs in miniflare's simulation of the bucket, for reading the
// figures above: a video page makes five reads (site.json, player.json, video.json and the heads
// of the two manifests), a home page two or three.
const reader = new Miniflare({
  modules: true, compatibilityDate: "2025-11-01", r2Buckets: ["SITE"],
  script: `export default { async fetch(request, env) {
    const reads = Number(new URL(request.url).searchParams.get("reads"));
    for (let i = 0; i < reads; i += 1) await (await env.SITE.get("small.json"))?.text();
    return new Response("done");
  } };`,
});
await (await reader.getR2Bucket("SITE")).put("small.json", JSON.stringify(site));
const readerPids = workerdProcesses();
const readsCPU = async (reads) => {
  for (let i = 0; i < 5; i += 1) await (await reader.dispatchFetch(`http://bench/?reads=${reads}`)).text();
  const start = cpuMilliseconds(readerPids);
  for (let i = 0; i < 50; i += 1) await (await reader.dispatchFetch(`http://bench/?reads=${reads}`)).text();
  return (cpuMilliseconds(readerPids) - start) / 50;
};
const perRead = ((await readsCPU(10)) - (await readsCPU(0))) / 10;
console.log(`(one read of a small object from the simulated bucket: ${perRead.toFixed(2)} ms)`);
await reader.dispose();

await markupTable();
await catalogueSlices();
if (temporary) fs.rmSync(temporary, { recursive: true, force: true });
