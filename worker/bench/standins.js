// The bench's Worker whose bucket, sessions namespace and cache live in its own isolate, as plain
// maps: what workerd then spends is the page Worker's own work (on Cloudflare bucket and cache
// reads are I/O and count for no CPU; in miniflare their simulation runs in workerd too and costs
// a few ms each). The bench feeds the bucket through https://bench.control/.
import page from "__PAGE_WORKER__";
// Copies of the page Worker, each with its own module state and code not run yet: the isolates
// that start later in the same data centre (a request names one with "X-Bench-Isolate").
import { others } from "__OTHER_PAGE_WORKERS__";

const BINDINGS = __BINDINGS__;
const objects = new Map();
const cached = new Map();
const MOST_CACHED = 32 * 1024 * 1024;
let cachedBytes = 0;
let version = 0;

function stored(key, bytes) {
  return { key, size: bytes.length, etag: `e${(version += 1)}`, get httpEtag() { return `"${this.etag}"`; }, bytes };
}
function body(object, bytes) {
  return {
    ...object, body: new Response(bytes).body,
    async arrayBuffer() { return bytes.slice().buffer; },
    async text() { return new TextDecoder().decode(bytes); },
    async json() { return JSON.parse(new TextDecoder().decode(bytes)); },
  };
}
const meta = ({ key, size, etag, httpEtag }) => ({ key, size, etag, httpEtag });
const bucket = {
  async head(key) {
    const object = objects.get(key);
    return object ? meta(object) : null;
  },
  async get(key, options = {}) {
    const object = objects.get(key);
    if (!object) return null;
    if (options.onlyIf?.etagMatches && options.onlyIf.etagMatches !== object.etag) return meta(object);
    const range = options.range;
    const bytes = range ? object.bytes.subarray(range.offset ?? 0, (range.offset ?? 0) + (range.length ?? object.size))
      : object.bytes;
    return body(meta(object), bytes);
  },
  async put(key, value) {
    const bytes = typeof value === "string" ? new TextEncoder().encode(value) : new Uint8Array(value);
    const object = stored(key, bytes);
    objects.set(key, object);
    return meta(object);
  },
  async delete(key) {
    for (const k of [key].flat()) objects.delete(k);
  },
};
const values = new Map();
const sessions = {
  async get(key) { return values.get(key) ?? null; },
  async put(key, value) { values.set(key, value); },
  async delete(key) { values.delete(key); },
};
// Entries are kept as bytes, outside the isolate's heap, as the data centre keeps them.
const cache = {
  async match(request) {
    const entry = cached.get(typeof request === "string" ? request : request.url);
    return entry ? new Response(entry.bytes, { headers: entry.headers }) : undefined;
  },
  async put(request, response) {
    const key = typeof request === "string" ? request : request.url;
    const bytes = new Uint8Array(await response.arrayBuffer());
    cachedBytes += bytes.length - (cached.get(key)?.bytes.length ?? 0);
    cached.delete(key);
    cached.set(key, { bytes, headers: [...response.headers] });
    // The oldest entries go first once the cache holds more than the isolate should.
    for (const [old, entry] of cached) {
      if (cachedBytes <= MOST_CACHED) break;
      cached.delete(old);
      cachedBytes -= entry.bytes.length;
    }
  },
};
Object.defineProperty(globalThis, "caches", { value: { default: cache }, configurable: true });

const env = { [BINDINGS.bucket]: bucket, [BINDINGS.sessions]: sessions, [BINDINGS.challengeKey]: "bench-challenge-key" };
export default {
  async fetch(request) {
    const url = new URL(request.url);
    if (url.hostname !== "bench.control") {
      const other = request.headers.get("X-Bench-Isolate");
      return (other === null ? page : others[Number(other)]).fetch(request, env);
    }
    const key = url.searchParams.get("key");
    if (url.pathname === "/put") {
      await bucket.put(key, await request.arrayBuffer());
      return new Response("stored");
    }
    if (url.pathname === "/head") return Response.json(await bucket.head(key));
    if (url.pathname === "/cached") return new Response(cached.has(key) ? "yes" : "no");
    return new Response("no such control", { status: 404 });
  },
};
