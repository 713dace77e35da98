// A page with a fake WebGL2 context for the page scripts of the player, run under Node.
//
// The context keeps what the filter's tests need of the real one: binding and deleting objects
// with the errors WebGL reports for them ("attempt to use a deleted object", "no texture bound",
// "no ARRAY_BUFFER is bound and offset is non-zero", ...), the TypeError its bindings throw for
// missing arguments and objects of the wrong class, and pictures: every surface (the canvas, a
// texture) is a row of RGBA pixels. A clear writes the clear colour through the scissor box and
// the colour mask; a draw writes, over the scissor box, the colour of uniform "u" plus the
// texture bound to unit 0 at that pixel, plus the first number of attribute 0's buffer in red,
// plus what the target held when blending is on. The
// page composites after every animation frame in which the canvas was written: the screen then
// shows the canvas, which is cleared (as a real one that does not preserve its drawing buffer).
"use strict";

const fs = require("fs");
const path = require("path");
const vm = require("vm");

// The real values of the constants the tests and the page scripts use.
const K = {
  DEPTH_BUFFER_BIT: 0x100, STENCIL_BUFFER_BIT: 0x400, COLOR_BUFFER_BIT: 0x4000,
  TRIANGLES: 4, BLEND: 0xbe2, SCISSOR_TEST: 0xc11, RASTERIZER_DISCARD: 0x8c89,
  ARRAY_BUFFER: 0x8892, ELEMENT_ARRAY_BUFFER: 0x8893, UNIFORM_BUFFER: 0x8a11,
  PIXEL_PACK_BUFFER: 0x88eb, PIXEL_UNPACK_BUFFER: 0x88ec, STATIC_DRAW: 0x88e4, STREAM_DRAW: 0x88e0,
  TEXTURE_2D: 0xde1, TEXTURE_3D: 0x806f, TEXTURE_2D_ARRAY: 0x8c1a, TEXTURE_CUBE_MAP: 0x8513,
  TEXTURE_CUBE_MAP_POSITIVE_X: 0x8515, TEXTURE_CUBE_MAP_NEGATIVE_Z: 0x851a,
  TEXTURE0: 0x84c0, TEXTURE_MIN_FILTER: 0x2801, NEAREST: 0x2600, RGBA: 0x1908, RGBA8: 0x8058,
  UNSIGNED_BYTE: 0x1401, FLOAT: 0x1406, UNSIGNED_SHORT: 0x1403,
  FRAMEBUFFER: 0x8d40, READ_FRAMEBUFFER: 0x8ca8, DRAW_FRAMEBUFFER: 0x8ca9, RENDERBUFFER: 0x8d41,
  COLOR_ATTACHMENT0: 0x8ce0, DEPTH_ATTACHMENT: 0x8d00, STENCIL_ATTACHMENT: 0x8d20,
  DEPTH_STENCIL_ATTACHMENT: 0x821a, BACK: 0x405, NONE: 0, COLOR: 0x1800, DEPTH: 0x1801,
  STENCIL: 0x1802, DEPTH_STENCIL: 0x84f9,
  READ_FRAMEBUFFER_BINDING: 0x8caa, PIXEL_PACK_BUFFER_BINDING: 0x88ed, READ_BUFFER: 0xc02,
  PACK_ALIGNMENT: 0xd05, PACK_ROW_LENGTH: 0xd02, PACK_SKIP_PIXELS: 0xd04, PACK_SKIP_ROWS: 0xd03,
  UNPACK_ALIGNMENT: 0xcf5, ACTIVE_UNIFORMS: 0x8b86,
  SAMPLER_2D: 0x8b5e, SAMPLER_3D: 0x8b5f, SAMPLER_CUBE: 0x8b60, SAMPLER_2D_SHADOW: 0x8b62,
  SAMPLER_2D_ARRAY: 0x8dc1, SAMPLER_2D_ARRAY_SHADOW: 0x8dc4, SAMPLER_CUBE_SHADOW: 0x8dc5,
  INT_SAMPLER_2D: 0x8dca, INT_SAMPLER_3D: 0x8dcb, INT_SAMPLER_CUBE: 0x8dcc,
  INT_SAMPLER_2D_ARRAY: 0x8dcf, UNSIGNED_INT_SAMPLER_2D: 0x8dd2, UNSIGNED_INT_SAMPLER_3D: 0x8dd3,
  UNSIGNED_INT_SAMPLER_CUBE: 0x8dd4, UNSIGNED_INT_SAMPLER_2D_ARRAY: 0x8dd7, FLOAT_VEC4: 0x8b52,
};

// Loads the page scripts into a fresh page; returns the page's controls.
function makePage(options = {}) {
  const errors = [];        // "method: message", as WebGL reports them to the console
  const screens = [];       // what the screen showed after each animation frame
  const contexts = new Set();
  let pending = [];
  let time = 0;

  class GLObject {
    constructor(kind) {
      this.kind = kind;
      this.deleted = false;
    }
  }
  const classes = {};
  for (const name of ["WebGLBuffer", "WebGLTexture", "WebGLFramebuffer", "WebGLRenderbuffer",
                      "WebGLVertexArrayObject", "WebGLSampler", "WebGLProgram", "WebGLShader",
                      "WebGLUniformLocation", "WebGLQuery"]) {
    classes[name] = { [name]: class extends GLObject { constructor() { super(name); } } }[name];
  }

  function need(args, count, name) {
    if (args.length < count) {
      throw new TypeError(`Failed to execute '${name}': ${count} arguments required, but only ${args.length} present.`);
    }
  }
  function objectArg(v, cls, name, nullable = true) {
    if ((v === null || v === undefined) && nullable) return null;
    if (!(v instanceof classes[cls])) {
      throw new TypeError(`Failed to execute '${name}': parameter is not of type '${cls}'.`);
    }
    return v;
  }
  function listArg(v, name) {
    if (!(Array.isArray(v) || (ArrayBuffer.isView(v) && !(v instanceof DataView)))) {
      throw new TypeError(`Failed to execute '${name}': The provided value cannot be converted to a sequence.`);
    }
    return Array.from(v, Number);
  }

  const zero = () => [0, 0, 0, 0];

  class WebGL2RenderingContext {
    constructor(canvas, attributes) {
      this.canvas = canvas;
      this.attributes = Object.assign({ preserveDrawingBuffer: false }, attributes);
      this.calls = [];        // every call that reached the context: [name, ...args]
      this.lost = false;
      this.pixels = [];       // the canvas
      resize(this);
      this.dirty = false;
      this.state = {
        clearColor: zero(), colorMask: [true, true, true, true], scissorTest: false,
        scissor: [0, 0, 0, 0], blend: false, buffers: new Map(), drawFb: null, readFb: null,
        units: [], active: 0, program: null, uniforms: new Map(), arrayBuffer: null,
        attribs: new Map(), packAlignment: 4, readBuffer: K.BACK, renderbuffer: null,
      };
    }
    get drawingBufferWidth() { return this.canvas.width; }
    get drawingBufferHeight() { return this.canvas.height; }
  }
  function resize(gl) {
    gl.pixels = Array.from({ length: gl.canvas.width * gl.canvas.height }, zero);
  }
  function err(gl, name, message) { errors.push(name + ": " + message); }
  function alive(gl, name, object) {
    if (object && object.deleted) {
      err(gl, name, "attempt to use a deleted object");
      return false;
    }
    return true;
  }
  function boundTexture(gl, unit, target) {
    const u = gl.state.units[unit];
    return (u && u.get(target)) || null;
  }
  function surfaceOf(gl) {
    const fb = gl.state.drawFb;
    if (!fb) return { pixels: gl.pixels, canvas: true };
    const t = fb.color;
    return t ? { pixels: t.pixels, canvas: false } : null;
  }
  function paint(gl, name, colour, blend) {
    const target = surfaceOf(gl);
    if (!target) return;
    const s = gl.state;
    target.pixels.forEach((p, x) => {
      if (s.scissorTest && (x < s.scissor[0] || x >= s.scissor[0] + s.scissor[2])) return;
      const value = colour(x);
      for (let c = 0; c < 4; ++c) {
        if (s.colorMask[c]) p[c] = blend ? p[c] + value[c] : value[c];
      }
    });
    if (target.canvas) gl.dirty = true;
  }
  const P = WebGL2RenderingContext.prototype;
  Object.assign(WebGL2RenderingContext, K);
  Object.assign(P, K);

  // Each method as a function of the declared length (the bindings' required count).
  function method(name, length, body) {
    const fn = { [name]: function (...args) {
      need(args, length, name);
      this.calls.push([name, ...args]);
      return body ? body.apply(this, args) : undefined;
    } }[name];
    Object.defineProperty(fn, "length", { value: length });
    P[name] = fn;
  }

  const creates = { createBuffer: "WebGLBuffer", createTexture: "WebGLTexture",
                    createFramebuffer: "WebGLFramebuffer", createRenderbuffer: "WebGLRenderbuffer",
                    createVertexArray: "WebGLVertexArrayObject", createSampler: "WebGLSampler",
                    createProgram: "WebGLProgram" };
  for (const [name, cls] of Object.entries(creates)) method(name, 0, function () { return new classes[cls](); });
  const deletes = { deleteBuffer: "WebGLBuffer", deleteTexture: "WebGLTexture",
                    deleteFramebuffer: "WebGLFramebuffer", deleteRenderbuffer: "WebGLRenderbuffer",
                    deleteVertexArray: "WebGLVertexArrayObject", deleteSampler: "WebGLSampler",
                    deleteProgram: "WebGLProgram" };
  for (const [name, cls] of Object.entries(deletes)) {
    method(name, 1, function (o) {
      if (!objectArg(o, cls, name)) return;
      o.deleted = true;
      const s = this.state;
      for (const [t, b] of s.buffers) if (b === o) s.buffers.delete(t);
      if (s.arrayBuffer === o) s.arrayBuffer = null;
      for (const u of s.units) if (u) for (const [t, x] of u) if (x === o) u.delete(t);
      if (s.drawFb === o) s.drawFb = null;
      if (s.readFb === o) s.readFb = null;
    });
  }
  method("getContextAttributes", 0, function () { return Object.assign({}, this.attributes); });
  method("isContextLost", 0, function () { return this.lost; });
  method("getError", 0, () => 0);
  method("getExtension", 1, function (name) {
    if (name !== "TEST_draws") return null;
    if (!this.extension) {
      const gl = this;
      this.extension = Object.create({
        drawTwiceTEST(mode, first, count) {
          gl.calls.push(["drawTwiceTEST", mode, first, count]);
          paint(gl, "drawTwiceTEST", (x) => colourAt(gl, x), true);
          paint(gl, "drawTwiceTEST", (x) => colourAt(gl, x), true);
        },
      });
    }
    return this.extension;
  });
  method("getParameter", 1, function (p) {
    const s = this.state;
    switch (p) {
      case K.READ_FRAMEBUFFER_BINDING: return s.readFb;
      case K.PIXEL_PACK_BUFFER_BINDING: return s.buffers.get(K.PIXEL_PACK_BUFFER) || null;
      case K.READ_BUFFER: return s.readBuffer;
      case K.PACK_ALIGNMENT: return s.packAlignment;
      default: return 0;
    }
  });
  method("getProgramParameter", 2, function (program, p) {
    return p === K.ACTIVE_UNIFORMS ? program.uniforms.length : null;
  });
  method("getActiveUniform", 2, function (program, i) { return program.uniforms[i]; });
  method("getUniformLocation", 2, function (program, name) {
    const l = new classes.WebGLUniformLocation();
    l.name = name;
    return l;
  });
  method("linkProgram", 1, function (program) {
    objectArg(program, "WebGLProgram", "linkProgram", false);
    // Every test program samples unit 0 and adds uniform u.
    program.uniforms = [{ name: "t", type: K.SAMPLER_2D, size: 1 }, { name: "u", type: K.FLOAT_VEC4, size: 1 }];
  });
  method("useProgram", 1, function (p) { this.state.program = objectArg(p, "WebGLProgram", "useProgram"); });
  method("uniform4f", 5, function (l, ...v) {
    objectArg(l, "WebGLUniformLocation", "uniform4f");
    if (l) this.state.uniforms.set(l.name, v.map(Number));
  });
  method("uniform4fv", 2, function (l, v) {
    objectArg(l, "WebGLUniformLocation", "uniform4fv");
    const values = listArg(v, "uniform4fv");
    if (l) this.state.uniforms.set(l.name, values.slice(0, 4));
  });
  method("uniform1i", 2, function (l, v) { objectArg(l, "WebGLUniformLocation", "uniform1i"); });
  method("clearColor", 4, function (...v) { this.state.clearColor = v.map(Number); });
  method("colorMask", 4, function (...v) { this.state.colorMask = v.map(Boolean); });
  method("scissor", 4, function (...v) { this.state.scissor = v.map(Number); });
  method("viewport", 4);
  // Throws where the real one would not: for a filter that must survive what it cannot foresee.
  method("lineWidth", 1, function (w) {
    if (Number.isNaN(w)) throw new RangeError("lineWidth: not a number");
  });
  method("pixelStorei", 2, function (p, v) { if (p === K.PACK_ALIGNMENT) this.state.packAlignment = v; });
  method("readBuffer", 1, function (b) { this.state.readBuffer = b; });
  method("flush", 0);
  for (const [name, on] of [["enable", true], ["disable", false]]) {
    method(name, 1, function (cap) {
      if (cap === K.SCISSOR_TEST) this.state.scissorTest = on;
      if (cap === K.BLEND) this.state.blend = on;
    });
  }
  method("blendFunc", 2);
  method("activeTexture", 1, function (u) { this.state.active = u - K.TEXTURE0; });
  method("bindBuffer", 2, function (target, b) {
    b = objectArg(b, "WebGLBuffer", "bindBuffer");
    if (!alive(this, "bindBuffer", b)) return;
    if (b) {
      const element = target === K.ELEMENT_ARRAY_BUFFER;
      if (b.element === undefined) b.element = element;
      if (b.element !== element) {
        err(this, "bindBuffer", "buffers bound to non ELEMENT_ARRAY_BUFFER targets can not be bound to ELEMENT_ARRAY_BUFFER target");
        return;
      }
    }
    if (target === K.ARRAY_BUFFER) this.state.arrayBuffer = b;
    if (b) this.state.buffers.set(target, b);
    else this.state.buffers.delete(target);
  });
  method("bufferData", 3, function (target, data) {
    const b = this.state.buffers.get(target);
    if (!b) err(this, "bufferData", "no buffer");
    else b.value = ArrayBuffer.isView(data) && data.length ? data[0] : 0;
  });
  method("bufferSubData", 3, function (target, offset, data) {
    if (!ArrayBuffer.isView(data) && !(data instanceof ArrayBuffer)) {
      throw new TypeError("Failed to execute 'bufferSubData': parameter 3 is not of type 'ArrayBuffer'.");
    }
    if (!this.state.buffers.get(target)) err(this, "bufferSubData", "no buffer");
  });
  method("vertexAttribPointer", 6, function (index, size, type, normalized, stride, offset) {
    if (!this.state.arrayBuffer && offset !== 0) {
      err(this, "vertexAttribPointer", "no ARRAY_BUFFER is bound and offset is non-zero");
      return;
    }
    this.state.attribs.set(index, this.state.arrayBuffer);
  });
  method("enableVertexAttribArray", 1);
  method("bindTexture", 2, function (target, t) {
    t = objectArg(t, "WebGLTexture", "bindTexture");
    if (!alive(this, "bindTexture", t)) return;
    const s = this.state;
    if (!s.units[s.active]) s.units[s.active] = new Map();
    if (t) s.units[s.active].set(target, t);
    else s.units[s.active].delete(target);
  });
  function textureOf(gl, name, target) {
    const t = boundTexture(gl, gl.state.active, target);
    if (!t) err(gl, name, "no texture bound to target");
    return t;
  }
  method("texParameteri", 3, function (target) { textureOf(this, "texParameteri", target); });
  method("texStorage2D", 5, function (target, levels, format, w, h) {
    const t = textureOf(this, "texStorage2D", target);
    if (!t) return;
    if (t.immutable) {
      err(this, "texStorage2D", "texture is immutable");
      return;
    }
    t.immutable = true;
    t.pixels = Array.from({ length: w * h }, zero);
  });
  method("texImage2D", 6, function (target, level, format, w, h, border, f, type, data) {
    const t = textureOf(this, "texImage2D", target);
    if (!t || t.immutable) return;
    t.pixels = Array.from({ length: w * h }, (_, x) => data ? Array.from(data.subarray(4 * x, 4 * x + 4)) : zero());
  });
  method("texSubImage2D", 7, function (target, level, x0, y0, w, h, f, type, data) {
    const t = textureOf(this, "texSubImage2D", target);
    if (!t || !t.pixels) return;
    for (let x = 0; x < w; ++x) t.pixels[x0 + x] = Array.from(data.subarray(4 * x, 4 * x + 4));
  });
  method("bindFramebuffer", 2, function (target, fb) {
    fb = objectArg(fb, "WebGLFramebuffer", "bindFramebuffer");
    if (!alive(this, "bindFramebuffer", fb)) return;
    if (target !== K.READ_FRAMEBUFFER) this.state.drawFb = fb;
    if (target !== K.DRAW_FRAMEBUFFER) this.state.readFb = fb;
  });
  method("framebufferTexture2D", 5, function (target, point, textarget, t) {
    t = objectArg(t, "WebGLTexture", "framebufferTexture2D");
    const fb = target === K.READ_FRAMEBUFFER ? this.state.readFb : this.state.drawFb;
    if (!fb) {
      err(this, "framebufferTexture2D", "no framebuffer bound");
      return;
    }
    if (alive(this, "framebufferTexture2D", t) && point === K.COLOR_ATTACHMENT0) fb.color = t;
  });
  function colourAt(gl, x) {
    const s = gl.state;
    const u = s.uniforms.get("u") || zero();
    const t = boundTexture(gl, 0, K.TEXTURE_2D);
    const texel = (t && t.pixels && t.pixels[x]) || zero();
    // The first number of the vertices adds to red: a draw from the wrong buffer shows.
    const vertices = s.attribs.get(0);
    const red = (vertices && vertices.value) || 0;
    return u.map((v, c) => v + texel[c] + (c === 0 ? red : 0) + (gl.shift || 0));
  }
  function draw(name, length) {
    method(name, length, function () {
      if (!this.state.program) {
        err(this, name, "no valid shader program in use");
        return;
      }
      for (const [index, b] of this.state.attribs) {
        if (!b || b.deleted) {
          err(this, name, "no buffer is bound to enabled attribute");
          return;
        }
      }
      paint(this, name, (x) => colourAt(this, x), this.state.blend);
    });
  }
  draw("drawArrays", 3);
  draw("drawElements", 4);
  draw("drawElementsInstanced", 5);
  method("clear", 1, function (mask) {
    if (mask & K.COLOR_BUFFER_BIT) paint(this, "clear", () => this.state.clearColor, false);
  });
  method("blitFramebuffer", 10, function (sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1) {
    const read = this.state.readFb ? this.state.readFb.color && this.state.readFb.color.pixels : this.pixels;
    if (!read) return;
    const s = this.state;
    const scissor = s.scissorTest;
    s.scissorTest = true;
    const saved = s.scissor;
    s.scissor = [Math.min(dx0, dx1), 0, Math.abs(dx1 - dx0), 1];
    paint(this, "blitFramebuffer", (x) => read[x] || zero(), false);
    s.scissor = saved;
    s.scissorTest = scissor;
  });
  method("readPixels", 7, function (x0, y0, w, h, format, type, out) {
    if (this.state.readFb) {
      err(this, "readPixels", "test reads only the canvas");
      return;
    }
    this.pixels.slice(x0, x0 + w).forEach((p, x) => {
      for (let c = 0; c < 4; ++c) out[4 * x + c] = Math.max(0, Math.min(255, Math.round(p[c] * 255)));
    });
  });
  // A property the page may set, as the colour spaces are.
  Object.defineProperty(P, "unpackColorSpace", {
    configurable: true,
    get() { return this.colorSpace || "srgb"; },
    set(v) { this.calls.push(["set unpackColorSpace", v]); this.colorSpace = v; },
  });

  class HTMLCanvasElement {
    constructor(width = 4, height = 1) {
      this.w = width;
      this.h = height;
      this.isConnected = true;
      this.listeners = {};
      this.context = null;
    }
    get width() { return this.w; }
    set width(v) { this.w = v; if (this.context) resize(this.context); }
    get height() { return this.h; }
    set height(v) { this.h = v; if (this.context) resize(this.context); }
    addEventListener(type, fn) { (this.listeners[type] = this.listeners[type] || []).push(fn); }
    getContext(type, attributes) {
      if (type !== "webgl2") return null;
      if (!this.context) {
        this.context = new WebGL2RenderingContext(this, attributes);
        contexts.add(this.context);
      }
      return this.context;
    }
  }

  const window = globalThis;
  window.window = window;
  Object.assign(window, classes, { WebGL2RenderingContext, HTMLCanvasElement });
  window.location = { search: options.check ? "?frames=check" : "" };
  window.document = {};
  const observers = [];
  window.MutationObserver = class {
    constructor(callback) { this.callback = callback; }
    observe() { observers.push(this.callback); }
  };
  window.requestAnimationFrame = (callback) => {
    pending.push(callback);
    return pending.length;
  };
  for (const file of options.filter === false ? [] : ["frame_reads.js", "still_frames.js"]) {
    const source = path.join(__dirname, "..", "..", "resources", "player", file);
    vm.runInThisContext(fs.readFileSync(source, "utf8"), { filename: source });
  }

  return {
    errors,
    screens,
    constants: K,
    canvas(width, height) { return new HTMLCanvasElement(width, height); },
    // One animation frame: the callbacks asked for so far, then the composite.
    frame() {
      const now = pending;
      pending = [];
      time += 16;
      let thrown = null;
      for (const callback of now) {
        try {
          callback(time);
        } catch (e) {
          thrown = thrown || e;
        }
      }
      for (const gl of contexts) {
        if (!gl.dirty) continue;
        gl.screen = gl.pixels.map((p) => p.slice());
        gl.dirty = false;
        if (!gl.attributes.preserveDrawingBuffer) resize(gl);
      }
      screens.push(Array.from(contexts, (gl) => JSON.stringify(gl.screen || null)).join(" "));
      if (thrown) throw thrown;
    },
    requestFrame(callback) { window.requestAnimationFrame(callback); },
    forget(gl) { contexts.delete(gl); },
    // Elements left or joined the page.
    mutated() { for (const callback of observers) callback([]); },
    counts() { return options.filter === false ? null : window.stillFrames.counts(); },
  };
}

module.exports = { makePage, K };
