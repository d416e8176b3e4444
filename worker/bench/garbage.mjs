// V8's own view of the garbage the home page's list leaves: the page Worker's catalogue code
// (src/catalog.js) run in node over a bucket and cache kept in maps, at 10,000 videos, through
// ten changes of the catalogue, and the collections (scavenges and mark-compacts) that fall in
// each request, as node's performance observer reports them.
//
// Usage: node --expose-gc bench/garbage.mjs
import { PerformanceObserver, performance } from "node:perf_hooks";
import { homeList } from "../src/catalog.js";
import { catalog } from "./catalogue.mjs";

const SIZE = 10000;
const site = { pageHost: "watch.example.test" };
let version = 0;
const objects = new Map();
const bucket = {
  async head(key) {
    const object = objects.get(key);
    return object ? { key, size: object.bytes.length, etag: object.etag } : null;
  },
  async get(key, { range, onlyIf } = {}) {
    const object = objects.get(key);
    if (!object) return null;
    if (onlyIf?.etagMatches && onlyIf.etagMatches !== object.etag) return { etag: object.etag };
    const bytes = range ? object.bytes.subarray(range.offset, range.offset + range.length) : object.bytes;
    return { etag: object.etag, arrayBuffer: async () => bytes.slice().buffer };
  },
};
// Requests and responses as plain objects: in workerd they are the runtime's own, not garbage of
// the isolate's heap as node's are.
const decoder = new TextDecoder();
globalThis.Request = class {
  constructor(url) {
    this.url = url;
  }
};
globalThis.Response = class {
  constructor(body) {
    this.body = body;
  }

  async text() {
    return typeof this.body === "string" ? this.body : decoder.decode(this.body);
  }

  async arrayBuffer() {
    return typeof this.body === "string" ? new TextEncoder().encode(this.body).buffer : this.body.slice().buffer;
  }
};
const entries = new Map();
// The Worker names its entries by their addresses.
globalThis.caches = {
  default: {
    async match(address) {
      const bytes = entries.get(address);
      return bytes ? new Response(bytes) : undefined;
    },
    async put(address, response) {
      entries.set(address, new Uint8Array(await response.arrayBuffer()));
    },
  },
};

const collections = [];
new PerformanceObserver((list) => collections.push(...list.getEntries())).observe({ entryTypes: ["gc"] });
const KINDS = { 1: "scavenge", 2: "mark-compact", 4: "incremental marking", 8: "weak callbacks" };

const requests = [];
async function request() {
  const start = performance.now();
  await homeList(bucket, site, "newest", "public", { from: 0, to: 60 });
  requests.push({ start, end: performance.now() });
}

// The catalogues are made before, so that their garbage is not counted.
const versions = Array.from({ length: 11 }, (_, change) => new TextEncoder().encode(catalog(SIZE, change)));
const put = (bytes) => objects.set("_quarlo/catalog.json", { bytes, etag: `e${(version += 1)}` });
put(versions[0]);
for (let i = 0; i < 200; i += 1) await request();
globalThis.gc?.();
if (process.env.GARBAGE_DETAIL) console.log("-- measured from here");
for (let change = 1; change <= 10; change += 1) {
  put(versions[change]);
  // Until the new list is shown and kept in its parts.
  for (let i = 0; i < 100; i += 1) await request();
}
await new Promise((resolve) => setTimeout(resolve, 100));
const measured = requests.slice(200);
const perRequest = measured.map(({ start, end }) => {
  const inside = collections.filter((c) => c.startTime >= start && c.startTime < end);
  return { ms: end - start, gc: inside.reduce((sum, c) => sum + c.duration, 0), kinds: inside.map((c) => KINDS[c.detail?.kind ?? c.kind] ?? "other") };
});
const sorted = (values) => [...values].sort((a, b) => a - b);
const at = (values, share) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * share))];
const counts = {};
for (const c of collections.filter((c) => c.startTime >= measured[0].start)) {
  const kind = KINDS[c.detail?.kind ?? c.kind] ?? "other";
  counts[kind] = counts[kind] ?? { count: 0, ms: 0, most: 0 };
  counts[kind].count += 1;
  counts[kind].ms += c.duration;
  counts[kind].most = Math.max(counts[kind].most, c.duration);
}
console.log(`${measured.length} home pages after ten changes of a catalogue of ${SIZE} videos (node ${process.version})`);
console.log(`wall time per request: median ${at(perRequest.map((r) => r.ms), 0.5).toFixed(2)} ms, 99% ${at(perRequest.map((r) => r.ms), 0.99).toFixed(2)}, most ${at(perRequest.map((r) => r.ms), 1).toFixed(2)}`);
console.log(`collections within a request: 99% ${at(perRequest.map((r) => r.gc), 0.99).toFixed(2)} ms, most ${at(perRequest.map((r) => r.gc), 1).toFixed(2)} ms`);
for (const [kind, c] of Object.entries(counts))
  console.log(`${kind.padEnd(20)} ${String(c.count).padStart(5)} times, ${c.ms.toFixed(1).padStart(7)} ms in all, the longest ${c.most.toFixed(2)} ms`);
const heap = process.memoryUsage();
console.log(`heap used at the end: ${(heap.heapUsed / 1e6).toFixed(1)} MB`);
if (process.env.GARBAGE_DETAIL) {
  const top = perRequest.map((r, k) => ({ ...r, k })).sort((a, b) => b.gc - a.gc).slice(0, 15);
  for (const r of top) console.log(`request ${r.k % 100} after change ${Math.floor(r.k / 100) + 1}: ${r.ms.toFixed(2)} ms, gc ${r.gc.toFixed(2)} ms (${r.kinds.join(", ")})`);
}
