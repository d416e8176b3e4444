// Builds the page Worker bundle: manifest.json, the single main module (the Worker with its three
// built-in templates inside), templates/ and the static assets under assets/_quarlo-player/<version>/
// (the player's script and styles from its npm package, the pages' own script and styles).
//
// Usage: node build.mjs OUTPUT_DIRECTORY
import { build } from "esbuild";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] || path.join(here, "dist"));
const manifest = JSON.parse(fs.readFileSync(path.join(here, "manifest.json"), "utf8"));
const assetBase = `/_quarlo-player/${manifest.version}`;

// A fresh directory, written beside the old one and moved in place.
const staging = `${out}.partial`;
fs.rmSync(staging, { recursive: true, force: true });
fs.mkdirSync(staging, { recursive: true });

await build({
  entryPoints: [path.join(here, "src/worker.js")],
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: false,
  legalComments: "none",
  loader: { ".html": "text" },
  define: {
    "globalThis.QUARLO_ASSET_BASE": JSON.stringify(assetBase),
    "globalThis.QUARLO_BINDINGS": JSON.stringify({
      bucket: manifest.bucket_binding, sessions: manifest.sessions_binding, challengeKey: manifest.challenge_key_binding,
    }),
  },
  outfile: path.join(staging, manifest.main_module),
  logLevel: "warning",
});
fs.copyFileSync(path.join(here, "manifest.json"), path.join(staging, "manifest.json"));
fs.cpSync(path.join(here, "templates"), path.join(staging, "templates"), { recursive: true });

const assets = path.join(staging, "assets", assetBase.slice(1));
fs.mkdirSync(assets, { recursive: true });
const shaka = path.join(here, "node_modules/shaka-player/dist");
// Without their source-map comments: the maps are not shipped.
const withoutMap = (text) => text.replace(/\n?(\/\/# sourceMappingURL=\S*|\/\*# sourceMappingURL=\S* \*\/)\s*$/, "\n");
// The controls' stylesheet loses its web font from another site too: the pages name their own
// fonts, and viewers connect to no font service.
const withoutRemoteFonts = (text) => text.replace(/@font-face\{[^}]*url\(https?:[^}]*\}/g, "");
fs.writeFileSync(path.join(assets, "shaka-player.ui.js"),
                 withoutMap(fs.readFileSync(path.join(shaka, "shaka-player.ui.js"), "utf8")));
fs.writeFileSync(path.join(assets, "controls.css"),
                 withoutRemoteFonts(withoutMap(fs.readFileSync(path.join(shaka, "controls.css"), "utf8"))));
for (const name of fs.readdirSync(path.join(here, "static")))
  fs.copyFileSync(path.join(here, "static", name), path.join(assets, name));

fs.rmSync(out, { recursive: true, force: true });
fs.renameSync(staging, out);
