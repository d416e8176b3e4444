// Test support: the Worker of a built bundle in workerd (through miniflare) with its R2 bucket
// and KV namespace, a bucket's objects loaded from a directory, and a Range server standing in
// for the media host.
import { Miniflare } from "miniflare";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import http from "node:http";
import path from "node:path";

const TYPES = {
  ".json": "application/json", ".html": "text/html; charset=utf-8", ".m3u8": "application/vnd.apple.mpegurl",
  ".mpd": "application/dash+xml", ".vtt": "text/vtt; charset=utf-8", ".jpg": "image/jpeg", ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
};
export const contentType = (name) =>
  TYPES[path.extname(name)] ?? (path.basename(name).startsWith("a_") ? "audio/mp4" : "video/mp4");

export function filesBelow(directory, prefix = "") {
  const files = [];
  for (const entry of fs.readdirSync(directory, { withFileTypes: true })) {
    const key = prefix + entry.name;
    if (entry.isDirectory()) files.push(...filesBelow(path.join(directory, entry.name), key + "/"));
    else files.push(key);
  }
  return files;
}

// The bundle's Worker with the bindings its manifest names and its static assets served in front
// of it, as Cloudflare serves them; `site` is copied into the bucket. With `persist`, a
// directory, the bucket and the namespace outlive the Worker and start from what it holds.
// With `isolates`, that many copies of the Worker run, each in an isolate of its own, over the
// same bucket, namespace and cache (as in one data centre); `isolates` of the result are their
// fetchers, and the first copy answers `mf.dispatchFetch`.
export async function startWorker(bundle, site, { persist, isolates = 1 } = {}) {
  const manifest = JSON.parse(fs.readFileSync(path.join(bundle, "manifest.json"), "utf8"));
  const worker = (name) => ({
    name,
    modules: [{ type: "ESModule", path: manifest.main_module,
                contents: fs.readFileSync(path.join(bundle, manifest.main_module), "utf8") }],
    assets: { directory: path.join(bundle, "assets"), routerConfig: { has_user_worker: true } },
    compatibilityDate: manifest.compatibility_date,
    r2Buckets: { [manifest.bucket_binding]: "site" },
    kvNamespaces: { [manifest.sessions_binding]: "sessions" },
    bindings: { [manifest.challenge_key_binding]: "test-challenge-key" },
  });
  const names = Array.from({ length: isolates }, (_, k) => `page-${k + 1}`);
  const mf = new Miniflare({
    workers: names.map(worker),
    ...(persist ? { r2Persist: path.join(persist, "r2"), kvPersist: path.join(persist, "kv") } : {}),
  });
  const bucket = await mf.getR2Bucket(manifest.bucket_binding);
  const fetchers = await Promise.all(names.map((name) => mf.getWorker(name)));
  if (site)
    for (const key of filesBelow(site))
      await bucket.put(key, new Uint8Array(fs.readFileSync(path.join(site, key))), { httpMetadata: { contentType: contentType(key) } });
  return { mf, bucket, manifest, isolates: fetchers };
}

// Serves `directory` with single byte ranges and the CORS answers of the media host's rule.
export function startMediaServer(directory) {
  const stats = { ranges: 0, requests: [] };
  const server = http.createServer((request, response) => {
    const cors = {
      "Access-Control-Allow-Origin": "*",
      "Access-Control-Allow-Methods": "GET, HEAD",
      "Access-Control-Allow-Headers": "Range",
      "Access-Control-Expose-Headers": "Content-Length, Content-Range, ETag",
    };
    if (request.method === "OPTIONS") return response.writeHead(204, cors).end();
    const key = decodeURIComponent(new URL(request.url, "http://localhost").pathname.slice(1));
    stats.requests.push(key);
    const file = path.join(directory, key);
    if (key.includes("..") || !fs.existsSync(file) || !fs.statSync(file).isFile())
      return response.writeHead(404, cors).end();
    const data = fs.readFileSync(file);
    const headers = { ...cors, "Content-Type": contentType(key), "Accept-Ranges": "bytes" };
    const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range ?? "");
    if (range) {
      stats.ranges += 1;
      const start = range[1] === "" ? data.length - Number(range[2]) : Number(range[1]);
      const end = range[1] !== "" && range[2] !== "" ? Math.min(Number(range[2]), data.length - 1) : data.length - 1;
      response.writeHead(206, { ...headers, "Content-Range": `bytes ${start}-${end}/${data.length}`,
                                "Content-Length": end - start + 1 });
      return response.end(request.method === "HEAD" ? undefined : data.subarray(start, end + 1));
    }
    response.writeHead(200, { ...headers, "Content-Length": data.length });
    response.end(request.method === "HEAD" ? undefined : data);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, stats, url: `http://127.0.0.1:${server.address().port}` })));
}

// Headless Chromium (the system's, driven by playwright-core from `tools`/node_modules).
export async function launchChromium(tools) {
  const require = createRequire(path.resolve(tools, "node_modules", "package.json"));
  const { chromium } = require("playwright-core");
  const executablePath = execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim();
  return chromium.launch({
    executablePath, headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--disable-breakpad", "--autoplay-policy=no-user-gesture-required"],
  });
}

// Answers a browser context's requests to `origin` (an https origin) from `target` (an http
// address) at the same path, and with `query`, the same query.
export async function routeOrigin(context, origin, target, { query = true } = {}) {
  await context.route(`${origin}/**`, async (route) => {
    const address = new URL(route.request().url());
    const response = await route.fetch({ url: new URL(address.pathname + (query ? address.search : ""), target).href });
    await route.fulfill({ response });
  });
}
