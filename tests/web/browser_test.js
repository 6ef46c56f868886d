// Plays the web build in headless Chromium against a real nibbo-scored:
// the menu is drawn (checked in pixels), a game played with keys and one
// with swipes each post their score with the replay, which the server plays
// again natively and lists verified; a reload keeps the settings store and
// the best score; nothing reaches the console as an error. Waits go by the
// page's own frame count, never by the clock, except the bounds that end a
// stuck run.
//
//   node browser_test.js BASE_URL SCRATCH_DIR
"use strict";
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
const puppeteer = require("puppeteer-core");

const base = process.argv[2];
const scratch = process.argv[3];
const page_url = base + "play/";
const results = [];
let failed = 0;

function check(ok, what) {
  results.push((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failed++;
  return ok;
}

// The secrets the server made in its config file, handed to the page as a
// host page would (a page cannot keep a secret of its own).
function secrets() {
  const text = fs.readFileSync(process.env.NIBBO_CONFIG, "utf8");
  const value = (section, key) => {
    const s = text.split(/^\[/m).find(p => p.startsWith(section + "]"));
    const m = s && s.match(new RegExp("^" + key + "\\s*=\\s*\"([^\"]*)\"", "m"));
    return m ? m[1] : "";
  };
  return {
    NIBBO_SCORE_KEY : value("scores", "key"),
    NIBBO_LB_PRIVATE_CODE : value("leaderboard", "private_code"),
    NIBBO_LB_PUBLIC_CODE : value("leaderboard", "public_code"),
  };
}

// An 8-bit RGB or RGBA PNG without interlacing (what Chromium writes) as
// {w, h, px(x, y) -> [r, g, b]}.
function decodePng(buffer) {
  let at = 8, w = 0, h = 0, channels = 0;
  const idat = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString("ascii", at + 4, at + 8);
    const data = buffer.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      w = data.readUInt32BE(0);
      h = data.readUInt32BE(4);
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      idat.push(data);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = w * channels;
  const out = Buffer.alloc(h * stride);
  for (let y = 0; y < h; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const q = a + b - c, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = (v + p) & 255;
    }
  }
  return {w, h, px : (x, y) => [0, 1, 2].map(i => out[y * stride + x * channels + i])};
}

// The menu as drawn: mostly lit (the space picture, the buttons) and with
// the buttons' cyan frame around "Play" in the middle.
function looksLikeTheMenu(file) {
  const png = decodePng(fs.readFileSync(file));
  let lit = 0, all = 0, cyan = 0;
  for (let y = 0; y < png.h; y += 4)
    for (let x = 0; x < png.w; x += 4) {
      const [r, g, b] = png.px(x, y);
      all++;
      if (r + g + b > 30) lit++;
    }
  for (let y = 315; y < 395; y++)
    for (let x = 480; x < 800; x++) {
      const [r, g, b] = png.px(x, y);
      if (r < 120 && g > 170 && b > 200) cyan++;
    }
  return {lit : lit / all, cyan};
}

async function get(url) {
  const r = await fetch(url);
  return {status : r.status, text : await r.text()};
}

async function frames(page) { return page.evaluate(() => (window.Module && Module.nibboFrames) || 0); }

// Lets the game run `n` of its frames.
async function run(page, n) {
  const start = await frames(page);
  await page.waitForFunction(target => Module.nibboFrames >= target, {timeout : 60000, polling : "raf"},
                             start + n);
}

async function click(page, x, y) {
  await page.mouse.click(x, y);
  await run(page, 6);
}

// Plays on until the game is over and the continue screen is up (bounded
// by a time-out only so that a stuck run ends).
async function untilGameOver(page) {
  await page.waitForFunction(() => Module.nibboScene === "Continue",
                             {timeout : 900000, polling : 250});
  await run(page, 30);
}

// Posts the score from the continue screen: the name, then Submit.
async function postScore(page, name, tap) {
  const press = tap ? (x, y) => page.touchscreen.tap(x, y).then(() => run(page, 6))
                    : (x, y) => click(page, x, y);
  await press(640, 570);  // "Post your score"
  await press(640, 302);  // the name field
  await page.keyboard.type(name, {delay : 0});
  await run(page, 6);
  await press(640, 382);  // "Submit"
}

async function listed(name) {
  for (let i = 0; i < 300; i++) {
    const top = await get(base + "v2/top");
    const m = top.text.match(new RegExp("\\{\"name\":\"" + name + "\",\"score\":(\\d+),\"verified\":(true|false)\\}"));
    if (m) return {score : Number(m[1]), verified : m[2] === "true"};
    await new Promise(r => setTimeout(r, 200));
  }
  return null;
}

async function main() {
  const browser = await puppeteer.launch({
    executablePath : "/usr/bin/chromium",
    headless : true,
    userDataDir : path.join(scratch, "profile"),
    args : [ "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
             "--autoplay-policy=no-user-gesture-required", "--window-size=1280,720" ],
  });
  const errors = [];
  try {
    const page = await browser.newPage();
    await page.setViewport({width : 1280, height : 720});
    page.on("console", m => { if (m.type() === "error") errors.push(m.text()); });
    page.on("pageerror", e => errors.push(String(e)));
    await page.evaluateOnNewDocument(env => { window.nibboEnvironment = env; }, secrets());

    // The page, its types and its packing.
    const index = await fetch(page_url, {headers : {"Accept-Encoding" : "gzip"}});
    check(index.status === 200 && index.headers.get("content-type").startsWith("text/html"),
          "/play/ is the page");
    const wasm = await fetch(page_url + "nibbo.wasm", {method : "HEAD"});
    check(wasm.headers.get("content-type") === "application/wasm", "the module is application/wasm");
    check((await get(page_url + "..%2f..%2fetc%2fpasswd")).status === 400, "no way out of the web root");

    // The menu.
    await page.goto(page_url + "?seed=7", {waitUntil : "load"});
    await page.waitForFunction(() => window.Module && Module.nibboFrames > 20, {timeout : 60000});
    const shot = path.join(scratch, "menu.png");
    await page.screenshot({path : shot});
    const menu = looksLikeTheMenu(shot);
    check(menu.lit > 0.5 && menu.cyan > 200,
          `the menu is drawn (${Math.round(menu.lit * 100)} % lit, ${menu.cyan} frame pixels)`);
    const firstFrame = await page.evaluate(() => Module.nibboFirstFrame);
    check(firstFrame > 0, `first menu frame ${Math.round(firstFrame)} ms after the page began loading`);
    fs.copyFileSync(shot, path.join(process.env.NIBBO_WEB_SHOTS || scratch, "web-menu.png"));

    // A game with keys: walk left eating dots until caught three times.
    await click(page, 640, 355);  // "Play"
    await run(page, 30);
    check(await page.evaluate(() => Module.nibboScene) === "Skelvar_maze", "Play starts the maze");
    await page.keyboard.down("ArrowLeft");
    await run(page, 240);
    await page.screenshot({path : path.join(process.env.NIBBO_WEB_SHOTS || scratch, "web-maze.png")});
    await untilGameOver(page);
    await page.keyboard.up("ArrowLeft");
    await page.screenshot({path : path.join(process.env.NIBBO_WEB_SHOTS || scratch, "web-over.png")});
    await postScore(page, "Keys1", false);
    const keys = await listed("Keys1");
    check(keys && keys.score > 0 && keys.verified,
          "a game with keys is posted with its replay and listed verified " + JSON.stringify(keys));
    const audio = await page.evaluate(() => {
      const c = window.Module && Module.SDL2 && Module.SDL2.audioContext;
      return c ? c.state : "none";
    });
    check(audio === "running", "the sound runs after the first input (" + audio + ")");

    // A game with swipes, on a new page load.
    await page.goto(page_url + "?seed=8", {waitUntil : "load"});
    await page.waitForFunction(() => window.Module && Module.nibboFrames > 20, {timeout : 60000});
    await page.touchscreen.tap(640, 355);  // "Play"
    await run(page, 60);
    // One swipe sets the way, as a held key does.
    await page.touchscreen.touchStart(700, 400);
    for (let i = 1; i <= 6; i++) {
      await page.touchscreen.touchMove(700 - 40 * i, 400);
      await run(page, 1);
    }
    await page.touchscreen.touchEnd();
    await run(page, 240);
    await page.screenshot({path : path.join(process.env.NIBBO_WEB_SHOTS || scratch, "web-swipe.png")});
    await untilGameOver(page);
    await postScore(page, "Swipe1", true);
    const swipes = await listed("Swipe1");
    check(swipes && swipes.score > 0 && swipes.verified,
          "a game with swipes is posted with its replay and listed verified " + JSON.stringify(swipes));

    // A reload keeps the settings store and the best game.
    await page.waitForFunction(() => !Module.nibboPersist.running && Module.nibboPersist.done > 0,
                               {timeout : 30000});
    const kept = () => page.evaluate(() => {
      try {
        return FS.readFile("/libsdl/Nibbo/nibbo/prefs.txt", {encoding : "utf8"});
      } catch (e) {
        return "";
      }
    });
    const before = await kept();
    await page.reload({waitUntil : "load"});
    await page.waitForFunction(() => window.Module && Module.nibboFrames > 5, {timeout : 60000});
    const after = await kept();
    const best = Math.max(keys ? keys.score : 0, swipes ? swipes.score : 0);
    check(before.length > 0 && after === before, "a reload keeps the settings store");
    check(new RegExp("\\b" + best + "\\b").test(after), "a reload keeps the best score (" + best + ")");
  } finally {
    await browser.close();
  }
  check(errors.length === 0, "no error in the console" + (errors.length ? ": " + errors.join(" | ") : ""));
}

main()
    .catch(e => check(false, "the run: " + (e && e.stack || e)))
    .finally(() => {
      for (const line of results) console.log("   " + line);
      console.log(`browser: ${results.length - failed} passed, ${failed} failed`);
      process.exit(failed === 0 ? 0 : 1);
    });
