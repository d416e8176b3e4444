// The page Worker with the isolate's responses and requests counted (bench/count-prelude.js):
// GET /_quarlo-bench-count answers how many since it was last asked (`matched`: the cache's
// answers among the responses), and how many requests the Worker answered meanwhile.
import { counts } from "./bench-count-prelude.js";
import page from "./__PAGE_MODULE__";

let answered = 0;
export default {
  async fetch(request, env, context) {
    if (new URL(request.url).pathname === "/_quarlo-bench-count") {
      const answer = new Response(JSON.stringify({ ...counts, answered }));
      counts.responses = counts.requests = counts.matched = answered = 0;
      return answer;
    }
    // The request the runtime hands the Worker.
    counts.requests += 1;
    answered += 1;
    return page.fetch(request, env, context);
  },
};
