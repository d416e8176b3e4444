// The home page's lists as the application writes them beside the catalogue at each rebuild
// (core/library/home_lists.h), for catalogues that the tests and benchmarks make: written by the
// Worker's own writer from its reading and order of the catalogue, and checked against the application's
// files of the shared fixture (worker/test/fixtures), so that they read what the application
// would write.
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { writeList } from "../src/home_lists.js";
import { readCatalog, sortVideos } from "../src/settings.js";

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures");
export const ORDERS = ["newest", "oldest", "title"];
const PAGE = 60;
const encoder = new TextEncoder(), decoder = new TextDecoder();

export const etagOf = (bytes) => createHash("md5").update(bytes).digest("hex");

// The list of `sort` of the catalogue `text` whose ETag is `etag`, as bytes.
export const listFile = (text, etag, sort) => writeList(sortVideos(readCatalog(JSON.parse(text)), sort), etag, sort, PAGE);

// Fails unless the lists written here of the fixture's catalogue are the application's.
export function checkAgainstFixture() {
  const text = fs.readFileSync(path.join(fixtures, "home-lists-catalog.json"));
  for (const sort of ORDERS) {
    const expected = fs.readFileSync(path.join(fixtures, `home-lists-${sort}.txt`));
    if (!Buffer.from(listFile(text.toString("utf8"), etagOf(text), sort)).equals(expected))
      throw new Error(`the benchmark's ${sort} list is not the application's`);
  }
}
