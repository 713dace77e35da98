// The WebGL contexts of a player that has left the page are lost, rather than kept until the
// script engine collects them. Until then each holds its drawing buffers, its share of the GPU
// thread's memory and its shared-memory segments, and the engine caps the live contexts of a
// page: a page that plays one book after another would otherwise run into that cap.
// Only the canvases the player showed are let go, and only once the next player has shown its
// first frame: the engine finishes a removed player's work on its context after the removal,
// and a context lost under its feet, or a canvas it is still setting up, makes it fail for
// every player of the page.
//
//   playerContexts.retire(element);      // while the player is on the page, before removing it
//   element.remove();                    // the engine frees its instance
//   ...                                  // the next player shows its first frame:
//   playerContexts.releaseRetired();     // the retired players' contexts go
(function (global) {
  "use strict";

  const WEBGL_TYPES = new Set(["webgl", "webgl2", "experimental-webgl"]);
  // Kept only as long as its canvas lives.
  const contextOf = new WeakMap();

  const prototype = global.HTMLCanvasElement && global.HTMLCanvasElement.prototype;
  if (!prototype) return;
  const getContext = prototype.getContext;
  prototype.getContext = function (type) {
    const context = getContext.apply(this, arguments);
    if (context && WEBGL_TYPES.has(String(type))) contextOf.set(this, context);
    return context;
  };

  function canvasesOf(element) {
    const found = [];
    for (const root of [element.shadowRoot, element]) {
      if (root && typeof root.querySelectorAll === "function")
        for (const canvas of root.querySelectorAll("canvas")) found.push(canvas);
    }
    return found;
  }

  // The WebGL contexts of the canvases the element shows now, as a function that loses them
  // and returns how many it lost.
  function releaserOf(element) {
    const contexts = [];
    for (const canvas of canvasesOf(element)) {
      const context = contextOf.get(canvas);
      if (context && !contexts.includes(context)) contexts.push(context);
    }
    return function release() {
      let lost = 0;
      for (const context of contexts.splice(0)) {
        if (context.isContextLost()) continue;
        const loser = context.getExtension("WEBGL_lose_context");
        if (!loser) continue;
        loser.loseContext();
        ++lost;
      }
      return lost;
    };
  }

  const retired = [];

  function retire(element) {
    retired.push(releaserOf(element));
  }

  // Loses the contexts of every player retired so far; returns how many it lost.
  function releaseRetired() {
    let lost = 0;
    for (const release of retired.splice(0)) lost += release();
    return lost;
  }

  global.playerContexts = { releaserOf: releaserOf, retire: retire, releaseRetired: releaseRetired };
})(this);
