// Starts the player of a video page: Shaka Player's UI over the page's <video>, configured with
// the site's player settings, playing the DASH manifest where the browser has Media Source
// Extensions and the HLS playlist otherwise.
(function () {
  "use strict";
  const data = document.getElementById("quarlo-player-config");
  const video = document.querySelector(".quarlo-player video");
  if (!data || !video || !window.shaka) return;
  const config = JSON.parse(data.textContent);
  const container = video.parentElement;

  async function start() {
    shaka.polyfill.installAll();
    const player = new shaka.Player();
    const ui = new shaka.ui.Overlay(player, container, video);
    ui.configure(config.ui || {});
    await player.attach(video);
    window.quarloPlayer = player;
    player.addEventListener("error", (event) => console.error("player error", event.detail && event.detail.code));
    const useDASH = config.dash && shaka.Player.isBrowserSupported() && window.MediaSource;
    const manifest = useDASH ? config.dash : config.hls;
    try {
      await player.load(manifest);
    } catch (error) {
      if (useDASH) await player.load(config.hls);
      else throw error;
    }
    video.loop = Boolean(config.loop);
    if (config.autoplay) {
      video.muted = true;
      video.play().catch(() => {});
    }
  }
  start().catch((error) => console.error("the player cannot start", error && (error.code || error.message)));
})();
