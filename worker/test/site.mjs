// The Worker over a site that the application published (its bucket copied into a directory):
// the video page, the embed and the home page in workerd, then the player in headless Chromium.
//
// Usage: node site.mjs SITE_DIRECTORY BUNDLE_DIRECTORY TOOLS_DIRECTORY
//   The site holds "videos/harbour-walk" (public) and "videos/quiet-corner-x7k2m9p4" (unlisted);
//   TOOLS_DIRECTORY holds node_modules with playwright-core.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { launchChromium, routeOrigin, startMediaServer, startWorker } from "./support.mjs";

const [site, bundle, tools] = process.argv.slice(2);
if (!site || !bundle || !tools) {
  console.error("usage: node site.mjs SITE_DIRECTORY BUNDLE_DIRECTORY TOOLS_DIRECTORY");
  process.exit(2);
}
const PAGE = "https://watch.example.test";
const MEDIA = "https://media.example.test";
const record = (folder) => JSON.parse(fs.readFileSync(path.join(site, "videos", folder, "video.json"), "utf8"));

let worker;
before(async () => {
  worker = await startWorker(bundle, site);
});
after(async () => {
  await worker?.mf.dispose();
});

const get = (address) => worker.mf.dispatchFetch(PAGE + address, { redirect: "manual" });
async function siteSettings(change) {
  const object = await worker.bucket.get("_quarlo/site.json");
  const value = JSON.parse(await object.text());
  change(value);
  await worker.bucket.put("_quarlo/site.json", JSON.stringify(value));
}

test("the video page shows the video's title, description and poster in the site's template", async () => {
  const response = await get("/watch/harbour-walk");
  assert.equal(response.status, 200);
  assert.equal(response.headers.get("content-type"), "text/html; charset=utf-8");
  const html = await response.text();
  assert.match(html, /<title>Harbour &lt;walk&gt; &amp; more<\/title>/);
  assert.match(html, /<h1 class="video-title">Harbour &lt;walk&gt; &amp; more<\/h1>/);
  assert.match(html, /<strong>bold<\/strong>/);
  assert.match(html, /<a href="https:\/\/example\.org\/map\?a=1&amp;b=2" rel="noopener nofollow">harbour<\/a>/);
  assert.match(html, /<a href="https:\/\/example\.org\/more" rel="noopener nofollow">https:\/\/example\.org\/more<\/a>\./);
  // What the description holds of HTML or other schemes stays text.
  assert.match(html, /&lt;script&gt;alert\(1\)&lt;\/script&gt; and \[click\]\(javascript:alert\(1\)\) stay text\./);
  assert.doesNotMatch(html, /<script>alert/);
  assert.doesNotMatch(html, /href="javascript:/i);
  const poster = record("harbour-walk").poster.name;
  assert.match(poster, /^poster-[0-9a-z]+\.jpg$/);
  assert.ok(html.includes(`poster="${MEDIA}/videos/harbour-walk/${poster}"`));
  assert.ok(html.includes(`${MEDIA}/videos/harbour-walk/master.m3u8`));
  assert.ok(html.includes(`${MEDIA}/videos/harbour-walk/manifest.mpd`));
  assert.match(html, /"controlPanelElements":\["play_pause","time_and_duration","spacer","fullscreen"\]/);
  assert.match(html, /<header class="site-header"><a href="\/">Harbour Films<\/a><\/header>/);
  assert.doesNotMatch(html, /noindex/);
  const policy = response.headers.get("content-security-policy");
  assert.match(policy, /script-src 'self'(;|$)/);
  assert.match(policy, /media-src 'self' blob: https:\/\/media\.example\.test/);
  assert.match(policy, /frame-ancestors 'self'$/);
});

test("the embed page shows the player only and may be framed by the listed origins", async () => {
  const response = await get("/_embed?v=harbour-walk");
  assert.equal(response.status, 200);
  const html = await response.text();
  assert.match(html, /<title>Harbour &lt;walk&gt; &amp; more<\/title>/);
  assert.ok(html.includes(`poster="${MEDIA}/videos/harbour-walk/${record("harbour-walk").poster.name}"`));
  assert.doesNotMatch(html, /<header|class="video-description"/);
  assert.match(response.headers.get("content-security-policy"), /frame-ancestors https:\/\/allowed\.example\.test$/);

  const cases = [
    [{ sites: "any", origins: [] }, "*"],
    [{ sites: "listed", origins: [] }, "'none'"],
    [{ sites: "none", origins: ["https://allowed.example.test"] }, "'none'"],
    [{ sites: "sometimes" }, "'none'"],
  ];
  for (const [embeds, ancestors] of cases) {
    await siteSettings((s) => { s.embeds = embeds; });
    const framed = await get("/_embed?v=harbour-walk");
    assert.ok(framed.headers.get("content-security-policy").endsWith(`frame-ancestors ${ancestors}`), JSON.stringify(embeds));
  }
  await siteSettings((s) => { s.embeds = { sites: "listed", origins: ["https://allowed.example.test"] }; });
});

test("an unlisted video plays from its link but stays off the home page", async () => {
  const page = await get("/watch/quiet-corner-x7k2m9p4");
  assert.equal(page.status, 200);
  const html = await page.text();
  assert.match(html, /<meta name="robots" content="noindex">/);
  assert.match(html, /Unlisted/);

  const home = await get("/");
  assert.equal(home.status, 200);
  const list = await home.text();
  assert.match(list, /<title>Harbour Films<\/title>/);
  assert.match(list, /<a href="\/watch\/harbour-walk">/);
  assert.ok(list.includes(`${MEDIA}/videos/harbour-walk/${record("harbour-walk").poster.name}`));
  assert.match(list, /Harbour &lt;walk&gt; &amp; more/);
  assert.doesNotMatch(list, /quiet-corner|Quiet corner/);
  // Viewers sign in to see the unlisted ones too.
  assert.match(list, /Sign in with a passkey/);

  await siteSettings((s) => { s.home_page.public = false; });
  const closed = await (await get("/")).text();
  assert.doesNotMatch(closed, /harbour-walk|quiet-corner/);
  await siteSettings((s) => { s.home_page.public = true; });
});

test("unknown, incomplete and malformed addresses answer 404", async () => {
  await worker.bucket.put("videos/half-done/video.json", JSON.stringify({ version: 1, title: "Half done" }));
  for (const address of ["/watch/no-such-video", "/watch/half-done", "/_embed?v=half-done", "/_embed", "/_embed?v=../x",
                         "/harbour-walk", "/watch/harbour-walk/", "/watch/Harbour-Walk", "/watch/videos/harbour-walk",
                         "/watch/_quarlo"]) {
    const response = await get(address);
    assert.equal(response.status, 404, address);
    assert.match(await response.text(), /This page does not exist\./, address);
  }
  const post = await worker.mf.dispatchFetch(PAGE + "/watch/harbour-walk", { method: "POST" });
  assert.equal(post.status, 405);
});

test("a custom template with the six markers is used when chosen; other texts like markers stay", async () => {
  const custom = "<!doctype html><html><head><title>{{title}} | custom</title>{{head}}</head><body>" +
    "<nav>{{site}}</nav><h2>{{title}}</h2><section>{{{player}}}</section><p class=v>{{visibility}}</p>" +
    "<article>{{description}}</article><footer>{{ title }} {{Title}} {{}} {{nothing}}</footer></body></html>";
  await worker.bucket.put("_quarlo/template.html", custom, { httpMetadata: { contentType: "text/html; charset=utf-8" } });
  await siteSettings((s) => { s.template = "custom"; });
  const original = record("harbour-walk");
  await worker.bucket.put("videos/harbour-walk/video.json",
                          JSON.stringify({ ...original, description: "Says {{head}} and {{player}}" }));
  try {
    const html = await (await get("/watch/harbour-walk")).text();
    assert.match(html, /<title>Harbour &lt;walk&gt; &amp; more \| custom<\/title><link rel="icon" href="\/_quarlo-player\/[^"]+\/icon\.svg" type="image\/svg\+xml"><link rel="stylesheet"/);
    assert.match(html, /<h2>Harbour &lt;walk&gt; &amp; more<\/h2>/);
    assert.match(html, /<section>\{<div class="quarlo-player"/);
    assert.match(html, /<\/script>\}<\/section>/);
    assert.match(html, /<p class=v>Public<\/p>/);
    assert.match(html, /<nav><a href="\/">Harbour Films<\/a><\/nav>/);
    assert.match(html, /<article><p>Says \{\{head\}\} and \{\{player\}\}<\/p><\/article>/);
    assert.match(html, /<footer>\{\{ title \}\} \{\{Title\}\} \{\{\}\} \{\{nothing\}\}<\/footer>/);
    // A custom template that went missing leaves the pages on the automatic one.
    await worker.bucket.delete("_quarlo/template.html");
    assert.match(await (await get("/watch/harbour-walk")).text(), /<h1 class="video-title">/);
  } finally {
    await worker.bucket.put("videos/harbour-walk/video.json", JSON.stringify(original));
    await siteSettings((s) => { s.template = "auto"; });
  }
});

test("the hosted font, the font choices, the stylesheets and the player's colours reach the page", async () => {
  const folder = "0123456789abcdef0123456789abcdef";
  await siteSettings((s) => {
    s.fonts = { hosted: { family: "Harbour Sans", folder }, headings: "Harbour Sans" };
    s.stylesheets = [{ url: "https://styles.example.test/site.css?a=1&b=2", origins: ["https://fonts.example.test"],
                       families: ["Serif One"] }];
  });
  const playerFile = await (await worker.bucket.get("_quarlo/player.json")).text();
  const player = JSON.parse(playerFile);
  await worker.bucket.put("_quarlo/player.json", JSON.stringify({
    ...player, colors: { controls: "#ffcc00", menu_background: "red;}</style><script>alert(1)</script>" } }));
  try {
    const response = await get("/watch/harbour-walk");
    const html = await response.text();
    const own = html.indexOf("/page.css");
    const hosted = html.indexOf(`<link rel="stylesheet" href="${MEDIA}/_fonts/${folder}/font.css">`);
    const sheet = html.indexOf('<link rel="stylesheet" href="https://styles.example.test/site.css?a=1&amp;b=2">');
    assert.ok(own > 0 && hosted > own && sheet > hosted, "the site's stylesheets come after the pages' own styles");
    assert.match(html, /body\{font-family:"Inter", /);
    assert.match(html, /h1,h2,h3,\.site-header\{font-family:"Harbour Sans", /);
    assert.match(html, /color:#ffcc00/);
    assert.doesNotMatch(html, /alert\(1\)<\/script>/);
    const policy = response.headers.get("content-security-policy");
    assert.match(policy, /style-src 'self' 'unsafe-inline' https:\/\/media\.example\.test https:\/\/styles\.example\.test https:\/\/fonts\.example\.test;/);
    assert.match(policy, /font-src 'self' data: https:\/\/media\.example\.test https:\/\/styles\.example\.test https:\/\/fonts\.example\.test;/);
    // The sign-in pages load the pages' own styles only.
    assert.match(await (await get("/")).text(), /styles\.example\.test\/site\.css/);
    await siteSettings((s) => { s.home_page.public = false; });
    for (const address of ["/", "/_invite/AAAAAAAAAAAAAAAAAAAAAA.k2b8Xg5mQ1rVt0pLcN7aYdZ3eW9sJ4hU6fO_iR-yTqw"]) {
      const html = await (await get(address)).text();
      assert.match(html, /\/page\.css/, address);
      assert.doesNotMatch(html, /styles\.example\.test/, address);
    }
  } finally {
    await siteSettings((s) => { s.home_page.public = true; });
    await worker.bucket.put("_quarlo/player.json", playerFile);
    await siteSettings((s) => { delete s.fonts; delete s.stylesheets; });
  }
});

// Headless Chromium with the page host answered by the Worker and the media host by a Range
// server; both keep their https addresses, so the pages' policies apply as on the site.
async function browse(body) {
  const media = await startMediaServer(site);
  const browser = await launchChromium(tools);
  try {
    const context = await browser.newContext();
    await routeOrigin(context, PAGE, await worker.mf.ready);
    await routeOrigin(context, MEDIA, media.url, { query: false });
    for (const origin of ["https://allowed.example.test", "https://other.example.test"])
      await context.route(`${origin}/`, (route) => route.fulfill({
        contentType: "text/html",
        body: `<!doctype html><iframe src="${PAGE}/_embed?v=harbour-walk" width="640" height="360"></iframe>`,
      }));
    return await body(context, media.stats);
  } finally {
    await browser.close();
    media.server.close();
  }
}

test("in Chromium the video page plays its video to the end with the configured controls", async () => {
  await browse(async (context, stats) => {
    const tab = await context.newPage();
    const errors = [];
    tab.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
    tab.on("pageerror", (error) => errors.push(String(error)));
    await tab.goto(`${PAGE}/watch/harbour-walk`);
    // A player that never gets ready says why: the page's errors and the requests it made.
    const requests = [];
    tab.on("request", (request) => requests.push(request.url()));
    await tab.waitForFunction(() => window.quarloPlayer && document.querySelector("video").readyState >= 2,
                              null, { timeout: 30000 })
      .catch((error) => { throw new Error(`${error.message}\n${errors.join("\n")}\n${requests.join("\n")}`); });
    // A picture of the page to look at, when one is asked for.
    if (process.env.QUARLO_WORKER_SCREENSHOT) await tab.screenshot({ path: process.env.QUARLO_WORKER_SCREENSHOT });
    const controls = await tab.evaluate(() => ({
      play: Boolean(document.querySelector(".shaka-controls-button-panel .shaka-play-button")),
      fullscreen: Boolean(document.querySelector(".shaka-controls-button-panel .shaka-fullscreen-button")),
      mute: Boolean(document.querySelector(".shaka-controls-button-panel .shaka-mute-button")),
      overflow: Boolean(document.querySelector(".shaka-controls-button-panel .shaka-overflow-menu-button")),
      textTracks: window.quarloPlayer.getTextTracks().map((t) => t.language),
      manifest: window.quarloPlayer.getAssetUri(),
    }));
    assert.deepEqual({ ...controls, textTracks: undefined, manifest: undefined },
                     { play: true, fullscreen: true, mute: false, overflow: false, textTracks: undefined, manifest: undefined });
    assert.deepEqual(controls.textTracks, ["en"]);
    assert.equal(controls.manifest, `${MEDIA}/videos/harbour-walk/manifest.mpd`);
    const result = await tab.evaluate(() => new Promise((resolve) => {
      const video = document.querySelector("video");
      video.muted = true;
      video.addEventListener("ended", () => resolve({ ended: true, time: video.currentTime, duration: video.duration }));
      video.playbackRate = 4;
      video.play().catch((error) => resolve({ ended: false, error: String(error) }));
      setTimeout(() => resolve({ ended: false, time: video.currentTime, duration: video.duration }), 60000);
    }));
    assert.ok(result.ended, JSON.stringify(result) + errors.join("\n"));
    assert.ok(Math.abs(result.time - record("harbour-walk").duration) < 0.5, JSON.stringify(result));
    assert.ok(stats.ranges > 0, "the player reads the media by byte ranges");
    assert.deepEqual(errors.filter((e) => !/favicon/.test(e)), []);
  });
});

test("in Chromium the home grid spans the page, and the pages' icon is the bundle's", async () => {
  await browse(async (context) => {
    const asked = [];
    context.on("request", (request) => asked.push(new URL(request.url()).pathname));
    const tab = await context.newPage();
    await tab.setViewportSize({ width: 1280, height: 900 });
    await tab.goto(`${PAGE}/`);
    const grid = await tab.evaluate(() => {
      const list = document.querySelector(".quarlo-grid");
      return { columns: getComputedStyle(list).gridTemplateColumns.split(" ").length, width: list.getBoundingClientRect().width };
    });
    assert.ok(grid.columns >= 4 && grid.width > 1000, JSON.stringify(grid));
    const icon = await tab.evaluate(async () => {
      const answer = await fetch(document.querySelector("link[rel=icon]").href);
      return { status: answer.status, type: answer.headers.get("content-type") };
    });
    assert.equal(icon.status, 200);
    assert.match(icon.type, /^image\/svg\+xml/);
    assert.ok(!asked.includes("/favicon.ico"), asked.join(" "));
  });
});

test("in Chromium an embed shows in a listed origin's page and is refused elsewhere", async () => {
  await browse(async (context) => {
    const hasPlayer = async (origin) => {
      const tab = await context.newPage();
      await tab.goto(`${origin}/`);
      const frame = tab.frames().find((f) => f !== tab.mainFrame());
      await frame.waitForLoadState("load");
      const shown = await frame.evaluate(() => Boolean(document.querySelector(".quarlo-player video"))).catch(() => false);
      await tab.close();
      return shown;
    };
    assert.equal(await hasPlayer("https://allowed.example.test"), true);
    assert.equal(await hasPlayer("https://other.example.test"), false);
  });
});
