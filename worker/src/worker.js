// The page Worker: the video pages, their embeds and the home page of one site, rendered from the
// small JSON files that the application keeps in the site's bucket (see settings.js for what each
// file holds). Scripts, styles and the player are static assets of the bundle under
// ASSET_BASE; media, posters and fonts come from the media host.
import autoTemplate from "../templates/auto.html";
import lightTemplate from "../templates/light.html";
import darkTemplate from "../templates/dark.html";
import { descriptionHTML } from "./markup.js";
import { escapeHTML, scriptJSON } from "./html.js";
import { MAXIMUM_SEARCH, PAGE_SIZE, Preparing, cached, homeList, keep, lineCard, openCache, rehearse, searchWords } from "./catalog.js";
import { writeList, writtenList } from "./home_lists.js";
import { Lines, Listing, readUnits, scanSlice, startState } from "./catalog_reader.js";
import { isFolderName, readPlayer, readSite, readVideo, siteName } from "./settings.js";
import {
  INVITE_PATH, SIGN_IN_PATH, SIGN_OUT_PATH, canSignIn, invitationPage, passkeyScript, registerPasskey, sameOrigin,
  signIn, signInConfig, signOut,
} from "./passkeys.js";
import { clearedCookie, currentViewer } from "./sessions.js";

// Replaced by the build with "/_quarlo-player/<bundle version>".
const ASSET_BASE = globalThis.QUARLO_ASSET_BASE ?? "/_quarlo-player/dev";
const BUILT_IN = { auto: autoTemplate, light: lightTemplate, dark: darkTemplate };
const MARKER = /\{\{(title|head|player|description|site|visibility)\}\}/g;
const MAXIMUM_TEMPLATE = 262144;
const NO_VIDEOS = new Listing([], "newest");
// Replaced by the build with the names of the bindings in the bundle's manifest.
const BINDINGS = globalThis.QUARLO_BINDINGS ?? { bucket: "SITE", sessions: "SESSIONS", challengeKey: "CHALLENGE_KEY" };

export default {
  async fetch(request, env) {
    try {
      return await respond(request, {
        bucket: env[BINDINGS.bucket], sessions: env[BINDINGS.sessions], challengeKey: env[BINDINGS.challengeKey],
      });
    } catch (error) {
      console.error(error && error.stack ? error.stack : String(error));
      return textPage(500, "This page cannot be shown right now.");
    }
  },
};

async function json(bucket, key) {
  const object = await bucket.get(key);
  if (!object) return undefined;
  return parsed(await object.text());
}

function parsed(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The settings files that every page reads, as the isolate last read them: a read that finds the
// file unchanged since (its ETag the same) brings no body.
const settings = new Map();
async function settingsJSON(bucket, key) {
  const known = settings.get(key);
  const object = await bucket.get(key, known ? { onlyIf: { etagDoesNotMatch: known.etag } } : undefined);
  if (!object) {
    settings.delete(key);
    return undefined;
  }
  if (typeof object.text !== "function") {
    if (known && object.etag === known.etag) return parsed(known.text);
    settings.delete(key);
    return json(bucket, key);
  }
  const text = await object.text();
  settings.set(key, { etag: object.etag, text });
  return parsed(text);
}

// A short answer in plain text that no browser reads as anything else.
function plainAnswer(status, text, headers = {}) {
  return new Response(text, {
    status, headers: { "Content-Type": "text/plain; charset=utf-8", "X-Content-Type-Options": "nosniff", ...headers },
  });
}

// The addresses that take a POST: the passkey's answers and the sign-out.
function postsTo(pathname) {
  return pathname === SIGN_IN_PATH || pathname === SIGN_OUT_PATH || pathname.startsWith(INVITE_PATH);
}

async function respond(request, env) {
  const url = new URL(request.url);
  const post = request.method === "POST" && postsTo(url.pathname);
  if (request.method !== "GET" && request.method !== "HEAD" && !post) {
    return postsTo(url.pathname)
      ? plainAnswer(405, "Only GET, HEAD and POST are answered.", { Allow: "GET, HEAD, POST" })
      : plainAnswer(405, "Only GET and HEAD are answered.", { Allow: "GET, HEAD" });
  }
  // The pages name their icon; a browser that asks for the usual one anyway is told at once,
  // and for a day, that there is none.
  if (url.pathname === "/favicon.ico")
    return new Response(null, { status: 404, headers: { "Cache-Control": "public, max-age=86400", "X-Content-Type-Options": "nosniff" } });
  const { bucket } = env;
  const site = readSite(await settingsJSON(bucket, "_quarlo/site.json"));
  if (!site) return textPage(503, "This site is not set up yet.");
  const now = Date.now();
  if (post) {
    if (!sameOrigin(request, site)) return plainAnswer(403, "This address takes posts from the site's own pages only.");
    if (url.pathname === SIGN_IN_PATH) return signIn(request, env, site, now);
    if (url.pathname === SIGN_OUT_PATH) return signOut(request, env);
    return registerPasskey(request, env, site, url.pathname.slice(INVITE_PATH.length), now);
  }

  let response;
  if (url.pathname === "/") response = await homePage(request, env, site, now, url);
  else if (url.pathname.startsWith(INVITE_PATH))
    response = await invitePage(env, site, url.pathname.slice(INVITE_PATH.length), now);
  else if (url.pathname === "/_embed") response = await videoPage(bucket, site, url.searchParams.get("v"), true);
  else {
    const base = site.pagePath === "" ? "/" : `/${site.pagePath}/`;
    const folder = url.pathname.startsWith(base) ? url.pathname.slice(base.length) : null;
    response = folder !== null && !folder.includes("/") ? await videoPage(bucket, site, folder, false) : null;
  }
  response ??= await notFound(bucket, site);
  if (request.method === "HEAD") return new Response(null, response);
  return response;
}

// The Content-Security-Policy of a page: scripts only from the bundle, media, posters and fonts
// from the media host, stylesheets also from the site's stylesheet origins.
function policy(site, frameAncestors) {
  const media = `https://${site.mediaHost}`;
  const styles = new Set();
  for (const sheet of site.stylesheets) {
    styles.add(sheet.origin);
    for (const origin of sheet.origins) styles.add(origin);
  }
  const extra = [...styles].join(" ");
  return [
    "default-src 'none'",
    "script-src 'self'",
    `style-src 'self' 'unsafe-inline' ${media} ${extra}`.trim(),
    `font-src 'self' data: ${media} ${extra}`.trim(),
    `img-src 'self' data: blob: ${media}`,
    `media-src 'self' blob: ${media}`,
    `connect-src 'self' ${media}`,
    "base-uri 'none'",
    "form-action 'self'",
    "object-src 'none'",
    `frame-ancestors ${frameAncestors}`,
  ].join("; ");
}

// Who may show the embed in a frame: any site, the listed origins, or none.
function embedAncestors(site) {
  if (site.embeds.sites === "any") return "*";
  if (site.embeds.sites === "listed" && site.embeds.origins.length > 0) return site.embeds.origins.join(" ");
  return "'none'";
}

function htmlResponse(status, html, site, frameAncestors = "'self'") {
  const headers = {
    "Content-Type": "text/html; charset=utf-8",
    "Cache-Control": "no-cache",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "strict-origin-when-cross-origin",
  };
  if (site) headers["Content-Security-Policy"] = policy(site, frameAncestors);
  return new Response(html, { status, headers });
}

function textPage(status, message) {
  const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" ` +
    `content="width=device-width, initial-scale=1"><title>${escapeHTML(message)}</title></head>` +
    `<body><p>${escapeHTML(message)}</p></body></html>`;
  return new Response(html, {
    status,
    headers: { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-cache", "X-Content-Type-Options": "nosniff",
               "Content-Security-Policy": "default-src 'none'; frame-ancestors 'none'" },
  });
}

async function template(bucket, site) {
  if (site.template === "custom") {
    const object = await bucket.get("_quarlo/template.html");
    if (object && object.size > 0 && object.size <= MAXIMUM_TEMPLATE) {
      const text = await object.text();
      if (!text.includes("\u0000") && !text.includes("\uFFFD")) return text;
    }
    return BUILT_IN.auto;
  }
  return BUILT_IN[site.template];
}

// One pass over the template: what is put in is never read for markers again, and any other
// "{{…}}" stays as it is. A description given as the bytes of its HTML makes the page its UTF-8
// bytes, the description's put in as they are.
function fill(text, values) {
  if (typeof values.description === "string") return text.replace(MARKER, (_, name) => values[name]);
  const parts = text.split("{{description}}").map((part) => pageBytes.encode(fill(part, { ...values, description: "" })));
  const page = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0) + (parts.length - 1) * values.description.length);
  let at = 0;
  parts.forEach((part, k) => {
    if (k > 0) {
      page.set(values.description, at);
      at += values.description.length;
    }
    page.set(part, at);
    at += part.length;
  });
  return page;
}
const pageBytes = new TextEncoder();

function mediaURL(site, key) {
  return `https://${site.mediaHost}/${key.split("/").map(encodeURIComponent).join("/")}`;
}

function fontStyles(site, colors) {
  const f = site.fonts;
  const family = (name) => `"${name}", system-ui, -apple-system, "Segoe UI", sans-serif`;
  let css = `body{font-family:${family(f.text)}}h1,h2,h3,.site-header{font-family:${family(f.headings)}}` +
    `.shaka-video-container{font-family:${family(f.headings)}}` +
    `.shaka-video-container .shaka-tooltips-on button::after,.shaka-video-container [aria-label]::after{font-family:${family(f.tooltips)}}`;
  const c = colors;
  if (c.controls)
    css += `.shaka-video-container .shaka-controls-button-panel,.shaka-video-container .shaka-controls-button-panel button,` +
      `.shaka-video-container .shaka-current-time{color:${c.controls}}` +
      `.shaka-video-container .shaka-tooltips-on button::after{color:${c.controls}}`;
  if (c.button_background)
    css += `.shaka-video-container .shaka-controls-button-panel>*{background:${c.button_background};border-radius:50%}` +
      `.shaka-video-container .shaka-tooltips-on button::after{background:${c.button_background}}`;
  if (c.fade)
    css += `.shaka-video-container .shaka-scrim-container{background:linear-gradient(to top,${c.fade} 0,transparent 15%)}`;
  if (c.menu_background) css += `.shaka-video-container .shaka-overflow-menu,.shaka-video-container .shaka-settings-menu,` +
    `.shaka-video-container .shaka-context-menu{background:${c.menu_background}}`;
  if (c.menu_text) css += `.shaka-video-container .shaka-overflow-menu button,.shaka-video-container .shaka-settings-menu button,` +
    `.shaka-video-container .shaka-context-menu button{color:${c.menu_text}}`;
  return `<style>${css}</style>`;
}

// The sign-in pages do not load the site's stylesheets.
function head(site, player, extra = "", stylesheets = true) {
  let html = `<link rel="icon" href="${ASSET_BASE}/icon.svg" type="image/svg+xml">` +
    `<link rel="stylesheet" href="${ASSET_BASE}/controls.css">` +
    `<link rel="stylesheet" href="${ASSET_BASE}/page.css">`;
  if (site.fonts.hosted)
    html += `<link rel="stylesheet" href="${escapeHTML(mediaURL(site, `_fonts/${site.fonts.hosted.folder}/font.css`))}">`;
  html += fontStyles(site, player ? player.colors : {});
  if (stylesheets) for (const sheet of site.stylesheets) html += `<link rel="stylesheet" href="${escapeHTML(sheet.url)}">`;
  if (player)
    html += `<script src="${ASSET_BASE}/shaka-player.ui.js" defer></script>` +
      `<script src="${ASSET_BASE}/page.js" defer></script>`;
  return html + extra;
}

// The video of a folder: null unless its folder plays (holds "master.m3u8"). `tag` is the ETag of
// the record it was read from.
async function loadVideo(bucket, site, folder) {
  if (!isFolderName(folder)) return null;
  const prefix = site.prefix + folder + "/";
  const [master, dash, object] = await Promise.all([
    bucket.head(prefix + "master.m3u8"),
    bucket.head(prefix + "manifest.mpd"),
    bucket.get(prefix + "video.json"),
  ]);
  if (!master) return null;
  const record = object ? parsed(await object.text()) : undefined;
  return { ...readVideo(folder, record), prefix, hasDASH: Boolean(dash), tag: object?.etag ?? null };
}

// Long descriptions as rendered, by folder and the ETag of the record they were read from, so
// that the video page of a long description renders it once while its record stays the same:
// the most recently shown first kept, within DESCRIBED_CHARACTERS of HTML in all. What one isolate
// rendered is kept in the data centre's cache too, under this bundle's path (another bundle may
// render otherwise), so that another isolate reads it instead of rendering it again; HTML longer
// than the isolate keeps is kept there alone, and its page is made of the bytes read there.
const described = new Map();
const describedBytes = new TextEncoder();
const describedText = new TextDecoder();
let describedCharacters = 0;
const DESCRIBED_FROM = 2048;
const DESCRIBED_CHARACTERS = 4 * 1024 * 1024;
// The HTML of a video's description, or the UTF-8 bytes of a long one read from the cache.
async function videoDescriptionHTML(site, video, cache = openCache()) {
  const text = video.description;
  if (text.length < DESCRIBED_FROM || !video.tag) return descriptionHTML(text);
  const key = `${video.prefix}\n${video.tag}`;
  let html = described.get(key);
  if (html !== undefined) described.delete(key);
  else {
    const address = `https://${site.pageHost}${ASSET_BASE}/_described/${encodeURIComponent(video.prefix)}${encodeURIComponent(video.tag)}`;
    const kept = await cached(cache, address, true);
    if (kept !== null && kept.length > DESCRIBED_CHARACTERS) return kept;
    if (kept !== null) html = describedText.decode(kept);
    else {
      html = descriptionHTML(text);
      // Kept as bytes: the runtime writes a long text's bytes to the cache at many times the cost.
      await keep(cache, address, describedBytes.encode(html));
      if (html.length > DESCRIBED_CHARACTERS) return html;
    }
    describedCharacters += html.length;
  }
  described.set(key, html);
  for (const [oldest, kept] of described) {
    if (describedCharacters <= DESCRIBED_CHARACTERS) break;
    described.delete(oldest);
    describedCharacters -= kept.length;
  }
  return html;
}

function playerHTML(site, player, video) {
  const poster = video.poster ? mediaURL(site, video.prefix + video.poster) : "";
  const ratio = video.size ? `${video.size.width} / ${video.size.height}` : "16 / 9";
  const config = {
    hls: mediaURL(site, video.prefix + "master.m3u8"),
    dash: video.hasDASH ? mediaURL(site, video.prefix + "manifest.mpd") : null,
    poster: poster || null,
    autoplay: player.autoplay,
    muted: player.muted || player.autoplay,
    loop: player.loop,
    ui: player.ui,
  };
  return `<div class="quarlo-player" style="aspect-ratio:${ratio}">` +
    `<video class="quarlo-video" playsinline${poster ? ` poster="${escapeHTML(poster)}"` : ""}` +
    `${config.muted ? " muted" : ""}${player.loop ? " loop" : ""}></video></div>` +
    `<script type="application/json" id="quarlo-player-config">${scriptJSON(config)}</script>`;
}

function siteLink(site) {
  return `<a href="/">${escapeHTML(siteName(site))}</a>`;
}

async function videoPage(bucket, site, folder, embed) {
  const [video, playerFile] = await Promise.all([loadVideo(bucket, site, folder), settingsJSON(bucket, "_quarlo/player.json")]);
  if (!video) return null;
  const player = readPlayer(playerFile);
  const meta = (video.visibility === "unlisted" ? `<meta name="robots" content="noindex">` : "") +
    `<meta property="og:title" content="${escapeHTML(video.title)}">` +
    (video.poster ? `<meta property="og:image" content="${escapeHTML(mediaURL(site, video.prefix + video.poster))}">` : "");
  if (embed) {
    const html = `<!doctype html><html lang="en" class="quarlo-embed"><head><meta charset="utf-8">` +
      `<meta name="viewport" content="width=device-width, initial-scale=1"><title>${escapeHTML(video.title)}</title>` +
      `${head(site, player, meta)}</head><body>${playerHTML(site, player, video)}</body></html>`;
    return htmlResponse(200, html, site, embedAncestors(site));
  }
  const html = fill(await template(bucket, site), {
    title: escapeHTML(video.title),
    head: head(site, player, meta),
    player: playerHTML(site, player, video),
    description: await videoDescriptionHTML(site, video),
    site: siteLink(site),
    visibility: video.visibility === "unlisted" ? "Unlisted" : "Public",
  });
  return htmlResponse(200, html, site);
}

function duration(seconds) {
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), r = s % 60;
  const two = (n) => String(n).padStart(2, "0");
  return h > 0 ? `${h}:${two(m)}:${two(r)}` : `${m}:${two(r)}`;
}

// The card of a line of the home page's list; none for a line whose folder is not a folder's
// name (of a list or catalogue written by another hand), whatever list it came from.
function cardHTML(site, line) {
  const v = lineCard(line);
  if (!isFolderName(v.folder)) return "";
  const poster = v.poster
    ? `<img src="${escapeHTML(mediaURL(site, site.prefix + v.folder + "/" + v.poster))}" alt="" loading="lazy">`
    : `<span class="quarlo-no-poster"></span>`;
  const time = v.duration !== undefined ? `<span class="quarlo-duration">${duration(v.duration)}</span>` : "";
  const unlisted = v.unlisted ? `<span class="quarlo-card-visibility">Unlisted</span>` : "";
  const base = site.pagePath === "" ? "" : `/${site.pagePath}`;
  return `<li class="quarlo-card"><a href="${escapeHTML(`${base}/${v.folder}`)}"><span class="quarlo-poster">${poster}${time}</span>` +
    `<span class="quarlo-card-title">${escapeHTML(v.title)}</span>${unlisted}</a></li>`;
}

// The cards of a page of a list. A list that the isolate keeps remembers those of the page it last
// showed, so that the requests that show the same page of it meanwhile (all those while the
// next list is derived) make them once.
function pageCards(list, page, site) {
  const key = `${page}\n${site.prefix}\n${site.mediaHost}\n${site.pagePath}`;
  if (list.shownCards?.key === key) return list.shownCards.html;
  const html = list.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE).map((line) => cardHTML(site, line)).join("");
  list.shownCards = { key, html };
  return html;
}

// The home page. Viewers who signed in see the public and the unlisted videos; everybody else
// sees the public ones when the home page is public, else a sign-in page. A session that no
// longer holds (expired, or its viewer removed or given a new link) ends here and then.
async function homePage(request, env, site, now, url) {
  const { bucket } = env;
  const signedIn = env.sessions ? await currentViewer(request, env.sessions, bucket, now) : null;
  const viewer = signedIn?.viewer ?? null;
  const cookie = signedIn?.ended ? clearedCookie : null;
  const signInScript = !viewer && canSignIn(env) ? passkeyScript(ASSET_BASE, await signInConfig(env, site, now)) : "";
  const signInButton = signInScript
    ? `<div class="quarlo-viewer"><button type="button" class="quarlo-button" data-quarlo-passkey>Sign in with a passkey</button>` +
      `<p class="quarlo-status" role="status" aria-live="polite"></p></div>` : "";
  const signedInBar = viewer
    ? `<form class="quarlo-viewer" method="post" action="${SIGN_OUT_PATH}"><span>Signed in as ${escapeHTML(viewer.name)}</span>` +
      `<button type="submit" class="quarlo-button">Sign out</button></form>` : "";
  if (!site.home.public && !viewer)
    return withCookie(htmlResponse(200, fill(await template(bucket, site), {
      title: escapeHTML(siteName(site)),
      head: head(site, null, `<meta name="robots" content="noindex">${signInScript}`, false),
      player: "",
      description: `<p>Viewers of this site sign in with their passkey.</p>${signInButton}` +
        `<p>The videos of this site can be watched from their links.</p>`,
      site: siteLink(site),
      visibility: "",
    }), site), cookie);
  // The home page lists the public videos only, unless a viewer signed in: unlisted folders reach
  // nobody else. The list stands where a video page has its description, under the site's name
  // as the page's title, a page of cards at a time; a search looks through the whole list.
  const query = site.home.search ? (url.searchParams.get("q") ?? "").slice(0, MAXIMUM_SEARCH) : "";
  const words = searchWords(query);
  const pageText = url.searchParams.get("page");
  if (pageText !== null && !/^[1-9][0-9]{0,8}$/.test(pageText)) return null;
  const page = pageText === null ? 1 : Number(pageText);
  // The cards of this page, or for a search the whole list: from the lists the application wrote
  // beside the catalogue, or where they do not list the catalogue in place, derived from it.
  const shown = { from: (page - 1) * PAGE_SIZE, to: page * PAGE_SIZE };
  const want = words.length > 0 ? null : shown;
  const audience = viewer ? "all" : "public";
  const written = await writtenList(bucket, site.home.sort, audience, shown, words, PAGE_SIZE);
  let all, lines;
  const found = written?.current ? null : await homeList(bucket, site, site.home.sort, audience, want) ?? NO_VIDEOS;
  if (!found || (found instanceof Preparing && written)) {
    // The written list, or while the list of a catalogue it does not list is first derived, the
    // written list of the catalogue before.
    all = written.all;
    lines = written.found ?? all;
  } else {
    if (found instanceof Preparing) return withCookie(await preparingPage(bucket, site, found.share), cookie);
    all = found;
    lines = words.length > 0 ? all.search(words) : all;
  }
  const pages = Math.max(1, Math.ceil(lines.size / PAGE_SIZE));
  if (page > pages) return null;
  const items = pageCards(lines, page, site);
  const search = site.home.search && all.size > 0
    ? `<form class="quarlo-search" role="search" method="get" action="/"><input type="search" name="q" ` +
      `value="${escapeHTML(query)}" maxlength="${MAXIMUM_SEARCH}" placeholder="Search" aria-label="Search the videos">` +
      `<button type="submit" class="quarlo-button">Search</button></form>` : "";
  const quoted = `\u201C${escapeHTML(query.trim())}\u201D`;
  const matches = words.length === 0 ? ""
    : `<p class="quarlo-found">${lines.size === 0 ? `No videos match ${quoted}.`
      : lines.size === 1 ? `1 video matches ${quoted}.` : `${lines.size} videos match ${quoted}.`} ` +
      `<a href="/">All videos</a></p>`;
  const address = (n) => {
    const parameters = new URLSearchParams();
    if (words.length > 0) parameters.set("q", query);
    if (n > 1) parameters.set("page", String(n));
    const text = parameters.toString();
    return escapeHTML(text ? `/?${text}` : "/");
  };
  // Past a few pages, numbered links too.
  const numbers = pages > NUMBERED_PAST
    ? `<span class="quarlo-page-numbers">${pageNumbers(page, pages).map((n) => (n === null ? `<span>\u2026</span>`
      : n === page ? `<span aria-current="page">${n}</span>` : `<a href="${address(n)}">${n}</a>`)).join("")}</span>` : "";
  const pager = pages > 1
    ? `<nav class="quarlo-pages" aria-label="Pages">` +
      (page > 1 ? `<a rel="prev" href="${address(page - 1)}">Previous page</a>` : "") +
      `<span>Page ${page} of ${pages}</span>` + numbers +
      (page < pages ? `<a rel="next" href="${address(page + 1)}">Next page</a>` : "") + `</nav>` : "";
  const grid = items ? `<ul class="quarlo-grid quarlo-grid-${site.home.posterSize}">${items}</ul>` : "";
  const listed = all.size > 0 ? search + matches + grid + pager : `<p class="quarlo-empty">No videos yet.</p>`;
  // A viewer's page and the answers to a search are not for search engines.
  const noindex = viewer || words.length > 0 ? `<meta name="robots" content="noindex">` : "";
  const response = htmlResponse(200, fill(await template(bucket, site), {
    title: escapeHTML(siteName(site)),
    head: head(site, null, noindex + signInScript),
    player: "",
    description: signedInBar + signInButton + `<div class="quarlo-home">${listed}</div>`,
    site: siteLink(site),
    visibility: "",
  }), site);
  // What a signed-in viewer sees is for that viewer only.
  if (viewer) response.headers.set("Cache-Control", "private, no-store");
  return withCookie(response, cookie);
}

// The pages that have numbered links: the first and the last, and two either side of `page`, in
// order, with null where others lie between (a single page between is numbered).
const NUMBERED_PAST = 3;
function pageNumbers(page, pages) {
  const chosen = [];
  for (let n = 1; n <= pages; n += 1) {
    if (n === 1 || n === pages || Math.abs(n - page) <= 2) chosen.push(n);
    else if (n === 2 && page - 2 === 3) chosen.push(n);
    else if (n === pages - 1 && page + 2 === pages - 2) chosen.push(n);
    else if (chosen.at(-1) !== null) chosen.push(null);
  }
  return chosen;
}

// While the list of the site's videos is first derived (see catalog.js), the home page says so
// and asks again in a moment: the browser reloads the page, search engines and other clients
// see that the answer is for now only; each request takes the derivation a few slices further.
const PREPARING_RETRY = 1;
async function preparingPage(bucket, site, share) {
  const percent = Math.min(99, Math.floor(share * 100));
  const response = htmlResponse(503, fill(await template(bucket, site), {
    title: escapeHTML(siteName(site)),
    head: `<meta http-equiv="refresh" content="${PREPARING_RETRY}">` +
      head(site, null, `<meta name="robots" content="noindex">`),
    player: "",
    description: `<p class="quarlo-preparing" role="status">The list of this site\u2019s videos is being prepared ` +
      `(${percent} %). This page reloads by itself in a moment.</p>`,
    site: siteLink(site),
    visibility: "",
  }), site);
  response.headers.set("Cache-Control", "no-store");
  response.headers.set("Retry-After", String(PREPARING_RETRY));
  return response;
}

function withCookie(response, cookie) {
  if (cookie) response.headers.append("Set-Cookie", cookie);
  return response;
}

// The page of an invitation link, a sign-in page: the button that makes the viewer's passkey,
// or why the link opens nothing.
async function invitePage(env, site, rest, now) {
  const page = await invitationPage(env, site, rest, now);
  const body = page.config
    ? `<p>Hello ${escapeHTML(page.name)}. Make a passkey for ${escapeHTML(site.pageHost)} to sign in to this site ` +
      `and see all its videos.</p><div class="quarlo-viewer"><button type="button" class="quarlo-button" data-quarlo-passkey>` +
      `Make a passkey</button><p class="quarlo-status" role="status" aria-live="polite"></p></div>`
    : `<p class="quarlo-problem">${escapeHTML(page.message)}</p>`;
  const response = htmlResponse(page.status, fill(await template(env.bucket, site), {
    title: page.config ? "Make a passkey" : "Invitation",
    head: head(site, null, `<meta name="robots" content="noindex">` +
      (page.config ? passkeyScript(ASSET_BASE, page.config) : ""), false),
    player: "",
    description: body,
    site: siteLink(site),
    visibility: "",
  }), site);
  response.headers.set("Cache-Control", "no-store");
  // The link's token stays off other sites' logs.
  response.headers.set("Referrer-Policy", "no-referrer");
  return response;
}

// In the site's template, so that it looks like the site's other pages.
async function notFound(bucket, site) {
  return htmlResponse(404, fill(await template(bucket, site), {
    title: "This page does not exist.",
    head: head(site, null, `<meta name="robots" content="noindex">`),
    player: "",
    description: `<p><a href="/">${escapeHTML(siteName(site))}</a></p>`,
    site: siteLink(site),
    visibility: "",
  }), site);
}

// As an isolate starts, the pages' own code runs once over a small sample, so that V8 compiles it
// then rather than in the isolate's first request, which is left with what its page needs: the
// reads of the bucket and the cache, and the page itself. It touches no binding, no cache and no
// state of the module, and a fault in it changes nothing. While an isolate starts the runtime
// makes no random values and no Response (test/start.test.mjs holds the rehearsal to that).
function compileAhead() {
  try {
    const site = readSite({
      version: 1, path: "videos", page_path: "watch", media_host: "media.example", page_host: "watch.example", template: "auto",
      embeds: { sites: "any", origins: [] }, home_page: { public: true, title: "Sample", search: true, sort: "newest", poster_size: "medium" },
    });
    const player = readPlayer({ version: 1 });
    const entry = (n) => `{"folder":"sample-${n}","title":"Sample \\u00e9 ${n}","description":"${'A \\"sample\\" '.repeat(8)}",` +
      `"created":"2020-01-${String(n % 28 + 1).padStart(2, "0")}T00:00:00Z","duration":${n}.5,"poster":"poster-${n}.jpg",` +
      `"visibility":"${n % 3 === 2 ? "unlisted" : "public"}"}`;
    const sample = (count) => new TextEncoder().encode(`{"version":2,"videos":[${Array.from({ length: count }, (_, k) => entry(k + 1)).join(",")}]}`);
    const bytes = sample(3);
    for (const sort of ["newest", "title"]) {
      // Two slices, the second video's entry across both.
      const blocks = [];
      let state = startState();
      for (const cut of [bytes.indexOf(0x41, 200), bytes.length]) {
        const slice = bytes.subarray(state.pos, cut);
        const read = readUnits(scanSlice(state, slice, cut === bytes.length), state, slice, sort);
        blocks.push(read.blocks.get(read.state.generation));
        state = read.state;
      }
      const list = Listing.of(blocks.filter(Boolean), sort);
      list.search(["sample"]).slice(0, PAGE_SIZE).map((line) => cardHTML(site, line));
      pageCards(list.publicOnes(), 1, site);
      // A part of a list as the cache keeps it.
      const part = Lines.parse(list.slice(0, list.size).join("\n"));
      part.pick((k) => part.isPublic(k)).line(0);
    }
    // The home pages of four videos over a bucket and a cache in memory, in slices that hold some
    // entries whole and part others; it runs on after this function, before any request.
    rehearse(site, sample(4), 512).catch(() => {});
    // Pages and searches of a list as the application writes it, over a bucket in memory: a few
    // hundred lines, so that V8 compiles the search's loops before the first search too.
    const videos = Array.from({ length: 300 }, (_, k) => ({
      folder: `sample-${k + 1}`, poster: `poster-${k + 1}.jpg`, duration: k + 1.5,
      visibility: (k + 1) % 10 ? "public" : "unlisted", title: `Sample \u00e9 ${k + 1} walk`,
    }));
    const listed = writeList(videos, "c", "newest", PAGE_SIZE);
    const written = {
      head: async () => ({ etag: "c", size: listed.length }),
      get: async (key, { range }) => ({ etag: "l", size: listed.length,
        arrayBuffer: async () => listed.slice(range.offset, range.offset + (range.length ?? listed.length)).buffer }),
    };
    (async () => {
      const searched = new Map();
      for (const words of [[], ["sample"], ["walk", "sample"], ["1"], ["2"], ["3"], ["4"]]) {
        const list = await writtenList(written, "newest", "all", { from: 0, to: PAGE_SIZE }, words, PAGE_SIZE, searched);
        (list.found ?? list.all).slice(0, PAGE_SIZE).map((card) => cardHTML(site, card));
      }
      // The home page and its searches as a visitor who has not signed in asks for them, whole
      // but for the Response, which an isolate's start may not make: each ends there, in the
      // runtime, and the next one runs. The lists name the catalogue in place, so nothing is
      // derived or kept in the cache.
      const env = { bucket: written, sessions: { get: async () => null }, challengeKey: "rehearsal", rehearsal: true };
      for (const address of ["/", "/?page=2", "/?q=sample", "/?q=walk+sample", "/?q=1", "/?q=none"]) {
        const url = new URL(`https://${site.pageHost}${address}`);
        await homePage(new Request(url), env, site, Date.now(), url).then((response) => response?.text(), () => {});
      }
    })().catch(() => {});
    passkeyScript(ASSET_BASE, { mode: "signin", options: { rpId: site.pageHost, challenge: "c" }, state: "s", action: SIGN_IN_PATH });
    const video = { ...readVideo("sample-1", { title: "Sample", description: "A **sample** _video_, see https://example.org/x." }),
                    prefix: site.prefix + "sample-1/", hasDASH: true };
    fill(BUILT_IN.auto, {
      title: escapeHTML(video.title), head: head(site, player, ""), player: playerHTML(site, player, video),
      description: descriptionHTML(video.description), site: siteLink(site), visibility: "Public",
    });
    policy(site, embedAncestors(site));
    searchWords("Sample words");
  } catch {
    // The pages compile as they first run instead.
  }
}
compileAhead();
