// The button of a sign-in page: makes the viewer's passkey on an invitation page, or signs in
// with it, and sends the passkey's answer back to the page Worker.
(function () {
  "use strict";
  const button = document.querySelector("[data-quarlo-passkey]");
  const source = document.getElementById("quarlo-passkey-config");
  if (!button || !source) return;
  const config = JSON.parse(source.textContent);
  const status = button.parentElement.querySelector(".quarlo-status");
  const say = (text) => { if (status) status.textContent = text; };

  const bytes = (text) => {
    const base64 = text.replace(/-/g, "+").replace(/_/g, "/");
    return Uint8Array.from(atob(base64 + "===".slice((base64.length + 3) % 4)), (c) => c.charCodeAt(0));
  };
  const text = (buffer) => {
    let binary = "";
    for (const b of new Uint8Array(buffer)) binary += String.fromCharCode(b);
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  };
  const optional = (buffer) => (buffer ? text(buffer) : undefined);

  function creationOptions(o) {
    return {
      ...o, challenge: bytes(o.challenge), user: { ...o.user, id: bytes(o.user.id) },
      excludeCredentials: (o.excludeCredentials || []).map((c) => ({ ...c, id: bytes(c.id) })),
    };
  }
  function requestOptions(o) {
    return { ...o, challenge: bytes(o.challenge), allowCredentials: (o.allowCredentials || []).map((c) => ({ ...c, id: bytes(c.id) })) };
  }
  function answer(credential) {
    const r = credential.response;
    const response = { clientDataJSON: text(r.clientDataJSON) };
    if (r.attestationObject) {
      response.attestationObject = text(r.attestationObject);
      response.transports = typeof r.getTransports === "function" ? r.getTransports() : [];
    } else {
      response.authenticatorData = text(r.authenticatorData);
      response.signature = text(r.signature);
      response.userHandle = optional(r.userHandle);
    }
    return {
      id: credential.id, rawId: text(credential.rawId), type: credential.type, response,
      authenticatorAttachment: credential.authenticatorAttachment || undefined,
      clientExtensionResults: credential.getClientExtensionResults(),
    };
  }

  button.addEventListener("click", async () => {
    if (!window.PublicKeyCredential) {
      say("This browser cannot use passkeys.");
      return;
    }
    button.disabled = true;
    say("");
    try {
      const credential = config.mode === "register"
        ? await navigator.credentials.create({ publicKey: creationOptions(config.options) })
        : await navigator.credentials.get({ publicKey: requestOptions(config.options) });
      const reply = await fetch(config.action, {
        method: "POST", headers: { "Content-Type": "application/json" }, credentials: "same-origin",
        body: JSON.stringify({ state: config.state, response: answer(credential) }),
      });
      const result = await reply.json().catch(() => ({}));
      if (reply.ok && result.location) {
        window.location.assign(result.location);
        return;
      }
      say(result.error || "Something went wrong. Load the page again and try once more.");
    } catch (error) {
      say(error && error.name === "NotAllowedError"
        ? "No passkey was used. Try again when you are ready."
        : "The passkey could not be used. Load the page again and try once more.");
    }
    button.disabled = false;
  });
})();
