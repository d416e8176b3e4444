// The page Worker in workerd processes of their own, each its bundle's module as the process's
// only isolate, bound as on the platform: the bucket as workerd's R2 binding, the sessions as its
// KV binding and `caches.default` through its cache API outbound, each a service that this node
// process serves on 127.0.0.1 in the runtime's own protocol (as miniflare's simulations answer
// it). The Worker's isolate makes only the objects the platform's bindings would make there, and
// the CPU of its thread is the Worker's own, as the platform counts it; the stand-ins' work runs
// here in node and is not counted.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import workerd from "workerd";

const here = path.dirname(fileURLToPath(import.meta.url));
// The most the cache keeps, in bytes; the oldest entries go first beyond it.
const MOST_CACHED = 32 * 1024 * 1024;
// The longest object name the bucket takes, in UTF-8 bytes.
const MOST_KEY_BYTES = 1024;

async function serve(handle) {
  const server = http.createServer(async (request, response) => {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const [status, headers, body] = handle(request, Buffer.concat(chunks));
    response.sendDate = false;
    response.writeHead(status, { "Content-Length": String(body?.length ?? 0), ...headers });
    response.end(body ?? "");
  });
  server.keepAliveTimeout = 600000;
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

// An answer of the runtime's R2 protocol: the object's properties as JSON, then its bytes.
function r2Answer(status, object, bytes = null) {
  const properties = Buffer.from(JSON.stringify({
    name: object.key, version: object.etag, size: object.size, etag: object.etag, uploaded: object.uploaded,
    httpFields: object.httpFields, customFields: object.customFields, range: object.range ?? { offset: 0, length: object.size },
    checksums: {},
  }));
  return [status, { "cf-r2-metadata-size": String(properties.length), "Content-Type": "application/json" },
          bytes ? Buffer.concat([properties, bytes]) : properties];
}
// An error of the R2 protocol; with `object`, the properties of the object that the request
// found (a read whose condition failed).
function r2Error(status, code, message, object = null) {
  const error = { "cf-r2-error": JSON.stringify({ message, version: 1, v4code: code }) };
  if (!object) return [status, error, null];
  const [, headers, properties] = r2Answer(status, object);
  return [status, { ...headers, ...error }, properties];
}
const r2Missing = () => r2Error(404, 10007, "The specified key does not exist.");
const r2Failed = (object = null) => r2Error(412, 10031, "At least one of the pre-conditions you specified did not hold.", object);

// Whether the object `object` (or none) meets an R2 request's `onlyIf`.
function meets(onlyIf, object) {
  if (!onlyIf) return true;
  const names = (tags) => tags.map((tag) => (tag.type === "wildcard" ? "*" : tag.value));
  const matches = onlyIf.etagMatches && names(onlyIf.etagMatches);
  const notMatches = onlyIf.etagDoesNotMatch && names(onlyIf.etagDoesNotMatch);
  if (matches && !(object && (matches.includes("*") || matches.includes(object.etag)))) return false;
  if (notMatches && object && (notMatches.includes("*") || notMatches.includes(object.etag))) return false;
  if (onlyIf.uploadedBefore !== undefined && object && !(object.uploaded < Number(onlyIf.uploadedBefore))) return false;
  if (onlyIf.uploadedAfter !== undefined && !(object && object.uploaded > Number(onlyIf.uploadedAfter))) return false;
  return true;
}

// The part of an object of `size` bytes that an R2 `get` names (its numbers sent as texts), or
// null when it cannot be given.
function rangeOf(range, size) {
  if (!range) return { offset: 0, length: size };
  const number = (value) => (value === undefined ? undefined : Number(value));
  let offset = number(range.offset) ?? 0, length = number(range.length);
  const suffix = number(range.suffix);
  if (suffix !== undefined) {
    if (suffix <= 0) return null;
    length = Math.min(suffix, size);
    offset = size - length;
  }
  if (length === undefined) length = size - offset;
  if (offset < 0 || offset > size || length <= 0) return null;
  return { offset, length: Math.min(length, size - offset) };
}

// The bucket, sessions and cache, each served as its binding's service.
export async function startStore() {
  const objects = new Map();
  const values = new Map();
  const cached = new Map();
  let cachedBytes = 0;
  let version = 0;
  const put = (key, bytes, httpFields = {}, customFields = []) => {
    const object = { key, size: bytes.length, etag: `e${(version += 1)}`, uploaded: Date.now(), httpFields, customFields, bytes };
    objects.set(key, object);
    return object;
  };
  const meta = ({ key, size, etag }) => ({ key, size, etag });

  const bucket = await serve((request, body) => {
    let call;
    if (request.method === "GET") {
      call = JSON.parse(request.headers["cf-r2-request"]);
    } else {
      const size = Number(request.headers["cf-r2-metadata-size"]);
      call = JSON.parse(body.subarray(0, size).toString());
      body = body.subarray(size);
    }
    const keys = call.objects ?? [call.object];
    if (keys.some((key) => Buffer.byteLength(key) > MOST_KEY_BYTES)) return r2Error(400, 10020, "The specified object name is not valid.");
    const object = objects.get(call.object);
    switch (call.method) {
      case "head":
        return object ? r2Answer(200, object) : r2Missing();
      case "get": {
        if (!object) return r2Missing();
        if (!meets(call.onlyIf, object)) return r2Failed(object);
        const range = rangeOf(call.range, object.size);
        if (!range) return r2Error(416, 10039, "The requested range is not satisfiable");
        return r2Answer(200, { ...object, range }, object.bytes.subarray(range.offset, range.offset + range.length));
      }
      case "put":
        if (!meets(call.onlyIf, object)) return r2Failed();
        return r2Answer(200, put(call.object, Buffer.from(body), call.httpFields ?? {}, call.customFields ?? []));
      case "delete":
        for (const key of keys) objects.delete(key);
        return [200, {}, null];
      default:
        return r2Error(500, 10001, `The bench's bucket does not take ${call.method}.`);
    }
  });

  // A KV namespace: /KEY?urlencoded=true, with expiration_ttl or expiration on a PUT.
  const sessions = await serve((request, body) => {
    const url = new URL(request.url, "http://sessions");
    const raw = url.pathname.slice(1);
    const key = url.searchParams.get("urlencoded") === "true" ? decodeURIComponent(raw) : raw;
    const now = Date.now() / 1000;
    switch (request.method) {
      case "GET": {
        const entry = values.get(key);
        if (!entry || entry.expires <= now) return [404, {}, null];
        return [200, entry.expires === Infinity ? {} : { "CF-Expiration": String(entry.expires) }, entry.value];
      }
      case "PUT": {
        const ttl = url.searchParams.get("expiration_ttl"), at = url.searchParams.get("expiration");
        values.set(key, { value: Buffer.from(body), expires: ttl ? now + Number(ttl) : at ? Number(at) : Infinity });
        return [200, {}, null];
      }
      case "DELETE":
        values.delete(key);
        return [200, {}, null];
      default:
        return [405, {}, null];
    }
  });

  // The cache: a GET is a match, a PUT carries the response to keep as HTTP, a PURGE deletes.
  const cache = await serve((request, body) => {
    const address = `https://${request.headers.host}${request.url}`;
    const miss = [504, { "CF-Cache-Status": "MISS" }, null];
    switch (request.method) {
      case "GET": {
        const entry = cached.get(address);
        if (!entry || entry.expires <= Date.now()) return miss;
        return [entry.status, { ...entry.headers, "CF-Cache-Status": "HIT" }, entry.bytes];
      }
      case "PUT": {
        const end = body.indexOf("\r\n\r\n");
        const [statusLine, ...lines] = body.subarray(0, end).toString("latin1").split("\r\n");
        const headers = {};
        for (const line of lines) {
          const colon = line.indexOf(":");
          headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
        }
        let bytes = body.subarray(end + 4);
        if (/chunked/i.test(headers["transfer-encoding"] ?? "")) bytes = unchunked(bytes);
        // Its length goes with the answer of a match.
        delete headers["transfer-encoding"];
        delete headers["content-length"];
        const control = headers["cache-control"] ?? "";
        const age = /(?:^|,)\s*s-maxage=(\d+)/i.exec(control) ?? /(?:^|,)\s*max-age=(\d+)/i.exec(control);
        if (/no-store|private/i.test(control) || "set-cookie" in headers || !age) return [413, {}, null];
        cachedBytes += bytes.length - (cached.get(address)?.bytes.length ?? 0);
        cached.delete(address);
        cached.set(address, { status: Number(statusLine.split(" ")[1]), headers, bytes, expires: Date.now() + Number(age[1]) * 1000 });
        for (const [old, entry] of cached) {
          if (cachedBytes <= MOST_CACHED) break;
          cached.delete(old);
          cachedBytes -= entry.bytes.length;
        }
        return [204, {}, null];
      }
      case "PURGE": {
        const entry = cached.get(address);
        if (!entry) return [404, {}, null];
        cached.delete(address);
        cachedBytes -= entry.bytes.length;
        return [200, {}, null];
      }
      default:
        return [405, {}, null];
    }
  });

  const servers = [bucket, sessions, cache];
  return {
    ports: { bucket: bucket.address().port, sessions: sessions.address().port, cache: cache.address().port },
    put: (key, text) => meta(put(key, Buffer.from(text))),
    head: (key) => (objects.has(key) ? meta(objects.get(key)) : null),
    cached: (address) => cached.has(address),
    close: () => Promise.all(servers.map((server) => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }))),
  };
}

function unchunked(bytes) {
  const parts = [];
  for (let at = 0; ;) {
    const end = bytes.indexOf("\r\n", at);
    const size = parseInt(bytes.subarray(at, end).toString(), 16);
    if (!size) return Buffer.concat(parts);
    parts.push(bytes.subarray(end + 2, end + 2 + size));
    at = end + 2 + size + 2;
  }
}

async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// A workerd process whose only isolate runs the bundle's Worker over the store's services at
// `ports`. It takes requests as a proxy does, their whole address in the request line, so that
// the Worker sees its site's own address in the request the runtime makes, and no other.
// Its `fetch(address, init)` sends a request of the site `page` to it. With `count`, the
// isolate also counts the responses and requests made in it (bench/count.js), and
// `counts()` says how many since the last time.
export async function startAlone(bundle, manifest, page, ports, { count = false } = {}) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), "quarlo-worker-alone-"));
  fs.copyFileSync(path.join(bundle, manifest.main_module), path.join(directory, manifest.main_module));
  const modules = [`(name = ${JSON.stringify(manifest.main_module)}, esModule = embed ${JSON.stringify(manifest.main_module)})`];
  if (count) {
    fs.writeFileSync(path.join(directory, "bench-count.js"),
                     fs.readFileSync(path.join(here, "count.js"), "utf8").replace("__PAGE_MODULE__", manifest.main_module));
    fs.copyFileSync(path.join(here, "count-prelude.js"), path.join(directory, "bench-count-prelude.js"));
    modules.unshift('(name = "bench-count.js", esModule = embed "bench-count.js")',
                    '(name = "bench-count-prelude.js", esModule = embed "bench-count-prelude.js")');
  }
  const port = await freePort();
  fs.writeFileSync(path.join(directory, "config.capnp"), `using Workerd = import "/workerd/workerd.capnp";
const config :Workerd.Config = (
  services = [
    (name = "page", worker = .page),
    (name = "bucket", external = (address = "127.0.0.1:${ports.bucket}", http = ())),
    (name = "sessions", external = (address = "127.0.0.1:${ports.sessions}", http = ())),
    (name = "cache", external = (address = "127.0.0.1:${ports.cache}", http = ())),
  ],
  sockets = [(name = "http", address = "127.0.0.1:${port}", http = (style = proxy), service = "page")],
);
const page :Workerd.Worker = (
  modules = [${modules.join(", ")}],
  compatibilityDate = ${JSON.stringify(manifest.compatibility_date)},
  bindings = [
    (name = ${JSON.stringify(manifest.bucket_binding)}, r2Bucket = "bucket"),
    (name = ${JSON.stringify(manifest.sessions_binding)}, kvNamespace = "sessions"),
    (name = ${JSON.stringify(manifest.challenge_key_binding)}, text = "bench-challenge-key"),
  ],
  cacheApiOutbound = "cache",
);
`);
  const child = spawn(workerd.default, ["serve", path.join(directory, "config.capnp")], { stdio: ["ignore", "inherit", "inherit"] });
  // Nor does it outlive a bench that stops on an error.
  const stop = () => {
    child.kill();
    fs.rmSync(directory, { recursive: true, force: true });
  };
  process.once("exit", stop);
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
  // An answer's status, headers and body, read whole; a redirect is answered, not followed.
  const send = (address, { method = "GET", headers = {}, body } = {}) => new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port, agent, method, path: page + address, headers }, (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("error", reject);
      response.on("end", () => {
        const bytes = Buffer.concat(chunks);
        resolve({
          status: response.statusCode, headers: new Headers(response.headers),
          arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
          text: async () => bytes.toString(),
          json: async () => JSON.parse(bytes.toString()),
        });
      });
    });
    request.on("error", reject);
    request.end(body);
  });
  for (let attempt = 0; ; attempt += 1) {
    if (child.exitCode !== null) throw new Error(`workerd ended with ${child.exitCode}`);
    try {
      await send("/_quarlo-bench-ready", { method: "OPTIONS" });
      break;
    } catch (error) {
      if (attempt > 600) throw new Error(`workerd did not answer: ${error.message}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  return {
    pid: String(child.pid),
    fetch: send,
    counts: async () => (await send("/_quarlo-bench-count")).json(),
    dispose: async () => {
      process.off("exit", stop);
      agent.destroy();
      child.kill();
      await exited;
      fs.rmSync(directory, { recursive: true, force: true });
    },
  };
}
