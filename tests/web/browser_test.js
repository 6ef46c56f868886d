// Plays the web build in headless Chromium against a real nibbo-scored:
// the menu is drawn (checked in pixels), a game played with keys and one
// with swipes each post their score with the replay, which the server plays
// again natively and lists verified; a reload keeps the settings store and
// the best score; nothing reaches the console as an error. Waits go by the
// page's own frame count, never by the clock, except the bounds that end a
// stuck run. The game's controls and texts are looked at every frame: the
// scenes and controls it went through are written to web-failed-trace.txt
// when the run fails, and a throw from that look fails it.
//
//   node browser_test.js BASE_URL SCRATCH_DIR
"use strict";
const fs = require("fs");
const path = require("path");
const {decodePng} = require("./png.js");
const http = require("http");
const {launchChromium} = require("./chromium.js");

const base = process.argv[2];
const scratch = process.argv[3];
const page_url = base + "play/";
const shots = process.env.NIBBO_WEB_SHOTS || scratch;
fs.mkdirSync(shots, {recursive : true});
const results = [];
let failed = 0;
let shown = null;  // the page under test, for a last look when the run fails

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


// The menu as drawn: mostly lit (the space picture, the buttons) and with
// the buttons' cyan frame around "Play", where the game says Play is.
function looksLikeTheMenu(file, play) {
  const png = decodePng(fs.readFileSync(file));
  let lit = 0, all = 0, cyan = 0;
  for (let y = 0; y < png.h; y += 4)
    for (let x = 0; x < png.w; x += 4) {
      const [r, g, b] = png.px(x, y);
      all++;
      if (r + g + b > 30) lit++;
    }
  const x0 = Math.max(0, Math.floor(play.x) - 10), x1 = Math.min(png.w, Math.ceil(play.x + play.w) + 10);
  const y0 = Math.max(0, Math.floor(play.y) - 10), y1 = Math.min(png.h, Math.ceil(play.y + play.h) + 10);
  for (let y = y0; y < y1; y++)
    for (let x = x0; x < x1; x++) {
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

// The control named so, as the game lays it out now (Module.nibboControls),
// once the game offers it: a press at its centre reaches it.
// A throw from the page's look ends the wait at once with its reason (left
// to the poller, it would end the polling without a word).
async function control(page, name) {
  const handle = await page.waitForFunction(n => {
    try {
      const c = window.Module && Module.calledRun && Module.nibboControls().find(c => c.name === n);
      return c || null;
    } catch (e) {
      return {error : String(e)};
    }
  }, {timeout : 120000, polling : "raf"}, name);
  const c = await handle.jsonValue();
  if (c.error) throw new Error(`looking for "${name}": ${c.error}`);
  return c;
}

// Presses the control with the mouse or a finger, then lets the game see it.
async function press(page, name, tap) {
  const c = await control(page, name);
  const x = c.x + c.w / 2, y = c.y + c.h / 2;
  if (tap)
    await page.touchscreen.tap(x, y);
  else
    await page.mouse.click(x, y);
  await run(page, 6);
  return c;
}

// Plays on until the game is over and the continue screen is up (bounded
// by a time-out only so that a stuck run ends).
async function untilGameOver(page) {
  await page.waitForFunction(() => Module.nibboScene === "Continue",
                             {timeout : 900000, polling : "raf"});
}

// Posts the score from the continue screen once its offer has run out: the
// name, then Submit.
async function postScore(page, name, tap) {
  const post = await press(page, "Post Score Button", tap);
  check(post.label === "Post your score", `the continue screen offers "${post.label}"`);
  await press(page, "Name Field", tap);
  await page.keyboard.type(name, {delay : 0});
  await run(page, 6);
  await page.screenshot({path : path.join(shots, `web-post-${name}.png`)});
  await press(page, "Submit Button", tap);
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

// A server on loopback that moves every request elsewhere on itself
// (/moved -> /landed, with the given status) and notes what reached it.
function startMover(status) {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(req.method + " " + req.url);
    const head = {"Access-Control-Allow-Origin" : "*", "Content-Type" : "text/plain"};
    if (req.url === "/moved") {
      res.writeHead(status, {...head, Location : "/landed"});
      res.end();
    } else {
      res.writeHead(200, head);
      res.end("landed");
    }
  });
  return new Promise(resolve => server.listen(0, "127.0.0.1", () => resolve({
                                                 url : `http://127.0.0.1:${server.address().port}/`,
                                                 seen,
                                                 close : () => server.close(),
                                               })));
}

// One request through the game's own browser transport, its answer as the
// game gets it ({status, error} with the error codes of its glue).
function transport(page, method, url) {
  return page.evaluate((post, address) => new Promise(resolve => {
    const id = 0x7fff0000;  // far from the game's own
    const done = Module._nibbo_http_done;
    Module._nibbo_http_done = (got, status, error) => {
      if (got !== id) return done(got, status, error);
      Module._nibbo_http_done = done;
      resolve({status, error});
    };
    const u = allocateUTF8(address), body = allocateUTF8("x"), headers = allocateUTF8("");
    nibbo_http_start(id, post ? 1 : 0, u, body, 1, headers, 30000, 1 << 20);
  }), method === "POST", url);
}

// What the trace's look into the page met, taken before the page goes.
async function takeLookErrors(page, errors) {
  const found = await page.evaluate(() => window.nibboLookErrors.splice(0)).catch(() => []);
  for (const e of found) errors.push("the page's controls at " + e);
}

async function main() {
  const browser = await launchChromium({userDataDir : path.join(scratch, "profile")});
  const errors = [];
  try {
    const page = await browser.newPage();
    shown = page;
    await page.setViewport({width : 1280, height : 720});
    page.on("console", m => { if (m.type() === "error") errors.push(m.text()); });
    page.on("pageerror", e => errors.push(String(e)));
    await page.evaluateOnNewDocument(env => {
      window.nibboEnvironment = env;
      // What the game asks the browser to open, kept instead of opened.
      window.nibboOpened = [];
      // Each change of scene and of the controls on offer, by frame, so a
      // failed run says what the game went through.
      window.nibboTrace = [];
      window.nibboLookErrors = [];
      let last = "";
      const look = () => {
        try {
          if (window.Module && Module.calledRun) {
            const texts = Module.nibboTexts();
            const now = Module.nibboScene + " | " + Module.nibboControls().map(c => c.name).join(",") +
                        " | " + (texts["Replay Text"] || "") + " " + (texts["Score Text"] || "");
            if (now !== last) {
              window.nibboTrace.push(Module.nibboFrames + " " + now);
              if (window.nibboTrace.length > 300) window.nibboTrace.shift();
              last = now;
            }
          }
        } catch (e) {
          window.nibboTrace.push(Module.nibboFrames + " threw " + e);
          window.nibboLookErrors.push(`frame ${Module.nibboFrames}: ${e}`);
        }
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
      window.open = url => {
        window.nibboOpened.push(String(url));
        return null;
      };
    }, secrets());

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
    const play = await control(page, "Play Button");
    await page.screenshot({path : shot});
    const menu = looksLikeTheMenu(shot, play);
    check(menu.lit > 0.5 && menu.cyan > 200,
          `the menu is drawn (${Math.round(menu.lit * 100)} % lit, ${menu.cyan} frame pixels)`);
    const firstFrame = await page.evaluate(() => Module.nibboFirstFrame);
    check(firstFrame > 0, `first menu frame ${Math.round(firstFrame)} ms after the page began loading`);
    fs.copyFileSync(shot, path.join(shots, "web-menu.png"));

    // The game's requests: a GET follows a redirect, a POST is not sent on.
    for (const status of [ 302, 307, 308 ]) {
      const mover = await startMover(status);
      const post = await transport(page, "POST", mover.url + "moved");
      const afterPost = mover.seen.join(", ");
      const get = await transport(page, "GET", mover.url + "moved");
      mover.close();
      check(post.error === 3 && afterPost === "POST /moved",
            `a POST is not sent on after a ${status} (${JSON.stringify(post)}; ${afterPost})`);
      check(get.status === 200 && get.error === 0, `a GET follows a ${status} (${JSON.stringify(get)})`);
    }

    // The menu's Source leads to a page a browser can open.
    await press(page, "Source Button", false);
    const opened = await page.evaluate(() => window.nibboOpened);
    check(opened.length === 1 && /^https?:\/\//.test(opened[0]),
          "Source opens a web page (" + opened.join(" ") + ")");

    // A game with keys: walk left eating dots until caught three times.
    await press(page, "Play Button", false);
    await run(page, 30);
    check(await page.evaluate(() => Module.nibboScene) === "Skelvar_maze", "Play starts the maze");
    await page.keyboard.down("ArrowLeft");
    await run(page, 240);
    await page.screenshot({path : path.join(shots, "web-maze.png")});
    await untilGameOver(page);
    await page.keyboard.up("ArrowLeft");
    await page.screenshot({path : path.join(shots, "web-over.png")});
    await postScore(page, "Keys1", false);
    const keys = await listed("Keys1");
    check(keys && keys.score > 0 && keys.verified,
          "a game with keys is posted with its replay and listed verified " + JSON.stringify(keys));
    const audio = await page.evaluate(() => {
      const c = window.Module && Module.SDL2 && Module.SDL2.audioContext;
      return c ? c.state : "none";
    });
    check(audio === "running", "the sound runs after the first input (" + audio + ")");

    // A game with swipes, on a new page load, in a browser with a touch
    // screen.
    await takeLookErrors(page, errors);
    await page.setViewport({width : 1280, height : 720, hasTouch : true});
    await page.goto(page_url + "?seed=8", {waitUntil : "load"});
    await page.waitForFunction(() => window.Module && Module.nibboFrames > 20, {timeout : 60000});
    await press(page, "Play Button", true);
    await run(page, 60);
    // A swipe sets the way, as a held key does; one made while the ready
    // screen is up does not count, so swipe until the score shows dots eaten.
    let swiped = 0, scoreShown = 0;
    while (scoreShown === 0 && swiped < 40) {
      await page.touchscreen.touchStart(700, 400);
      for (let i = 1; i <= 6; i++) {
        await page.touchscreen.touchMove(700 - 40 * i, 400);
        await run(page, 1);
      }
      await page.touchscreen.touchEnd();
      swiped++;
      await run(page, 30);
      scoreShown = Number(await page.evaluate(() => Module.nibboTexts()["Score Text"] || 0));
    }
    check(scoreShown > 0, `a swipe steers (score ${scoreShown} after ${swiped} swipes)`);
    await run(page, 240);
    await page.screenshot({path : path.join(shots, "web-swipe.png")});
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
        return FS.readFile(ENV.XDG_DATA_HOME + "/Nibbo/nibbo/prefs.txt", {encoding : "utf8"});
      } catch (e) {
        return "";
      }
    });
    const before = await kept();
    await takeLookErrors(page, errors);
    await page.reload({waitUntil : "load"});
    await page.waitForFunction(() => window.Module && Module.nibboFrames > 5, {timeout : 60000});
    const after = await kept();
    const best = Math.max(keys ? keys.score : 0, swipes ? swipes.score : 0);
    check(before.length > 0 && after === before, "a reload keeps the settings store");
    check(new RegExp("\\b" + best + "\\b").test(after), "a reload keeps the best score (" + best + ")");
    await takeLookErrors(page, errors);
  } catch (e) {
    // What the page showed and offered when it went wrong.
    if (shown) {
      await shown.screenshot({path : path.join(shots, "web-failed.png")}).catch(() => {});
      const state = await shown.evaluate(() => ({
        scene : Module.nibboScene,
        frames : Module.nibboFrames,
        controls : Module.nibboControls().map(c => c.name),
        texts : Module.nibboTexts(),
        trace : window.nibboTrace,
      })).catch(() => null);
      if (state) {
        fs.writeFileSync(path.join(shots, "web-failed-trace.txt"), (state.trace || []).join("\n") + "\n");
        delete state.trace;
      }
      results.push("     when it failed: " + JSON.stringify(state));
    }
    throw e;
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
