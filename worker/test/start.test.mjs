// What the page Worker runs as an isolate starts, under the runtime's rules for that time: no
// random values, no timers and no Response may be made until a request comes. The start's
// rehearsal of the home page must get through every page it rehearses to the Response that
// ends it, or the isolate's first home page and search compile what the rehearsal missed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

const DISALLOWED = "Disallowed operation called within global scope.";

test("the start rehearses every home page and search to its Response without what the start may not make", async (t) => {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), "quarlo-worker-start-"));
  t.after(() => fs.rmSync(directory, { recursive: true, force: true }));
  const bundle = path.join(directory, "Worker");
  execFileSync(process.execPath, [path.join(here, "..", "build.mjs"), bundle]);
  const { main_module: main } = JSON.parse(fs.readFileSync(path.join(bundle, "manifest.json"), "utf8"));
  const made = [];
  const { Response, setTimeout: timeout } = globalThis;
  const refuse = () => {
    throw new Error(DISALLOWED);
  };
  Object.defineProperty(globalThis.crypto, "getRandomValues", { value: refuse, configurable: true, writable: true });
  globalThis.setTimeout = refuse;
  globalThis.Response = class {
    constructor(body) {
      made.push(typeof body === "string" ? body : "");
      refuse();
    }
  };
  const started = Date.now();
  try {
    await import(pathToFileURL(path.join(bundle, main)).href);
    // What the start left to run after the module: promises over memory, and here node's
    // crypto, which answers on later turns (the runtime's answers at once).
    for (let seen = -1, quiet = 0; quiet < 5 && Date.now() < started + 10000;) {
      await new Promise((resolve) => timeout(resolve, 50));
      quiet = made.length === seen ? quiet + 1 : 0;
      seen = made.length;
    }
  } finally {
    delete globalThis.crypto.getRandomValues;
    globalThis.Response = Response;
    globalThis.setTimeout = timeout;
  }
  assert.equal(typeof crypto.getRandomValues(new Uint8Array(1))[0], "number");
  const pages = made.filter((html) => html.includes('class="quarlo-home"'));
  assert.equal(pages.length, 6, "the home pages rehearsed");
  assert.ok(pages.every((html) => html.includes("Sign in with a passkey")), "with the sign-in button");
  assert.equal(pages.filter((html) => html.includes('class="quarlo-found"')).length, 4, "the searches");
  assert.ok(pages.some((html) => html.includes('class="quarlo-card"')), "with cards");
});
