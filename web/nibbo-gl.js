// SDL's GL renderer asks whether the framebuffer is complete every time a
// texture becomes the render target, which the light map does every frame.
// In a browser that question is a round trip to the GPU process that waits
// for all the drawing queued before it: measured, two thirds of the page's
// main thread went there. The answer can only change when what is attached
// changes, or when the attached picture is made anew (glTexImage2D), so it
// is asked once per framebuffer and attached texture, and asked again after
// any texture is made anew. SDL reaches these through GetProcAddress, which
// hands out the emscripten_ names.
mergeInto(LibraryManager.library, {
  // attached: framebuffer -> the texture last attached; complete:
  // framebuffer -> the texture it was found complete with.
  $nibboFramebuffers : {},
  $nibboFramebuffers__postset : "nibboFramebuffers.attached = new WeakMap();" +
                                    "nibboFramebuffers.complete = new WeakMap();",

  emscripten_glFramebufferTexture2D__deps : [ "glFramebufferTexture2D", "$nibboFramebuffers" ],
  emscripten_glFramebufferTexture2D : function(target, attachment, textarget, texture, level) {
    _glFramebufferTexture2D(target, attachment, textarget, texture, level);
    var fb = GLctx.getParameter(0x8CA6 /* GL_FRAMEBUFFER_BINDING */);
    if (!fb) return;
    if (attachment == 0x8CE0 /* GL_COLOR_ATTACHMENT0 */ && level == 0) {
      nibboFramebuffers.attached.set(fb, GL.textures[texture] || null);
    } else {
      // Anything else attached: this one is asked every time.
      nibboFramebuffers.attached.set(fb, undefined);
    }
  },

  emscripten_glCheckFramebufferStatus__deps : [ "$nibboFramebuffers" ],
  emscripten_glCheckFramebufferStatus : function(target) {
    var fb = target == 0x8D40 /* GL_FRAMEBUFFER */ ? GLctx.getParameter(0x8CA6) : null;
    var texture = fb ? nibboFramebuffers.attached.get(fb) : undefined;
    if (texture && nibboFramebuffers.complete.get(fb) === texture) return 0x8CD5;  // COMPLETE
    var status = GLctx.checkFramebufferStatus(target);
    if (texture) {
      if (status == 0x8CD5) {
        nibboFramebuffers.complete.set(fb, texture);
      } else {
        nibboFramebuffers.complete.delete(fb);
      }
    }
    return status;
  },

  emscripten_glTexImage2D__deps : [ "glTexImage2D", "$nibboFramebuffers" ],
  emscripten_glTexImage2D : function(target, level, internalFormat, width, height, border, format,
                                     type, pixels) {
    nibboFramebuffers.complete = new WeakMap();
    _glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
  },
});
