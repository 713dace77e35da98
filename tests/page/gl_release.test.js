// The player page's release of WebGL contexts (resources/player/gl_release.js) on fake canvases
// and players: the contexts of the canvases a removed player showed are lost, once, and a retired
// player's only when the retired ones are released; a canvas the engine is still setting up,
// another player's canvas and 2D contexts are left alone; the page keeps no context alive. Run
// by Node's own test runner.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SCRIPT = fs.readFileSync(
    path.join(__dirname, "..", "..", "resources", "player", "gl_release.js"), "utf8");

// A page whose canvases make one context per canvas and kind, as a browser's do; each context
// counts the times it was lost. A player shows canvases in its shadow tree.
function makePage() {
  class FakeContext {
    constructor(type) {
      this.type = type;
      this.lost = 0;
    }
    isContextLost() { return this.lost > 0; }
    getExtension(name) {
      if (name !== "WEBGL_lose_context" || this.type === "2d") return null;
      return { loseContext: () => { ++this.lost; } };
    }
  }
  class HTMLCanvasElement {
    constructor() { this.contexts = new Map(); }
  }
  HTMLCanvasElement.prototype.getContext = function (type) {
    const kind = type === "2d" ? "2d" : "gl";
    const held = this.contexts.get(kind);
    if (held) return held.type === type ? held : null;
    const context = new FakeContext(type);
    this.contexts.set(kind, context);
    return context;
  };
  function player(...canvases) {
    return { shadowRoot: { querySelectorAll: (selector) => (selector === "canvas" ? canvases : []) },
             querySelectorAll: () => [] };
  }
  const page = { HTMLCanvasElement };
  vm.createContext(page);
  vm.runInContext(SCRIPT, page);
  return { page, player, Canvas: HTMLCanvasElement };
}

test("a removed player's contexts are lost by their kind", () => {
  const cases = [
    { type: "webgl2", lost: 1 },
    { type: "webgl", lost: 1 },
    { type: "experimental-webgl", lost: 1 },
    { type: "2d", lost: 0 },
  ];
  for (const c of cases) {
    const { page, player, Canvas } = makePage();
    const canvas = new Canvas();
    const context = canvas.getContext(c.type);
    const release = page.playerContexts.releaserOf(player(canvas));
    assert.strictEqual(release(), c.lost, c.type);
    assert.strictEqual(context.lost, c.lost, c.type);
  }
});

test("only the canvases the player shows when it is removed go", () => {
  const { page, player, Canvas } = makePage();
  const shown = [new Canvas(), new Canvas()];
  const contexts = shown.map((canvas) => canvas.getContext("webgl2"));
  const settingUp = new Canvas();  // the engine's next canvas, not yet shown
  const early = settingUp.getContext("webgl2");
  const otherCanvas = new Canvas();  // the next player's
  const other = otherCanvas.getContext("webgl2");
  const release = page.playerContexts.releaserOf(player(...shown, shown[0]));
  player(otherCanvas);
  assert.strictEqual(release(), 2);
  assert.deepStrictEqual(contexts.map((c) => c.lost), [1, 1]);
  assert.strictEqual(early.lost, 0);
  assert.strictEqual(other.lost, 0);
});

test("a context is lost once, and not when the engine lost it already", () => {
  const { page, player, Canvas } = makePage();
  const canvas = new Canvas();
  const context = canvas.getContext("webgl");
  const release = page.playerContexts.releaserOf(player(canvas));
  release();
  assert.strictEqual(release(), 0);
  assert.strictEqual(page.playerContexts.releaserOf(player(canvas))(), 0);
  assert.strictEqual(context.lost, 1);

  const gone = new Canvas();
  const taken = gone.getContext("webgl2");
  taken.lost = 1;  // the GPU took it away
  assert.strictEqual(page.playerContexts.releaserOf(player(gone))(), 0);
  assert.strictEqual(taken.lost, 1);
});

test("a player without a shadow tree or canvases has nothing to release", () => {
  const { page } = makePage();
  assert.strictEqual(page.playerContexts.releaserOf({})(), 0);
  assert.strictEqual(page.playerContexts.releaserOf({ shadowRoot: null, querySelectorAll: () => [] })(), 0);
});

test("the page keeps no context alive", { skip: typeof global.gc !== "function" }, async () => {
  const { Canvas } = makePage();
  const registry = new FinalizationRegistry(() => { collected = true; });
  let collected = false;
  (() => { registry.register(new Canvas().getContext("webgl2"), "context"); })();
  for (let i = 0; i < 10 && !collected; ++i) {
    await new Promise((resolve) => setImmediate(resolve));
    global.gc();
  }
  assert.ok(collected, "a context whose canvas is gone was still held");
});

test("retired players' contexts go only when released, each once", () => {
  const { page, player, Canvas } = makePage();
  const first = new Canvas();
  const second = new Canvas();
  const contexts = [first.getContext("webgl2"), second.getContext("webgl2")];
  page.playerContexts.retire(player(first));
  page.playerContexts.retire(player(second));
  assert.deepStrictEqual(contexts.map((c) => c.lost), [0, 0]);  // the engine may still finish
  assert.strictEqual(page.playerContexts.releaseRetired(), 2);
  assert.strictEqual(page.playerContexts.releaseRetired(), 0);
  assert.deepStrictEqual(contexts.map((c) => c.lost), [1, 1]);
});
