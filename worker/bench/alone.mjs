// The page Worker in workerd processes of their own (bench/alone.js), over a bucket, sessions
// namespace and cache that this node process keeps and serves on 127.0.0.1. Each process's only
// isolate is the Worker's, so the CPU of its thread is the Worker's isolate's alone, as the
// platform counts it; their stand-ins' work runs here in node and is not counted.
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

// The bucket, sessions and cache, served to the Worker's processes as the STORE service.
export async function startStore() {
  const objects = new Map();
  const values = new Map();
  const cached = new Map();
  let cachedBytes = 0;
  let version = 0;
  const put = (key, bytes) => {
    const object = { key, size: bytes.length, etag: `e${(version += 1)}`, bytes };
    objects.set(key, object);
    return object;
  };
  const meta = ({ key, size, etag }) => ({ key, size, etag });
  const server = http.createServer(async (request, response) => {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const url = new URL(request.url, "http://store");
    const key = url.searchParams.get("key");
    const answer = (status, headers = {}, bytes = "") => {
      // No more headers than the call needs: each is garbage of the Worker's isolate.
      response.sendDate = false;
      response.writeHead(status, headers);
      response.end(bytes);
    };
    const object = objects.get(key);
    switch (url.pathname) {
      case "/head":
        return object ? answer(200, { "X-Bench-Meta": JSON.stringify(meta(object)) }) : answer(404);
      case "/get": {
        if (!object) return answer(404);
        const metaHeader = { "X-Bench-Meta": JSON.stringify(meta(object)) };
        const wanted = url.searchParams.get("etag");
        if (wanted && wanted !== object.etag) return answer(412, metaHeader);
        const offset = url.searchParams.get("offset");
        if (offset === null) return answer(200, metaHeader, object.bytes);
        const length = url.searchParams.get("length");
        const start = Number(offset);
        return answer(200, metaHeader, object.bytes.subarray(start, length === "" ? object.size : start + Number(length)));
      }
      case "/put":
        return answer(200, { "X-Bench-Meta": JSON.stringify(meta(put(key, body))) });
      case "/delete":
        objects.delete(key);
        return answer(200);
      case "/kv":
        if (request.method === "PUT") values.set(key, body.toString());
        else if (request.method === "DELETE") values.delete(key);
        else if (!values.has(key)) return answer(404);
        return answer(200, {}, request.method === "GET" ? values.get(key) : "");
      case "/cache": {
        if (request.method !== "PUT") {
          const entry = cached.get(key);
          return entry ? answer(200, entry.headers, entry.bytes) : answer(404);
        }
        cachedBytes += body.length - (cached.get(key)?.bytes.length ?? 0);
        cached.delete(key);
        cached.set(key, { bytes: body, headers: Object.fromEntries(JSON.parse(url.searchParams.get("headers"))) });
        for (const [old, entry] of cached) {
          if (cachedBytes <= MOST_CACHED) break;
          cached.delete(old);
          cachedBytes -= entry.bytes.length;
        }
        return answer(200);
      }
      default:
        return answer(404, {}, "no such call");
    }
  });
  server.keepAliveTimeout = 600000;
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    port: server.address().port,
    put: (key, text) => meta(put(key, Buffer.from(text))),
    head: (key) => (objects.has(key) ? meta(objects.get(key)) : null),
    cached: (address) => cached.has(address),
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// A workerd process whose only isolate runs the bundle's Worker over the store at `storePort`.
// Its `fetch(address, init)` sends a request of the site's address to it.
export async function startAlone(bundle, manifest, page, storePort) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), "quarlo-worker-alone-"));
  fs.copyFileSync(path.join(bundle, manifest.main_module), path.join(directory, manifest.main_module));
  fs.writeFileSync(path.join(directory, "bench-alone.js"), fs.readFileSync(path.join(here, "alone.js"), "utf8")
    .replace("__PAGE_MODULE__", manifest.main_module)
    .replace("__BINDINGS__", JSON.stringify({ bucket: manifest.bucket_binding, sessions: manifest.sessions_binding,
                                              challengeKey: manifest.challenge_key_binding }))
    .replace("__PAGE__", JSON.stringify(page)));
  const port = await freePort();
  fs.writeFileSync(path.join(directory, "config.capnp"), `using Workerd = import "/workerd/workerd.capnp";
const config :Workerd.Config = (
  services = [
    (name = "page", worker = .page),
    (name = "store", external = (address = "127.0.0.1:${storePort}", http = ())),
  ],
  sockets = [(name = "http", address = "127.0.0.1:${port}", http = (), service = "page")],
);
const page :Workerd.Worker = (
  modules = [
    (name = "bench-alone.js", esModule = embed "bench-alone.js"),
    (name = ${JSON.stringify(manifest.main_module)}, esModule = embed ${JSON.stringify(manifest.main_module)}),
  ],
  compatibilityDate = ${JSON.stringify(manifest.compatibility_date)},
  bindings = [(name = "STORE", service = "store")],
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
  const origin = `http://127.0.0.1:${port}`;
  for (let attempt = 0; ; attempt += 1) {
    if (child.exitCode !== null) throw new Error(`workerd ended with ${child.exitCode}`);
    try {
      await (await fetch(`${origin}/_quarlo-bench-ready`, { method: "OPTIONS" })).arrayBuffer();
      break;
    } catch (error) {
      if (attempt > 600) throw new Error(`workerd did not answer: ${error.message}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  return {
    pid: String(child.pid),
    fetch: (address, init = {}) => fetch(origin + address, { redirect: "manual", ...init }),
    dispose: async () => {
      process.off("exit", stop);
      child.kill();
      await exited;
      fs.rmSync(directory, { recursive: true, force: true });
    },
  };
}
