// The frame filter of the player page (resources/player/still_frames.js, frame_reads.js) over a
// fake WebGL2 context. Every case runs its frames twice, on a page without the filter and on
// one with it: the screen after every animation frame must be the same, the context must report
// the same errors, and the case says whether the filter may drop its last frame.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const { makePage } = require("./fake_webgl.js");

// What the engine makes once: a program that adds uniform "u" to the texture on unit 0, a
// vertex buffer, a bitmap (a texture of 4 x 1 pixels in a framebuffer), and another bitmap
// with fixed content.
function setUp(gl, K) {
  const e = { program: gl.createProgram() };
  gl.linkProgram(e.program);
  e.u = gl.getUniformLocation(e.program, "u");
  e.vertices = gl.createBuffer();
  gl.bindBuffer(K.ARRAY_BUFFER, e.vertices);
  gl.bufferData(K.ARRAY_BUFFER, new Float32Array(12), K.STATIC_DRAW);
  for (const name of ["bitmap", "source"]) {
    const texture = gl.createTexture();
    gl.bindTexture(K.TEXTURE_2D, texture);
    gl.texStorage2D(K.TEXTURE_2D, 1, K.RGBA8, 4, 1);
    const fb = gl.createFramebuffer();
    gl.bindFramebuffer(K.FRAMEBUFFER, fb);
    gl.framebufferTexture2D(K.FRAMEBUFFER, K.COLOR_ATTACHMENT0, K.TEXTURE_2D, texture, 0);
    e[name] = { texture, fb };
  }
  gl.texSubImage2D(K.TEXTURE_2D, 0, 0, 0, 4, 1, K.RGBA, K.UNSIGNED_BYTE,
                   new Uint8Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]));
  gl.bindTexture(K.TEXTURE_2D, null);
  gl.bindFramebuffer(K.FRAMEBUFFER, null);
  e.extension = gl.getExtension("TEST_draws");
  return e;
}

// A stage frame as the engine draws one: a uniform buffer of its own for the frame, the stage
// cleared and drawn with colour u, the buffer deleted.
function stage(gl, e, K, u = [0.25, 0.5, 0, 1]) {
  const uniforms = gl.createBuffer();
  gl.bindBuffer(K.UNIFORM_BUFFER, uniforms);
  gl.bufferData(K.UNIFORM_BUFFER, new Float32Array(u), K.STREAM_DRAW);
  gl.bindFramebuffer(K.FRAMEBUFFER, null);
  gl.viewport(0, 0, 4, 1);
  gl.disable(K.BLEND);
  gl.clearColor(0, 0, 0, 1);
  gl.clear(K.COLOR_BUFFER_BIT);
  gl.useProgram(e.program);
  gl.bindTexture(K.TEXTURE_2D, null);
  gl.uniform4fv(e.u, new Float32Array(u));
  gl.bindBuffer(K.ARRAY_BUFFER, e.vertices);
  gl.vertexAttribPointer(0, 2, K.FLOAT, false, 8, 16);
  gl.enableVertexAttribArray(0);
  gl.drawArrays(K.TRIANGLES, 0, 6);
  gl.deleteBuffer(uniforms);
}

// Draws with blending into the bitmap after `prepare`, then shows the bitmap on the canvas.
function onBitmap(prepare) {
  return (gl, e, K) => {
    gl.bindFramebuffer(K.FRAMEBUFFER, e.bitmap.fb);
    gl.clearColor(0.125, 0, 0, 0);
    prepare(gl, e, K);
    gl.useProgram(e.program);
    gl.uniform4f(e.u, 0.0625, 0, 0, 0);
    gl.enable(K.BLEND);
    gl.blendFunc(1, 1);
    gl.drawArrays(K.TRIANGLES, 0, 6);
    gl.disable(K.BLEND);
    gl.bindFramebuffer(K.DRAW_FRAMEBUFFER, null);
    gl.bindFramebuffer(K.READ_FRAMEBUFFER, e.bitmap.fb);
    gl.blitFramebuffer(0, 0, 4, 1, 0, 0, 4, 1, K.COLOR_BUFFER_BIT, K.NEAREST);
  };
}

const times = (n, frame) => Array.from({ length: n }, () => frame);
const still = (gl, e, K) => stage(gl, e, K);

// Each case: frames (one callback each, or a list of callbacks for one animation frame), and
// whether the last may be dropped.
const kCases = [
  { name: "a still stage", frames: times(4, still), dropped: true },
  { name: "a still stage, then another colour", dropped: false,
    frames: [...times(3, still), (gl, e, K) => stage(gl, e, K, [0.25, 0.5, 0.5, 1])] },
  { name: "a uniform of -0 after +0", dropped: false,
    frames: [...times(3, (gl, e, K) => stage(gl, e, K, [0, 0.5, 0, 1])),
             (gl, e, K) => stage(gl, e, K, [-0, 0.5, 0, 1])] },
  { name: "a plain uniform of -0 after +0", dropped: false,
    frames: [0, 0, 0, -0].map((v) => (gl, e, K) => {
      stage(gl, e, K);
      gl.uniform4f(e.u, v, 0, 0, 0);
      gl.drawArrays(K.TRIANGLES, 0, 6);
    }) },
  { name: "a bitmap cleared whole, then drawn on", frames: times(4, onBitmap((gl, e, K) => gl.clear(K.COLOR_BUFFER_BIT))),
    dropped: true },
  { name: "a bitmap cleared inside a scissor box, then drawn on", dropped: false,
    frames: times(4, onBitmap((gl, e, K) => {
      gl.enable(K.SCISSOR_TEST);
      gl.scissor(0, 0, 2, 1);
      gl.clear(K.COLOR_BUFFER_BIT);
      gl.disable(K.SCISSOR_TEST);
    })) },
  { name: "a bitmap cleared with a colour mask, then drawn on", dropped: false,
    frames: times(4, onBitmap((gl, e, K) => {
      gl.colorMask(true, true, true, false);
      gl.clear(K.COLOR_BUFFER_BIT);
      gl.colorMask(true, true, true, true);
    })) },
  { name: "a bitmap drawn on without a clear", frames: times(4, onBitmap(() => {})), dropped: false },
  { name: "a bitmap covered by a blit, then drawn on", dropped: true,
    frames: times(4, onBitmap((gl, e, K) => {
      gl.bindFramebuffer(K.READ_FRAMEBUFFER, e.source.fb);
      gl.blitFramebuffer(0, 0, 4, 1, 0, 0, 4, 1, K.COLOR_BUFFER_BIT, K.NEAREST);
    })) },
  { name: "a bitmap half covered by a blit, then drawn on", dropped: false,
    frames: times(4, onBitmap((gl, e, K) => {
      gl.bindFramebuffer(K.READ_FRAMEBUFFER, e.source.fb);
      gl.blitFramebuffer(0, 0, 2, 1, 0, 0, 2, 1, K.COLOR_BUFFER_BIT, K.NEAREST);
    })) },
  { name: "storage given to a texture of the frame's own", dropped: true,
    frames: times(4, (gl, e, K) => {
      const t = gl.createTexture();
      gl.bindTexture(K.TEXTURE_2D, t);
      gl.texStorage2D(K.TEXTURE_2D, 1, K.RGBA8, 4, 1);
      gl.bindTexture(K.TEXTURE_2D, null);
      gl.deleteTexture(t);
      stage(gl, e, K);
    }) },
  // The engine's own error, once a frame: the filter must give it as often, and no other.
  { name: "storage given again to an earlier frame's texture", dropped: false,
    frames: times(4, (gl, e, K) => {
      stage(gl, e, K);
      gl.bindTexture(K.TEXTURE_2D, e.source.texture);
      gl.texStorage2D(K.TEXTURE_2D, 1, K.RGBA8, 4, 1);
      gl.bindTexture(K.TEXTURE_2D, null);
    }) },
  { name: "an extension's draw over the stage", dropped: false,
    frames: times(4, (gl, e, K) => {
      stage(gl, e, K);
      gl.enable(K.BLEND);
      e.extension.drawTwiceTEST(K.TRIANGLES, 0, 6);
      gl.disable(K.BLEND);
    }) },
  { name: "a call that throws", dropped: false,
    frames: times(4, (gl, e, K) => {
      stage(gl, e, K);
      assert.throws(() => gl.bindBuffer(K.ARRAY_BUFFER, e.program), TypeError);
      assert.throws(() => gl.uniform4f(e.u, 1), TypeError);
      gl.drawArrays(K.TRIANGLES, 0, 6);
    }) },
  // Buffers deleted a frame after the one that made them, as the engine does with what the GPU
  // may still read.
  { name: "each frame deletes the buffer of the frame before", dropped: false,
    frames: times(5, (gl, e, K) => {
      const b = gl.createBuffer();
      gl.bindBuffer(K.ARRAY_BUFFER, b);
      gl.bufferData(K.ARRAY_BUFFER, new Float32Array(12), K.STREAM_DRAW);
      gl.bindBuffer(K.ARRAY_BUFFER, null);
      if (e.last) gl.deleteBuffer(e.last);
      e.last = b;
      stage(gl, e, K);
    }) },
  // The frame's own uniform buffer goes before it draws from the one the frame before made.
  { name: "a buffer kept from the frame before, drawn from", dropped: false,
    frames: times(5, (gl, e, K) => {
      stage(gl, e, K);
      if (e.last) {
        gl.bindBuffer(K.ARRAY_BUFFER, e.last);
        gl.vertexAttribPointer(0, 2, K.FLOAT, false, 8, 16);
        gl.drawArrays(K.TRIANGLES, 0, 6);
        gl.bindBuffer(K.ARRAY_BUFFER, e.vertices);
        gl.vertexAttribPointer(0, 2, K.FLOAT, false, 8, 16);
      }
      const b = gl.createBuffer();
      gl.bindBuffer(K.ARRAY_BUFFER, b);
      gl.bufferData(K.ARRAY_BUFFER, new Float32Array([0.5, 0, 0, 0]), K.STREAM_DRAW);
      e.last = b;
    }) },
  { name: "a dropped stage, then one that differs", dropped: false,
    frames: [...times(4, still), (gl, e, K) => stage(gl, e, K, [0, 0, 1, 1]), still] },
  { name: "the unpack colour space set in a frame", dropped: false,
    frames: times(4, (gl, e, K) => {
      stage(gl, e, K);
      gl.unpackColorSpace = "srgb";
      gl.drawArrays(K.TRIANGLES, 0, 6);
    }) },
  { name: "two callbacks drawing in one animation frame", dropped: false,
    frames: times(4, [still, (gl, e, K) => {
      gl.enable(K.BLEND);
      gl.uniform4f(e.u, 0.125, 0, 0, 0);
      gl.drawArrays(K.TRIANGLES, 0, 6);
      gl.disable(K.BLEND);
    }]) },
  // The second draw finds the first on the canvas (nothing was composited in between), the
  // first a cleared canvas: once they repeat, both go, and the screen keeps showing the pair.
  { name: "the same blended draw twice in one animation frame", dropped: true,
    frames: times(4, times(2, (gl, e, K) => {
      gl.useProgram(e.program);
      gl.enable(K.BLEND);
      gl.uniform4f(e.u, 0.125, 0, 0, 0);
      gl.drawArrays(K.TRIANGLES, 0, 6);
      gl.disable(K.BLEND);
    })) },
  { name: "a canvas resized in a frame", dropped: false,
    frames: times(4, (gl, e, K) => {
      gl.canvas.width = 4;
      stage(gl, e, K);
    }) },
];

// Runs the frames on a page; returns what it showed, the errors, the calls that reached the
// context, and how many frames were dropped before the last animation frame and after it.
function play(frames, options) {
  const page = makePage(options);
  const K = page.constants;
  const canvas = page.canvas(4, 1);
  const gl = canvas.getContext("webgl2");
  const e = setUp(gl, K);
  let before = 0;
  frames.forEach((frame, i) => {
    if (i === frames.length - 1 && page.counts()) before = page.counts().dropped;
    for (const callback of [].concat(frame)) page.requestFrame(() => callback(gl, e, K));
    page.frame();
  });
  const counts = page.counts();
  return {
    screens: page.screens, errors: page.errors, calls: changes(gl.calls),
    counts, lastDropped: counts ? counts.dropped > before : false,
  };
}

// The calls that change something, with their objects as their class: the two pages make
// objects of their own, the filter asks the context questions of its own and makes the
// engine's objects when it asks (a new object changes nothing).
function changes(calls) {
  return calls.filter((c) => !/^(get|is|create)/.test(c[0])).map(named);
}

function named(call) {
  return call.map((v) => (v && typeof v === "object" && v.kind ? v.kind : ArrayBuffer.isView(v) ? Array.from(v) : v));
}

for (const c of kCases) {
  test(c.name, () => {
    const bare = play(c.frames, { filter: false });
    const filtered = play(c.frames, {});
    assert.deepStrictEqual(filtered.screens, bare.screens, "what the screen showed");
    assert.deepStrictEqual(filtered.errors, bare.errors, "the context's errors");
    assert.strictEqual(filtered.lastDropped, c.dropped, "the last frame dropped");
    // A filter that drops nothing passes every call on as the engine made it, in its order.
    if (filtered.counts.dropped === 0) assert.deepStrictEqual(filtered.calls, bare.calls);
  });
}

test("every case that keeps its frames runs on the context as the engine asked, also in check mode", () => {
  for (const c of kCases) {
    const bare = play(c.frames, { filter: false });
    const checked = play(c.frames, { check: true });
    assert.deepStrictEqual(checked.screens, bare.screens, c.name);
    assert.deepStrictEqual(checked.errors, bare.errors, c.name);
    assert.strictEqual(checked.counts.dropped, 0, c.name);
    assert.strictEqual(checked.counts.check.includes("differed: 0"), true, c.name + ": " + checked.counts.check);
  }
});

// A held call that throws when it runs at last: the rest of the frame runs, and the error
// leaves the frame's callback as the engine's own would.
test("a held call that throws when it runs", () => {
  const page = makePage();
  const K = page.constants;
  const gl = page.canvas(4, 1).getContext("webgl2");
  const e = setUp(gl, K);
  page.requestFrame(() => {
    gl.lineWidth(NaN);
    stage(gl, e, K);
  });
  assert.throws(() => page.frame(), RangeError);
  assert.deepStrictEqual(page.screens, ['[[0.25,0.5,0,1],[0.25,0.5,0,1],[0.25,0.5,0,1],[0.25,0.5,0,1]]']);
  assert.deepStrictEqual(page.errors, []);
});

function checkFigures(text) {
  const [, checked, differed, changes] = /frames checked: (\d+), differed: (\d+), changes seen: (\d+)/.exec(text);
  return { checked: +checked, differed: +differed, changes: +changes };
}

test("the picture check counts the frames it checked and the changes it saw", () => {
  const frames = [...times(5, still), (gl, e, K) => stage(gl, e, K, [1, 0, 0, 1]), ...times(5, still)];
  const run = play(frames, { check: true });
  assert.deepStrictEqual(checkFigures(run.counts.check), { checked: 6, differed: 0, changes: 2 });
  // Frames that run directly (a question to the context in the middle) are read back as well.
  const live = [0, 1, 0, 1, 1, 1, 1].map((v) => (gl, e, K) => {
    stage(gl, e, K, [v, 0, 0, 1]);
    gl.getError();
  });
  assert.deepStrictEqual(checkFigures(play(live, { check: true }).counts.check), { checked: 0, differed: 0, changes: 3 });
});

// A change the filter cannot see (the fake's colour, moved behind the context's back) must
// show as frames that differed: the check reads the canvas, it does not trust the filter.
test("the picture check sees a frame that would be dropped wrongly", () => {
  let shift = 0;
  const frames = times(6, (gl, e, K) => {
    gl.shift = shift;
    shift += 0.25;
    stage(gl, e, K);
  });
  const run = play(frames, { check: true });
  const figures = checkFigures(run.counts.check);
  assert.ok(figures.checked > 0 && figures.differed === figures.checked, run.counts.check);
});

test("the check puts back the reading state of the engine", () => {
  const frames = times(4, (gl, e, K) => {
    stage(gl, e, K);
    gl.bindFramebuffer(K.READ_FRAMEBUFFER, e.bitmap.fb);
    gl.pixelStorei(K.PACK_ALIGNMENT, 1);
  });
  const page = makePage({ check: true });
  const K = page.constants;
  const gl = page.canvas(4, 1).getContext("webgl2");
  const e = setUp(gl, K);
  for (const frame of frames) {
    page.requestFrame(() => frame(gl, e, K));
    page.frame();
  }
  assert.strictEqual(gl.state.readFb, e.bitmap.fb);
  assert.strictEqual(gl.state.packAlignment, 1);
  assert.deepStrictEqual(page.errors, []);
});

// A closed book's player goes with its canvas: the page keeps no context whose canvas left it,
// whether another frame comes or not.
for (const [how, after] of [["at the next animation frame", (page) => { page.requestFrame(() => {}); page.frame(); }],
                            ["when the page's elements change", (page) => page.mutated()]]) {
  test("a context whose canvas left the page is let go " + how, async () => {
    assert.ok(global.gc, "run with --expose-gc");
    const page = makePage();
    const K = page.constants;
    let canvas = page.canvas(4, 1);
    let gl = canvas.getContext("webgl2");
    const e = setUp(gl, K);
    for (let i = 0; i < 4; ++i) {
      page.requestFrame(() => stage(gl, e, K));
      page.frame();
    }
    assert.ok(page.counts().dropped > 0);
    const gone = new WeakRef(gl);
    canvas.isConnected = false;
    after(page);
    page.forget(gl);
    canvas = gl = null;
    for (const key of Object.keys(e)) delete e[key];
    for (let i = 0; i < 5 && gone.deref(); ++i) {
      await new Promise((resolve) => setImmediate(resolve));
      global.gc();
    }
    assert.strictEqual(gone.deref(), undefined);
  });
}
