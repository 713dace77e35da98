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
//     arrays are views into its memory, which it reuses; numbers as they are, -0 is not 0) as
//     the frame before, and the two frames before it ran that same list one after the other
//     with nothing in between (no call outside a frame that changes anything, no canvas resize,
//     no context loss): GL state the frame inherits is then what it was when it last ran;
//   - every call is a known state setting, draw, clear, copy or upload from the engine's memory,
//     with arguments of the kinds its method takes, so that running it later cannot throw;
//     anything else (every call that returns a value the engine uses, except object creation;
//     the methods of extension objects; property setters) first runs what was held, then
//     itself, and the rest of the frame runs directly;
//   - no surface it draws or copies into holds, where it reads it, content it did not make
//     itself (frame_reads.js tells);
//   - objects it creates, it deletes again (the engine's per-frame uniform buffer).
// A held call names the objects the frame created by their place in the creation order, so a
// frame the same as the one before stands for its own objects; any other object is itself.
//
// The canvas counts as cleared at a frame's start only when an animation frame has passed (so it
// was composited) since it was last written; a dropped frame writes nothing.
// A context whose canvas leaves the page (its book was closed) or is lost is let go.
//
// With "frames=check" in the page's query, nothing is dropped: a frame that would be is drawn,
// and the canvas read back at the end of its animation frame must equal the last one drawn
// (window.stillFrames.counts).
// The engine sees the page's standard rendering context, with our wrappers as its own methods.
(function () {
  "use strict";

  if (typeof WebGL2RenderingContext === "undefined" || typeof window.FrameReads !== "function") return;
  const GL = WebGL2RenderingContext;
  const FrameReads = window.FrameReads;
  const kCheckMode = /(^|[?&])frames=check(&|$)/.test(location.search.substring(1));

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

  // The arguments of held methods that are not numbers, by position: a class name takes an
  // object of that class or null ("!": never null), "list" an array of numbers or a typed array,
  // "source" memory to read, "size|source" either that or a number, "pixels" the upload's data
  // (which holdable() looks at). Anything else in those places, or anything but a number or a
  // boolean elsewhere, would make the call throw or run the engine's code: it is not held.
  const kArgKinds = {
    bindBuffer: { 1: "WebGLBuffer" }, bindBufferBase: { 2: "WebGLBuffer" },
    bindBufferRange: { 2: "WebGLBuffer" }, bindFramebuffer: { 1: "WebGLFramebuffer" },
    bindRenderbuffer: { 1: "WebGLRenderbuffer" }, bindSampler: { 1: "WebGLSampler" },
    bindTexture: { 1: "WebGLTexture" }, bindVertexArray: { 0: "WebGLVertexArrayObject" },
    useProgram: { 0: "WebGLProgram" }, uniformBlockBinding: { 0: "WebGLProgram!" },
    framebufferTexture2D: { 3: "WebGLTexture" }, framebufferTextureLayer: { 2: "WebGLTexture" },
    framebufferRenderbuffer: { 3: "WebGLRenderbuffer" },
    samplerParameteri: { 0: "WebGLSampler!" }, samplerParameterf: { 0: "WebGLSampler!" },
    deleteBuffer: { 0: "WebGLBuffer" }, deleteTexture: { 0: "WebGLTexture" },
    deleteFramebuffer: { 0: "WebGLFramebuffer" }, deleteRenderbuffer: { 0: "WebGLRenderbuffer" },
    deleteVertexArray: { 0: "WebGLVertexArrayObject" }, deleteSampler: { 0: "WebGLSampler" },
    drawBuffers: { 0: "list" }, clearBufferfv: { 2: "list" }, clearBufferiv: { 2: "list" },
    clearBufferuiv: { 2: "list" }, invalidateFramebuffer: { 1: "list" },
    invalidateSubFramebuffer: { 1: "list" }, bufferData: { 1: "size|source" },
    bufferSubData: { 2: "source" },
  };
  for (const name of kRecordable) {
    if (!name.startsWith("uniform") || name === "uniformBlockBinding") continue;
    kArgKinds[name] = { 0: "WebGLUniformLocation" };
    if (name.endsWith("v")) kArgKinds[name][name.startsWith("uniformMatrix") ? 2 : 1] = "list";
  }
  for (const name in kUploadData) kArgKinds[name] = { [kUploadData[name]]: "pixels" };

  function isNumber(v) {
    return typeof v === "number" || typeof v === "boolean" || v === undefined || v === null;
  }

  function isList(v) {
    if (Array.isArray(v)) return v.every((x) => typeof x === "number" || typeof x === "boolean");
    return ArrayBuffer.isView(v) && !(v instanceof DataView) && typeof v[0] !== "bigint";
  }

  function checkerOf(kind) {
    switch (kind) {
      case "pixels": return () => true;
      case "list": return isList;
      case "source": return (v) => ArrayBuffer.isView(v) || v instanceof ArrayBuffer;
      case "size|source":
        return (v) => typeof v === "number" || ArrayBuffer.isView(v) || v instanceof ArrayBuffer;
    }
    const never = kind.endsWith("!");
    const type = window[never ? kind.slice(0, -1) : kind];
    if (typeof type !== "function") return () => false;
    return never ? (v) => v instanceof type : (v) => v === null || v === undefined || v instanceof type;
  }

  function argsFit(plan, args) {
    if (args.length < plan.required) return false;
    const checks = plan.checks;
    for (let i = 0; i < args.length; ++i) {
      const check = checks[i];
      if (check === undefined ? !isNumber(args[i]) : !check(args[i])) return false;
    }
    return true;
  }

  const kHold = 1, kCreate = 2, kAnalyse = 4, kTrack = 8, kQuery = 16, kDelete = 64;
  function flagsOf(name) {
    return (kRecordable.has(name) ? kHold : 0) | (kCreates.has(name) ? kCreate : 0) |
           (FrameReads.analyses(name) ? kAnalyse : 0) | (FrameReads.tracks(name) ? kTrack : 0) |
           (isQuery(name) ? kQuery : 0) | (name.startsWith("delete") ? kDelete : 0);
  }

  // What a call of the method needs to be held, looked up once when the context is wrapped:
  // its kind, its arguments' checks and its count of required ones (the bindings' own).
  function planOf(name, fn) {
    const kinds = kArgKinds[name] || {};
    const checks = [];
    for (const i in kinds) checks[i] = checkerOf(kinds[i]);
    return {
      flags: flagsOf(name), required: fn.length, checks: checks,
      storage: name.startsWith("renderbufferStorage") ? kRenderbuffer : name.startsWith("texStorage") ? kTexture : 0,
      upload: name in kUploadData ? kUploadData[name] : -1, allocates: name.startsWith("texImage"),
    };
  }
  const kRenderbuffer = 1, kTexture = 2;

  // Outside a frame these change nothing a frame depends on.
  function isQuery(name) {
    return /^(get|is)/.test(name) && name !== "getExtension" || name === "checkFramebufferStatus" ||
           name === "finish";
  }

  // An object the frame created, in a held call: the n-th it created.
  class Slot {
    constructor(n) { this.n = n; }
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

  function bytesOf(v) {
    return v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
  }

  // Element for element, -0 not 0 and NaN the same as NaN; other memory byte for byte.
  function sameBytes(a, b) {
    if (a.constructor !== b.constructor || a.byteLength !== b.byteLength) return false;
    if (a instanceof DataView || a instanceof ArrayBuffer) {
      const x = bytesOf(a), y = bytesOf(b);
      for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return false;
      return true;
    }
    for (let i = 0; i < a.length; ++i) {
      const x = a[i], y = b[i];
      if (x !== y) {
        if (x === x || y === y) return false;
      } else if (x === 0 && 1 / x !== 1 / y) {
        return false;
      }
    }
    return true;
  }

  // Drop, draw and picture-check figures since the page started.
  const totals = { dropped: 0, drawn: 0, checked: 0, differed: 0, changes: 0 };
  let lastReason = "";
  // Recorders of the contexts whose canvas is in the page; the others pass every call through
  // and are nobody's to keep.
  const active = new Set();
  const wrappedContexts = new WeakSet();
  let inFrame = false;

  // One WebGL2 context: what it holds back, and the frame before.
  class Recorder {
    constructor(ctx, canvas) {
      this.ctx = ctx;
      this.canvas = canvas;
      const attributes = ctx.getContextAttributes() || {};
      this.preserved = !!attributes.preserveDrawingBuffer;
      this.native = {};
      this.reads = new FrameReads(ctx, this.native);
      this.framed = false;  // begun in the running callback
      this.lost = false;
      // The frame being held: records {name, fn, args, slotted}, the objects it created by
      // their place, and those it has not deleted.
      this.calls = [];
      this.objects = [];
      this.slots = new Map();
      this.kept = new Set();
      this.matching = true;
      this.live = false;
      this.error = null;
      // The frame before, and how often it ran in a row.
      this.previous = null;
      this.sameRuns = 0;
      this.changed = true;
      this.size = [0, 0];
      // Whether the canvas may hold writes that were not composited yet, and the animation
      // frame they were made in (null: outside one, composited after the next).
      this.unshown = false;
      this.unshownAt = null;
      // Check mode: the last animation frame drawn, read back, and the one running.
      this.picture = null;
      this.shown = null;
    }

    // --- calls ---

    call(name, plan, fn, args) {
      const flags = plan.flags;
      if (!inFrame || this.live || !this.framed) {
        if (!(flags & kQuery)) this.changedOutside();
        if (flags & kTrack) this.reads.track(name, args);
        return this.returned(name, args, fn.apply(this.ctx, args));
      }
      if (flags & kHold && this.holdable(plan, args)) {
        this.hold(name, flags, fn, args);
        return undefined;
      }
      if (flags & kCreate) {
        const object = fn.apply(this.ctx, args);
        if (object) {
          this.slots.set(object, this.objects.length);
          this.objects.push(object);
          this.kept.add(object);
        }
        this.hold(name, 0, null, [object]);
        return object;
      }
      this.goLive(name);
      if (flags & kTrack) this.reads.track(name, args);
      return this.returned(name, args, fn.apply(this.ctx, args));
    }

    // A call that runs directly: outside a frame it may change what the next one inherits, and
    // in a callback this recorder did not begin, the canvas is back in the page.
    changedOutside() {
      if (!inFrame) {
        this.changed = true;
        this.unshown = true;
        this.unshownAt = null;
      } else if (!this.framed) {
        this.changed = true;
        this.unshown = true;
        this.unshownAt = null;
        if (!this.lost && this.canvas.isConnected) active.add(this);
      }
    }

    holdable(plan, args) {
      if (!argsFit(plan, args)) return false;
      // Deleting an object of an earlier frame cannot be done twice.
      if (plan.flags & kDelete) return !args[0] || this.slots.has(args[0]);
      // Storage is given once: held only for an object of this frame's own.
      if (plan.storage === kRenderbuffer) return this.slots.has(this.reads.boundRenderbuffer());
      if (plan.storage === kTexture) return this.slots.has(this.reads.boundTexture(args[0]));
      const at = plan.upload;
      if (at >= 0) {
        const data = args[at];
        // The forms with pixel data from memory; a null source allocates (texImage only).
        if (!(ArrayBuffer.isView(data) || (data === null && plan.allocates))) return false;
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
        let slotted = false;
        const held = args.map((v) => {
          const n = v && typeof v === "object" ? this.slots.get(v) : undefined;
          if (n === undefined) return heldCopy(v);
          slotted = true;
          return new Slot(n);
        });
        this.calls.push({ name: name, fn: fn, args: held, slotted: slotted });
      }
      if (flags & kAnalyse) this.reads.analyse(name, args, this.calls.length);
      if (flags & kTrack) this.reads.track(name, args);
      if (flags & kDelete && args[0]) this.kept.delete(args[0]);
    }

    sameCall(before, name, args) {
      if (before.name !== name || before.args.length !== args.length) return false;
      for (let i = 0; i < args.length; ++i) if (!this.sameArg(args[i], before.args[i])) return false;
      return true;
    }

    sameArg(a, b) {
      if (b instanceof Slot) return this.slots.get(a) === b.n;
      if (a === null || typeof a !== "object") return Object.is(a, b);
      if (this.slots.has(a)) return false;
      if (ArrayBuffer.isView(a) || a instanceof ArrayBuffer) {
        return b !== null && typeof b === "object" && (ArrayBuffer.isView(b) || b instanceof ArrayBuffer) &&
               sameBytes(a, b);
      }
      if (Array.isArray(a)) {
        return Array.isArray(b) && a.length === b.length && a.every((v, k) => Object.is(v, b[k]));
      }
      return a === b;
    }

    // Runs what is held, in order; the rest of the frame runs directly. A held call that throws
    // (its arguments were checked, so none should) is thrown to the engine here.
    goLive(why) {
      this.live = why;
      this.runHeld();
      if (this.error) {
        const e = this.error;
        this.error = null;
        throw e;
      }
    }

    // Every held call runs, whatever one of them throws: no frame is left half drawn. The first
    // error is kept for the caller.
    runHeld() {
      const ctx = this.ctx;
      const calls = this.calls;
      this.calls = [];
      for (const c of calls) {
        if (!c.fn) continue;
        const args = c.slotted ? c.args.map((v) => (v instanceof Slot ? this.objects[v.n] : v)) : c.args;
        try {
          c.fn.apply(ctx, args);
        } catch (e) {
          if (!this.error) this.error = e;
        }
      }
    }

    begin(time) {
      this.framed = true;
      this.calls = [];
      this.objects.length = 0;
      this.slots.clear();
      this.kept.clear();
      this.matching = true;
      this.live = false;
      this.error = null;
      // The compositor takes the canvas once the animation frame that wrote it is over, and a
      // canvas that does not preserve its drawing buffer is cleared then.
      if (this.unshown) {
        if (this.unshownAt === null) this.unshownAt = time;
        else if (this.unshownAt !== time) this.unshown = false;
      }
      this.reads.begin(!this.preserved && !this.unshown);
      this.time = time;
    }

    // Returns the error of a held call, if one threw.
    end() {
      this.framed = false;
      if (this.live) {
        this.forget("a call that cannot wait: " + this.live);
        ++totals.drawn;
        this.wrote(true);
        if (kCheckMode) this.takePicture();
        return null;
      }
      if (!this.calls.length) return null;  // the engine drew nothing in this callback
      const size = [this.ctx.drawingBufferWidth, this.ctx.drawingBufferHeight];
      const same = this.matching && this.previous !== null &&
                   this.calls.length === this.previous.length &&
                   size[0] === this.size[0] && size[1] === this.size[1];
      const lost = this.native.isContextLost.call(this.ctx);
      const reads = this.reads;
      const reason = reads.broken ? "the GL state is not known" : !same ? "a different frame" :
                     this.changed ? "a change outside the frame" : this.sameRuns < 2 ? "the same frame once more" :
                     reads.unsafe ? "it reads what an earlier frame left, at " + reads.unsafe :
                     this.kept.size ? "it keeps objects it created" : lost ? "the context is lost" : "";
      if (!reason) {
        // The frame before stays the one to compare with.
        if (kCheckMode) return this.check();
        // Objects of its own were never bound: deleting them changes nothing.
        for (const object of this.objects) this.deleteObject(object);
        this.calls = [];
        ++totals.dropped;
        return null;
      }
      lastReason = reason;
      this.sameRuns = same && !this.changed ? this.sameRuns + 1 : 1;
      this.changed = false;
      this.previous = this.calls;
      this.size = size;
      this.runHeld();
      ++totals.drawn;
      this.wrote(reads.wroteCanvas);
      if (kCheckMode) this.takePicture();
      return this.takeError();
    }

    takeError() {
      const e = this.error;
      this.error = null;
      if (e) this.forget("a held call threw: " + e);
      return e;
    }

    wrote(canvas) {
      if (!canvas) return;
      this.unshown = true;
      this.unshownAt = this.time;
    }

    // The frame ran some other way than held and replayed: the next ones are compared afresh.
    forget(reason) {
      lastReason = reason;
      this.previous = null;
      this.sameRuns = 0;
      this.changed = true;
      this.calls = [];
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

    // --- the picture check ---

    // What the screen shows is the canvas at the end of an animation frame, which may run more
    // than one callback. An animation frame whose callbacks would all be dropped must end with
    // the picture of the last one drawn; one in which some are drawn and others would be
    // dropped must get nothing from the latter (dropping them would leave it out).

    // A frame that would be dropped is drawn, and the canvas read before and after it. It
    // counts as dropped for what the next frames inherit: it wrote nothing new.
    check() {
      const before = this.readCanvas();
      this.runHeld();
      const after = this.readCanvas();
      this.observe(after, false, !!before && !!after && !samePicture(before, after));
      return this.takeError();
    }

    takePicture() {
      this.observe(this.readCanvas(), true, false);
    }

    observe(picture, drawn, contributed) {
      if (this.shown && this.shown.time !== this.time) this.settle();
      if (!this.shown) this.shown = { time: this.time, picture: null, drawn: false, checked: false, contributed: false };
      const s = this.shown;
      if (picture) s.picture = picture;
      if (drawn) s.drawn = true;
      else s.checked = true;
      if (contributed) s.contributed = true;
    }

    // The animation frame is over: its picture against the last one drawn.
    settle() {
      const s = this.shown;
      this.shown = null;
      if (!s || !s.picture) return;
      const same = !!this.picture && samePicture(s.picture, this.picture);
      if (s.checked && (s.drawn || this.picture)) {
        ++totals.checked;
        if (s.drawn ? s.contributed : !same) ++totals.differed;
      }
      if (s.drawn) {
        if (this.picture && !same) ++totals.changes;
        this.picture = s.picture;
      }
    }

    // The canvas as RGBA bytes, the GL state that reading needs put back as it was.
    readCanvas() {
      const n = this.native, ctx = this.ctx;
      const w = ctx.drawingBufferWidth, h = ctx.drawingBufferHeight;
      if (!w || !h || n.isContextLost.call(ctx)) return null;
      const get = (p) => n.getParameter.call(ctx, p);
      const readFb = get(GL.READ_FRAMEBUFFER_BINDING);
      const pack = get(GL.PIXEL_PACK_BUFFER_BINDING);
      const store = [GL.PACK_ALIGNMENT, GL.PACK_ROW_LENGTH, GL.PACK_SKIP_PIXELS, GL.PACK_SKIP_ROWS];
      const stored = store.map(get);
      if (readFb) n.bindFramebuffer.call(ctx, GL.READ_FRAMEBUFFER, null);
      const readBuffer = get(GL.READ_BUFFER);
      if (readBuffer !== GL.BACK) n.readBuffer.call(ctx, GL.BACK);
      if (pack) n.bindBuffer.call(ctx, GL.PIXEL_PACK_BUFFER, null);
      store.forEach((p, i) => {
        const want = p === GL.PACK_ALIGNMENT ? 4 : 0;
        if (stored[i] !== want) n.pixelStorei.call(ctx, p, want);
      });
      const pixels = new Uint8Array(w * h * 4);
      n.readPixels.call(ctx, 0, 0, w, h, GL.RGBA, GL.UNSIGNED_BYTE, pixels);
      store.forEach((p, i) => {
        const want = p === GL.PACK_ALIGNMENT ? 4 : 0;
        if (stored[i] !== want) n.pixelStorei.call(ctx, p, stored[i]);
      });
      if (pack) n.bindBuffer.call(ctx, GL.PIXEL_PACK_BUFFER, pack);
      if (readBuffer !== GL.BACK) n.readBuffer.call(ctx, readBuffer);
      if (readFb) n.bindFramebuffer.call(ctx, GL.READ_FRAMEBUFFER, readFb);
      return pixels;
    }

    // --- outside GL ---

    // The canvas's size changes: what is held runs before it, and the next frames run until
    // they are the same again.
    resized() {
      if (inFrame && this.framed && !this.live) this.goLive("a canvas resize");
      this.changedOutside();
      this.changed = true;
    }

    // A property of the context is set: it takes effect between the calls around it.
    setting(name) {
      if (inFrame && this.framed && !this.live) this.goLive("setting " + name);
      this.changedOutside();
    }

    // A method of an extension object: not held, and no frame that calls one is dropped.
    extensionCall(name) {
      if (inFrame && this.framed && !this.live) this.goLive(name);
      this.changedOutside();
    }

    returned(name, args, value) {
      this.reads.returned(name, args, value);
      if (name === "getExtension" && value && typeof value === "object") wrapExtension(this, value);
      return value;
    }

    contextLost() {
      this.lost = true;
      active.delete(this);
    }

    contextRestored() {
      this.lost = false;
      this.previous = null;
      this.sameRuns = 0;
      this.changed = true;
      this.picture = null;
      this.shown = null;
      this.reads = new FrameReads(this.ctx, this.native);
    }
  }

  function samePicture(a, b) {
    if (a.length !== b.length) return false;
    const p = new Uint32Array(a.buffer), q = new Uint32Array(b.buffer);
    for (let i = 0; i < p.length; ++i) if (p[i] !== q[i]) return false;
    return true;
  }

  // Every method of the prototype chain, by name.
  function methodsOf(object) {
    const names = new Set();
    for (let proto = Object.getPrototypeOf(object); proto && proto !== Object.prototype;
         proto = Object.getPrototypeOf(proto)) {
      for (const name of Object.getOwnPropertyNames(proto)) {
        const d = Object.getOwnPropertyDescriptor(proto, name);
        if (d && typeof d.value === "function" && name !== "constructor") names.add(name);
      }
    }
    return names;
  }

  const wrappedExtensions = new WeakSet();
  function wrapExtension(recorder, ext) {
    if (wrappedExtensions.has(ext)) return;
    wrappedExtensions.add(ext);
    for (const name of methodsOf(ext)) {
      const fn = ext[name];
      Object.defineProperty(ext, name, {
        configurable: true, writable: true,
        value: function (...args) {
          recorder.extensionCall(name);
          return fn.apply(this, args);
        },
      });
    }
  }

  function wrap(ctx, canvas) {
    const recorder = new Recorder(ctx, canvas);
    for (const name of methodsOf(ctx)) {
      const fn = ctx[name];
      const plan = planOf(name, fn);
      recorder.native[name] = fn;
      Object.defineProperty(ctx, name, {
        configurable: true, writable: true,
        value: function (...args) { return recorder.call(name, plan, fn, args); },
      });
    }
    // Properties the page may set (the colour spaces).
    for (let proto = Object.getPrototypeOf(ctx); proto && proto !== Object.prototype;
         proto = Object.getPrototypeOf(proto)) {
      for (const name of Object.getOwnPropertyNames(proto)) {
        const d = Object.getOwnPropertyDescriptor(proto, name);
        if (!d || !d.set || Object.prototype.hasOwnProperty.call(ctx, name)) continue;
        Object.defineProperty(ctx, name, {
          configurable: true,
          get: function () { return d.get.call(this); },
          set: function (v) { recorder.setting(name); d.set.call(this, v); },
        });
      }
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
    canvas.addEventListener("webglcontextlost", () => recorder.contextLost());
    canvas.addEventListener("webglcontextrestored", () => recorder.contextRestored());
    wrappedContexts.add(ctx);
    if (canvas.isConnected) active.add(recorder);
  }

  // A canvas that left the page (its player went) lets its context go.
  function sweep() {
    for (const r of active) if (!r.canvas.isConnected) active.delete(r);
  }

  const nativeGetContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type) {
    sweep();
    const ctx = nativeGetContext.apply(this, arguments);
    if (ctx && type === "webgl2" && !wrappedContexts.has(ctx)) wrap(ctx, this);
    return ctx;
  };
  if (typeof MutationObserver === "function") {
    new MutationObserver(sweep).observe(document, { childList: true, subtree: true });
  }

  const nativeRequestAnimationFrame = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    return nativeRequestAnimationFrame.call(window, function (time) {
      if (inFrame) return callback(time);
      sweep();
      inFrame = true;
      const framed = Array.from(active);
      for (const r of framed) r.begin(time);
      let error = null, result;
      try {
        result = callback(time);
      } finally {
        for (const r of framed) {
          try {
            error = r.end() || error;
          } catch (e) {
            // What is still held runs: the frame is drawn whole.
            r.runHeld();
            r.forget("an error in the filter: " + e);
            ++totals.drawn;
          }
        }
        inFrame = false;
      }
      // A held call's error reaches the page as the callback's own would have.
      if (error) throw error;
      return result;
    });
  };

  window.stillFrames = {
    // For the host's log: frames dropped and drawn since the page started, why the last one
    // drawn was drawn, and in check mode the picture check's figures.
    counts: function () {
      // Between tasks no animation frame is running: each is over.
      if (kCheckMode) for (const r of active) r.settle();
      const c = { dropped: totals.dropped, drawn: totals.drawn, reason: lastReason };
      if (kCheckMode) {
        c.check = "frames checked: " + totals.checked + ", differed: " + totals.differed +
                  ", changes seen: " + totals.changes;
      }
      return c;
    },
  };
})();
