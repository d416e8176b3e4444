// Plays an HLS master playlist with hls.js in headless Chromium (through Media Source
// Extensions, as in a browser without HLS of its own) and prints one JSON line: whether the
// video reached its end, where it stopped, its duration, the frames it decoded, and the
// player's errors ("fatal" for those that end playback, "other" for those it recovers from,
// a stalled buffer among them).
//
// Usage: node hls_player.mjs PLAYLIST_URL TOOLS_DIR [CHROMIUM]
//   TOOLS_DIR holds node_modules with hls.js and playwright-core; CHROMIUM defaults to the
//   chromium found on PATH.
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const [playlist, tools, given] = process.argv.slice(2);
if (!playlist || !tools) {
  console.error("usage: node hls_player.mjs PLAYLIST_URL TOOLS_DIR [CHROMIUM]");
  process.exit(2);
}
const require = createRequire(path.join(tools, "node_modules", "package.json"));
const { chromium } = require("playwright-core");
const hlsjs = fs.readFileSync(path.join(tools, "node_modules/hls.js/dist/hls.min.js"), "utf8");
const chromiumPath = given || execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim();

// Served from the playlist's own origin, so that hls.js reads it without CORS.
const pageAddress = new URL("/__hls_player.html", playlist).href;
const page = `<!doctype html><html><body><video id="v" muted playsinline></video><script src="/__hls.js"></script>
<script>
window.report = new Promise((resolve) => {
  const video = document.getElementById("v");
  const fatal = [], other = [];
  const hls = new Hls({ debug: false });
  hls.on(Hls.Events.ERROR, (event, data) => (data.fatal ? fatal : other).push(data.details));
  let finished = false;
  const finish = (ended) => {
    if (finished) return;
    finished = true;
    const quality = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : {};
    resolve({ ended, currentTime: video.currentTime, duration: video.duration,
              frames: quality.totalVideoFrames || 0, errors: { fatal, other } });
  };
  video.addEventListener("ended", () => finish(true));
  video.addEventListener("playing", () => { video.playbackRate = 4; });
  // Standing still for 8 s while playing is a stall; a fatal error ends the run at once.
  let previous = -1, stillTicks = 0;
  setInterval(() => {
    if (video.currentTime !== previous) stillTicks = 0; else if (!video.paused) stillTicks += 1;
    previous = video.currentTime;
    if (stillTicks >= 16 || fatal.length > 0) finish(false);
  }, 500);
  hls.on(Hls.Events.MANIFEST_PARSED, () => video.play());
  hls.loadSource(${JSON.stringify(playlist)});
  hls.attachMedia(video);
});
</script></body></html>`;

const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-breakpad", "--disable-crash-reporter",
         "--autoplay-policy=no-user-gesture-required"],
});
try {
  const tab = await (await browser.newContext()).newPage();
  await tab.route("**/__hls_player.html", (route) => route.fulfill({ contentType: "text/html", body: page }));
  await tab.route("**/__hls.js", (route) => route.fulfill({ contentType: "text/javascript", body: hlsjs }));
  await tab.goto(pageAddress);
  // A stall ends the report from the page itself; this bound only ends a player that never
  // starts, and leaves room for a browser that starts slowly on a busy machine.
  const never = new Promise((resolve) => setTimeout(() => resolve(null), 240000).unref());
  const result = (await Promise.race([tab.evaluate(() => window.report), never])) ??
    await tab.evaluate(() => {
      const video = document.getElementById("v");
      return { ended: false, timedOut: true, currentTime: video.currentTime, duration: video.duration,
               readyState: video.readyState, frames: 0, errors: { fatal: [], other: [] } };
    });
  console.log(JSON.stringify(result));
} finally {
  await browser.close();
}
