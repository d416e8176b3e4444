// Signed-in viewers: sessions in the sessions KV namespace, under the SHA-256 of the random
// token that only the viewer's cookie holds, and the signed state that carries a WebAuthn
// challenge through the viewer's browser, so that no challenge is stored.
import { base64URL, fromBase64URL, readViewer, sameText } from "./viewers.js";

export const COOKIE = "__Host-quarlo-session";
export const SESSION_SECONDS = 30 * 86400;
// How long a page's passkey challenge may be answered.
export const CHALLENGE_SECONDS = 600;
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The isolate keeps the key of the secret it last imported: every home page signs a challenge.
let imported = { secret: null, key: null };
async function hmacKey(secret) {
  if (imported.secret !== secret) {
    const key = await crypto.subtle.importKey("raw", encoder.encode(secret), { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
    imported = { secret, key };
  }
  return imported.key;
}

async function mac(secret, payload) {
  const key = await hmacKey(secret);
  return base64URL(new Uint8Array(await crypto.subtle.sign("HMAC", key, encoder.encode(`quarlo-state\n${payload}`))));
}

// "<payload>.<signature>" of `value` with an expiry `seconds` from `now`.
export async function signState(secret, value, now, seconds = CHALLENGE_SECONDS) {
  const payload = base64URL(encoder.encode(JSON.stringify({ ...value, expires: now + seconds * 1000 })));
  return `${payload}.${await mac(secret, payload)}`;
}

// The value of a state signed with `secret` that has the purpose asked for and has not expired,
// or null.
export async function openState(secret, state, purpose, now) {
  if (typeof state !== "string") return null;
  const dot = state.indexOf(".");
  if (dot < 0) return null;
  const payload = state.slice(0, dot);
  if (!sameText(await mac(secret, payload), state.slice(dot + 1))) return null;
  const bytes = fromBase64URL(payload);
  if (!bytes) return null;
  let value;
  try {
    value = JSON.parse(decoder.decode(bytes));
  } catch {
    return null;
  }
  if (!value || value.purpose !== purpose || typeof value.expires !== "number" || now >= value.expires) return null;
  return value;
}

async function tokenKey(token) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", encoder.encode(token)));
  return `session:${base64URL(digest)}`;
}

export function sessionToken(request) {
  const header = request.headers.get("Cookie") ?? "";
  for (const part of header.split(";")) {
    const [name, ...rest] = part.trim().split("=");
    if (name === COOKIE) return rest.join("=");
  }
  return null;
}

export function sessionCookie(token) {
  return `${COOKIE}=${token}; Path=/; Max-Age=${SESSION_SECONDS}; HttpOnly; Secure; SameSite=Lax`;
}

export const clearedCookie = `${COOKIE}=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax`;

// A new session for the viewer's passkey; the token for its cookie.
export async function startSession(sessions, viewerID, credentialID, now) {
  const token = base64URL(crypto.getRandomValues(new Uint8Array(32)));
  const record = { viewer: viewerID, credential: credentialID, created: now, expires: now + SESSION_SECONDS * 1000 };
  await sessions.put(await tokenKey(token), JSON.stringify(record), { expirationTtl: SESSION_SECONDS });
  return token;
}

// An invitation that made its viewer's passkey, kept by the hash of its token for as long as a
// session lasts, so that the link says it has been used rather than that it is not valid.
const usedKey = (hash) => `invitation:${hash}`;
export async function rememberInvitation(sessions, hash, viewerID) {
  await sessions.put(usedKey(hash), viewerID, { expirationTtl: SESSION_SECONDS });
}
export async function invitationMadePasskey(sessions, hash, viewerID) {
  return Boolean(sessions) && await sessions.get(usedKey(hash)) === viewerID;
}

export async function endSession(sessions, token) {
  if (token) await sessions.delete(await tokenKey(token));
}

// The signed-in viewer of a request: { viewer: { id, name }, token }, { ended: true } when the
// request's session is no longer good (expired, or its viewer removed or given a new link, which
// drops the passkey), or null without a session. The viewer file is read on every request, so
// a change the application makes there counts at once.
export async function currentViewer(request, sessions, bucket, now) {
  const token = sessionToken(request);
  if (!token) return null;
  const key = await tokenKey(token);
  let record = null;
  try {
    record = JSON.parse((await sessions.get(key)) ?? "null");
  } catch {
    record = null;
  }
  const stored = record && typeof record.viewer === "string" && now < record.expires
    ? await readViewer(bucket, record.viewer) : null;
  const passkey = stored?.viewer?.passkey;
  if (!passkey || passkey.id !== record.credential) {
    if (record) await sessions.delete(key);
    return { ended: true };
  }
  return { viewer: { id: record.viewer, name: stored.viewer.name }, token };
}
