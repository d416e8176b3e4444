// The home page's lists that the application writes beside the catalogue at each rebuild, one
// file for each order ("_quarlo/home/newest.txt", "oldest.txt", "title.txt"): a first line of
// JSON that names the catalogue the file lists (by its ETag) and says where each page's lines lie,
// then the lines of the list in its order and an index of the titles' words for a search (the
// application's writer, core/library/home_lists.h, describes the form; writeList below writes
// the same). A page of cards is one ranged read of the file's beginning, and a second one for a
// page past it; a search reads the index's table and words once in an isolate, for as long as the
// file stays the same, then the postings of its words and the lines it shows.
//
// Where a file is missing or of another form, or names another catalogue than the one in place (a
// rebuild of an older application, or one whose lists are still being written), the home page
// derives its list from the catalogue itself (catalog.js); a file of another catalogue is shown
// only while that derivation has no list to show yet.
import { Window } from "./catalog.js";
import { Lines } from "./catalog_reader.js";

const FORM = 3;
// The bytes of the first read: the header, and the first pages of most lists.
export const FIRST_READ = 64 * 1024;
export const listKey = (sort) => `_quarlo/home/${sort}.txt`;
const decoder = new TextDecoder();
const encoder = new TextEncoder();
// Text of a character a byte, so that where a word's UTF-8 bytes are found in the index's words
// is where their bytes lie: a character that is whole in UTF-8 is found only where a character
// of the text begins.
const byteText = new TextDecoder("windows-1252");
const withoutQuotes = (etag) => (typeof etag === "string" && etag.length >= 2 && etag.startsWith('"') && etag.endsWith('"')
  ? etag.slice(1, -1) : etag);

// What a search of this isolate read of the newest file of each order: its index's table and
// words.
const searched = new Map();

// Numbers of the table and the postings are written in base 64, a digit being the character of
// code 48 ("0") and its value, up to "o"; the words' places and counts of lines in the postings in
// base 26 with the letters "A" (0) to "Z" (25), which a word in lower case never holds, so a
// search's word is never found in them. The most significant digit first.
const numerals = (base, zero) => ({
  width(value) {
    let width = 1;
    for (; value >= base; value = Math.floor(value / base)) width += 1;
    return width;
  },
  text(value, width) {
    let text = "";
    for (let k = 0; k < width; k += 1, value = Math.floor(value / base)) text = String.fromCharCode(zero + (value % base)) + text;
    return text;
  },
});
const digits = numerals(64, 48), letters = numerals(26, 65);
// The number of the digits from `at` to `to` of the bytes; -1 where one is not a digit.
function numberAt(bytes, at, to) {
  let value = 0;
  for (let k = at; k < to; k += 1) {
    const digit = bytes[k] - 48;
    if (!(digit >= 0 && digit < 64)) return -1;
    value = value * 64 + digit;
  }
  return to > at ? value : -1;
}

// The lines `holding` (numbers from 0, rising) as a set of `units` digits, six lines a digit:
// line k is the bit of value 2^(k % 6) of digit k / 6.
function bitsOf(holding, units) {
  const bits = new Uint8Array(units);
  for (const k of holding) bits[Math.floor(k / 6)] |= 1 << (k % 6);
  return decoder.decode(bits.map((b) => 48 + b));
}
// A set of `units` digits' lines as bytes, four to a word of 32 bits (the words past the last
// unit zero), so that sets are joined a word at a time.
const wordsOf = (units) => new Uint8Array(4 * Math.ceil(units / 4));
// The words of 32 bits of a set of wordsOf.
const lanesOf = (bits) => new Uint32Array(bits.buffer, bits.byteOffset, bits.length >> 2);
// Adds to `bits` (of wordsOf) the lines of the set whose digits are the bytes from `at` to `end`,
// through `scratch` (of wordsOf, its bytes past `end - at` digits "0"); false where one is not a
// digit. A digit's byte is "0" (48) and its value, so the four bytes of a word less four "0" are
// their values; a byte under "0" or past "o" leaves a bit of 0xC0 in its byte.
function addSet(bits, bytes, at, end, scratch) {
  scratch.set(bytes.subarray(at, end));
  const into = lanesOf(bits);
  const from = lanesOf(scratch);
  let all = 0;
  for (let j = 0; j < into.length; j += 1) {
    const value = from[j] - 0x30303030;
    all |= value;
    into[j] |= value;
  }
  return (all & 0xc0c0c0c0) === 0;
}
// The scratch of addSet for sets of `units` digits.
const scratchOf = (units) => wordsOf(units).fill(48);
// The lines a digit of a set holds.
const ONES = Uint8Array.from({ length: 64 }, (_, b) => (b & 1) + ((b >> 1) & 1) + ((b >> 2) & 1) + ((b >> 3) & 1) + ((b >> 4) & 1) + (b >> 5));

// Leaves in `found` the lines that `bits` holds too (both of wordsOf, of one size).
function and(found, bits) {
  const into = lanesOf(found);
  const other = lanesOf(bits);
  for (let j = 0; j < into.length; j += 1) into[j] &= other[j];
}

// Orders strings by their UTF-8 bytes, as the application orders the index's words.
function byBytes(a, b) {
  const n = Math.min(a.length, b.length);
  for (let k = 0; k < n; k += 1) if (a[k] !== b[k]) return a[k] - b[k];
  return a.length - b.length;
}

// The file of the lines `videos` (of the catalogue whose ETag is `etag`, in the order `sort`), as
// the application writes it: what the Worker's tests and benchmarks, and its start, read.
export function writeList(videos, etag, sort, pageSize) {
  const lines = [], starts = [], pages = [], open = [], words = new Map();
  let at = 0, opened = 0;
  videos.forEach((v, k) => {
    const title = v.title.replace(/[\t\n\r]/g, " ");
    const line = `\t${v.folder}\t${v.poster ?? ""}\t${v.duration ?? -1}\t${v.visibility === "unlisted" ? "u" : "p"}\t${title}`;
    if (k > 0) at += 1;
    if (k % pageSize === 0) pages.push(at);
    if (v.visibility !== "unlisted" && opened++ % pageSize === 0) open.push(at);
    lines.push(line);
    starts.push(at);
    for (const word of title.toLowerCase().split(" ")) {
      if (!word) continue;
      let holding = words.get(word);
      if (!holding) words.set(word, (holding = []));
      if (holding.at(-1) !== k) holding.push(k);
    }
    at += encoder.encode(line).length;
  });
  pages.push(at);
  open.push(at);
  const size = videos.length, start = digits.width(at), number = digits.width(Math.max(0, size - 1));
  const units = Math.ceil(size / 6);
  const table = starts.map((s) => digits.text(s, start)).join("") +
    bitsOf(videos.flatMap((v, k) => (v.visibility === "unlisted" ? [] : [k])), units);
  const sorted = [...words.keys()].map((word) => [encoder.encode(word), word]).sort((a, b) => byBytes(a[0], b[0]));
  const postings = [];
  let bytes = 0;
  const places = sorted.map(([, word]) => {
    const holding = words.get(word);
    if (holding.length === 1) return holding[0];
    const part = holding.length * number > units ? bitsOf(holding, units) : holding.map((k) => digits.text(k, number)).join("");
    postings.push(part);
    const place = bytes;
    bytes += part.length;
    return place;
  });
  const place = letters.width(Math.max(bytes, size)), held = letters.width(sorted.reduce((most, [, word]) => Math.max(most, words.get(word).length), 1));
  const wordsText = sorted.map(([, word], w) => `${word}\t${letters.text(places[w], place)}${letters.text(words.get(word).length, held)}`)
    .join("\n");
  const postingsText = postings.join("");
  const header = {
    catalog: etag, form: FORM, held, lines: at, number, open, order: sort, page: pageSize, pages, place,
    postings: postingsText.length, public: opened, size, start, table: table.length, words: encoder.encode(wordsText).length,
  };
  return encoder.encode(`${JSON.stringify(header)}\n${lines.join("\n")}\n${table}\n${wordsText}\n${postingsText}`);
}

// Where the index says the lines lie whose title holds every word, for everybody or the public
// ones alone: how many there are, and the byte ranges of the file of those that `want` names, in
// order; null for an index that does not fit its file. `read` reads the postings.
async function shownOfIndex({ table, dictionary, wordBytes, open }, words, everybody, header, want, read) {
  const { size, number, start, place, held: holding } = header;
  const units = Math.ceil(size / 6), width = place + holding;
  // For each word, the postings of the index's words that hold it ([from, to, whether a set]), and
  // the lines it is in as a set (see bitsOf), which takes at once the lines of index words that
  // one line holds.
  const spans = [], sets = [], covers = [];
  for (const word of words) {
    const held = [], bits = wordsOf(units);
    let cover = null, any = false;
    const bytes = byteText.decode(encoder.encode(word));
    for (let pos = dictionary.indexOf(bytes); pos !== -1;) {
      let end = dictionary.indexOf("\n", pos);
      if (end < 0) end = dictionary.length;
      // The numbers are letters that a word of a search never holds, so it is found in the word.
      if (pos + bytes.length >= end - width) return null;
      let from = 0, count = 0, all = 0;
      for (let d = end - width, to = end - holding; d < to; d += 1) {
        const digit = wordBytes[d] - 65;
        all |= digit | (25 - digit);
        from = from * 26 + digit;
      }
      for (let d = end - holding; d < end; d += 1) {
        const digit = wordBytes[d] - 65;
        all |= digit | (25 - digit);
        count = count * 26 + digit;
      }
      // A letter past "Z" or before "A" makes one of them negative.
      if (all < 0) return null;
      any = true;
      if (count === 1) {
        // The line that holds the word alone, in place of its postings.
        if (from >= size) return null;
        const unit = (from / 6) | 0;
        bits[unit] |= 1 << (from - unit * 6);
        pos = end < dictionary.length ? dictionary.indexOf(bytes, end + 1) : -1;
        continue;
      }
      const set = count * number > units, to = from + (set ? units : count * number);
      if (count < 1 || to > header.postings) return null;
      // Lists of index words in a row whose postings follow each other are decoded as one.
      const last = held[held.length - 1];
      if (!set && last && !last[2] && last[1] === from) last[1] = to;
      else held.push([from, to, set]);
      // What is read of the postings: the lists of a word within GAP of each other as one range,
      // as rangesOf would read them.
      if (cover && from - cover[1] <= GAP) cover[1] = to;
      else covers.push((cover = [from, to]));
      pos = end < dictionary.length ? dictionary.indexOf(bytes, end + 1) : -1;
    }
    if (!any) return { count: 0, shown: [] };
    spans.push(held);
    sets.push(bits);
  }
  const base = header.body + header.lines + 1 + header.table + 1 + header.words + 1;
  const ranges = covers.length > 0 ? rangesOf(covers.sort((a, b) => a[0] - b[0])) : [];
  const postings = await Promise.all(ranges.map(([from, to]) => read(base + from, to - from)));
  if (postings.includes(null)) return null;
  // The lines that hold every word so far, as a set of six lines a digit (see bitsOf). The loops
  // are over bytes rather than a string's characters, and indexed rather than for...of with
  // destructuring: a new isolate runs them before V8 has compiled them, where charCodeAt and
  // iterators cost many times an index.
  let found = null;
  const scratch = scratchOf(units);
  for (let i = 0; i < spans.length; i += 1) {
    const held = spans[i], bits = sets[i];
    for (let h = 0; h < held.length; h += 1) {
      const span = held[h], from = span[0], to = span[1], set = span[2];
      let r = 0;
      while (ranges[r][1] < to) r += 1;
      const bytes = postings[r], at = from - ranges[r][0], end = to - ranges[r][0];
      if (set) {
        if (!addSet(bits, bytes, at, end, scratch)) return null;
        continue;
      }
      for (let d = at; d < end; d += number) {
        let k = 0;
        for (let e = d; e < d + number; e += 1) {
          const digit = bytes[e] - 48;
          if (!(digit >= 0 && digit < 64)) return null;
          k = k * 64 + digit;
        }
        if (k >= size) return null;
        const unit = (k / 6) | 0;
        bits[unit] |= 1 << (k - unit * 6);
      }
    }
    if (found) and(found, bits);
    else found = bits;
  }
  if (!everybody) and(found, open);
  // A set's last digit holds no line past the list.
  if (units > 0) found[units - 1] &= (1 << (size - (units - 1) * 6)) - 1;
  // The lines found, in the list's order; those that `want` names are decoded from the table.
  const shown = [];
  let count = 0, previous = -1;
  const lanes = lanesOf(found);
  for (let j = 0; j < units; j += 1) {
    if ((j & 3) === 0 && lanes[j >> 2] === 0) {
      j += 3;
      continue;
    }
    const unit = found[j];
    if (unit === 0) continue;
    const ones = ONES[unit];
    if (count + ones <= want.from || count >= want.to) {
      count += ones;
      continue;
    }
    for (let b = 0; b < 6; b += 1) {
      if (!(unit & (1 << b))) continue;
      if (count >= want.from && count < want.to) {
        const k = j * 6 + b;
        const from = numberAt(table, k * start, (k + 1) * start);
        const to = k + 1 < size ? numberAt(table, (k + 1) * start, (k + 2) * start) - 1 : header.lines;
        if (from <= previous || to <= from || to > header.lines) return null;
        shown.push([header.body + from, header.body + to]);
        previous = to;
      }
      count += 1;
    }
  }
  return { count, shown };
}

// The reads of the ranges a search reads (the lines a page of it shows, the postings of its words;
// in order of their first byte): at most APART, parted where the ranges lie more than GAP bytes
// apart, the widest gaps first. Each read costs the isolate more than a few kilobytes more of one
// read do, so the ranges are read apart only across wide gaps.
const APART = 3;
const GAP = 64 * 1024;
function rangesOf(shown) {
  // The end of the ranges before each, which a range inside another leaves where it was.
  const ends = [];
  for (let i = 0, end = 0; i < shown.length; i += 1) ends.push((end = Math.max(end, shown[i][1])));
  const gaps = [];
  for (let i = 1; i < shown.length; i += 1) if (shown[i][0] - ends[i - 1] > GAP) gaps.push(i);
  gaps.sort((a, b) => (shown[b][0] - ends[b - 1]) - (shown[a][0] - ends[a - 1]));
  const cuts = gaps.slice(0, APART - 1).sort((a, b) => a - b);
  const ranges = [];
  let from = 0;
  for (const cut of [...cuts, shown.length]) {
    ranges.push([shown[from][0], ends[cut - 1]]);
    from = cut;
  }
  return ranges;
}

const isOffsets = (list, count, end) => Array.isArray(list) && list.length === count + 1 &&
  list.every((n, k) => Number.isInteger(n) && n >= 0 && n <= end && (k === 0 || n >= list[k - 1])) && list[count] === end;

// The header of a file's first bytes, or null when it is not one of this form for `sort` with
// pages of `pageSize`; `current` says whether it lists the catalogue `catalog`.
export function readHeader(bytes, sort, catalog, pageSize) {
  const end = bytes.indexOf(10);
  if (end < 0) return null;
  let header;
  try {
    header = JSON.parse(decoder.decode(bytes.subarray(0, end)));
  } catch {
    return null;
  }
  if (header === null || typeof header !== "object" || header.form !== FORM || header.order !== sort ||
      header.page !== pageSize || typeof header.catalog !== "string") return null;
  const { size, lines } = header;
  const open = header.public;
  if (![size, open, lines].every((n) => Number.isInteger(n) && n >= 0) || open > size) return null;
  if (!isOffsets(header.pages, Math.ceil(size / pageSize), lines) || !isOffsets(header.open, Math.ceil(open / pageSize), lines))
    return null;
  const { number, start, place, held, table, words, postings } = header;
  if (![number, start, place, held].every((n) => Number.isInteger(n) && n >= 1 && n <= 8) ||
      ![table, words, postings].every((n) => Number.isInteger(n) && n >= 0) ||
      table !== size * start + Math.ceil(size / 6)) return null;
  return { ...header, body: end + 1, current: header.catalog === withoutQuotes(catalog) };
}

// The list of `sort` for `audience` ("public" or "all") from the file the application wrote, or
// null when there is none: the lines `want` ({from, to}) names of the whole list, or with `words`
// of the lines whose title holds every word of them, as a Window (`found`), and `all`, which says
// the size of the audience's whole list; `current` says whether it lists the catalogue in place.
// A search reads the index's table and words once in an isolate while the file stays the same,
// the postings of its words and the lines it shows.
// `own` holds what the isolate's searches read (another's only as the isolate starts).
// A read of the file that fails, or that gives less than its header says, makes it a file of
// another form (an empty file, which the bucket cannot read a range of, a file cut short by a
// sync tool or a restore). A file replaced between two reads of the request (a rebuild that lands
// meanwhile) is read again from its beginning, the new one, a few times at most.
export async function writtenList(bucket, sort, audience, want, words, pageSize, own = searched) {
  for (let attempt = 0; attempt < READINGS; attempt += 1) {
    const reading = { replaced: false };
    try {
      const list = await readList(bucket, sort, audience, want, words, pageSize, own, reading);
      if (list || !reading.replaced) return list;
    } catch {
      return null;
    }
  }
  return null;
}
// The readings of a file that a request makes while each finds it replaced after its first read.
const READINGS = 3;

// The list as writtenList gives it, or null; `reading.replaced` says whether a read after the
// first found the file replaced or gone.
async function readList(bucket, sort, audience, want, words, pageSize, own, reading) {
  const key = listKey(sort);
  const [catalog, first] = await Promise.all([
    bucket.head("_quarlo/catalog.json"),
    bucket.get(key, { range: { offset: 0, length: FIRST_READ } }),
  ]);
  if (!catalog || !first || typeof first.arrayBuffer !== "function") return null;
  const bytes = new Uint8Array(await first.arrayBuffer());
  const header = readHeader(bytes, sort, catalog.etag, pageSize);
  if (!header) return null;
  const size = first.size ?? bytes.length;
  if (size !== header.body + header.lines + header.table + header.words + header.postings + 3) return null;
  const everybody = audience === "all";
  const total = everybody ? header.size : header.public;
  // A later read of the file holds only while it is the one whose header was read; one that finds
  // it replaced or gone makes the request read the file again.
  const read = async (offset, length) => {
    if (offset + length <= bytes.length) return bytes.subarray(offset, offset + length);
    const object = await bucket.get(key, { range: { offset, length }, onlyIf: { etagMatches: first.etag } });
    if (!object || typeof object.arrayBuffer !== "function") {
      reading.replaced ||= !object || object.etag !== first.etag;
      return null;
    }
    const got = new Uint8Array(await object.arrayBuffer());
    return got.length === length ? got : null;
  };
  if (words.length === 0) {
    const page = Math.floor(want.from / pageSize);
    if (page * pageSize >= total) return { all: new Window(total, want.from, Lines.of([])), current: header.current };
    const starts = everybody ? header.pages : header.open;
    const from = header.body + starts[page], to = header.body + starts[page + 1];
    const got = await read(from, to - from);
    if (!got) return null;
    // The range ends with the line break before the next page's first line.
    let lines = Lines.parse(got[got.length - 1] === 10 ? got.subarray(0, got.length - 1) : got);
    if (!everybody) lines = lines.pick((k) => lines.isPublic(k));
    if (lines.length !== Math.min(pageSize, total - page * pageSize)) return null;
    return { all: new Window(total, page * pageSize, lines), current: header.current };
  }
  let kept = own.get(sort);
  if (!kept || kept.etag !== first.etag) {
    const got = await read(header.body + header.lines + 1, header.table + 1 + header.words);
    if (!got) return null;
    // The set of the public lines, after the lines' starts.
    const at = header.size * header.start, open = wordsOf(header.table - at);
    if (!addSet(open, got, at, header.table, scratchOf(header.table - at))) return null;
    const wordBytes = got.subarray(header.table + 1);
    kept = { etag: first.etag, table: got.subarray(0, at), open, wordBytes, dictionary: byteText.decode(wordBytes) };
    own.set(sort, kept);
  }
  const found = await shownOfIndex(kept, words, everybody, header, want, read);
  if (!found) return null;
  const { count, shown } = found;
  let lines = Lines.of([]);
  if (shown.length > 0) {
    const ranges = rangesOf(shown);
    const got = await Promise.all(ranges.map(([from, to]) => read(from, to - from)));
    if (got.includes(null)) return null;
    // The shown lines, parted by line breaks.
    const joined = new Uint8Array(shown.reduce((sum, [from, to]) => sum + to - from + 1, -1));
    let at = 0;
    for (const [from, to] of shown) {
      const k = ranges.findIndex(([start, end]) => start <= from && to <= end);
      if (at > 0) joined[at++] = 10;
      joined.set(got[k].subarray(from - ranges[k][0], to - ranges[k][0]), at);
      at += to - from;
    }
    lines = Lines.parse(joined);
    if (lines.length !== shown.length) return null;
    // The lines say themselves whether they are public.
    if (!everybody) for (let k = 0; k < lines.length; k += 1) if (!lines.isPublic(k)) return null;
  }
  return { all: { size: total }, found: new Window(count, want.from, lines), current: header.current };
}
