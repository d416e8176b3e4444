// Escaping for HTML text and attribute values.
const ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&#39;" };

const SPECIAL = /[&<>"']/;

export function escapeHTML(text) {
  const string = String(text);
  return SPECIAL.test(string) ? string.replace(/[&<>"']/g, (c) => ENTITIES[c]) : string;
}

// JSON for a <script type="application/json"> block: nothing in it can close the element.
export function scriptJSON(value) {
  return JSON.stringify(value).replace(/</g, "\\u003c").replace(/>/g, "\\u003e").replace(/&/g, "\\u0026")
    .replace(/\u2028/g, "\\u2028").replace(/\u2029/g, "\\u2029");
}
