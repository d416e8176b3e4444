// Viewers on the Worker, over a site whose viewer files the application wrote: the invitation
// link's page in workerd, then in headless Chromium with a virtual authenticator the passkey
// made with the link, sign-in, sign-out and sign-in again. The bucket and the sessions outlive
// each run (in STATE_DIRECTORY), and so do the browser's cookies and passkey, so that the
// application can change the viewer between two runs.
//
// Usage: node viewer_sign_in.mjs PHASE SITE_DIRECTORY BUNDLE_DIRECTORY STATE_DIRECTORY TOOLS_DIRECTORY
//   PHASE "invite": SITE_DIRECTORY is copied into the bucket; STATE_DIRECTORY/links.json holds
//     {"link", "expired"}: a link of the viewer "Ada Lovelace" and an expired link of another.
//     The run leaves the viewer file as the Worker rewrote it in STATE_DIRECTORY/viewer.json.
//   PHASE "renewed": the bucket is made equal to SITE_DIRECTORY, in which the viewer has a new
//     link, links.json "renewed"; the run leaves the file in STATE_DIRECTORY/viewer.json again.
//   PHASE "removed": the bucket is made equal to SITE_DIRECTORY, from which the viewer is gone.
//   The site holds "videos/harbour-walk" (public) and "videos/quiet-corner-x7k2m9p4" (unlisted);
//   its home page is not public. With QUARLO_VIEWER_SCREENSHOTS naming a directory, pictures of
//   the pages are saved there.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { contentType, filesBelow, startWorker } from "./support.mjs";

const [phase, site, bundle, state, tools] = process.argv.slice(2);
if (!["invite", "renewed", "removed"].includes(phase) || !site || !bundle || !state || !tools) {
  console.error("usage: node viewer_sign_in.mjs invite|renewed|removed SITE_DIRECTORY BUNDLE_DIRECTORY STATE_DIRECTORY TOOLS_DIRECTORY");
  process.exit(2);
}
const PAGE = "https://watch.example.test";
const COOKIE = "__Host-quarlo-session";
const shots = process.env.QUARLO_VIEWER_SCREENSHOTS;
const saved = (name) => path.join(state, name);

let worker;
before(async () => {
  worker = await startWorker(bundle, phase === "invite" ? site : null, { persist: path.join(state, "workerd") });
  if (phase !== "invite") {
    const present = new Set(filesBelow(site));
    for (const key of present)
      await worker.bucket.put(key, new Uint8Array(fs.readFileSync(path.join(site, key))), { httpMetadata: { contentType: contentType(key) } });
    let cursor;
    do {
      const page = await worker.bucket.list({ cursor });
      for (const object of page.objects) if (!present.has(object.key)) await worker.bucket.delete(object.key);
      cursor = page.truncated ? page.cursor : undefined;
    } while (cursor);
  }
});
after(async () => {
  await worker?.mf.dispose();
});

const get = (address, headers = {}) => worker.mf.dispatchFetch(new URL(address, PAGE).href, { headers, redirect: "manual" });
const post = (address, body, origin = PAGE) => worker.mf.dispatchFetch(new URL(address, PAGE).href, {
  method: "POST", headers: { Origin: origin, "Content-Type": "application/json" }, body: JSON.stringify(body),
});

// Headless Chromium with the page host answered by the Worker, so that the page keeps its https
// origin, the passkey's relying party, and cookies come and go as on the site.
async function browse(storageState, body) {
  const require = createRequire(path.resolve(tools, "node_modules", "package.json"));
  const { chromium } = require("playwright-core");
  const executablePath = execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim();
  const browser = await chromium.launch({
    executablePath, headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--disable-breakpad"],
  });
  try {
    const context = await browser.newContext(storageState ? { storageState } : {});
    await context.route(`${PAGE}/**`, async (route) => {
      const request = route.request();
      const headers = Object.fromEntries(Object.entries(await request.allHeaders()).filter(([name]) => !name.startsWith(":")));
      const response = await worker.mf.dispatchFetch(request.url(), {
        method: request.method(), headers, body: request.postDataBuffer() ?? undefined, redirect: "manual",
      });
      await route.fulfill({
        status: response.status, headers: Object.fromEntries(response.headers), body: Buffer.from(await response.arrayBuffer()),
      });
    });
    const tab = await context.newPage();
    const errors = [];
    tab.on("pageerror", (error) => errors.push(String(error)));
    const devtools = await context.newCDPSession(tab);
    await devtools.send("WebAuthn.enable");
    const { authenticatorId } = await devtools.send("WebAuthn.addVirtualAuthenticator", {
      options: { protocol: "ctap2", transport: "usb", hasResidentKey: true, hasUserVerification: true,
                 isUserVerified: true, automaticPresenceSimulation: true },
    });
    const authenticator = {
      credentials: async () => (await devtools.send("WebAuthn.getCredentials", { authenticatorId })).credentials,
      add: (credential) => devtools.send("WebAuthn.addCredential", { authenticatorId, credential }),
    };
    await body({ context, tab, authenticator });
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
}

const sessionCookie = async (context) => (await context.cookies(PAGE)).find((c) => c.name === COOKIE);
async function picture(tab, name) {
  if (shots) await tab.screenshot({ path: path.join(shots, `viewer-${name}.png`), fullPage: true });
}

if (phase === "invite") {
  const links = JSON.parse(fs.readFileSync(saved("links.json"), "utf8"));
  const link = new URL(links.link);
  const [id, token] = link.pathname.slice("/_invite/".length).split(".");

  test("the invitation link opens the page that makes the passkey; other links say why they do not", async () => {
    const page = await get(link.pathname);
    assert.equal(page.status, 200);
    assert.equal(page.headers.get("cache-control"), "no-store");
    assert.equal(page.headers.get("referrer-policy"), "no-referrer");
    const html = await page.text();
    assert.match(html, /Hello Ada Lovelace\. Make a passkey for watch\.example\.test/);
    assert.match(html, /<meta name="robots" content="noindex">/);
    const config = JSON.parse(/<script type="application\/json" id="quarlo-passkey-config">(.*?)<\/script>/.exec(html)[1]);
    assert.equal(config.options.rp.id, "watch.example.test");
    assert.equal(config.options.user.id, id);
    assert.equal(config.options.authenticatorSelection.residentKey, "required");
    assert.equal(config.action, link.pathname);
    // The challenge travels only signed.
    assert.ok(config.state.split(".").length === 2 && !config.state.includes(config.options.challenge));

    const wrong = token.slice(0, 10) + (token[10] === "A" ? "B" : "A") + token.slice(11);
    const cases = [
      [`/_invite/${id}.${wrong}`, 404, /This invitation link is not valid\./],
      [new URL(links.expired).pathname, 410, /This invitation link has expired\./],
      [`/_invite/${id}`, 404, /This invitation link is not valid\./],
      [`/_invite/AAAAAAAAAAAAAAAAAAAAAA.${token}`, 404, /This invitation link is not valid\./],
    ];
    for (const [address, status, text] of cases) {
      const refused = await get(address);
      assert.equal(refused.status, status, address);
      const body = await refused.text();
      assert.match(body, text, address);
      assert.doesNotMatch(body, /quarlo-passkey-config/, address);
    }
  });

  test("answers to a passkey page are taken only from the site's own pages and with a page's signed state", async () => {
    const html = await (await get(link.pathname)).text();
    const config = JSON.parse(/id="quarlo-passkey-config">(.*?)<\/script>/.exec(html)[1]);
    const cases = [
      [link.pathname, { state: config.state, response: {} }, "https://evil.example.test", 403, null],
      [link.pathname, { state: config.state + "x", response: {} }, PAGE, 400, "This page has expired. Open the invitation link again."],
      [link.pathname, { state: config.state, response: { id: "x" } }, PAGE, 400, "The passkey could not be made. Try again."],
      ["/_signin", { state: config.state, response: {} }, PAGE, 400, "This page has expired. Load it again and sign in."],
    ];
    for (const [address, body, origin, status, error] of cases) {
      const answer = await post(address, body, origin);
      assert.equal(answer.status, status, `${address} ${origin} ${error}`);
      if (error) assert.deepEqual(await answer.json(), { error });
      assert.equal(answer.headers.get("set-cookie"), null);
    }
    // The file still holds the invitation.
    const file = JSON.parse(await (await worker.bucket.get(`_quarlo/viewers/${id}.json`)).text());
    assert.equal(file.passkey, null);
    assert.equal((await worker.mf.dispatchFetch(`${PAGE}/watch/harbour-walk`, { method: "POST" })).status, 405);
  });

  test("the home page that is not public asks for a sign-in and lists nothing", async () => {
    const home = await get("/");
    assert.equal(home.status, 200);
    const html = await home.text();
    assert.match(html, /Sign in with a passkey/);
    assert.doesNotMatch(html, /harbour-walk|quiet-corner|Signed in as/);
    assert.equal(home.headers.get("set-cookie"), null);
    // A cookie of no session is taken away.
    const stale = await get("/", { Cookie: `${COOKIE}=no-such-session` });
    assert.match(stale.headers.get("set-cookie"), new RegExp(`^${COOKIE}=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax$`));
  });

  test("in Chromium the link makes a passkey, the viewer sees the unlisted video, signs out and in again", async () => {
    await browse(null, async ({ context, tab, authenticator }) => {
      await makePasskey(context, tab, authenticator, link, "invitation");
      // The link works one time.
      const used = await get(link.pathname);
      assert.equal(used.status, 410);
      assert.match(await used.text(), /This invitation link has been used\./);

      await tab.getByRole("button", { name: "Sign out" }).click();
      await tab.waitForSelector("text=Sign in with a passkey");
      assert.equal(await sessionCookie(context), undefined);
      assert.doesNotMatch(await tab.content(), /quiet-corner/);
      await picture(tab, "sign-in");

      await tab.getByRole("button", { name: "Sign in with a passkey" }).click();
      await tab.waitForSelector("text=Signed in as Ada Lovelace");
      assert.match(await tab.content(), /href="\/watch\/quiet-corner-x7k2m9p4"/);
      await keep(context, authenticator, id);
    });
  });
} else {
  const links = JSON.parse(fs.readFileSync(saved("links.json"), "utf8"));
  const title = phase === "renewed"
    ? "in Chromium a viewer given a new link is signed out at the next request, and the new link makes a new passkey"
    : "in Chromium a removed viewer is signed out at the next request and the passkey opens nothing";
  test(title, async () => {
    await browse(saved("browser.json"), async ({ context, tab, authenticator }) => {
      assert.ok(await sessionCookie(context), "the browser still holds the session cookie");
      for (const credential of JSON.parse(fs.readFileSync(saved("credentials.json"), "utf8"))) await authenticator.add(credential);
      await tab.goto(`${PAGE}/`);
      await tab.waitForSelector("text=Sign in with a passkey");
      const html = await tab.content();
      assert.doesNotMatch(html, /Signed in as|quiet-corner|harbour-walk/);
      assert.equal(await sessionCookie(context), undefined);

      await tab.getByRole("button", { name: "Sign in with a passkey" }).click();
      await tab.waitForSelector("text=This passkey does not open this site any more.");
      await picture(tab, phase);
      assert.equal(await sessionCookie(context), undefined);
      if (phase === "renewed") {
        // The earlier link opens nothing any more; the new one makes the viewer's passkey anew.
        assert.equal((await get(new URL(links.link).pathname)).status, 404);
        const renewed = new URL(links.renewed);
        await makePasskey(context, tab, authenticator, renewed, "renewed-invitation");
        await keep(context, authenticator, renewed.pathname.slice("/_invite/".length).split(".")[0]);
      }
    });
  });
}

// Opens an invitation link in the tab and makes the passkey, which signs the viewer in.
async function makePasskey(context, tab, authenticator, link, name) {
  const id = link.pathname.slice("/_invite/".length).split(".")[0];
  await tab.goto(link.href);
  await picture(tab, name);
  await tab.getByRole("button", { name: "Make a passkey" }).click();
  await tab.waitForURL(`${PAGE}/`).catch(async (error) => {
    throw new Error(`${error.message}\n${await tab.textContent(".quarlo-status")}`);
  });
  await tab.waitForSelector("text=Signed in as Ada Lovelace");
  await picture(tab, "signed-in");
  const listed = await tab.$$eval(".quarlo-card a", (links) => links.map((a) => a.getAttribute("href")));
  assert.deepEqual(listed.sort(), ["/watch/harbour-walk", "/watch/quiet-corner-x7k2m9p4"]);
  const cookie = await sessionCookie(context);
  assert.ok(cookie, "the viewer has a session cookie");
  assert.deepEqual({ httpOnly: cookie.httpOnly, secure: cookie.secure, sameSite: cookie.sameSite, path: cookie.path },
                   { httpOnly: true, secure: true, sameSite: "Lax", path: "/" });
  assert.equal(await tab.evaluate(() => document.cookie), "", "scripts cannot read the session");
  const credentials = await authenticator.credentials();
  const credential = credentials.find((c) => Buffer.from(c.userHandle, "base64").toString("base64url") === id);
  assert.ok(credential, "the passkey is made for the viewer's ID");
  assert.equal(credential.isResidentCredential, true);
  assert.equal(credential.rpId, "watch.example.test");
}

// What the next run needs: the browser's cookies and passkeys, and the viewer file as the Worker
// left it.
async function keep(context, authenticator, id) {
  fs.writeFileSync(saved("credentials.json"), JSON.stringify(await authenticator.credentials()));
  await context.storageState({ path: saved("browser.json") });
  fs.writeFileSync(saved("viewer.json"), await (await worker.bucket.get(`_quarlo/viewers/${id}.json`)).text());
}
