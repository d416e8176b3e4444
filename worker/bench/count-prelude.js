// Evaluated before the page Worker's module (bench/count.js imports it first): counts the
// responses and requests made in the isolate, those the Worker makes and those the runtime hands
// it (a cache's match, a clone, the request it answers).
export const counts = { responses: 0, requests: 0, matched: 0 };
const counted = (Base, what) => new Proxy(Base, {
  construct(target, parameters, newTarget) {
    counts[what] += 1;
    return Reflect.construct(target, parameters, newTarget);
  },
});
for (const [name, what] of [["Response", "responses"], ["Request", "requests"]]) {
  const Base = globalThis[name];
  const clone = Base.prototype.clone;
  Base.prototype.clone = function () {
    counts[what] += 1;
    return clone.call(this);
  };
  for (const made of ["json", "redirect", "error"]) {
    if (typeof Base[made] !== "function") continue;
    const make = Base[made];
    Base[made] = function (...parameters) {
      counts[what] += 1;
      return make.apply(this, parameters);
    };
  }
  globalThis[name] = counted(Base, what);
}
const Cache = Object.getPrototypeOf(globalThis.caches.default);
const match = Cache.match;
Cache.match = async function (...parameters) {
  const response = await match.apply(this, parameters);
  if (response) {
    counts.responses += 1;
    counts.matched += 1;
  }
  return response;
};
