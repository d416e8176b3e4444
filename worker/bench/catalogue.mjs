// The benchmarks' catalogues.

// A catalogue as the application writes it: folders in code-point order, a description with a
// little markup, a poster, a size and dates; every tenth video unlisted.
const WORDS = ["harbour", "walk", "evening", "light", "river", "market", "quiet", "corner", "north", "station", "garden",
  "winter", "morning", "bridge", "street", "music", "festival", "coast", "mountain", "train", "city", "old", "new", "lake"];
export function catalog(count, variant = 0) {
  let seed = 12345;
  // The product is taken modulo 2^32 exactly (a double would round it, and the sequence would
  // repeat every thousand or so videos).
  const next = () => (seed = ((Math.imul(seed, 1103515245) + 12345) >>> 0) % 2147483648) / 2147483648;
  const word = () => WORDS[Math.floor(next() * WORDS.length)];
  const videos = [];
  for (let i = 0; i < count; i += 1) {
    const words = Array.from({ length: 3 + Math.floor(next() * 4) }, word);
    const title = words.join(" ").replace(/^./, (c) => c.toUpperCase()) + ` ${i + 1}`;
    const created = new Date(Date.UTC(2020, 0, 1) + Math.floor(next() * 5 * 365 * 86400) * 1000)
      .toISOString().replace(/\.\d{3}Z$/, "Z");
    const entry = {
      created,
      description: `A **${words[0]}** film about the ${words.slice(1).join(" ")}. Shot in one take, ` +
        `with the sound of the place. More at [the notes](https://example.org/notes/${i}) and https://example.org/m/${i}.\n\n` +
        `Filmed by the *${word()}* team; music by the ${word()} ensemble.`,
      duration: Math.round(next() * 3600000) / 1000,
      folder: `${words.join("-")}-${i + 1}`,
      height: 1080,
      poster: `poster-${Math.floor(next() * 2 ** 48).toString(16).padStart(12, "0")}.jpg`,
      title: i === 0 && variant ? `${title} (changed ${variant})` : title,
      updated: created,
      visibility: i % 10 === 9 ? "unlisted" : "public",
      width: 1920,
    };
    videos.push(entry);
  }
  videos.sort((a, b) => (a.folder < b.folder ? -1 : a.folder > b.folder ? 1 : 0));
  return JSON.stringify({ version: 2, videos });
}
