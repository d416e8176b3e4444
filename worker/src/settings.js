// Lenient readers of the site's files in the bucket, as the application reads them.
//
// "_quarlo/site.json"      the site: "path" (the videos' folder), "page_path", "media_host",
//                          "page_host", "template" (auto, light, dark or custom), "embeds"
//                          ({"sites": any|listed|none, "origins"}), "home_page" ({"public",
//                          "title", "search", "sort", "poster_size"}), "fonts" ({"hosted":
//                          {"family", "folder"}, "text", "headings", "tooltips"}) and
//                          "stylesheets" ([{"url", "origins", "families"}]).
// "_quarlo/player.json"    "autoplay", "muted", "loop", "ui" (the player's own options, handed
//                          to it after the same checks the application makes) and "colors".
// "_quarlo/template.html"  the custom page template.
// "_quarlo/catalog.json"   version 2: {"videos": [{"folder", "title", "description", "poster",
//                          "duration", "width", "height", "created", "updated", "visibility"}]}.
// <folder>/video.json      one video: "title", "description", "visibility", "poster" ({"name",
//                          "width", "height"}), "duration", "width", "height", "created",
//                          "updated"; the folder plays only once it holds "master.m3u8", and it
//                          offers DASH when it holds "manifest.mpd".
// "_fonts/<folder>/font.css"  the hosted font's faces, linked from the media host.

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const string = (v, fallback = "") => (typeof v === "string" ? v : fallback);
const bool = (v, fallback) => (typeof v === "boolean" ? v : fallback);

export const TEMPLATES = ["auto", "light", "dark", "custom"];
const FAMILY = /^[\p{L}\p{N} -]{1,64}$/u;
const FONT_FOLDER = /^[0-9a-f]{32}$/;
const ORIGIN = /^https?:\/\/[a-z0-9.-]+(:[0-9]{1,5})?$/;
const HOST = /^[a-z0-9.-]+$/;
const ADDRESS = /^https:\/\/[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]+$/;

// The key prefix of a folder path: trimmed, without "/" at its ends, then one "/" unless empty.
export function folderPrefix(path) {
  const trimmed = string(path).trim().replace(/^\/+|\/+$/g, "");
  return trimmed === "" ? "" : trimmed + "/";
}

// The path of the video pages below the page host, without "/" at its ends.
export function pagePath(path) {
  return string(path).trim().replace(/^\/+|\/+$/g, "");
}

// The application's folder names: lower-case letters and digits in groups joined by "-", at
// most 200 characters.
export const MAXIMUM_FOLDER_NAME = 200;
export function isFolderName(name) {
  return typeof name === "string" && name.length <= MAXIMUM_FOLDER_NAME && /^[a-z0-9]+(-[a-z0-9]+)*$/.test(name);
}

// The origin of an https address that parses and whose origin has only the characters of one
// (so that it can stand in a header), else null.
export function httpsOrigin(address) {
  if (typeof address !== "string" || !URL.canParse(address)) return null;
  const url = new URL(address);
  return url.protocol === "https:" && ORIGIN.test(url.origin) ? url.origin : null;
}

// A host name that is one as written: its address parses and names the same host.
function isHost(text) {
  return HOST.test(text) && URL.canParse(`https://${text}/`) && new URL(`https://${text}/`).hostname === text;
}

function family(v) {
  return typeof v === "string" && FAMILY.test(v) ? v : undefined;
}

function origins(list) {
  if (!Array.isArray(list)) return [];
  const seen = new Set();
  for (const o of list) if (typeof o === "string" && ORIGIN.test(o)) seen.add(o);
  return [...seen];
}

// Null when the file is not a site settings file of version 1.
export function readSite(value) {
  if (!isObject(value) || value.version !== 1) return null;
  if (!TEMPLATES.includes(value.template)) return null;
  const mediaHost = string(value.media_host);
  const pageHost = string(value.page_host);
  if (!isHost(mediaHost) || !isHost(pageHost)) return null;
  const embeds = isObject(value.embeds) && ["any", "listed", "none"].includes(value.embeds.sites)
    ? { sites: value.embeds.sites, origins: origins(value.embeds.origins) }
    : { sites: "none", origins: [] };
  const home = isObject(value.home_page) ? value.home_page : {};
  const fonts = isObject(value.fonts) ? value.fonts : {};
  const hosted = isObject(fonts.hosted) && family(fonts.hosted.family) && FONT_FOLDER.test(string(fonts.hosted.folder))
    ? { family: fonts.hosted.family, folder: fonts.hosted.folder } : undefined;
  const text = family(fonts.text);
  const headings = family(fonts.headings);
  // A sheet whose address does not parse is left out like any other bad one.
  const stylesheets = (Array.isArray(value.stylesheets) ? value.stylesheets : [])
    .filter((s) => isObject(s) && typeof s.url === "string" && s.url.length <= 2048 && ADDRESS.test(s.url) &&
                   httpsOrigin(s.url) !== null)
    .map((s) => ({ url: s.url, origin: httpsOrigin(s.url),
                   origins: origins(s.origins).filter((o) => o.startsWith("https://")) }));
  return {
    prefix: folderPrefix(value.path),
    pagePath: pagePath(value.page_path),
    mediaHost,
    pageHost,
    template: value.template,
    embeds,
    home: {
      public: bool(home.public, false),
      title: string(home.title).trim(),
      search: bool(home.search, true),
      sort: ["newest", "oldest", "title"].includes(home.sort) ? home.sort : "newest",
      posterSize: ["small", "medium", "large"].includes(home.poster_size) ? home.poster_size : "medium",
    },
    fonts: {
      hosted,
      text: text ?? "Inter",
      headings: headings ?? text ?? "Inter",
      tooltips: family(fonts.tooltips) ?? headings ?? text ?? "Inter",
    },
    stylesheets,
  };
}

// The site's name: the home page's title, or the page host.
export function siteName(site) {
  return site.home.title || site.pageHost;
}

const LISTS = ["controlPanelElements", "topControlPanelElements", "overflowMenuButtons", "contextMenuElements",
  "bigButtons"];
const RATES = ["playbackRates", "fastForwardRates", "rewindRates"];
const COLOR_SETS = {
  seekBarColors: ["base", "buffered", "played", "adBreaks", "chapters"],
  volumeBarColors: ["base", "level"],
};
const BOOLEANS = ["addSeekBar", "customContextMenu", "doubleClickForFullscreen", "singleClickForPlayAndPause",
  "enableKeyboardPlaybackControls", "enableFullscreenOnRotation", "forceLandscapeOnFullscreen", "enableTooltips",
  "seekOnTaps", "alwaysShowVolumeBar", "showUnbufferedStart", "showRemainingTimeInPresentationTime",
  "showUIOnPaused", "showBufferingSpinner"];
const DISTANCES = ["fadeDelay", "closeMenusDelay", "keyboardSeekDistance", "keyboardLargeSeekDistance",
  "tapSeekDistance", "seekButtonDistance"];
export const PLAYER_COLORS = ["controls", "button_background", "fade", "menu_background", "menu_text"];

// A colour that can stand in CSS as it is: "#" and hex digits, or rgb()/rgba() of numbers.
export function cssColor(v) {
  if (typeof v !== "string") return undefined;
  const t = v.trim();
  if (/^#(?:[0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(t)) return t;
  if (/^rgba?\(\s*[0-9.%]+(?:\s*[,/ ]\s*[0-9.%]+){2,3}\s*\)$/.test(t)) return t;
  return undefined;
}

function colorSet(value, keys) {
  if (!isObject(value)) return undefined;
  const set = {};
  for (const k of keys) {
    const c = cssColor(value[k]);
    if (c) set[k] = c;
  }
  return Object.keys(set).length > 0 ? set : undefined;
}

// The player's options that pass the application's checks; a bad option is left out alone.
export function readUI(value) {
  const ui = {};
  if (!isObject(value)) return ui;
  for (const k of LISTS)
    if (Array.isArray(value[k]) && value[k].every((e) => typeof e === "string")) ui[k] = value[k];
  for (const k of RATES)
    if (Array.isArray(value[k]) && value[k].every((e) => typeof e === "number" && Number.isFinite(e) && e > 0))
      ui[k] = value[k];
  for (const [k, keys] of Object.entries(COLOR_SETS)) {
    const set = colorSet(value[k], keys);
    if (set) ui[k] = set;
  }
  for (const k of BOOLEANS) if (typeof value[k] === "boolean") ui[k] = value[k];
  for (const k of DISTANCES)
    if (typeof value[k] === "number" && Number.isFinite(value[k]) && value[k] >= 0) ui[k] = value[k];
  return ui;
}

export function readPlayer(value) {
  const v = isObject(value) ? value : {};
  return {
    autoplay: v.autoplay === true,
    muted: v.muted === true,
    loop: v.loop === true,
    ui: readUI(v.ui),
    colors: colorSet(v.colors, PLAYER_COLORS) ?? {},
  };
}

const DATE = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/;
const POSTER = /^[A-Za-z0-9_-][A-Za-z0-9._-]*$/;

function size(v) {
  return Number.isInteger(v.width) && Number.isInteger(v.height) && v.width > 0 && v.height > 0
    ? { width: v.width, height: v.height } : undefined;
}

// One video of the catalogue or of its video.json, with its folder name.
export function readVideo(folder, value) {
  const v = isObject(value) ? value : {};
  const poster = typeof v.poster === "string" ? v.poster : isObject(v.poster) ? v.poster.name : undefined;
  return {
    folder,
    title: string(v.title).trim() || folder,
    description: string(v.description),
    visibility: v.visibility === "unlisted" ? "unlisted" : "public",
    poster: typeof poster === "string" && POSTER.test(poster) ? poster : undefined,
    duration: typeof v.duration === "number" && Number.isFinite(v.duration) && v.duration >= 0 ? v.duration : undefined,
    size: size(v),
    created: typeof v.created === "string" && DATE.test(v.created) ? v.created : undefined,
  };
}

// One video of the catalogue, or null for an entry that is none.
export function catalogVideo(entry) {
  return isObject(entry) && isFolderName(entry.folder) ? readVideo(entry.folder, entry) : null;
}

// The catalogue's videos; none for a file of another version.
export function readCatalog(value) {
  if (!isObject(value) || value.version !== 2 || !Array.isArray(value.videos)) return [];
  return value.videos.map(catalogVideo).filter(Boolean);
}

const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });

// The home page's order: by creation date (undated last), then folder; or by title.
export function sortVideos(videos, sort) {
  const byFolder = (a, b) => (a.folder < b.folder ? -1 : a.folder > b.folder ? 1 : 0);
  const sorted = [...videos];
  if (sort === "title") sorted.sort((a, b) => collator.compare(a.title, b.title) || byFolder(a, b));
  else
    sorted.sort((a, b) => {
      if (!a.created !== !b.created) return a.created ? -1 : 1;
      if (a.created !== b.created) return (a.created < b.created ? -1 : 1) * (sort === "newest" ? -1 : 1);
      return byFolder(a, b);
    });
  return sorted;
}
