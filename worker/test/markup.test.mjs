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
    // Characters the reader might take for what it puts in place of a link while it reads.
    ["x\uE000 [l](https://h.test/q)\uE000https://h.test/z *b\uE000*",
     `x\uE000 ${a("https://h.test/q", "l")}\uE000${a("https://h.test/z")} <em>b\uE000</em>`],
    ["<[l](https://h.test/q)<https://h.test/z> *<*", `&lt;${a("https://h.test/q", "l")}&lt;${a("https://h.test/z")}&gt; <em>&lt;</em>`],
    ["https://h.test/a[l](https://h.test/b) https://[l](https://h.test/c)",
     `${a("https://h.test/a")}${a("https://h.test/b", "l")} https://${a("https://h.test/c", "l")}`],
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

// The application's own patterns, read with regular expressions the slow way: what the reader
// must give for any text. Short random texts of the characters that matter are read both ways.
const WS = "\\t\\n\\u000B\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF";
const N = `[^${WS}]`, S = `[^${WS}*]`, U = `[^${WS}_]`, L = "[^\\n\\r\\u2028\\u2029]", P = `[^${WS}\\p{P}\\p{S}\\p{Co}]`;
const EMPHASIS = new RegExp(
  `(?<!\\*)(?:\\*\\*(?=${N})(${L}*?${N})\\*\\*(?!\\*)|\\*(?=${S})(${L}*?${S})\\*(?!\\*))` +
  `|(?<!${P}|_)(?:__(?=${N})(${L}*?${N})__(?!${P}|_)|_(?=${U})(${L}*?${U})_(?!${P}|_))`, "gu");
const escape = (t) => t.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&#39;" })[c]);
function reference(text) {
  let html = "", at = 0;
  for (const m of text.matchAll(EMPHASIS)) {
    const bold = m[1] ?? m[3];
    const tag = bold !== undefined ? "strong" : "em";
    html += `${escape(text.slice(at, m.index))}<${tag}>${reference(bold ?? m[2] ?? m[4])}</${tag}>`;
    at = m.index + m[0].length;
  }
  return html + escape(text.slice(at));
}

test("emphasis reads as the application's patterns read it", () => {
  const alphabet = ["*", "*", "*", "_", "_", "_", "a", "b", " ", " ", "\u00e9", "\u{1F600}", "\u{1D400}", ".", "\t", "1", "!", "-"];
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let n = 0; n < 20000; n += 1) {
    let text = "a";
    const length = 1 + Math.floor(random() * 24);
    for (let i = 0; i < length; i += 1) text += alphabet[Math.floor(random() * alphabet.length)];
    assert.equal(descriptionHTML(text), `<p>${reference(text)}</p>`, JSON.stringify(text));
  }
});

test("the shapes that once took quadratic time read as before", () => {
  const cases = [
    ["https://a" + ")".repeat(20), `${a("https://a")}${")".repeat(20)}`],
    ["(https://a/(b)))))", `(${a("https://a/(b)")}))))`],
    ["https://a( ".repeat(3).trim(), [1, 2, 3].map(() => a("https://a(")).join(" ")],
    ["**a ".repeat(6).trim(), "**a ".repeat(6).trim()],
    ["*a".repeat(6), "<em>a</em>a".repeat(3)],
    ["*".repeat(12) + "a" + "*".repeat(12), reference("*".repeat(12) + "a" + "*".repeat(12))],
    ["https://a ".repeat(5).trim(), Array(5).fill(a("https://a")).join(" ")],
    ["[l](https://a)".repeat(5), a("https://a", "l").repeat(5)],
    ["https://x[l](https://a)".repeat(3), (a("https://x") + a("https://a", "l")).repeat(3)],
    [" \n".repeat(5) + "a\n \n\r\n\u2028 b", "a</p><p> b"],
    // More pieces and more HTML than are joined at once, in one line and over many.
    ["[*l*](https://a) https://b/?c&d ".repeat(5000).trim(),
      Array(5000).fill(`${a("https://a", "<em>l</em>")} ${a("https://b/?c&amp;d")}`).join(" ")],
    ["*a* https://b\n".repeat(3000).trim(), Array(3000).fill(`<em>a</em> ${a("https://b")}`).join("<br>")],
  ];
  for (const [markup, html] of cases) assert.equal(descriptionHTML(markup), `<p>${html}</p>`, markup);
});
