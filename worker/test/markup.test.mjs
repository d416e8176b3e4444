// The description markup as the pages show it: the application's reading rules, with every text
// and address escaped.
import { test } from "node:test";
import assert from "node:assert/strict";
import { descriptionHTML } from "../src/markup.js";

const a = (address, text = address) => `<a href="${address}" rel="noopener nofollow">${text}</a>`;

test("links and bare addresses", () => {
  const cases = [
    ["See https://h.test/p.", `See ${a("https://h.test/p")}.`],
    ["Visit https://h.test/p?x=1, then go.", `Visit ${a("https://h.test/p?x=1")}, then go.`],
    ["(see https://h.test/a_(b)).", `(see ${a("https://h.test/a_(b)")}).`],
    ["https://h.test/a_(b)", a("https://h.test/a_(b)")],
    ["[Docs](https://h.test/d) and https://h.test/e", `${a("https://h.test/d", "Docs")} and ${a("https://h.test/e")}`],
    ["[see https://h.test/a](https://h.test/b)", a("https://h.test/b", "see https://h.test/a")],
    ["[a](https://h.test/a)https://h.test/b", a("https://h.test/a", "a") + a("https://h.test/b")],
    ["xhttps://h.test/a", "xhttps://h.test/a"],
    ["HTTPS://H.test/a", a("HTTPS://H.test/a")],
    ["http:// and http://. and https://x", `http:// and http://. and ${a("https://x")}`],
    ["mailto:a@b.test [m](MAILTO:a@b.test) [f](ftp://h)", `mailto:a@b.test ${a("MAILTO:a@b.test", "m")} [f](ftp://h)`],
    ["[ x](https://h.test/a)", `[ x](${a("https://h.test/a")})`],
    ["[](https://h.test/a)", `[](${a("https://h.test/a")})`],
    ["\u201Chttps://h.test/a\u201D <https://h.test/b>", `\u201C${a("https://h.test/a")}\u201D &lt;${a("https://h.test/b")}&gt;`],
    ["[x](https://h.test/?a=1&b=\"2\")", a("https://h.test/?a=1&amp;b=&quot;2&quot;", "x")],
    ["[click](javascript:alert(1))", "[click](javascript:alert(1))"],
  ];
  for (const [markup, html] of cases) assert.equal(descriptionHTML(markup), `<p>${html}</p>`, markup);
});

test("emphasis", () => {
  const cases = [
    ["**a** and *b*", "<strong>a</strong> and <em>b</em>"],
    ["__a__ and _b_", "<strong>a</strong> and <em>b</em>"],
    ["***a***", "<strong><em>a</em></strong>"],
    ["2*3*4", "2<em>3</em>4"],
    ["snake_case_name", "snake_case_name"],
    ["_[t](https://h.test)_", `<em>${a("https://h.test", "t")}</em>`],
    ["[**t**](https://h.test)", a("https://h.test", "<strong>t</strong>")],
    ["**a*", "**a*"],
    ["* a*", "* a*"],
    ["*a *", "*a *"],
    ["https://h/a_b_c.", `${a("https://h/a_b_c")}.`],
    ["https://h/**x**", `${a("https://h/**x")}**`],
  ];
  for (const [markup, html] of cases) assert.equal(descriptionHTML(markup), `<p>${html}</p>`, markup);
});

test("text, lines and paragraphs", () => {
  assert.equal(descriptionHTML("<script>alert('x')</script> & \"q\""),
               "<p>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;</p>");
  assert.equal(descriptionHTML("a\nb\n\n\nc\u2028d"), "<p>a<br>b</p><p>c<br>d</p>");
  assert.equal(descriptionHTML("*a\nb*"), "<p>*a<br>b*</p>");
  assert.equal(descriptionHTML("back\\slash *x*"), "<p>back\\slash <em>x</em></p>");
  assert.equal(descriptionHTML(""), "");
  assert.equal(descriptionHTML(undefined), "");
});
