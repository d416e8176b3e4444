// The viewer files, invitation links, signed challenges and sessions, against the R2 bucket and
// the KV namespace of workerd (through miniflare).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { Miniflare } from "miniflare";
import {
  checkInvitation, parseInvitation, readViewer, readViewerText, recordPasskey, viewerFileText, viewerKey,
} from "../src/viewers.js";
import { COOKIE, currentViewer, openState, signState, startSession } from "../src/sessions.js";
import { signIn, signInConfig, viewerOfCredential } from "../src/passkeys.js";

const ID = "AAECAwQFBgcICQoLDA0ODw";
const TOKEN = "k2b8Xg5mQ1rVt0pLcN7aYdZ3eW9sJ4hU6fO_iR-yTqw";
const hash = (text) => createHash("sha256").update(text, "utf8").digest("hex");

// A file as the application writes it.
const invited = (expires = "2026-03-08T09:30:00Z") => `{
  "created" : "2026-03-01T09:30:00Z",
  "invite" : {
    "expires" : "${expires}",
    "hash" : "${hash(TOKEN)}"
  },
  "name" : "Ada Lovelace",
  "passkey" : null,
  "version" : 1
}`;
const PASSKEY = { id: "Y3JlZA", publicKey: "cGstYnl0ZXM", transports: ["internal", "hybrid"], created: "2026-03-02T10:00:00Z" };

let mf, bucket, sessions;
before(async () => {
  mf = new Miniflare({ modules: true, script: "export default { fetch() { return new Response(); } }",
                       compatibilityDate: "2025-11-01", r2Buckets: ["SITE"], kvNamespaces: ["SESSIONS"] });
  bucket = await mf.getR2Bucket("SITE");
  sessions = await mf.getKVNamespace("SESSIONS");
});
after(async () => {
  await mf?.dispose();
});

test("a viewer file reads as the application reads it, and is written back in its form", () => {
  const viewer = readViewerText(invited());
  assert.deepEqual(viewer, { name: "Ada Lovelace", created: "2026-03-01T09:30:00Z", passkey: null,
                             invite: { hash: hash(TOKEN), expires: Date.UTC(2026, 2, 8, 9, 30) } });
  const written = viewerFileText({ ...viewer, invite: null, passkey: PASSKEY });
  assert.equal(written, `{
  "created" : "2026-03-01T09:30:00Z",
  "invite" : null,
  "name" : "Ada Lovelace",
  "passkey" : {
    "created" : "2026-03-02T10:00:00Z",
    "id" : "Y3JlZA",
    "public_key" : "cGstYnl0ZXM",
    "transports" : [
      "internal",
      "hybrid"
    ]
  },
  "version" : 1
}`);
  assert.deepEqual(readViewerText(written).passkey, PASSKEY);
  assert.deepEqual(readViewerText(viewerFileText({ ...viewer, invite: null, passkey: { ...PASSKEY, transports: [] } }))
    .passkey.transports, []);

  const file = JSON.parse(invited());
  const refused = [
    ["not JSON", "{"],
    ["version 2", { ...file, version: 2 }],
    ["blank name", { ...file, name: " \n" }],
    ["upper-case hash", { ...file, invite: { ...file.invite, hash: hash(TOKEN).toUpperCase() } }],
    ["date with a fraction", { ...file, created: "2026-03-01T09:30:00.000Z" }],
    ["neither invite nor passkey", { ...file, invite: null }],
    ["both invite and passkey", { ...file, passkey: { id: "a", public_key: "b", transports: [], created: file.created } }],
    ["transports not strings", { ...file, invite: null, passkey: { id: "a", public_key: "b", transports: [1], created: file.created } }],
  ];
  for (const [name, value] of refused)
    assert.equal(readViewerText(typeof value === "string" ? value : JSON.stringify(value)), null, name);
});

test("an invitation link names a viewer ID and a 43-character token", () => {
  const cases = [
    [`${ID}.${TOKEN}`, { id: ID, token: TOKEN }],
    [`${ID}${TOKEN}`, null],
    [`${ID}.${TOKEN}.`, null],
    [`${ID}.${TOKEN.slice(1)}`, null],
    [`${ID.slice(0, -1)}B.${TOKEN}`, null], // does not encode back to itself
    [`${ID}AA.${TOKEN}`, null],
    [`${ID}.${TOKEN.slice(0, -1)}+`, null],
    [`.${TOKEN}`, null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseInvitation(text), expected, text);
});

test("a token opens its viewer's invitation until it expires, and only once", async () => {
  const expires = Date.UTC(2026, 2, 8, 9, 30);
  const stored = { etag: "e", viewer: readViewerText(invited()) };
  const used = { etag: "e", viewer: { ...stored.viewer, invite: null, passkey: PASSKEY } };
  const wrong = TOKEN.slice(0, -1) + "x";
  // The hash of the token that made the passkey, as the sessions namespace remembers it.
  const madeWith = async (h) => h === hash(TOKEN);
  const cases = [
    [stored, TOKEN, expires - 1000, "valid"],
    [stored, TOKEN, expires, "expired"],
    [stored, wrong, expires - 1000, "invalid"],
    [stored, wrong, expires + 1000, "invalid"],
    [used, TOKEN, expires - 1000, "used"],
    // A wrong token says nothing of whether the viewer registered.
    [used, wrong, expires - 1000, "invalid"],
    [{ etag: "e", viewer: null }, TOKEN, expires - 1000, "invalid"],
    [null, TOKEN, expires - 1000, "invalid"],
  ];
  for (const [file, token, now, expected] of cases)
    assert.equal(await checkInvitation(file, token, now, madeWith), expected, `${token} ${now} ${expected}`);
  assert.equal(await checkInvitation(used, TOKEN, expires - 1000), "invalid", "nothing remembered");
});

test("a signed state opens only with its key, for its purpose and before it expires", async () => {
  const now = Date.UTC(2026, 2, 1);
  const state = await signState("key one", { purpose: "signin", challenge: "c" }, now, 600);
  assert.equal((await openState("key one", state, "signin", now + 599000)).challenge, "c");
  const [payload, signature] = state.split(".");
  const forged = Buffer.from(JSON.stringify({ purpose: "signin", challenge: "other", expires: now + 600000 })).toString("base64url");
  const cases = [
    ["another key", "key two", state, "signin", now],
    ["another purpose", "key one", state, "register", now],
    ["expired", "key one", state, "signin", now + 600000],
    ["changed payload", "key one", `${forged}.${signature}`, "signin", now],
    ["no signature", "key one", payload, "signin", now],
    ["not text", "key one", 7, "signin", now],
  ];
  for (const [name, key, text, purpose, time] of cases) assert.equal(await openState(key, text, purpose, time), null, name);
});

test("the passkey is written only over the file that was read", async () => {
  await bucket.put(viewerKey(ID), invited());
  const stored = await readViewer(bucket, ID);
  assert.equal(await recordPasskey(bucket, ID, stored, PASSKEY), true);
  const object = await bucket.get(viewerKey(ID));
  assert.equal(object.httpMetadata.contentType, "application/json");
  assert.equal(object.httpMetadata.cacheControl, "no-cache");
  assert.deepEqual(readViewerText(await object.text()).passkey, PASSKEY);

  // A new link given meanwhile stays; a viewer removed meanwhile is not made again.
  await bucket.put(viewerKey(ID), invited());
  const before = await readViewer(bucket, ID);
  await bucket.put(viewerKey(ID), invited("2026-03-09T09:30:00Z"));
  assert.equal(await recordPasskey(bucket, ID, before, PASSKEY), false);
  assert.equal(readViewerText(await (await bucket.get(viewerKey(ID))).text()).passkey, null);
  const again = await readViewer(bucket, ID);
  await bucket.delete(viewerKey(ID));
  assert.equal(await recordPasskey(bucket, ID, again, PASSKEY), false);
  assert.equal(await bucket.get(viewerKey(ID)), null);
});

test("a session holds while its viewer file holds its passkey, and ends when the file changes", async () => {
  const now = Date.UTC(2026, 2, 2, 12);
  const withPasskey = (passkey) => viewerFileText({ ...readViewerText(invited()), invite: null, passkey });
  const request = (token) => new Request("https://watch.example.test/", { headers: token ? { Cookie: `a=b; ${COOKIE}=${token}` } : {} });
  assert.equal(await currentViewer(request(null), sessions, bucket, now), null);
  assert.deepEqual(await currentViewer(request("unknown"), sessions, bucket, now), { ended: true });

  const cases = [
    ["the passkey still there", withPasskey(PASSKEY), now, true],
    ["a new link given", invited(), now, false],
    ["another passkey made", withPasskey({ ...PASSKEY, id: "b3RoZXI" }), now, false],
    ["a file this build cannot read", "{}", now, false],
    ["the viewer removed", null, now, false],
    ["the session expired", withPasskey(PASSKEY), now + 31 * 86400 * 1000, false],
  ];
  for (const [name, file, time, holds] of cases) {
    if (file === null) await bucket.delete(viewerKey(ID));
    else await bucket.put(viewerKey(ID), file);
    const token = await startSession(sessions, ID, PASSKEY.id, now);
    const found = await currentViewer(request(token), sessions, bucket, time);
    if (holds) {
      assert.deepEqual(found, { viewer: { id: ID, name: "Ada Lovelace" }, token }, name);
    } else {
      assert.deepEqual(found, { ended: true }, name);
      // An ended session is gone, whatever the file holds later.
      await bucket.put(viewerKey(ID), withPasskey(PASSKEY));
      assert.deepEqual(await currentViewer(request(token), sessions, bucket, now), { ended: true }, name);
    }
  }
});

// The bucket, counting the operations made on it.
function counted(target) {
  const count = { operations: 0 };
  const proxy = new Proxy(target, {
    get(object, name) {
      const value = object[name];
      if (typeof value !== "function") return value;
      return (...args) => {
        count.operations += 1;
        return value.apply(object, args);
      };
    },
  });
  return { proxy, count };
}

test("a passkey finds its viewer by the user handle it was made with, in one read", async () => {
  const other = "EBESExQVFhcYGRobHB0eHw";
  const file = (passkey) => viewerFileText({ ...readViewerText(invited()), invite: null, passkey });
  await bucket.put(viewerKey(ID), file(PASSKEY));
  await bucket.put(viewerKey(other), file({ ...PASSKEY, id: "b3RoZXI" }));
  const cases = [
    ["by handle", PASSKEY.id, ID, ID, 1],
    ["without a handle", "b3RoZXI", undefined, null, 0],
    ["a handle that is no viewer ID", "b3RoZXI", "b3RoZXI", null, 0],
    ["a handle of another viewer", PASSKEY.id, other, null, 1],
    ["an unknown credential", "bm9uZQ", ID, null, 1],
  ];
  for (const [name, credential, handle, expected, operations] of cases) {
    const { proxy, count } = counted(bucket);
    assert.equal((await viewerOfCredential(proxy, credential, handle))?.id ?? null, expected, name);
    assert.equal(count.operations, operations, name);
  }
  await bucket.delete(viewerKey(other));
});

test("a sign-in without a user handle reads no viewer file, however many there are, and is refused", async () => {
  const file = viewerFileText({ ...readViewerText(invited()), invite: null, passkey: PASSKEY });
  const ids = Array.from({ length: 40 }, (_, i) => Buffer.from(Uint8Array.from({ length: 16 }, (_, j) => (i * 16 + j) % 256))
    .toString("base64url"));
  for (const id of ids) await bucket.put(viewerKey(id), file);
  const site = { pageHost: "watch.example.test", home: { title: "" } };
  const now = Date.UTC(2026, 2, 2, 12);
  const env = { bucket, sessions, challengeKey: "test-challenge-key" };
  const { state } = await signInConfig(env, site, now);
  const { proxy, count } = counted(bucket);
  const request = new Request("https://watch.example.test/_signin", {
    method: "POST", body: JSON.stringify({ state, response: { id: PASSKEY.id, response: {} } }),
  });
  const answer = await signIn(request, { ...env, bucket: proxy }, site, now);
  assert.equal(answer.status, 403);
  assert.deepEqual(await answer.json(), { error: "This passkey does not open this site any more. Ask for a new invitation link." });
  assert.equal(count.operations, 0);
  await bucket.delete(ids.map(viewerKey));
});
