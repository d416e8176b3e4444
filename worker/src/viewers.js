// The viewer files "_quarlo/viewers/<ID>.json" that the application writes: read with the
// application's own rules, checked against an invitation token, and rewritten with the passkey
// the viewer made, in the application's own form (pretty, sorted keys, whole-second UTC dates).
const PREFIX = "_quarlo/viewers/";
const HEADERS = { contentType: "application/json", cacheControl: "no-cache" };
const BASE64URL = /^[A-Za-z0-9_-]+$/;
const DATE = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})Z$/;
const HASH = /^[0-9a-f]{64}$/;

export const viewerKey = (id) => `${PREFIX}${id}.json`;

export function base64URL(bytes) {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

// The bytes of unpadded base64url text, or null.
export function fromBase64URL(text) {
  if (typeof text !== "string" || text === "" || !BASE64URL.test(text) || text.length % 4 === 1) return null;
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4));
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return base64URL(bytes) === text ? bytes : null;
}

// A viewer ID is 16 bytes in base64url: 22 characters that encode back to themselves.
export function isViewerID(text) {
  const bytes = fromBase64URL(text);
  return bytes !== null && bytes.length === 16;
}

// "<ID>.<token>" of an invitation link, or null. The token is 32 bytes, 43 characters.
export function parseInvitation(text) {
  const dot = text.indexOf(".");
  if (dot < 0) return null;
  const id = text.slice(0, dot), token = text.slice(dot + 1);
  const bytes = fromBase64URL(token);
  if (!isViewerID(id) || bytes === null || bytes.length !== 32) return null;
  return { id, token };
}

function parseDate(text) {
  const m = typeof text === "string" ? DATE.exec(text) : null;
  if (!m) return null;
  const time = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
  return Number.isNaN(time) ? null : time;
}

// A date in whole seconds with "Z", as the application writes them.
export function dateText(milliseconds) {
  return new Date(Math.floor(milliseconds / 1000) * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");
}

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// The viewer of a file's JSON text, or null when the application would not read it either.
export function readViewerText(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value) || value.version !== 1) return null;
  if (typeof value.name !== "string" || value.name.trim() === "") return null;
  if (typeof value.created !== "string" || parseDate(value.created) === null) return null;
  const viewer = { name: value.name, created: value.created, invite: null, passkey: null };
  if (value.invite !== undefined && value.invite !== null) {
    const invite = value.invite;
    if (!isObject(invite) || typeof invite.hash !== "string" || !HASH.test(invite.hash)) return null;
    const expires = parseDate(invite.expires);
    if (expires === null) return null;
    viewer.invite = { hash: invite.hash, expires };
  }
  if (value.passkey !== undefined && value.passkey !== null) {
    const passkey = value.passkey;
    if (!isObject(passkey) || typeof passkey.id !== "string" || typeof passkey.public_key !== "string") return null;
    const transports = passkey.transports ?? [];
    if (!Array.isArray(transports) || !transports.every((t) => typeof t === "string")) return null;
    if (typeof passkey.created !== "string" || parseDate(passkey.created) === null) return null;
    viewer.passkey = { id: passkey.id, publicKey: passkey.public_key, transports, created: passkey.created };
  }
  if ((viewer.invite === null) === (viewer.passkey === null)) return null;
  return viewer;
}

// The file as the application writes it: keys sorted at every level, two-space indentation
// and " : " between key and value.
function pretty(value, depth = 0) {
  const indent = (d) => "\n" + "  ".repeat(d);
  if (Array.isArray(value)) {
    if (value.length === 0) return "[]";
    return "[" + value.map((v) => indent(depth + 1) + pretty(v, depth + 1)).join(",") + indent(depth) + "]";
  }
  if (isObject(value)) {
    const keys = Object.keys(value).sort();
    if (keys.length === 0) return "{}";
    return "{" + keys.map((k) => indent(depth + 1) + JSON.stringify(k) + " : " + pretty(value[k], depth + 1)).join(",") +
      indent(depth) + "}";
  }
  return JSON.stringify(value);
}

export function viewerFileText(viewer) {
  return pretty({
    created: viewer.created,
    invite: viewer.invite && { expires: dateText(viewer.invite.expires), hash: viewer.invite.hash },
    name: viewer.name,
    passkey: viewer.passkey && {
      created: viewer.passkey.created, id: viewer.passkey.id, public_key: viewer.passkey.publicKey,
      transports: viewer.passkey.transports,
    },
    version: 1,
  });
}

// { etag, viewer } of the file, viewer null when it cannot be read; null when there is no file.
export async function readViewer(bucket, id) {
  const object = await bucket.get(viewerKey(id));
  if (!object) return null;
  return { etag: object.etag, viewer: readViewerText(await object.text()) };
}

async function sha256Hex(text) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

// Equal texts of equal length, in a time that does not depend on where they differ.
export function sameText(a, b) {
  if (a.length !== b.length) return false;
  let difference = 0;
  for (let i = 0; i < a.length; i += 1) difference |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return difference === 0;
}

// What an invitation token opens: "valid", "invalid" (no such viewer, an unreadable file or a
// token that is not the viewer's), "used" (the viewer made a passkey with this very token) or
// "expired". The token is checked before anything is said about the viewer: once the passkey is
// made the file holds no token any more, so `madeWith(hash)` tells whether the token's hash is
// the one the passkey was made with.
export async function checkInvitation(stored, token, now, madeWith = async () => false) {
  if (!stored || !stored.viewer) return "invalid";
  const hash = await sha256Hex(token);
  const { invite } = stored.viewer;
  if (!invite) return await madeWith(hash) ? "used" : "invalid";
  if (!sameText(hash, invite.hash)) return "invalid";
  return now >= invite.expires ? "expired" : "valid";
}

// Rewrites the file with the passkey in place of the invitation, only over the version read:
// false when the file changed or went away meanwhile.
export async function recordPasskey(bucket, id, stored, passkey) {
  const viewer = { ...stored.viewer, invite: null, passkey };
  const written = await bucket.put(viewerKey(id), viewerFileText(viewer), {
    httpMetadata: HEADERS,
    onlyIf: { etagMatches: stored.etag },
  });
  return written !== null;
}
