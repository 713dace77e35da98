// What a frame of GL calls reads before it writes it: the part of the frame filter
// (still_frames.js) that tells whether running a frame once more could give another picture.
// A frame may be dropped only if no surface it draws or copies into holds, where the frame
// reads it, content the frame did not make itself: drawing on a bitmap that was not cleared
// first accumulates, and a surface read before the frame writes it whole carries the last frame
// into this one. FrameReads keeps as much of a context's GL state as tells that, from the calls
// that pass through it; window.FrameReads is the class.
(function () {
  "use strict";

  if (typeof WebGL2RenderingContext === "undefined") return;
  const GL = WebGL2RenderingContext;

  const kSamplerTypes = new Set([
    GL.SAMPLER_2D, GL.SAMPLER_3D, GL.SAMPLER_CUBE, GL.SAMPLER_2D_SHADOW, GL.SAMPLER_2D_ARRAY,
    GL.SAMPLER_2D_ARRAY_SHADOW, GL.SAMPLER_CUBE_SHADOW, GL.INT_SAMPLER_2D, GL.INT_SAMPLER_3D,
    GL.INT_SAMPLER_CUBE, GL.INT_SAMPLER_2D_ARRAY, GL.UNSIGNED_INT_SAMPLER_2D,
    GL.UNSIGNED_INT_SAMPLER_3D, GL.UNSIGNED_INT_SAMPLER_CUBE, GL.UNSIGNED_INT_SAMPLER_2D_ARRAY,
  ]);
  const kTextureTargets = [GL.TEXTURE_2D, GL.TEXTURE_2D_ARRAY, GL.TEXTURE_3D, GL.TEXTURE_CUBE_MAP];
  const kCanvas = { what: "the canvas" };  // the default framebuffer's surfaces
  const kColor = 1, kDepth = 2, kStencil = 4;
  const kAll = kColor | kDepth | kStencil;

  // Calls that read or write surfaces, and those that change the state the analysis keeps.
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

  class FrameReads {
    // native: the context's own methods (the analysis asks a program for its samplers).
    constructor(ctx, native) {
      this.ctx = ctx;
      this.native = native;
      // Surfaces this frame has made whole itself, and those it read before that, each as bits
      // of its aspects (kColor, kDepth, kStencil).
      this.fresh = new Map();
      this.readStale = new Map();
      // Where a write depended on what the GL held ("" while none did), and whether the frame
      // wrote to the canvas.
      this.unsafe = "";
      this.wroteCanvas = false;
      this.broken = false;  // the state tracking failed once: no frame is known from then on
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
    }

    static analyses(name) { return kAnalysed.has(name); }
    static tracks(name) { return kTracked.has(name); }

    // A new frame; canvasCleared: the canvas holds its cleared values (the last frame drawn on
    // it was shown, and the page's context does not preserve its drawing buffer).
    begin(canvasCleared) {
      this.fresh.clear();
      this.readStale.clear();
      this.unsafe = "";
      this.wroteCanvas = false;
      if (canvasCleared) this.fresh.set(kCanvas, kAll);
    }

    // at: the call's place in the frame, for the reason a frame is not dropped.
    analyse(name, args, at) {
      try {
        this.analyseCall(name, args, at);
      } catch (e) {
        if (!this.unsafe) this.unsafe = "an error in the analysis: " + e;
      }
    }

    // What tracks the state must never break the engine's call.
    track(name, args) {
      try {
        this.trackCall(name, args);
      } catch (e) {
        this.broken = true;
      }
    }

    // The texture bound to the target on the active unit, and the bound renderbuffer.
    boundTexture(target) {
      const bound = this.units[this.activeUnit];
      return (bound && bound.get(bindingTargetOf(target))) || null;
    }

    boundRenderbuffer() { return this.renderbuffer; }

    returned(name, args, value) {
      if (name === "getUniformLocation" && value) this.locations.set(value, { program: args[0], name: args[1] });
    }

    // --- surfaces ---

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
    written(object, aspect, name, at) {
      if (object === kCanvas) this.wroteCanvas = true;
      if ((this.readStale.get(object) || 0) & aspect && !this.unsafe) this.unsafe = name + ", call " + at;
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
        if (s.object === kCanvas && !this.discard) this.wroteCanvas = true;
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

    analyseCall(name, args, at) {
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
          for (const s of targets) this.written(s.object, s.aspect, name, at);
          break;
        }
        case "blitFramebuffer": {
          const mask = args[8];
          for (const s of this.surfacesOf(this.readFb, mask)) this.read(s.object, s.aspect);
          const x0 = Math.min(args[4], args[6]), x1 = Math.max(args[4], args[6]);
          const y0 = Math.min(args[5], args[7]), y1 = Math.max(args[5], args[7]);
          for (const s of this.surfacesOf(this.drawFb, mask)) {
            this.written(s.object, s.aspect, name, at);
            if (this.covers(s, x0, y0, x1, y1)) this.madeWhole(s.object, s.aspect);
          }
          break;
        }
        case "copyTexSubImage2D": case "copyTexSubImage3D": {
          for (const s of this.surfacesOf(this.readFb, GL.COLOR_BUFFER_BIT)) this.read(s.object, s.aspect);
          const bound = this.units[this.activeUnit];
          const texture = bound && bound.get(bindingTargetOf(args[0]));
          if (texture) this.written(texture, kColor, name, at);
          break;
        }
      }
    }

    trackCall(name, args) {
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
          // It leaves the framebuffers bound now, and only those.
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
          this.drawBuffers.delete(args[0]);
          if (this.drawFb === args[0]) this.drawFb = null;
          if (this.readFb === args[0]) this.readFb = null;
          break;
      }
    }
  }

  window.FrameReads = FrameReads;
})();
