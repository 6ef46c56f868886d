// Measures the page in headless Chromium (software GL): the time from the
// start of the page load to the first menu frame, and, in the menu and in
// the maze during play (as it is and with the CPU throttled 4x), the game's
// frames a second and how busy the page's main thread is. Prints the
// figures; decides nothing.
//
//   node measure.js URL_OF_THE_PAGE [--frames N] [--profile FILE] [--shots DIR]
//
// A sample is a fixed count of the game's own frames (Module.nibboFrames),
// timed in the page; the busy share is Chromium's main-thread task time
// (Performance.getMetrics) over the same stretch. Every frame of a sample
// must show the scene it is named for, else the sample is refused. With
// --profile, the maze's sample is also profiled (a .cpuprofile for
// Chromium's DevTools) and its busiest functions listed; --shots keeps a
// screenshot after each sample.
"use strict";
const fs = require("fs");
const path = require("path");
const {launchChromium} = require("./chromium.js");

const url = process.argv[2];
const option = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
};
const frameCount = Number(option("--frames", 300));
const profileFile = option("--profile", "");
const shots = option("--shots", "");

// Steers the player round the maze so that the camera and the actors move
// as in a real play: a new arrow key every 40 of the game's frames.
const kSteer = [ "ArrowRight", "ArrowUp", "ArrowLeft", "ArrowDown", "ArrowUp", "ArrowRight", "ArrowDown", "ArrowLeft" ];

async function gameFrames(page) { return page.evaluate(() => Module.nibboFrames); }

// Waits in the page for `n` more of the game's frames, noting the scene of
// each; returns the page's time between the first and the last.
function framesInPage(page, n) {
  return page.evaluate(n => new Promise(resolve => {
    const scenes = new Set();
    const start = Module.nibboFrames;
    let t0 = 0, seen = start;
    function tick() {
      const f = Module.nibboFrames;
      if (f !== seen) {
        if (t0 === 0) t0 = performance.now();
        scenes.add(Module.nibboScene);
        seen = f;
      }
      if (f >= start + n + 1) {
        resolve({ms : performance.now() - t0, frames : f - start - 1, scenes : [...scenes ]});
        return;
      }
      requestAnimationFrame(tick);
    }
    requestAnimationFrame(tick);
  }), n);
}

async function sample(page, cdp, scene, steer) {
  const metrics = async () => {
    const m = (await cdp.send("Performance.getMetrics")).metrics;
    const get = name => m.find(x => x.name === name).value;
    return {busy : get("TaskDuration"), at : get("Timestamp")};
  };
  let steering = true;
  const steerer = (async () => {
    for (let i = 0; steer && steering; i++) {
      const f = await gameFrames(page);
      await page.keyboard.down(kSteer[i % kSteer.length]);
      await page.waitForFunction(t => Module.nibboFrames >= t, {polling : "raf", timeout : 0}, f + 40)
          .catch(() => {});
      await page.keyboard.up(kSteer[i % kSteer.length]);
    }
  })();
  const m0 = await metrics();
  const run = await framesInPage(page, frameCount);
  const m1 = await metrics();
  steering = false;
  await steerer;
  if (run.scenes.length !== 1 || run.scenes[0] !== scene)
    throw new Error(`the sample named ${scene} showed ${run.scenes.join(", ")}`);
  if (shots) await page.screenshot({path : path.join(shots, `measure-${scene}-${Date.now()}.png`)});
  return {fps : run.frames / (run.ms / 1000), busy : (m1.busy - m0.busy) / (m1.at - m0.at)};
}

// The functions that took the most time of their own in a CPU profile.
function busiest(profile, count) {
  const self = new Map();
  const byId = new Map(profile.nodes.map(n => [n.id, n ]));
  const dt = profile.timeDeltas;
  let total = 0;
  for (let i = 0; i < profile.samples.length; i++) {
    const node = byId.get(profile.samples[i]);
    const f = node.callFrame;
    const name = f.functionName || `(${f.url ? path.basename(f.url) : "program"})`;
    self.set(name, (self.get(name) || 0) + (dt[i] || 0));
    total += dt[i] || 0;
  }
  return [...self.entries() ]
      .sort((a, b) => b[1] - a[1])
      .slice(0, count)
      .map(([ name, t ]) => `${(t / total * 100).toFixed(1).padStart(5)} %  ${name}`);
}

(async () => {
  const browser = await launchChromium();
  try {
    if (shots) fs.mkdirSync(shots, {recursive : true});
    const page = await browser.newPage();
    await page.setViewport({width : 1280, height : 720});
    const errors = [];
    page.on("pageerror", e => errors.push(String(e)));
    const cdp = await page.target().createCDPSession();
    await cdp.send("Performance.enable");
    await page.goto(url + "?seed=7", {waitUntil : "load"});
    await page.waitForFunction(() => window.Module && Module.nibboFrames > 30, {timeout : 60000});
    const first = await page.evaluate(() => Module.nibboFirstFrame);
    const menu = await sample(page, cdp, "menu", false);
    await page.mouse.click(640, 355);  // Play
    await page.waitForFunction(() => Module.nibboScene === "Skelvar_maze", {timeout : 60000});
    const f = await gameFrames(page);
    await page.waitForFunction(t => Module.nibboFrames >= t, {timeout : 60000}, f + 60);
    if (profileFile) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", {interval : 200});
      await cdp.send("Profiler.start");
    }
    const maze = await sample(page, cdp, "Skelvar_maze", true);
    let top = [];
    if (profileFile) {
      const {profile} = await cdp.send("Profiler.stop");
      fs.writeFileSync(profileFile, JSON.stringify(profile));
      top = busiest(profile, 20);
    }
    await cdp.send("Emulation.setCPUThrottlingRate", {rate : 4});
    const throttled = await sample(page, cdp, "Skelvar_maze", true);
    await cdp.send("Emulation.setCPUThrottlingRate", {rate : 1});
    const show = s => `${s.fps.toFixed(1)} frames/s, main thread ${(s.busy * 100).toFixed(0)} % busy`;
    console.log(`first menu frame: ${Math.round(first)} ms after the page load began`);
    console.log(`menu:             ${show(menu)}`);
    console.log(`maze:             ${show(maze)}`);
    console.log(`maze, CPU 4x slower: ${show(throttled)}`);
    console.log(`(${frameCount} game frames a sample)`);
    if (top.length) console.log("maze, the busiest functions (self time):\n  " + top.join("\n  "));
    if (errors.length) console.log("page errors:\n  " + errors.join("\n  "));
  } finally {
    await browser.close();
  }
})().catch(e => {
  console.error(e);
  process.exit(1);
});
