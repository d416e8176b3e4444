// Plays a DASH manifest with dash.js in headless Chromium and prints one JSON line: whether
// the video reached its end, where it stopped, its duration, the frames it decoded, the
// player's errors, and the audio it played: the channel configuration of each audio track and
// representation it rendered, in order ("audio"). "endedBy" says how the end was seen: the
// element's "ended" event; dash.js's own end of playback ("player"), which it signals when the
// element stalls within a second and a half of the stream's end, seeking to the end and
// pausing (seen half a second before the end on a busy machine); or the element standing paused
// at its last frame — dash.js now and then does not end the media source when its last appends
// finish together (its end-of-stream signal is dropped while a buffer is still updating, and
// nothing signals it again), so the element stops at the end without the event. Tests that
// need every frame check the decoded frames as well.
//
// Usage: node dash_player.mjs MANIFEST_URL TOOLS_DIR [CHROMIUM]
//   TOOLS_DIR holds node_modules with dashjs and playwright-core; CHROMIUM defaults to the
//   chromium found on PATH.
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const [manifest, tools, given] = process.argv.slice(2);
if (!manifest || !tools) {
  console.error("usage: node dash_player.mjs MANIFEST_URL TOOLS_DIR [CHROMIUM]");
  process.exit(2);
}
const require = createRequire(path.join(tools, "node_modules", "package.json"));
const { chromium } = require("playwright-core");
const dashjs = fs.readFileSync(path.join(tools, "node_modules/dashjs/dist/modern/umd/dash.all.min.js"), "utf8");
const executablePath = given || execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim();

// The page comes from the manifest's own origin, so that dash.js reads it without CORS.
const page = new URL("/__dash_player.html", manifest).href;
const html = `<!doctype html><html><body><video id="v" muted playsinline></video><script src="/__dash.js"></script>
<script>
window.report = new Promise((resolve) => {
  const video = document.getElementById("v");
  const errors = [];
  const player = dashjs.MediaPlayer().create();
  player.updateSettings({ debug: { logLevel: dashjs.Debug.LOG_LEVEL_NONE } });
  player.on(dashjs.MediaPlayer.events.ERROR, (e) => errors.push(JSON.stringify(e.error || e)));
  const audio = [];
  const channels = (info) => ((info && info.audioChannelConfiguration) || []).map((c) => String(c.value ?? c)).join("+");
  const noteAudio = () => {
    const track = player.getCurrentTrackFor("audio");
    const representation = player.getCurrentRepresentationForType ? player.getCurrentRepresentationForType("audio") : null;
    const heard = channels(track) + (representation ? "@" + representation.id : "");
    if (audio[audio.length - 1] !== heard) audio.push(heard);
  };
  for (const event of ["QUALITY_CHANGE_RENDERED", "TRACK_CHANGE_RENDERED"])
    player.on(dashjs.MediaPlayer.events[event], (e) => { if (e.mediaType === "audio") noteAudio(); });
  const done = (ended, endedBy) => {
    const quality = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : {};
    resolve({ ended, endedBy, currentTime: video.currentTime, duration: video.duration,
              frames: quality.totalVideoFrames || 0, errors, audio });
  };
  video.addEventListener("ended", () => done(true, "event"));
  player.on(dashjs.MediaPlayer.events.PLAYBACK_ENDED, () => done(true, "player"));
  video.addEventListener("playing", () => { video.playbackRate = 4; noteAudio(); });
  // A player that stops advancing for 8 s, paused or not, has stalled; one that started and
  // then stands paused has stopped.
  let last = -1, still = 0, atEnd = 0;
  setInterval(() => {
    // Paused at the last frame for 2 s: the end was reached, whether or not the event came.
    if (video.paused && video.duration > 0 && video.currentTime >= video.duration - 0.05) atEnd += 1;
    else atEnd = 0;
    if (atEnd >= 4) done(true, "position");
    if (video.currentTime === last && (!video.paused || video.currentTime > 0)) still += 1;
    else if (video.currentTime !== last) still = 0;
    last = video.currentTime;
    if (still >= 16 || errors.length > 0) done(false);
  }, 500);
  player.initialize(video, ${JSON.stringify(manifest)}, true);
});
</script></body></html>`;

const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-breakpad", "--disable-crash-reporter",
         "--autoplay-policy=no-user-gesture-required"],
});
try {
  const context = await browser.newContext();
  const tab = await context.newPage();
  await tab.route("**/__dash_player.html", (route) => route.fulfill({ contentType: "text/html", body: html }));
  await tab.route("**/__dash.js", (route) => route.fulfill({ contentType: "text/javascript", body: dashjs }));
  await tab.goto(page);
  // A player that stalls ends the report itself (8 s without progress); this limit only ends a
  // player that never starts, so it is long enough for a browser starting on a busy machine.
  const limit = new Promise((resolve) => setTimeout(() => resolve(null), 240000).unref());
  let result = await Promise.race([tab.evaluate(() => window.report), limit]);
  if (result === null) {
    // Say where the player stood, so that a failure explains itself.
    result = await tab.evaluate(() => {
      const video = document.getElementById("v");
      return { ended: false, timedOut: true, currentTime: video.currentTime, duration: video.duration,
               paused: video.paused, readyState: video.readyState, networkState: video.networkState,
               frames: 0, errors: [] };
    });
  }
  console.log(JSON.stringify(result));
} finally {
  await browser.close();
}
