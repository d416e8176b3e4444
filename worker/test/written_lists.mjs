// The home page's lists as the application writes them beside the catalogue at each rebuild
// (core/library/home_lists.h), for catalogues that the tests and benchmarks make: written here
// from the Worker's own reading and order of the catalogue, and checked against the application's
// files of the shared fixture (worker/test/fixtures), so that they read what the application
// would write.
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { readCatalog, sortVideos } from "../src/settings.js";

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures");
export const ORDERS = ["newest", "oldest", "title"];
const PAGE = 60;
const encoder = new TextEncoder();

export const etagOf = (bytes) => createHash("md5").update(bytes).digest("hex");

// The list of `sort` of the catalogue `text` whose ETag is `etag`, as bytes.
export function listFile(text, etag, sort) {
  const videos = sortVideos(readCatalog(JSON.parse(text)), sort);
  const lines = [], titles = [], pages = [], open = [];
  let at = 0, opened = 0;
  videos.forEach((v, k) => {
    const title = v.title.replace(/[\t\n\r]/g, " ");
    const line = `\t${v.folder}\t${v.poster ?? ""}\t${v.duration ?? -1}\t${v.visibility === "unlisted" ? "u" : "p"}\t${title}`;
    if (k > 0) at += 1;
    if (k % PAGE === 0) pages.push(at);
    if (v.visibility !== "unlisted" && opened++ % PAGE === 0) open.push(at);
    lines.push(line);
    titles.push(`${title.toLowerCase()}\t${v.visibility === "unlisted" ? "u" : "p"}\t${at}`);
    at += encoder.encode(line).length;
  });
  pages.push(at);
  open.push(at);
  const header = { catalog: etag, form: 1, lines: at, open, order: sort, page: PAGE, pages, public: opened, size: videos.length };
  return encoder.encode(`${JSON.stringify(header)}\n${lines.join("\n")}\n${titles.join("\n")}`);
}

// Fails unless the lists written here of the fixture's catalogue are the application's.
export function checkAgainstFixture() {
  const text = fs.readFileSync(path.join(fixtures, "home-lists-catalog.json"));
  for (const sort of ORDERS) {
    const expected = fs.readFileSync(path.join(fixtures, `home-lists-${sort}.txt`));
    if (!Buffer.from(listFile(text.toString("utf8"), etagOf(text), sort)).equals(expected))
      throw new Error(`the benchmark's ${sort} list is not the application's`);
  }
}
