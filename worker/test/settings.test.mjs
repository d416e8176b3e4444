// The readers of the site's files: bad members fall away alone, and nothing unchecked reaches
// the pages' styles.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cssColor, folderPrefix, isFolderName, readCatalog, readPlayer, readSite, sortVideos } from "../src/settings.js";

const site = (extra) => ({ version: 1, path: "videos", page_path: "watch", media_host: "m.test", page_host: "w.test",
                           template: "auto", ...extra });

test("player options pass the application's checks one by one", () => {
  const player = readPlayer({
    autoplay: true, muted: "yes", loop: 1,
    ui: { playbackRates: [1, 0], fastForwardRates: [2, 4], rewindRates: [], fadeDelay: 0, closeMenusDelay: -1,
          keyboardSeekDistance: "3", enableTooltips: "yes", addSeekBar: false, controlPanelElements: ["play_pause", 3],
          overflowMenuButtons: ["no_such_element"], seekBarColors: {}, volumeBarColors: { base: 1, level: "#fff" },
          unknownOption: true },
    colors: { controls: "rgb(1, 2, 3)", fade: "red;}</style><script>", menu_text: "#12345678" },
  });
  assert.deepEqual(player, {
    autoplay: true, muted: false, loop: false,
    ui: { fastForwardRates: [2, 4], rewindRates: [], fadeDelay: 0, addSeekBar: false,
          overflowMenuButtons: ["no_such_element"], volumeBarColors: { level: "#fff" } },
    colors: { controls: "rgb(1, 2, 3)", menu_text: "#12345678" },
  });
  assert.deepEqual(readPlayer("not an object"), { autoplay: false, muted: false, loop: false, ui: {}, colors: {} });
  for (const bad of ["#12", "rgb(1,2)", "url(x)", "red", "rgba(1,2,3,0.5) ; x", "expression(1)"])
    assert.equal(cssColor(bad), undefined, bad);
  for (const good of ["#abc", "#A0B1C2", "rgba(255, 255, 255, 0.3)", "rgb(0 0 0 / 50%)"]) assert.equal(cssColor(good), good);
});

test("site settings: strict keys refuse the file, lenient ones fall back", () => {
  assert.equal(readSite(site({ version: 2 })), null);
  assert.equal(readSite(site({ template: "fancy" })), null);
  assert.equal(readSite(site({ page_host: "bad host" })), null);
  const read = readSite(site({
    embeds: { sites: "sometimes", origins: ["https://a.test"] },
    home_page: { public: "yes", title: "  Films ", sort: "random", poster_size: "large" },
    fonts: { hosted: { family: "Bad\"Family", folder: "0".repeat(32) }, text: "Source Serif", tooltips: "x".repeat(65) },
    stylesheets: [{ url: "https://fonts.example/a.css", origins: ["https://fonts.example", "ftp://x", 3] },
                  { url: "http://plain.example/b.css" }, { url: "https://x.example/\"><script>" }],
  }));
  assert.deepEqual(read.embeds, { sites: "none", origins: [] });
  assert.deepEqual(read.home, { public: false, title: "Films", search: true, sort: "newest", posterSize: "large" });
  assert.deepEqual(read.fonts, { hosted: undefined, text: "Source Serif", headings: "Source Serif", tooltips: "Source Serif" });
  assert.deepEqual(read.stylesheets, [{ url: "https://fonts.example/a.css", origin: "https://fonts.example",
                                        origins: ["https://fonts.example"] }]);
  // An address that does not parse, or whose origin could not stand in a header, is dropped alone.
  const sheets = readSite(site({ stylesheets: [
    { url: "https://%zz/x.css" }, { url: "https://[x/x.css" }, { url: "https://a;b/x.css" }, { url: "https://a'b/x.css" },
    { url: "https://A.Example:8443/x.css?q='1';x" },
  ] })).stylesheets;
  assert.deepEqual(sheets, [{ url: "https://A.Example:8443/x.css?q='1';x", origin: "https://a.example:8443", origins: [] }]);
  for (const host of ["1.2.3", "999.1.1.1", "a..b"]) assert.equal(readSite(site({ media_host: host })) === null, host !== "a..b", host);
  assert.equal(readSite(site({ embeds: { sites: "listed", origins: ["https://a.test", "https://a.test", "HTTPS://B"] } }))
    .embeds.origins.join(), "https://a.test");
  for (const [name, valid] of [["a-1", true], ["a".repeat(200), true], ["a".repeat(201), false], ["a--b", false], ["-a", false]])
    assert.equal(isFolderName(name), valid, name);
  for (const [path, prefix] of [["", ""], [" /a/b/ ", "a/b/"], ["videos", "videos/"], ["//", ""]])
    assert.equal(folderPrefix(path), prefix, path);
});

test("the catalogue and the home page's orders", () => {
  assert.deepEqual(readCatalog({ version: 3, videos: [{ folder: "a", title: "A" }] }), []);
  const videos = readCatalog({ version: 2, videos: [
    { folder: "b", title: "Video 10", created: "2026-01-02T00:00:00Z", visibility: "public" },
    { folder: "a", title: "video 9", visibility: "unlisted" },
    { folder: "c", title: "", created: "2026-01-03T00:00:00Z", poster: "../x.jpg" },
    { folder: "Bad/Folder", title: "x" },
    { folder: "d", title: "Video 2", created: "2026-01-02T00:00:00Z" },
  ] });
  assert.deepEqual(videos.map((v) => [v.folder, v.title, v.visibility, v.poster]),
                   [["b", "Video 10", "public", undefined], ["a", "video 9", "unlisted", undefined],
                    ["c", "c", "public", undefined], ["d", "Video 2", "public", undefined]]);
  const order = (sort) => sortVideos(videos, sort).map((v) => v.folder).join("");
  assert.equal(order("newest"), "cbda");
  assert.equal(order("oldest"), "bdca");
  assert.equal(order("title"), "cdab");
});
