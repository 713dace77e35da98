// Still frames cost nothing: the engine redraws its whole stage on every movie frame, even when
// nothing moved, and each redraw costs the GL rasteriser, then the compositor. Here the GL calls
// that one animation-frame callback makes on a WebGL context are held back; when the callback
// returns, a frame that is the previous one again, call for call and byte for byte, is dropped
// when running it again could change no pixel and no later result: the canvas keeps showing the
// last frame, nothing is drawn and nothing is composited. Any other frame runs at once, in order,
// inside the same callback, so a change shows when it did before.
//
// A held-back frame is dropped only when all of these hold:
//   - the same calls with the same arguments (held copies of the data they pass: the engine's
//     arrays are views into its memory, which it reuses) as the frame before, and the two frames
//     before it ran that same list one after the other with nothing in between (no call outside
//     a frame that changes anything, no canvas resize, no context loss): GL state the frame
//     inherits is then what it was when it last ran;
//   - every call is a known state setting, draw, clear, copy or upload from the engine's memory;
//     anything else (every call that returns a value the engine uses, except object creation)
//     first runs what was held, then itself, and the rest of the frame runs directly;
//   - no surface the frame draws into or copies into holds, where the frame reads it, content the
//     frame did not make itself: drawing on a bitmap that was not cleared first accumulates, and
//     a surface read before the frame writes it carries the last frame into this one;
//   - objects it creates, it deletes again (the engine's per-frame uniform buffer).
// The engine sees the page's standard rendering context, with our wrappers as its own methods.
(function () {
  "use strict";

  if (typeof WebGL2RenderingContext === "undefined") return;
  const GL = WebGL2RenderingContext;

  // Held back in a frame; all of them return nothing.
  const kRecordable = new Set([
    "activeTexture", "bindBuffer", "bindBufferBase", "bindBufferRange", "bindFramebuffer",
    "bindRenderbuffer", "bindSampler", "bindTexture", "bindVertexArray", "blendColor",
    "blendEquation", "blendEquationSeparate", "blendFunc", "blendFuncSeparate", "colorMask",
    "cullFace", "depthFunc", "depthMask", "depthRange", "disable", "enable",
    "disableVertexAttribArray", "enableVertexAttribArray", "vertexAttribPointer",
    "vertexAttribIPointer", "vertexAttribDivisor", "vertexAttrib4f", "frontFace", "lineWidth",
    "polygonOffset", "sampleCoverage", "scissor", "viewport", "stencilFunc", "stencilFuncSeparate",
    "stencilMask", "stencilMaskSeparate", "stencilOp", "stencilOpSeparate", "useProgram",
    "uniform1f", "uniform2f", "uniform3f", "uniform4f", "uniform1i", "uniform2i", "uniform3i",
    "uniform4i", "uniform1ui", "uniform2ui", "uniform3ui", "uniform4ui", "uniform1fv",
    "uniform2fv", "uniform3fv", "uniform4fv", "uniform1iv", "uniform2iv", "uniform3iv",
    "uniform4iv", "uniform1uiv", "uniform2uiv", "uniform3uiv", "uniform4uiv", "uniformMatrix2fv",
    "uniformMatrix3fv", "uniformMatrix4fv", "uniformMatrix2x3fv", "uniformMatrix2x4fv",
    "uniformMatrix3x2fv", "uniformMatrix3x4fv", "uniformMatrix4x2fv", "uniformMatrix4x3fv",
    "uniformBlockBinding", "pixelStorei", "readBuffer", "drawBuffers", "framebufferTexture2D",
    "framebufferTextureLayer", "framebufferRenderbuffer", "texParameteri", "texParameterf",
    "samplerParameteri", "samplerParameterf", "clear", "clearColor", "clearDepth", "clearStencil",
    "clearBufferfv", "clearBufferiv", "clearBufferuiv", "clearBufferfi", "drawArrays",
    "drawElements", "drawArraysInstanced", "drawElementsInstanced", "drawRangeElements",
    "blitFramebuffer", "copyTexSubImage2D", "copyTexSubImage3D", "invalidateFramebuffer",
    "invalidateSubFramebuffer", "flush", "bufferData", "bufferSubData", "texSubImage2D",
    "texSubImage3D", "texImage2D", "texImage3D", "deleteBuffer", "deleteTexture",
    "deleteFramebuffer", "deleteRenderbuffer", "deleteVertexArray", "deleteSampler",
    "renderbufferStorage", "renderbufferStorageMultisample", "texStorage2D", "texStorage3D",
  ]);
  // Uploads are held only when their pixels come from the engine's memory (or there are none);
  // an offset into a bound unpack buffer or a picture element runs directly.
  const kUploadData = { texSubImage2D: 8, texSubImage3D: 10, texImage2D: 8, texImage3D: 9 };
  // Run at once in a frame, the object going back to the engine: creating one changes nothing
  // that shows.
  const kCreates = new Set([
    "createBuffer", "createTexture", "createFramebuffer", "createRenderbuffer",
    "createVertexArray", "createSampler",
  ]);
  // Calls that the analysis of a frame, or the state it keeps, looks at.
  const kAnalysed = new Set([
    "clear", "clearBufferfv", "clearBufferiv", "clearBufferuiv", "clearBufferfi", "drawArrays",
    "drawElements", "drawArraysInstanced", "drawElementsInstanced", "drawRangeElements",
    "blitFramebuffer", "copyTexSubImage2D", "copyTexSubImage3D",
  ]);
  const kTracked = new Set([
    "bindFramebuffer", "framebufferTexture2D", "framebufferTextureLayer", "framebufferRenderbuffer",
    "drawBuffers", "enable", "disable", "scissor", "colorMask", "depthMask", "stencilMask",
    "stencilMaskSeparate", "activeTexture", "bindTexture", "texStorage2D", "texStorage3D",
    "texImage2D", "texImage3D", "generateMipmap", "bindRenderbuffer", "renderbufferStorage",
    "renderbufferStorageMultisample", "useProgram", "linkProgram", "uniform1i", "uniform1iv",
    "deleteTexture", "deleteRenderbuffer", "deleteFramebuffer",
  ]);
  // Each method's kind, looked up once when the context is wrapped.
  const kHold = 1, kCreate = 2, kAnalyse = 4, kTrack = 8, kQuery = 16, kCheck = 32, kDelete = 64;
  function flagsOf(name) {
    return (kRecordable.has(name) ? kHold : 0) | (kCreates.has(name) ? kCreate : 0) |
           (kAnalysed.has(name) ? kAnalyse : 0) | (kTracked.has(name) ? kTrack : 0) |
           (isQuery(name) ? kQuery : 0) | (name.startsWith("delete") ? kDelete : 0) |
           (name in kUploadData || /Storage/.test(name) ? kCheck : 0);
  }

  // Outside a frame these change nothing a frame depends on.
  function isQuery(name) {
    return /^(get|is)/.test(name) && name !== "getExtension" || name === "checkFramebufferStatus" ||
           name === "finish";
  }

  const kSamplerTypes = new Set([
    GL.SAMPLER_2D, GL.SAMPLER_3D, GL.SAMPLER_CUBE, GL.SAMPLER_2D_SHADOW, GL.SAMPLER_2D_ARRAY,
    GL.SAMPLER_2D_ARRAY_SHADOW, GL.SAMPLER_CUBE_SHADOW, GL.INT_SAMPLER_2D, GL.INT_SAMPLER_3D,
    GL.INT_SAMPLER_CUBE, GL.INT_SAMPLER_2D_ARRAY, GL.UNSIGNED_INT_SAMPLER_2D,
    GL.UNSIGNED_INT_SAMPLER_3D, GL.UNSIGNED_INT_SAMPLER_CUBE, GL.UNSIGNED_INT_SAMPLER_2D_ARRAY,
  ]);
  const kTextureTargets = [GL.TEXTURE_2D, GL.TEXTURE_2D_ARRAY, GL.TEXTURE_3D, GL.TEXTURE_CUBE_MAP];
  const kCanvas = { what: "the canvas" };  // the default framebuffer's surfaces
  const kColor = 1, kDepth = 2, kStencil = 4;

  function aspectOf(point) {
    return point === GL.DEPTH_ATTACHMENT ? kDepth : point === GL.STENCIL_ATTACHMENT ? kStencil : kColor;
  }

  function aspectBit(aspect) {
    return aspect === kDepth ? GL.DEPTH_BUFFER_BIT : aspect === kStencil ? GL.STENCIL_BUFFER_BIT
                                                                        : GL.COLOR_BUFFER_BIT;
  }

  function bindingTargetOf(textureTarget) {
    return textureTarget >= GL.TEXTURE_CUBE_MAP_POSITIVE_X &&
           textureTarget <= GL.TEXTURE_CUBE_MAP_NEGATIVE_Z ? GL.TEXTURE_CUBE_MAP : textureTarget;
  }

  function heldCopy(value) {
    if (value instanceof DataView) {
      return new DataView(value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength));
    }
    if (ArrayBuffer.isView(value)) return value.slice();
    if (value instanceof ArrayBuffer) return value.slice(0);
    if (Array.isArray(value)) return value.slice();
    return value;
  }

  function sameBytes(a, b) {
    if (a.constructor !== b.constructor || a.length !== b.length || a instanceof DataView) return false;
    for (let i = 0; i < a.length; ++i) {
      if (a[i] !== b[i] && !(a[i] !== a[i] && b[i] !== b[i])) return false;  // NaN is NaN here
    }
    return true;
  }

  const recorders = [];
  let inFrame = false;

  // One WebGL2 context: what it holds back, and as much of its GL state as tells what a frame
  // reads and writes.
  class Recorder {
    constructor(ctx, canvas) {
      this.ctx = ctx;
      this.canvas = canvas;
      const attributes = ctx.getContextAttributes() || {};
      this.preserved = !!attributes.preserveDrawingBuffer;
      this.native = {};
      // The frame being held: records {name, fn, args, local}; local objects by creation order.
      this.calls = [];
      this.local = new Map();
      this.undeleted = 0;
      this.matching = true;
      this.live = false;
      this.unsafe = false;
      // The frame before: its records and objects of its own.
      this.previous = null;
      this.previousLocal = null;
      this.sameRuns = 0;
      this.changed = true;
      this.size = [0, 0];
      // Surfaces this frame has made whole itself, and those it read before that.
      // Both by surface, as bits of its aspects (kColor, kDepth, kStencil).
      this.fresh = new Map();
      this.readStale = new Map();
      // GL state for the analysis.
      this.drawFb = null;
      this.readFb = null;
      this.attachments = new Map();   // framebuffer -> Map(point -> {object, level})
      this.drawBuffers = new Map();   // framebuffer (null: canvas) -> list
      this.sizes = new WeakMap();     // texture or renderbuffer -> [width, height]
      this.layered = new WeakSet();   // textures with more than one level, layer or face
      this.aspects = new WeakMap();   // surface -> the aspects it was attached with
      this.scissorTest = false;
      this.discard = false;
      this.scissorBox = [0, 0, 0, 0];
      this.colorMask = [true, true, true, true];
      this.depthMask = true;
      this.stencilMask = 0xffffffff;
      this.activeUnit = 0;
      this.units = [];                // unit -> Map(target -> texture)
      this.renderbuffer = null;
      this.program = null;
      this.samplers = new WeakMap();  // program -> {units: Map(name -> unit), unknown}
      this.locations = new WeakMap(); // uniform location -> {program, name}
      // Frames dropped and drawn, for the log.
      this.dropped = 0;
      this.drawn = 0;
      this.reason = "";
      this.broken = false;  // the state tracking failed once: nothing is dropped from then on
    }

    // --- calls ---

    call(name, flags, fn, args) {
      if (!inFrame || this.live) {
        if (!inFrame && !(flags & kQuery)) this.changed = true;
        if (flags & kTrack) this.trackSafely(name, args);
        return this.returned(name, args, fn.apply(this.ctx, args));
      }
      if (flags & kHold && (!(flags & (kCheck | kDelete)) || this.holdable(name, flags, args))) {
        this.hold(name, flags, fn, args);
        return undefined;
      }
      if (flags & kCreate) {
        const object = fn.apply(this.ctx, args);
        if (object) {
          this.local.set(object, this.local.size + 1);
          this.localList = null;
          ++this.undeleted;
        }
        this.hold(name, 0, null, [object]);
        return object;
      }
      this.goLive(name);
      if (flags & kTrack) this.trackSafely(name, args);
      return this.returned(name, args, fn.apply(this.ctx, args));
    }

    holdable(name, flags, args) {
      // Deleting an object of an earlier frame cannot be done twice.
      if (flags & kDelete) return !args[0] || this.local.has(args[0]);
      // Storage is given once: held only for an object of this frame's own.
      if (name.startsWith("renderbufferStorage")) return this.local.has(this.renderbuffer);
      if (name.startsWith("texStorage")) {
        const bound = this.units[this.activeUnit];
        return !!bound && this.local.has(bound.get(bindingTargetOf(args[0])));
      }
      const at = kUploadData[name];
      if (at !== undefined) {
        const data = args[at];
        // The forms with pixel data from memory; a null source allocates (texImage only).
        if (!(ArrayBuffer.isView(data) || (data === null && name.startsWith("texImage"))))
          return false;
        if (args.length > at + 2) return false;
      }
      return true;
    }

    hold(name, flags, fn, args) {
      const i = this.calls.length;
      const before = this.matching && this.previous && i < this.previous.length ? this.previous[i] : null;
      if (before && this.sameCall(before, name, args)) {
        this.calls.push(before);  // its held copies are this call's data
      } else {
        this.matching = false;
        this.calls.push({ name: name, fn: fn, args: args.map(heldCopy) });
      }
      if (flags & kAnalyse) {
        try {
          this.analyse(name, args);
        } catch (e) {
          this.unsafe = this.unsafe || "an error in the analysis: " + e;
        }
      }
      if (flags & kTrack) this.trackSafely(name, args);
      if (flags & kDelete && args[0]) --this.undeleted;
    }

    sameCall(before, name, args) {
      if (before.name !== name || before.args.length !== args.length) return false;
      for (let i = 0; i < args.length; ++i) {
        const a = args[i], b = before.args[i];
        if (a === b) {
          if (a && typeof a === "object" && (this.local.has(a) || this.previousLocal.has(b)))
            return false;
          continue;
        }
        if (a === null || b === null || typeof a !== "object" || typeof b !== "object") {
          if (a !== a && b !== b) continue;  // NaN
          return false;
        }
        if (ArrayBuffer.isView(a)) {
          if (!ArrayBuffer.isView(b) || !sameBytes(a, b)) return false;
        } else if (Array.isArray(a)) {
          if (!Array.isArray(b) || a.length !== b.length || a.some((v, k) => v !== b[k])) return false;
        } else {
          const mine = this.local.get(a), theirs = this.previousLocal.get(b);
          if (mine === undefined || mine !== theirs) return false;
        }
      }
      return true;
    }

    // Runs what is held, in order; the rest of the frame runs directly.
    goLive(why) {
      this.runHeld();
      this.live = why;
    }

    runHeld() {
      const ctx = this.ctx;
      for (const c of this.calls) if (c.fn) c.fn.apply(ctx, this.argsOf(c));
      this.calls = [];
    }

    // A record reused from the frame before holds that frame's own objects: they stand for the
    // ones this frame created in their place.
    argsOf(c) {
      if (!this.previousLocal || !this.previousLocal.size) return c.args;
      let out = c.args;
      for (let i = 0; i < c.args.length; ++i) {
        const n = this.previousLocal.get(c.args[i]);
        if (n === undefined) continue;
        if (out === c.args) out = c.args.slice();
        out[i] = this.localByIndex(n);
      }
      return out;
    }

    localByIndex(n) {
      if (!this.localList) this.localList = Array.from(this.local.keys());
      return this.localList[n - 1];
    }

    begin() {
      this.calls = [];
      this.local = new Map();
      this.localList = null;
      this.undeleted = 0;
      this.matching = true;
      this.live = false;
      this.unsafe = false;
      this.fresh.clear();
      this.readStale.clear();
      // The canvas is cleared once the last frame drawn was shown.
      if (!this.preserved) this.fresh.set(kCanvas, kColor | kDepth | kStencil);
    }

    end() {
      if (this.live) {
        this.forget();
        return;
      }
      if (!this.calls.length) return;  // the engine drew nothing in this callback
      const size = [this.ctx.drawingBufferWidth, this.ctx.drawingBufferHeight];
      const same = this.matching && this.previous !== null &&
                   this.calls.length === this.previous.length &&
                   size[0] === this.size[0] && size[1] === this.size[1];
      const lost = this.native.isContextLost.call(this.ctx);
      this.reason = this.broken ? "the GL state is not known" : !same ? "a different frame" :
                    this.changed ? "a change outside the frame" : this.sameRuns < 2 ? "the same frame once more" :
                    this.unsafe ? "it reads what an earlier frame left, at " + this.unsafe :
                    this.undeleted ? "it keeps objects it created" : lost ? "the context is lost" : "";
      if (!this.reason) {
        // Objects of its own were never bound: deleting them changes nothing. The frame before
        // stays the one to compare with.
        for (const object of this.local.keys()) this.deleteObject(object);
        this.calls = [];
        ++this.dropped;
        return;
      }
      this.sameRuns = same && !this.changed ? this.sameRuns + 1 : 1;
      this.changed = false;
      // Records reused from the frame before name its objects: this frame's stand in for them.
      const held = this.previousLocal && this.previousLocal.size ?
          this.calls.map((c) => ({ name: c.name, fn: c.fn, args: this.argsOf(c) })) : this.calls;
      this.previousLocal = null;
      this.calls = held;
      this.runHeld();
      ++this.drawn;
      this.previous = held;
      this.previousLocal = this.local;
      this.size = size;
    }

    forget() {
      this.reason = "a call that cannot wait: " + this.live;
      this.previous = null;
      this.previousLocal = null;
      this.sameRuns = 0;
      this.changed = true;
      this.calls = [];
      ++this.drawn;
    }

    deleteObject(object) {
      const n = this.native;
      if (object instanceof WebGLBuffer) n.deleteBuffer.call(this.ctx, object);
      else if (object instanceof WebGLTexture) n.deleteTexture.call(this.ctx, object);
      else if (object instanceof WebGLFramebuffer) n.deleteFramebuffer.call(this.ctx, object);
      else if (object instanceof WebGLRenderbuffer) n.deleteRenderbuffer.call(this.ctx, object);
      else if (object instanceof WebGLVertexArrayObject) n.deleteVertexArray.call(this.ctx, object);
      else if (object instanceof WebGLSampler) n.deleteSampler.call(this.ctx, object);
    }

    // The canvas's size changes outside GL: what is held runs before it, and the next frames
    // run until they are the same again.
    resized() {
      if (inFrame && !this.live) this.goLive("a canvas resize");
      this.changed = true;
    }

    returned(name, args, value) {
      if (name === "getUniformLocation" && value) this.locations.set(value, { program: args[0], name: args[1] });
      return value;
    }

    // --- what a frame reads and writes ---

    surfacesOf(fb, mask) {
      const out = [];
      if (fb === null) {
        for (const aspect of [kColor, kDepth, kStencil]) {
          if (mask & aspectBit(aspect)) out.push({ object: kCanvas, level: 0, point: 0, aspect: aspect });
        }
        return out;
      }
      const points = this.attachments.get(fb);
      if (!points) return out;
      for (const [point, a] of points) {
        const aspect = aspectOf(point);
        if (mask & aspectBit(aspect)) out.push({ object: a.object, level: a.level, point: point, aspect: aspect });
      }
      return out;
    }

    surfaceSize(s) {
      if (s.object === kCanvas) return [this.ctx.drawingBufferWidth, this.ctx.drawingBufferHeight];
      const size = this.sizes.get(s.object);
      if (!size) return null;
      return [Math.max(1, size[0] >> (s.level || 0)), Math.max(1, size[1] >> (s.level || 0))];
    }

    // Whether a write over the rectangle covers the whole surface (the scissor box included).
    covers(s, x0, y0, x1, y1) {
      const size = this.surfaceSize(s);
      if (!size || this.discard) return false;
      if (s.object !== kCanvas && (s.level || this.layered.has(s.object))) return false;
      if (this.scissorTest) {
        const b = this.scissorBox;
        if (b[0] > 0 || b[1] > 0 || b[0] + b[2] < size[0] || b[1] + b[3] < size[1]) return false;
      }
      return x0 <= 0 && y0 <= 0 && x1 >= size[0] && y1 >= size[1];
    }

    read(object, aspect) {
      const stale = aspect & ~(this.fresh.get(object) || 0);
      if (stale) this.readStale.set(object, (this.readStale.get(object) || 0) | stale);
    }

    madeWhole(object, aspect) {
      this.fresh.set(object, (this.fresh.get(object) || 0) | aspect);
    }

    // A write whose result depends on what the GL holds.
    writeDependent(object, aspect) {
      if ((this.readStale.get(object) || 0) & aspect && !this.unsafe)
        this.unsafe = this.calls[this.calls.length - 1].name + ", call " + this.calls.length;
    }

    drawBuffersOf(fb) {
      return this.drawBuffers.get(fb) || [fb === null ? GL.BACK : GL.COLOR_ATTACHMENT0];
    }

    // Clearing: a constant write; a whole one makes the surface this frame's own.
    cleared(mask, colorIndex) {
      const fb = this.drawFb;
      const buffers = this.drawBuffersOf(fb);
      for (const s of this.surfacesOf(fb, mask)) {
        let whole = this.covers(s, 0, 0, Infinity, Infinity);
        if (s.aspect === kColor) {
          const point = s.object === kCanvas ? GL.BACK : s.point;
          const listed = colorIndex === undefined ? buffers.indexOf(point) >= 0 : buffers[colorIndex] === point;
          if (!listed) continue;
          whole = whole && this.colorMask.every(Boolean);
        } else if (s.aspect === kDepth) {
          whole = whole && this.depthMask;
        } else {
          whole = whole && (this.stencilMask & 0xff) === 0xff;
        }
        if (whole) this.madeWhole(s.object, s.aspect);
      }
    }

    texturesSampled() {
      const out = [];
      const info = this.program ? this.samplerInfo(this.program) : null;
      const units = !info || info.unknown ? this.units.map((_, u) => u) : Array.from(info.units.values());
      for (const u of units) {
        const bound = this.units[u];
        if (!bound) continue;
        for (const t of kTextureTargets) if (bound.get(t)) out.push(bound.get(t));
      }
      return out;
    }

    samplerInfo(program) {
      let info = this.samplers.get(program);
      if (info) return info;
      info = { units: new Map(), unknown: false };
      const n = this.native;
      const count = n.getProgramParameter.call(this.ctx, program, GL.ACTIVE_UNIFORMS) || 0;
      for (let i = 0; i < count; ++i) {
        const u = n.getActiveUniform.call(this.ctx, program, i);
        if (!u || !kSamplerTypes.has(u.type)) continue;
        if (u.size > 1) info.unknown = true;
        info.units.set(u.name, 0);  // every sampler reads unit 0 until it is told otherwise
      }
      this.samplers.set(program, info);
      return info;
    }

    analyse(name, args) {
      switch (name) {
        case "clear":
          this.cleared(args[0]);
          break;
        case "clearBufferfv": case "clearBufferiv": case "clearBufferuiv": case "clearBufferfi": {
          const buffer = args[0];
          if (buffer === GL.COLOR) this.cleared(GL.COLOR_BUFFER_BIT, args[1]);
          else if (buffer === GL.DEPTH) this.cleared(GL.DEPTH_BUFFER_BIT);
          else if (buffer === GL.STENCIL) this.cleared(GL.STENCIL_BUFFER_BIT);
          else if (buffer === GL.DEPTH_STENCIL) this.cleared(GL.DEPTH_BUFFER_BIT | GL.STENCIL_BUFFER_BIT);
          break;
        }
        case "drawArrays": case "drawElements": case "drawArraysInstanced":
        case "drawElementsInstanced": case "drawRangeElements": {
          const all = GL.COLOR_BUFFER_BIT | GL.DEPTH_BUFFER_BIT | GL.STENCIL_BUFFER_BIT;
          for (const t of this.texturesSampled()) this.read(t, this.aspects.get(t) || kColor);
          // Blending and the depth and stencil tests read what the target holds.
          const targets = this.surfacesOf(this.drawFb, all);
          for (const s of targets) this.read(s.object, s.aspect);
          for (const s of targets) this.writeDependent(s.object, s.aspect);
          break;
        }
        case "blitFramebuffer": {
          const mask = args[8];
          for (const s of this.surfacesOf(this.readFb, mask)) this.read(s.object, s.aspect);
          const x0 = Math.min(args[4], args[6]), x1 = Math.max(args[4], args[6]);
          const y0 = Math.min(args[5], args[7]), y1 = Math.max(args[5], args[7]);
          for (const s of this.surfacesOf(this.drawFb, mask)) {
            this.writeDependent(s.object, s.aspect);
            if (this.covers(s, x0, y0, x1, y1)) this.madeWhole(s.object, s.aspect);
          }
          break;
        }
        case "copyTexSubImage2D": case "copyTexSubImage3D": {
          for (const s of this.surfacesOf(this.readFb, GL.COLOR_BUFFER_BIT)) this.read(s.object, s.aspect);
          const bound = this.units[this.activeUnit];
          const texture = bound && bound.get(bindingTargetOf(args[0]));
          if (texture) this.writeDependent(texture, kColor);
          break;
        }
      }
    }

    // What tracks the state must never break the engine's call.
    trackSafely(name, args) {
      try {
        this.track(name, args);
      } catch (e) {
        this.broken = true;
      }
    }

    track(name, args) {
      switch (name) {
        case "bindFramebuffer":
          if (args[0] !== GL.READ_FRAMEBUFFER) this.drawFb = args[1] || null;
          if (args[0] !== GL.DRAW_FRAMEBUFFER) this.readFb = args[1] || null;
          break;
        case "framebufferTexture2D": case "framebufferTextureLayer": case "framebufferRenderbuffer": {
          const fb = args[0] === GL.READ_FRAMEBUFFER ? this.readFb : this.drawFb;
          if (!fb) break;
          let points = this.attachments.get(fb);
          if (!points) this.attachments.set(fb, (points = new Map()));
          const object = name === "framebufferTextureLayer" ? args[2] : args[3];
          const level = name === "framebufferTexture2D" ? args[4] : name === "framebufferTextureLayer" ? args[3] : 0;
          // The depth-stencil point is the depth and the stencil point at once.
          const at = args[1] === GL.DEPTH_STENCIL_ATTACHMENT ? [GL.DEPTH_ATTACHMENT, GL.STENCIL_ATTACHMENT] : [args[1]];
          for (const point of at) {
            if (object) points.set(point, { object: object, level: level });
            else points.delete(point);
            if (object) this.aspects.set(object, (this.aspects.get(object) || 0) | aspectOf(point));
          }
          if (name === "framebufferTexture2D" && bindingTargetOf(args[2]) === GL.TEXTURE_CUBE_MAP && object)
            this.layered.add(object);
          break;
        }
        case "drawBuffers":
          this.drawBuffers.set(this.drawFb, Array.from(args[0]));
          break;
        case "enable": case "disable":
          if (args[0] === GL.SCISSOR_TEST) this.scissorTest = name === "enable";
          if (args[0] === GL.RASTERIZER_DISCARD) this.discard = name === "enable";
          break;
        case "scissor":
          this.scissorBox = [args[0], args[1], args[2], args[3]];
          break;
        case "colorMask":
          this.colorMask = [!!args[0], !!args[1], !!args[2], !!args[3]];
          break;
        case "depthMask":
          this.depthMask = !!args[0];
          break;
        case "stencilMask":
          this.stencilMask = args[0];
          break;
        case "stencilMaskSeparate":
          if (args[0] !== GL.BACK) this.stencilMask = args[1];
          break;
        case "activeTexture":
          this.activeUnit = args[0] - GL.TEXTURE0;
          break;
        case "bindTexture": {
          let bound = this.units[this.activeUnit];
          if (!bound) this.units[this.activeUnit] = (bound = new Map());
          bound.set(args[0], args[1] || null);
          if (args[1] && args[0] !== GL.TEXTURE_2D) this.layered.add(args[1]);
          break;
        }
        case "texStorage2D": case "texStorage3D": case "texImage2D": case "texImage3D": {
          const bound = this.units[this.activeUnit];
          const texture = bound && bound.get(bindingTargetOf(args[0]));
          if (!texture) break;
          const storage = name.startsWith("texStorage");
          if (storage ? args[1] > 1 : args[1] > 0) this.layered.add(texture);
          if (storage || args[1] === 0) {
            const w = storage ? args[3] : args.length >= 8 ? args[3] : args[5] && args[5].width;
            const h = storage ? args[4] : args.length >= 8 ? args[4] : args[5] && args[5].height;
            this.sizes.set(texture, [w | 0, h | 0]);
          }
          break;
        }
        case "generateMipmap": {
          const bound = this.units[this.activeUnit];
          const texture = bound && bound.get(args[0]);
          if (texture) this.layered.add(texture);
          break;
        }
        case "bindRenderbuffer":
          this.renderbuffer = args[1] || null;
          break;
        case "renderbufferStorage":
          if (this.renderbuffer) this.sizes.set(this.renderbuffer, [args[2] | 0, args[3] | 0]);
          break;
        case "renderbufferStorageMultisample":
          if (this.renderbuffer) this.sizes.set(this.renderbuffer, [args[3] | 0, args[4] | 0]);
          break;
        case "useProgram":
          this.program = args[0] || null;
          break;
        case "linkProgram":
          this.samplers.delete(args[0]);
          break;
        case "uniform1i": case "uniform1iv": {
          const where = args[0] && this.locations.get(args[0]);
          if (!where || where.program !== this.program) break;
          const info = this.samplerInfo(where.program);
          if (!info.units.has(where.name)) break;
          const value = name === "uniform1i" ? args[1] : args[1] && args[1][args[2] || 0];
          info.units.set(where.name, value | 0);
          break;
        }
        case "deleteTexture": case "deleteRenderbuffer":
          for (const fb of [this.drawFb, this.readFb]) {
            const points = fb && this.attachments.get(fb);
            if (!points) continue;
            for (const [point, a] of points) if (a.object === args[0]) points.delete(point);
          }
          for (const bound of this.units) {
            if (!bound) continue;
            for (const [target, t] of bound) if (t === args[0]) bound.set(target, null);
          }
          if (this.renderbuffer === args[0]) this.renderbuffer = null;
          break;
        case "deleteFramebuffer":
          this.attachments.delete(args[0]);
          if (this.drawFb === args[0]) this.drawFb = null;
          if (this.readFb === args[0]) this.readFb = null;
          break;
      }
    }
  }

  function wrap(ctx, canvas) {
    const recorder = new Recorder(ctx, canvas);
    let proto = Object.getPrototypeOf(ctx);
    const names = new Set();
    for (; proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
      for (const name of Object.getOwnPropertyNames(proto)) {
        const d = Object.getOwnPropertyDescriptor(proto, name);
        if (d && typeof d.value === "function" && name !== "constructor") names.add(name);
      }
    }
    for (const name of names) {
      const fn = ctx[name];
      const flags = flagsOf(name);
      recorder.native[name] = fn;
      Object.defineProperty(ctx, name, {
        configurable: true, writable: true,
        value: function (...args) { return recorder.call(name, flags, fn, args); },
      });
    }
    // Setting either size (even to the same value) clears the canvas.
    for (const prop of ["width", "height"]) {
      const d = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, prop);
      if (!d || !d.set) continue;
      Object.defineProperty(canvas, prop, {
        configurable: true,
        get: function () { return d.get.call(this); },
        set: function (v) { recorder.resized(); d.set.call(this, v); },
      });
    }
    recorders.push(recorder);
  }

  const nativeGetContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type) {
    const ctx = nativeGetContext.apply(this, arguments);
    if (ctx && type === "webgl2" && !recorders.some((r) => r.ctx === ctx)) wrap(ctx, this);
    return ctx;
  };

  const nativeRequestAnimationFrame = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    return nativeRequestAnimationFrame.call(window, function (time) {
      if (inFrame) return callback(time);
      inFrame = true;
      for (const r of recorders) r.begin();
      try {
        return callback(time);
      } finally {
        for (const r of recorders) {
          try {
            r.end();
          } catch (e) {
            r.forget();
          }
        }
        inFrame = false;
      }
    });
  };

  // For the host's log: frames dropped and drawn since the page started.
  window.stillFrames = {
    counts: function () {
      let dropped = 0, drawn = 0;
      for (const r of recorders) {
        dropped += r.dropped;
        drawn += r.drawn;
      }
      const reasons = recorders.map((r) => r.reason).filter(Boolean);
      return { dropped: dropped, drawn: drawn, reason: reasons.join("; ") };
    },
  };
})();
