// Viewers' passkeys: the invitation page that makes one ("/_invite/<ID>.<token>"), the sign-in
// with it from the home page ("/_signin"), and the sign-out ("/_signout"). The relying party is
// the page host; the challenges travel signed with the challenge key, and used sign-in
// challenges are remembered in the sessions namespace until they expire, so none answers twice.
import {
  generateRegistrationOptions,
  verifyAuthenticationResponse,
  verifyRegistrationResponse,
} from "@simplewebauthn/server";
import { scriptJSON } from "./html.js";
import {
  CHALLENGE_SECONDS, clearedCookie, endSession, invitationMadePasskey, openState, rememberInvitation, sessionCookie,
  sessionToken, signState, startSession,
} from "./sessions.js";
import { base64URL, checkInvitation, dateText, fromBase64URL, isViewerID, parseInvitation, readViewer, recordPasskey } from "./viewers.js";

export const INVITE_PATH = "/_invite/";
export const SIGN_IN_PATH = "/_signin";
export const SIGN_OUT_PATH = "/_signout";

const INVITATION_TEXTS = {
  invalid: [404, "This invitation link is not valid. Ask the person who sent it for a new link."],
  used: [410, "This invitation link has been used. To sign in on another device, ask for a new link."],
  expired: [410, "This invitation link has expired. Ask the person who sent it for a new link."],
};
export const UNAVAILABLE = "Signing in is not available on this site right now.";

const origin = (site) => `https://${site.pageHost}`;

// The script and data that let a button make or use a passkey.
export function passkeyScript(assetBase, config) {
  return `<script type="application/json" id="quarlo-passkey-config">${scriptJSON(config)}</script>` +
    `<script src="${assetBase}/passkey.js" defer></script>`;
}

export function canSignIn(env) {
  return typeof env.challengeKey === "string" && env.challengeKey !== "" && Boolean(env.sessions);
}

// The sign-in button's data for a page of the site: the options of navigator.credentials.get,
// any of the viewer's passkeys for the page host, with a challenge of 32 random bytes. Made
// here rather than by the passkey library, whose code a home page would otherwise compile. The
// start's rehearsal of the home page (`rehearsal` in its env, which no request's env has) runs
// where the runtime gives no random values, and signs 32 zero bytes instead.
export async function signInConfig(env, site, now) {
  const bytes = new Uint8Array(32);
  const options = {
    rpId: site.pageHost, challenge: base64URL(env.rehearsal === true ? bytes : crypto.getRandomValues(bytes)),
    timeout: CHALLENGE_SECONDS * 1000, userVerification: "preferred",
  };
  const state = await signState(env.challengeKey, { purpose: "signin", challenge: options.challenge }, now);
  return { mode: "signin", options, state, action: SIGN_IN_PATH };
}

// Whether a token's hash made the passkey of the viewer `id`.
const madeWith = (env, id) => (hash) => invitationMadePasskey(env.sessions, hash, id);

// What "/_invite/<ID>.<token>" shows: the button that makes the passkey, or why not.
export async function invitationPage(env, site, rest, now) {
  const link = parseInvitation(rest);
  const stored = link ? await readViewer(env.bucket, link.id) : null;
  const result = link ? await checkInvitation(stored, link.token, now, madeWith(env, link.id)) : "invalid";
  if (result !== "valid") return { status: INVITATION_TEXTS[result][0], message: INVITATION_TEXTS[result][1] };
  if (!canSignIn(env)) return { status: 503, message: UNAVAILABLE };
  const { viewer } = stored;
  const options = await generateRegistrationOptions({
    rpName: site.home.title || site.pageHost,
    rpID: site.pageHost,
    userName: viewer.name,
    userDisplayName: viewer.name,
    userID: fromBase64URL(link.id),
    attestationType: "none",
    authenticatorSelection: { residentKey: "required", userVerification: "preferred" },
    timeout: CHALLENGE_SECONDS * 1000,
  });
  const state = await signState(env.challengeKey, {
    purpose: "register", viewer: link.id, hash: viewer.invite.hash, challenge: options.challenge,
  }, now);
  return {
    status: 200, name: viewer.name,
    config: { mode: "register", options, state, action: INVITE_PATH + rest },
  };
}

function answer(status, value, cookie) {
  const headers = { "Content-Type": "application/json", "Cache-Control": "no-store", "X-Content-Type-Options": "nosniff" };
  if (cookie) headers["Set-Cookie"] = cookie;
  return new Response(JSON.stringify(value), { status, headers });
}
const refuse = (status, error) => answer(status, { error });

async function body(request) {
  try {
    const value = await request.json();
    return value && typeof value === "object" ? value : null;
  } catch {
    return null;
  }
}

// Posts come only from the site's own pages.
export function sameOrigin(request, site) {
  return request.headers.get("Origin") === origin(site);
}

// POST "/_invite/<ID>.<token>": records the passkey made on the invitation page, if the link
// still opens the file it opened then, and signs the viewer in.
export async function registerPasskey(request, env, site, rest, now) {
  if (!canSignIn(env)) return refuse(503, UNAVAILABLE);
  const link = parseInvitation(rest);
  const input = await body(request);
  const state = input && await openState(env.challengeKey, input.state, "register", now);
  if (!link || !state || state.viewer !== link.id)
    return refuse(400, "This page has expired. Open the invitation link again.");
  const stored = await readViewer(env.bucket, link.id);
  const result = await checkInvitation(stored, link.token, now, madeWith(env, link.id));
  if (result !== "valid") return refuse(INVITATION_TEXTS[result][0], INVITATION_TEXTS[result][1]);
  if (stored.viewer.invite.hash !== state.hash)
    return refuse(410, "This invitation link has been replaced by a new one. Use the newest link.");
  let verification;
  try {
    verification = await verifyRegistrationResponse({
      response: input.response, expectedChallenge: state.challenge, expectedOrigin: origin(site),
      expectedRPID: site.pageHost, requireUserVerification: false,
    });
  } catch {
    verification = { verified: false };
  }
  if (!verification.verified) return refuse(400, "The passkey could not be made. Try again.");
  const { credential } = verification.registrationInfo;
  const transports = credential.transports ?? input.response?.response?.transports ?? [];
  const passkey = {
    id: credential.id, publicKey: base64URL(credential.publicKey),
    transports: Array.isArray(transports) ? transports.filter((t) => typeof t === "string") : [],
    created: dateText(now),
  };
  if (!await recordPasskey(env.bucket, link.id, stored, passkey))
    return refuse(409, "This invitation link was used or changed meanwhile. Ask for a new link.");
  // Should the namespace not keep it, the used link later reads as one that is not valid.
  await rememberInvitation(env.sessions, stored.viewer.invite.hash, link.id).catch(() => {});
  const token = await startSession(env.sessions, link.id, passkey.id, now);
  return answer(200, { location: "/" }, sessionCookie(token));
}

// The viewer whose file holds the passkey, found by the user handle the passkey was made with
// (the viewer's ID): one read of one file. A passkey without a handle opens nothing.
export async function viewerOfCredential(bucket, credentialID, userHandle) {
  if (!isViewerID(userHandle)) return null;
  const stored = await readViewer(bucket, userHandle);
  return stored?.viewer?.passkey?.id === credentialID ? { id: userHandle, stored } : null;
}

// POST "/_signin": a passkey's answer to the home page's challenge.
export async function signIn(request, env, site, now) {
  if (!canSignIn(env)) return refuse(503, UNAVAILABLE);
  const input = await body(request);
  const state = input && await openState(env.challengeKey, input.state, "signin", now);
  if (!state) return refuse(400, "This page has expired. Load it again and sign in.");
  const response = input.response;
  const credentialID = typeof response?.id === "string" ? response.id : "";
  const found = credentialID ? await viewerOfCredential(env.bucket, credentialID, response.response?.userHandle) : null;
  if (!found) return refuse(403, "This passkey does not open this site any more. Ask for a new invitation link.");
  const used = `challenge:${state.challenge}`;
  if (await env.sessions.get(used) !== null) return refuse(400, "This page has expired. Load it again and sign in.");
  const { passkey } = found.stored.viewer;
  let verification;
  try {
    verification = await verifyAuthenticationResponse({
      response, expectedChallenge: state.challenge, expectedOrigin: origin(site), expectedRPID: site.pageHost,
      credential: { id: passkey.id, publicKey: fromBase64URL(passkey.publicKey), counter: 0, transports: passkey.transports },
      requireUserVerification: false,
    });
  } catch {
    verification = { verified: false };
  }
  if (!verification.verified) return refuse(403, "The passkey could not be checked. Try again.");
  // The namespace keeps keys for 60 seconds at least.
  const remaining = Math.max(60, Math.ceil((state.expires - now) / 1000));
  await env.sessions.put(used, "1", { expirationTtl: remaining });
  const token = await startSession(env.sessions, found.id, passkey.id, now);
  return answer(200, { location: "/" }, sessionCookie(token));
}

// POST "/_signout": ends the session and goes back to the home page.
export async function signOut(request, env) {
  if (env.sessions) await endSession(env.sessions, sessionToken(request));
  return new Response(null, { status: 303, headers: { Location: "/", "Set-Cookie": clearedCookie, "Cache-Control": "no-store" } });
}
