// The home page's search: shows the videos whose title holds every word typed.
(function () {
  "use strict";
  const field = document.querySelector(".quarlo-search");
  if (!field) return;
  const cards = Array.from(document.querySelectorAll(".quarlo-card"));
  field.addEventListener("input", () => {
    const words = field.value.toLowerCase().split(/\s+/).filter(Boolean);
    for (const card of cards) {
      const title = card.dataset.title || "";
      card.hidden = !words.every((word) => title.includes(word));
    }
  });
})();
