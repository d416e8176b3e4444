// The rehearsal of the home pages that an isolate runs as it starts: it goes through the whole
// derivation of a small catalogue, whatever the slices, and leaves nothing of it to the isolate's
// own home pages, even for a catalogue whose ETag is one of the rehearsal's.
import { test } from "node:test";
import assert from "node:assert/strict";
import { PAGE_SIZE, Preparing, SLICE_BYTES, homeList, rehearse } from "../src/catalog.js";
import { readSite } from "../src/settings.js";

const site = readSite({
  version: 1, path: "videos", page_path: "watch", media_host: "media.example.test", page_host: "watch.example.test",
  template: "auto", embeds: { sites: "any", origins: [] },
  home_page: { public: true, title: "Harbour Films", search: true, sort: "newest", poster_size: "medium" },
});
const encoder = new TextEncoder();
const catalogue = (videos) => encoder.encode(JSON.stringify({ version: 2, videos }));
const video = (folder, day, extra = {}) => ({
  folder, title: `Sample ${folder}`, poster: `poster-${day}.jpg`, duration: day + 0.5, visibility: "public",
  created: `2020-01-${String(day).padStart(2, "0")}T00:00:00Z`, ...extra,
});

test("the rehearsal derives, keeps, reads and derives again its list in any slices", async () => {
  const samples = [
    catalogue([video("sample-1", 1), video("sample-2", 2, { visibility: "unlisted" }), video("sample-3", 3)]),
    catalogue(Array.from({ length: 12 }, (_, k) => video(`sample-${k + 1}`, k + 1, {
      title: `Sample \u00e9 "${k + 1}"\n`, description: "A \\ long \"sample\" ".repeat(20 * k), nested: { a: [k, { b: "}" }] },
    }))),
  ];
  // Slices that cut keys, strings and escapes, and one slice for the whole.
  for (const [bytes, slices] of [[samples[0], [64, 200, 512]], [samples[1], [300, 4096]]])
    for (const slice of [...slices, bytes.length + 1]) await rehearse(site, bytes, slice);
});

test("an isolate's home pages after the rehearsal derive their own catalogue from its first slice", async () => {
  const sample = catalogue([video("sample-1", 1), video("sample-2", 2), video("sample-3", 3)]);
  await rehearse(site, sample, 512);
  // Catalogues of four slices, under the ETags that the rehearsal gave its own: the second without
  // the first video.
  const folders = Array.from({ length: 220 }, (_, k) => `video-${String(k + 1).padStart(3, "0")}`);
  const day = (folder) => ((Number(folder.slice(6)) - 1) % 28) + 1;
  const of = (chosen) => catalogue(chosen.map((folder) => video(folder, day(folder), { description: "x".repeat(1000) })));
  const newest = (chosen) => [...chosen].sort((a, b) => day(b) - day(a) || (a < b ? -1 : 1)).slice(0, PAGE_SIZE);
  const want = { from: 0, to: PAGE_SIZE };
  let before = null;
  for (const [etag, chosen] of [["rehearsal-1", folders], ["rehearsal-2", folders.slice(1)]]) {
    const bytes = of(chosen);
    assert.ok(bytes.length > 3 * SLICE_BYTES && bytes.length <= 4 * SLICE_BYTES);
    const bucket = {
      head: async () => ({ etag, size: bytes.length }),
      get: async (key, { range }) => ({ arrayBuffer: async () => bytes.slice(range.offset, range.offset + range.length).buffer }),
    };
    let list = await homeList(bucket, site, "newest", "public", want);
    if (!before) {
      // Nothing to show meanwhile, and one slice read, as in an isolate that never ran a step.
      assert.ok(list instanceof Preparing, "the first home page says that the list is being prepared");
      assert.equal(list.share, SLICE_BYTES / bytes.length);
    }
    for (let request = 0; list instanceof Preparing || list.size !== chosen.length; request += 1) {
      assert.ok(request < 8, "the list comes");
      // Meanwhile the list before is shown, the isolate's own.
      if (before) assert.deepEqual(list.slice(0, PAGE_SIZE), before);
      list = await homeList(bucket, site, "newest", "public", want);
    }
    before = list.slice(0, PAGE_SIZE);
    assert.deepEqual(before.map((line) => line.split("\t")[1]), newest(chosen));
  }
});
