// SDL's GL renderer asks whether the framebuffer is complete every time a
// texture becomes the render target, which the light map does every frame.
// In a browser that question is a round trip to the GPU process that waits
// for all the drawing queued before it: measured, two thirds of the page's
// main thread went there. A framebuffer whose one attachment is level 0 of
// a texture is complete or not by that texture's picture alone, which
// changes only when the picture is made anew (glTexImage2D): so the answer
// is kept per texture until then. A framebuffer with anything else
// attached is asked every time. SDL reaches these through GetProcAddress,
// which hands out the emscripten_ names.
mergeInto(LibraryManager.library, {
  // attached: framebuffer -> its one texture, or false when it has (had)
  // anything else; complete: the textures such a framebuffer was found
  // complete with.
  $nibboFramebuffers : {},
  $nibboFramebuffers__postset : "nibboFramebuffers.attached = new WeakMap();" +
                                    "nibboFramebuffers.complete = new WeakSet();",

  emscripten_glFramebufferTexture2D__deps : [ "glFramebufferTexture2D", "$nibboFramebuffers" ],
  emscripten_glFramebufferTexture2D : function(target, attachment, textarget, texture, level) {
    _glFramebufferTexture2D(target, attachment, textarget, texture, level);
    var fb = GLctx.getParameter(0x8CA6 /* GL_FRAMEBUFFER_BINDING */);
    if (!fb || nibboFramebuffers.attached.get(fb) === false) return;
    var plain = attachment == 0x8CE0 /* GL_COLOR_ATTACHMENT0 */ && level == 0 &&
                textarget == 0x0DE1 /* GL_TEXTURE_2D */ && GL.textures[texture];
    nibboFramebuffers.attached.set(fb, plain ? GL.textures[texture] : false);
  },

  emscripten_glFramebufferRenderbuffer__deps : [ "glFramebufferRenderbuffer", "$nibboFramebuffers" ],
  emscripten_glFramebufferRenderbuffer : function(target, attachment, rbtarget, renderbuffer) {
    _glFramebufferRenderbuffer(target, attachment, rbtarget, renderbuffer);
    var fb = GLctx.getParameter(0x8CA6);
    if (fb) nibboFramebuffers.attached.set(fb, false);
  },

  emscripten_glCheckFramebufferStatus__deps : [ "$nibboFramebuffers" ],
  emscripten_glCheckFramebufferStatus : function(target) {
    var fb = target == 0x8D40 /* GL_FRAMEBUFFER */ ? GLctx.getParameter(0x8CA6) : null;
    var texture = fb ? nibboFramebuffers.attached.get(fb) : undefined;
    if (texture && nibboFramebuffers.complete.has(texture)) return 0x8CD5;  // COMPLETE
    var status = GLctx.checkFramebufferStatus(target);
    if (texture && status == 0x8CD5) nibboFramebuffers.complete.add(texture);
    return status;
  },

  emscripten_glTexImage2D__deps : [ "glTexImage2D", "$nibboFramebuffers" ],
  emscripten_glTexImage2D : function(target, level, internalFormat, width, height, border, format,
                                     type, pixels) {
    if (target == 0x0DE1 /* GL_TEXTURE_2D */) {
      var texture = GLctx.getParameter(0x8069 /* GL_TEXTURE_BINDING_2D */);
      if (texture) nibboFramebuffers.complete.delete(texture);
    }
    _glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
  },
});
