// The WebGL contexts of a player that has left the page are lost at once, rather than when the
// script engine collects them. Until then each holds its drawing buffers, its share of the GPU
// thread's memory and its shared-memory segments, and the engine caps the live contexts of a
// page: a page that plays one book after another would otherwise run into that cap.
// Only the canvases the player shows are let go: a canvas the engine is still setting up for it
// is no part of the player yet, and losing its context under the engine's feet would make the
// engine fail for every player of the page.
//
//   const release = playerContexts.releaserOf(element);  // while the player is on the page
//   element.remove();                                      // the engine frees its instance
//   release();                                             // its contexts go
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

  global.playerContexts = { releaserOf: releaserOf };
})(this);
