// Looks at the top of the maze's view in the page at window sizes whose bars
// above and below the letterboxed view differ and whose do not: the bar
// above the view must be black, and the view"s top rows (the HUD"s band,
// above its score line) the band's own colour, with nothing of the maze in
// them. Decided by the pixels of a screenshot taken after a count of the
// game's frames, never by time.
//
//   node top_band.js URL_OF_THE_PAGE SCRATCH_DIR
"use strict";
const fs = require("fs");
const path = require("path");
const {decodePng} = require("./png.js");
const {launchChromium} = require("./chromium.js");

const url = process.argv[2];
const scratch = process.argv[3];
// The game's logical view, and the top rows of it, in logical pixels, that
// hold only the HUD's band.
const kViewW = 1280, kViewH = 720;
const kPlainBandRows = 8;
const kFrames = 30;
// Window sizes (CSS pixels at one device pixel each), and whether the
// canvas the page leaves beside its buttons has bars of unequal height
// above and below the view.
const kSizes = [
  [1280, 720, true], [390, 844, true], [1326, 720, false], [844, 390, false], [1024, 768, false]
];


// Where the game letterboxes its view in an output of w x h pixels, worked
// out as the game does, in single precision.
function viewRect(w, h) {
  const f = Math.fround;
  const scale = Math.min(f(w / kViewW), f(h / kViewH));
  const x = Math.floor(f(f(w - f(kViewW * scale)) * 0.5));
  const y = Math.floor(f(f(h - f(kViewH * scale)) * 0.5));
  return {x, y, w: Math.round(f(kViewW * scale)), h: Math.round(f(kViewH * scale)), scale};
}

const same = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2);

async function look(browser, width, height, uneven) {
  const page = await browser.newPage();
  try {
    await page.setViewport({width, height, deviceScaleFactor: 1});
    await page.goto(url + "?seed=7&scene=Skelvar_maze", {waitUntil: "load"});
    await page.waitForFunction(
        n => window.Module && Module.nibboFrames >= n, {timeout: 60000, polling: "raf"}, kFrames);
    const info = await page.evaluate(() => {
      const box = e => {
        const r = e.getBoundingClientRect();
        return {
          x0: Math.floor(r.left),
          y0: Math.floor(r.top),
          x1: Math.ceil(r.right),
          y1: Math.ceil(r.bottom)
        };
      };
      const c = document.getElementById("canvas");
      return {
        w: c.width,
        h: c.height,
        canvas: box(c),
        controls: box(document.getElementById("controls")),
        scene: Module.nibboScene
      };
    });
    const shot =
        path.join(process.env.NIBBO_WEB_SHOTS || scratch, `top-band-${width}x${height}.png`);
    await page.screenshot({path: shot});
    const failures = [];
    const what = `${width}x${height}`;
    if (info.scene !== "Skelvar_maze")
      return [`${what}: the page shows ${info.scene}, not the maze`];
    const at = info.canvas;
    if (at.x1 - at.x0 !== info.w || at.y1 - at.y0 !== info.h)
      return [
        `${what}: the canvas's ${info.w}x${info.h} pixels are not one to a pixel of the page`
      ];
    const png = decodePng(fs.readFileSync(shot));
    // The view in the screenshot's pixels.
    const v = viewRect(info.w, info.h);
    if ((info.h - v.h - 2 * v.y !== 0) !== uneven)
      failures.push(`${what}: the bars of the ${info.w}x${info.h} canvas are not as listed`);
    v.x += at.x0;
    v.y += at.y0;
    const c = info.controls;
    const page_own = (x, y) => x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
    // The band"s colour, where no text lies and the page"s buttons do not:
    // two thirds of the way down it, at the right.
    const band = png.px(v.x + v.w - 1 - Math.floor(v.w / 100), v.y + Math.floor(v.h * 30 / kViewH));
    const rows = Math.max(1, Math.floor(kPlainBandRows * v.scale));
    let wrong = 0, first = null;
    for (let y = v.y; y < v.y + rows; y++)
      for (let x = v.x; x < v.x + v.w; x++) {
        if (page_own(x, y)) continue;
        const p = png.px(x, y);
        if (!same(p, band)) {
          wrong++;
          first = first || `(${x}, ${y}) is ${p}`;
        }
      }
    if (wrong > 0)
      failures.push(
          `${what}: ${wrong} pixels of the view's top ${rows} rows are not the band's ${band}, ` +
          `first ${first}`);
    let lit = 0;
    for (let y = at.y0; y < v.y; y++)
      for (let x = at.x0; x < at.x1; x++)
        if (!page_own(x, y) && !same(png.px(x, y), [0, 0, 0])) lit++;
    if (lit > 0) failures.push(`${what}: ${lit} pixels drawn in the bar above the view`);
    console.log(
        `${what}: view ${v.w}x${v.h} at (${v.x}, ${v.y}), top ${rows} rows ` +
        (wrong || lit ? "wrong" : "plain band"));
    return failures;
  } finally {
    await page.close();
  }
}

(async () => {
  const browser = await launchChromium();
  let failures = [];
  try {
    for (const [w, h, uneven] of kSizes)
      failures = failures.concat(await look(browser, w, h, uneven));
  } finally {
    await browser.close();
  }
  for (const f of failures) console.log("FAIL " + f);
  process.exit(failures.length ? 1 : 0);
})().catch(e => {
  console.error(e);
  process.exit(1);
});
