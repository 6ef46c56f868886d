// Counts the WebGL calls of the page's frames in the menu and in the maze
// during play, and fails when a frame waits on the GPU process: a call that
// needs an answer from it (a framebuffer's completeness, an error, pixels
// read back, a finish) stalls the page's main thread until all the drawing
// queued before it is done. Decides by counts of calls over a fixed count
// of the game's frames, never by time.
//
//   node frame_calls.js URL_OF_THE_PAGE
"use strict";
const {launchChromium} = require("./chromium.js");

const url = process.argv[2];
const kFrames = 120;
// The calls that wait for the GPU process to answer.
const kRoundTrips = [ "checkFramebufferStatus", "getError", "readPixels", "finish", "getShaderParameter",
                      "getProgramParameter", "getShaderInfoLog", "getProgramInfoLog", "getUniformLocation",
                      "getAttribLocation", "isContextLost" ];
// isContextLost is answered in the page: SDL asks it once a present.
const kAnswered = new Set([ "isContextLost" ]);

async function window_(page, scene) {
  await page.evaluate(() => {
    window.nibboGlCalls = {};
    window.nibboGlFrom = Module.nibboFrames;
  });
  const start = await page.evaluate(() => Module.nibboFrames);
  await page.waitForFunction(t => Module.nibboFrames >= t, {timeout : 120000, polling : "raf"},
                             start + kFrames);
  const r = await page.evaluate(() => ({calls : nibboGlCalls, frames : Module.nibboFrames - nibboGlFrom,
                                        scene : Module.nibboScene}));
  const failures = [];
  if (r.scene !== scene) failures.push(`the ${scene} window ended in ${r.scene}`);
  if (!r.calls.drawArrays && !r.calls.drawElements) failures.push(`${scene}: nothing drawn`);
  for (const name of kRoundTrips) {
    const n = r.calls[name] || 0;
    if (n > 0 && !kAnswered.has(name))
      failures.push(`${scene}: ${n} ${name} in ${r.frames} frames (each waits on the GPU process)`);
  }
  console.log(`${scene}: ${r.frames} frames, ${((r.calls.drawArrays || 0) / r.frames).toFixed(1)} draws a frame, ` +
              `${(((r.calls.texImage2D || 0) + (r.calls.texSubImage2D || 0)) / r.frames).toFixed(2)} texture uploads a frame`);
  return failures;
}

(async () => {
  const browser = await launchChromium();
  let failures = [];
  try {
    const page = await browser.newPage();
    await page.setViewport({width : 1280, height : 720});
    // Every WebGL call is counted by name before the page's script runs.
    await page.evaluateOnNewDocument(() => {
      window.nibboGlCalls = {};
      for (const C of [ window.WebGLRenderingContext, window.WebGL2RenderingContext ]) {
        if (!C) continue;
        for (const name of Object.getOwnPropertyNames(C.prototype)) {
          const d = Object.getOwnPropertyDescriptor(C.prototype, name);
          if (typeof d.value !== "function") continue;
          const f = d.value;
          C.prototype[name] = function() {
            window.nibboGlCalls[name] = (window.nibboGlCalls[name] || 0) + 1;
            return f.apply(this, arguments);
          };
        }
      }
    });
    await page.goto(url + "?seed=7", {waitUntil : "load"});
    await page.waitForFunction(() => window.Module && Module.nibboFrames > 60, {timeout : 60000});
    failures = failures.concat(await window_(page, "menu"));
    await page.mouse.click(640, 355);  // Play
    await page.waitForFunction(() => Module.nibboScene === "Skelvar_maze", {timeout : 60000});
    await page.keyboard.down("ArrowLeft");  // eating dots: the score's text changes
    const f = await page.evaluate(() => Module.nibboFrames);
    await page.waitForFunction(t => Module.nibboFrames >= t, {timeout : 60000, polling : "raf"}, f + 60);
    failures = failures.concat(await window_(page, "Skelvar_maze"));
  } finally {
    await browser.close();
  }
  for (const f of failures) console.log("FAIL " + f);
  process.exit(failures.length ? 1 : 0);
})().catch(e => {
  console.error(e);
  process.exit(1);
});
