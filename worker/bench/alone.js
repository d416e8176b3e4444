// The bench's Worker in a workerd process of its own: this module and the page Worker are the
// process's only isolate. Its bucket, sessions namespace and cache are kept by the bench in node
// (bench/alone.mjs) and reached over 127.0.0.1 through the STORE service, so that their work is
// I/O here as it is on Cloudflare, and the isolate's heap holds the page Worker's own state alone.
import page from "./__PAGE_MODULE__";

const BINDINGS = __BINDINGS__;
const PAGE = __PAGE__;
let store;
// A call names what it wants in its address alone: every header is garbage of this isolate too.
const call = (what, key, init, more = "") => store.fetch(`http://store/${what}?key=${encodeURIComponent(key)}${more}`, init);
const meta = (response) => {
  const { key, size, etag } = JSON.parse(response.headers.get("X-Bench-Meta"));
  return { key, size, etag, httpEtag: `"${etag}"` };
};

const bucket = {
  async head(key) {
    const response = await call("head", key);
    await response.arrayBuffer();
    return response.status === 404 ? null : meta(response);
  },
  async get(key, options = {}) {
    const range = options.range;
    const etag = options.onlyIf?.etagMatches;
    const response = await call("get", key, undefined,
                                (range ? `&offset=${range.offset ?? 0}&length=${range.length ?? ""}` : "") +
                                (etag ? `&etag=${encodeURIComponent(etag)}` : ""));
    if (response.status === 404) {
      await response.arrayBuffer();
      return null;
    }
    if (response.status === 412) {
      await response.arrayBuffer();
      return meta(response);
    }
    // The body stays in the runtime until the Worker reads it, as a bucket's object does.
    return {
      ...meta(response), body: response.body,
      arrayBuffer: () => response.arrayBuffer(), text: () => response.text(), json: () => response.json(),
    };
  },
  async put(key, value) {
    const response = await call("put", key, { method: "PUT", body: value });
    await response.arrayBuffer();
    return meta(response);
  },
  async delete(key) {
    for (const k of [key].flat()) await (await call("delete", k, { method: "POST" })).arrayBuffer();
  },
};
const sessions = {
  async get(key) {
    const response = await call("kv", key);
    return response.status === 404 ? (await response.arrayBuffer(), null) : response.text();
  },
  async put(key, value) {
    await (await call("kv", key, { method: "PUT", body: String(value) })).arrayBuffer();
  },
  async delete(key) {
    await (await call("kv", key, { method: "DELETE" })).arrayBuffer();
  },
};
const cache = {
  async match(request) {
    const response = await call("cache", typeof request === "string" ? request : request.url);
    if (response.status === 404) {
      await response.arrayBuffer();
      return undefined;
    }
    // The store answers with the entry's own headers.
    return response;
  },
  async put(request, response) {
    const key = typeof request === "string" ? request : request.url;
    await (await call("cache", key, { method: "PUT", body: response.body }, `&headers=${encodeURIComponent(JSON.stringify([...response.headers]))}`)).arrayBuffer();
  },
};
Object.defineProperty(globalThis, "caches", { value: { default: cache }, configurable: true });

let env;
export default {
  async fetch(request, bindings, context) {
    if (!env) {
      store = bindings.STORE;
      env = { [BINDINGS.bucket]: bucket, [BINDINGS.sessions]: sessions, [BINDINGS.challengeKey]: "bench-challenge-key" };
    }
    // The bench reaches the process at 127.0.0.1; the Worker sees its site's own address.
    const url = new URL(request.url);
    return page.fetch(new Request(PAGE + url.pathname + url.search, request), env, context);
  },
};
