// The home page of a large site that the application wrote (its catalogue and the lists beside
// it, the bucket copied into a directory), opened in headless Chromium in a data centre whose
// cache holds nothing yet: the first load shows the cards, and so does the first search.
//
// Usage: node cold_home.mjs SITE_DIRECTORY BUNDLE_DIRECTORY TOOLS_DIRECTORY
//   The site lists 10,000 videos "video-00001" … "Harbour clip 1" …, every tenth unlisted;
//   TOOLS_DIRECTORY holds node_modules with playwright-core.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchChromium, routeOrigin, startWorker } from "./support.mjs";

const [site, bundle, tools] = process.argv.slice(2);
if (!site || !bundle || !tools) {
  console.error("usage: node cold_home.mjs SITE_DIRECTORY BUNDLE_DIRECTORY TOOLS_DIRECTORY");
  process.exit(2);
}
const PAGE = "https://watch.example.test";

let worker;
before(async () => {
  worker = await startWorker(bundle, site);
});
after(async () => {
  await worker?.mf.dispose();
});

test("in Chromium the first home page of a data centre at 10,000 videos shows its cards at the first load", async () => {
  const browser = await launchChromium(tools);
  try {
    const context = await browser.newContext();
    await routeOrigin(context, PAGE, await worker.mf.ready);
    const tab = await context.newPage();
    const documents = [];
    tab.on("response", (response) => {
      if (response.request().resourceType() === "document") documents.push(response.status());
    });
    const cards = () => tab.$$eval(".quarlo-card a", (links) => links.map((link) => link.getAttribute("href")));
    await tab.goto(`${PAGE}/`, { waitUntil: "load" });
    const shown = await cards();
    if (process.env.QUARLO_WORKER_SCREENSHOT) await tab.screenshot({ path: process.env.QUARLO_WORKER_SCREENSHOT });
    assert.equal(shown.length, 60);
    // The newest first: video n was made n minutes after the first.
    assert.deepEqual(shown.slice(0, 3), ["/watch/video-09999", "/watch/video-09998", "/watch/video-09997"]);
    assert.ok(!shown.some((href) => href.endsWith("0")), "no unlisted video on a visitor's home page");
    assert.match(await tab.textContent(".quarlo-pages"), /Page 1 of 150/);
    await tab.goto(`${PAGE}/?q=${encodeURIComponent("clip 4321")}`, { waitUntil: "load" });
    assert.deepEqual(await cards(), ["/watch/video-04321"]);
    await tab.goto(`${PAGE}/?page=150`, { waitUntil: "load" });
    assert.equal((await cards()).length, 9000 - 149 * 60);
    // One document a load: none said that the list was being prepared and reloaded itself.
    assert.deepEqual(documents, [200, 200, 200]);
  } finally {
    await browser.close();
  }
});
