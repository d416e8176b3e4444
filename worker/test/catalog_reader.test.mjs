// The catalogue read a slice at a time lists what the whole file read at once lists, in each of
// the home page's orders, wherever the slices are cut: escapes, any Unicode, nested values,
// repeated keys, files that are not JSON or not a catalogue.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Lines, Listing, listsVideos, readUnits, scanSlice, startState } from "../src/catalog_reader.js";
import { readCatalog, sortVideos } from "../src/settings.js";

const SORTS = ["newest", "oldest", "title"];
const titleOf = (line) => line.slice(line.lastIndexOf("\t") + 1);

// The cards the home page lists when the file is read at once, as before.
function whole(bytes, sort) {
  let value = null;
  try {
    value = JSON.parse(new TextDecoder().decode(bytes));
  } catch {
    // not JSON: nothing listed
  }
  return sortVideos(readCatalog(value), sort).map((v) =>
    [v.folder, v.poster ?? "", String(v.duration ?? -1), v.visibility === "unlisted" ? "u" : "p", v.title.replace(/[\t\n\r]/g, " ")]);
}

// The same file read `size` bytes at a time, as the Worker reads it over several requests.
function sliced(bytes, size, sort, measured = (state) => state) {
  let state = startState();
  const records = [];
  for (let guard = 0; !state.done; guard += 1) {
    assert.ok(guard <= bytes.length + 1, "the reader makes progress");
    const slice = bytes.subarray(state.pos, state.pos + size);
    const scanned = scanSlice(state, slice, state.pos + slice.length >= bytes.length);
    // The state between slices is plain data.
    assert.deepEqual(JSON.parse(JSON.stringify(scanned.state)), scanned.state);
    const read = readUnits(scanned, state, slice, sort);
    records.push(read);
    state = measured(read.state);
  }
  if (!listsVideos(state)) return [];
  const all = Listing.of(records.map((r) => r.blocks.get(state.generation) ?? { lines: Lines.of([]), public: 0 }), sort);
  const open = all.publicOnes();
  const lines = all.slice(0, all.size);
  // The public videos' list is the whole list without the unlisted ones.
  assert.deepEqual(open.slice(0, open.size), lines.filter((line) => line.split("\t")[4] === "p"));
  return lines.map((line) => line.split("\t").slice(1));
}

const entry = (folder, extra = {}) => ({ folder, title: `Title of ${folder}`, visibility: "public", ...extra });
const CASES = {
  "the application's own form": JSON.stringify({ version: 2, videos: [
    entry("a-1", { created: "2026-01-02T00:00:00Z", duration: 12.5, poster: "poster-1.jpg" }),
    entry("b-2", { created: "2026-01-01T00:00:00Z", visibility: "unlisted", description: "**bold** [x](https://x.test)" }),
    entry("c-3", { title: "" }), entry("d-4", { created: "2026-01-02T00:00:00Z", title: "video 10" }),
  ] }, null, 2),
  "escapes and Unicode in every string":
    '{"version":2,"videos":[{"folder":"vid\\u0065o-1","title":"Quote \\" backslash \\\\ tab\\t slash \\/ \\ud83c\\udfa5 é 東京",' +
    '"description":"\\"}]\\\\\\"","created":"2026-01-03T00:00:00Z"},{"folder":"b","title":"Ünïcödé 🎬 «guillemets» \\n two lines",' +
    '"poster":"poster-\\u0041.jpg"},{"folder":"c","title":"\\u0000?","visibility":"unl\\u0069sted"}]}',
  "nested values, brackets in strings and repeated keys":
    '{"version":2,"extra":{"a":[1,{"b":"]}{["}],"c":"\\"]"},"videos":[{"folder":"a","title":"first","title":"last",' +
    '"poster":{"name":"poster-2.jpg","width":1,"height":2},"more":[[[]],{"x":{"y":"}"}}],"duration":1e2},' +
    '{"folder":"b","nested":{"folder":"zz"},"title":"[{\\"]"}],"other":null}',
  "white space everywhere": ' \r\n\t{ "videos" :\n[ { "folder" : "a" , "title" : "A" } ,\t{"folder":"b"} ]\n, "version" : 2 }\n\t ',
  "a byte-order mark": "\ufeff" + JSON.stringify({ version: 2, videos: [entry("a"), entry("b")] }),
  "version as another number spelling": '{"version":2.0e0,"videos":[{"folder":"a","title":"A"}]}',
  "version escaped key": '{"vers\\u0069on":2,"vide\\u006fs":[{"folder":"a","title":"A"}]}',
  "escapes just before the closing quotes of keys and members":
    '{"no\\u0074e":"a\\n","x\\\\":"\\"","version":2,"videos":[{"folder":"a","title":"A\\\\"}],"after\\"":"\\\\"}',
  "elements that are no video": '{"version":2,"videos":[1,"x",null,true,false,[{"folder":"a"}],{"folder":"Bad/Folder"},' +
    '{"folder":"-a"},{"title":"no folder"},{"folder":"ok","title":-0.5e-3},{"folder":"a".repeat(201)}]}',
  "the last of two videos counts": '{"version":2,"videos":[{"folder":"old"}],"videos":[{"folder":"new","title":"N"}]}',
  "videos replaced by a value that is no array": '{"version":2,"videos":[{"folder":"old"}],"videos":{"folder":"x"}}',
  "the last version counts": '{"version":2,"videos":[{"folder":"a"}],"version":3}',
  "version 3": '{"version":3,"videos":[{"folder":"a"}]}',
  "version as text": '{"version":"2","videos":[{"folder":"a"}]}',
  "no version": '{"videos":[{"folder":"a"}]}',
  "an empty object": "{}",
  "an empty list": '{"version":2,"videos":[]}',
  "a top-level list": '[{"version":2,"videos":[{"folder":"a"}]}]',
  "videos with no comma between them": '{"version":2,"videos":[{"folder":"a"} {"folder":"b"},{"folder":"c"}]}',
  "a trailing comma in the list": '{"version":2,"videos":[{"folder":"a"},]}',
  "a trailing comma in the object": '{"version":2,"videos":[{"folder":"a"}],}',
  "a missing colon": '{"version" 2,"videos":[{"folder":"a"}]}',
  "a bad literal inside a video": '{"version":2,"videos":[{"folder":"a","x":tru}]}',
  "a bad number at the top": '{"version":02,"videos":[{"folder":"a"}]}',
  "a control character in a title": '{"version":2,"videos":[{"folder":"a","title":"a\u0001b"}]}',
  "text after the object": '{"version":2,"videos":[{"folder":"a"}]} x',
  "a second object": '{"version":2,"videos":[{"folder":"a"}]}{}',
  "a cut-off file": '{"version":2,"videos":[{"folder":"a"},{"folder":"b"',
  "a cut-off string": '{"version":2,"videos":[{"folder":"a","title":"abc',
  "an unclosed object": '{"version":2,"videos":[{"folder":"a"}]',
  "mismatched brackets in a video": '{"version":2,"videos":[{"folder":"a","x":[}]]}',
  "an empty file": "",
};

test("a catalogue read in slices of any size lists what the whole file lists, in every order", () => {
  const encoder = new TextEncoder();
  for (const [name, text] of Object.entries(CASES)) {
    const bytes = encoder.encode(text);
    for (const sort of SORTS) {
      const expected = whole(bytes, sort);
      for (let size = 1; size <= bytes.length + 1; size += size < 24 ? 1 : 7)
        assert.deepEqual(sliced(bytes, size, sort), expected, `${name}, ${sort}, slices of ${size} bytes`);
    }
  }
  // Bytes that are not UTF-8 read as they read in the whole file.
  const broken = encoder.encode('{"version":2,"videos":[{"folder":"a","title":"x?y"}]}');
  broken[broken.indexOf(63)] = 0xff;
  for (const size of [1, 2, 3, 40, 100]) assert.deepEqual(sliced(broken, size, "title"), whole(broken, "title"));
});

test("a catalogue of many videos and long descriptions comes out whole and in order", () => {
  const videos = [];
  for (let n = 0; n < 700; n += 1)
    videos.push(entry(`video-${n}`, {
      title: `${["Harbour", "harbour", "Ärger", "zebra", "Video"][n % 5]} ${n % 37}`,
      created: n % 11 === 0 ? undefined : new Date(Date.UTC(2024, 0, 1 + (n % 50))).toISOString().replace(/\.\d{3}Z$/, "Z"),
      description: "é\"\\".repeat(n % 13 === 0 ? 20000 : 10), visibility: n % 4 === 0 ? "unlisted" : "public",
    }));
  const bytes = new TextEncoder().encode(JSON.stringify({ version: 2, videos }));
  for (const sort of SORTS) {
    const expected = whole(bytes, sort);
    assert.equal(expected.length, 700);
    for (const size of [1000, 4096, 65536, 131072]) assert.deepEqual(sliced(bytes, size, sort), expected, `${sort} ${size}`);
  }
});

test("an entry of megabytes goes from slice to slice in a few bytes and lists what the whole file lists", () => {
  const long = "Line \"quoted\" é 東京 \\ back\n".repeat(60000);
  const big = (entryText) => `{"version":2,"videos":[{"folder":"a","title":"A"},${entryText},{"folder":"c","title":"C"}]}`;
  const description = JSON.stringify(long);
  const cases = {
    "a description of megabytes": big(`{"folder":"b","description":${description},"title":"B","poster":"poster-1.jpg"}`),
    "the shown members after a long one, escaped and repeated":
      big(`{"title":"first","description":${description},"t\\u0069tle":"x","\\u0074itle":"last \\u00e9",` +
          `"folder":"b","poster":{"name":"poster-2.jpg","width":1},"size":{"note":${description}},"duration":12.5,"extra":[1,${description},{"a":null}]}`),
    "a long title": big(`{"folder":"b","title":${description}}`),
    "a long entry that is no video": big(`[${description},{"folder":"x"}]`),
    "a long member beside the videos": `{"notes":{"a":${description}},"version":2,"videos":[{"folder":"a"}]}`,
    "a long version": `{"version":${"2".repeat(300000)},"videos":[{"folder":"a"}]}`,
    "a bad escape far into a description": big(`{"folder":"b","description":${description.slice(0, -200)}\\x${description.slice(-200)}}`),
    "a bad escape in a long key": big(`{"folder":"b","${"k".repeat(200000)}\\q":1}`),
    "a control character far into a description": big(`{"folder":"b","description":"${"a".repeat(300000)}\u0001"}`),
    "a cut-off unicode escape": big(`{"folder":"b","description":"${"a".repeat(300000)}\\u12G4"}`),
    "a missing comma after a long description": big(`{"folder":"b","description":${description} "title":"B"}`),
    "a cut-off file inside a description": `{"version":2,"videos":[{"folder":"a","description":${description.slice(0, -10)}`,
  };
  const encoder = new TextEncoder();
  for (const [name, text] of Object.entries(cases)) {
    const bytes = encoder.encode(text);
    for (const sort of name === "a description of megabytes" ? SORTS : ["newest"]) {
      const expected = whole(bytes, sort);
      for (const size of [65536, 100003]) {
        // What goes from one slice to the next stays small, however long the entry (the members
        // a card shows are carried whole).
        let most = 0;
        const measured = (state) => (most = Math.max(most, JSON.stringify(state).length), state);
        assert.deepEqual(sliced(bytes, size, sort, measured), expected, `${name}, ${sort}, slices of ${size} bytes`);
        assert.ok(most < (name === "a long title" || name === "a long version" ? Infinity : 2000),
                  `${name}: ${most} characters between slices`);
      }
    }
  }
});

test("a list shows any part of its order and searches every run", () => {
  const runs = [["\ta\t\t-1\tp\tHarbour 2", "\tc\t\t-1\tu\tharbour 10"], ["\tb\t\t-1\tp\tBridge"], []];
  const list = new Listing(runs, "title");
  assert.equal(list.size, 3);
  assert.deepEqual(list.slice(1, 2).map((l) => l.split("\t")[1]), ["a"]);
  assert.deepEqual(list.slice(0, 10).map((l) => l.split("\t")[1]), ["b", "a", "c"]);
  assert.deepEqual(list.search(["harbour"]).slice(0, 10).map((l) => l.split("\t")[1]), ["a", "c"]);
  assert.deepEqual(list.publicOnes().slice(0, 10).map((l) => l.split("\t")[1]), ["b", "a"]);
  assert.equal(new Listing([], "newest").slice(0, 60).length, 0);
  // Words found in folders, in unlisted lines between public ones, several times in a title,
  // or in no title at all: the search finds what a look at each title finds.
  const WORDS = ["harbour", "walk", "Walk", "a", "aa", "light"];
  const made = [[], []];
  for (let n = 0; n < 400; n += 1) {
    const title = Array.from({ length: 1 + (n % 4) }, (_, k) => WORDS[(n * 7 + k * 3) % WORDS.length]).join(" ");
    made[n % 2].push(`0${String(n).padStart(4, "0")}\t${WORDS[n % WORDS.length]}-${n}\t\t-1\t${n % 3 ? "p" : "u"}\t${title}`);
  }
  const big = new Listing(made, "newest");
  for (const list of [big, big.publicOnes()]) {
    const every = list.slice(0, list.size);
    for (const words of [["harbour"], ["walk"], ["a"], ["aa", "walk"], ["light", "harbour", "a"], ["harbour-1"], ["nothing"]]) {
      const expected = every.filter((line) => words.every((word) => titleOf(line).toLowerCase().includes(word)));
      assert.deepEqual(list.search(words).slice(0, list.size), expected, words.join(" "));
    }
  }
  // A title whose lower case is longer (İ) leaves the lines after it where they are.
  const turkish = new Listing([["\ta\t\t-1\tp\tİzmir harbour", "\tb\t\t-1\tp\tHarbour", "\tc\t\t-1\tu\tNorth"]], "newest");
  assert.deepEqual(turkish.search(["harbour"]).slice(0, 10).map((l) => l.split("\t")[1]), ["a", "b"]);
  assert.deepEqual(turkish.search(["i̇zmir"]).slice(0, 10).map((l) => l.split("\t")[1]), ["a"]);
  assert.deepEqual(turkish.publicOnes().search(["north"]).slice(0, 10), []);
});

test("lines of any script keep their text through parts, picks and the cache's form", () => {
  const texts = ["0\tb\t\t-1\tp\tÉté à Zürich", "0\ta\t\t-1\tu\t東京 🎬 night", "1\tc\t\t-1\tp\tplain", "1\td\t\t-1\tp\t«é»"];
  const lines = Lines.of(texts);
  assert.deepEqual(Array.from({ length: lines.length }, (_, k) => lines.line(k)), texts);
  const open = lines.pick((k) => lines.isPublic(k));
  assert.deepEqual([0, 1, 2].map((k) => open.line(k)), [texts[0], texts[2], texts[3]]);
  // Picked or parted lines, joined as the cache keeps them, read back as they were.
  for (const part of [open, lines.part(1, 3), lines.part(2, 2)]) {
    const back = Lines.parse(part.joined());
    assert.equal(back.length, part.length);
    for (let k = 0; k < part.length; k += 1) assert.equal(back.line(k), part.line(k));
  }
  assert.equal(new TextDecoder().decode(lines.joined()), texts.join("\n"));
  const list = new Listing([lines.part(0, 2), lines.part(2, 4)], "title");
  assert.deepEqual(list.search(["été"]).slice(0, 10), [texts[0]]);
  // In the order of titles, the guillemet first.
  assert.deepEqual(list.search(["é"]).slice(0, 10), [texts[3], texts[0]]);
  assert.deepEqual(list.publicOnes().search(["night"]).slice(0, 10), []);
});
