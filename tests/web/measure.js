// Measures the page in headless Chromium (software GL): the time from the
// start of the page load to the first menu frame, and in the maze the frames
// a second and how busy the page's main thread is, as it is and with the CPU
// throttled 4x. Prints the figures; decides nothing.
//
//   node measure.js URL_OF_THE_PAGE [SECONDS]
"use strict";
const puppeteer = require("puppeteer-core");

const url = process.argv[2];
const seconds = Number(process.argv[3] || 5);

async function sample(page, cdp) {
  const metrics = async () => {
    const m = (await cdp.send("Performance.getMetrics")).metrics;
    const get = name => m.find(x => x.name === name).value;
    return {busy : get("TaskDuration"), at : get("Timestamp")};
  };
  const f0 = await page.evaluate(() => Module.nibboFrames);
  const m0 = await metrics();
  await new Promise(r => setTimeout(r, seconds * 1000));
  const f1 = await page.evaluate(() => Module.nibboFrames);
  const m1 = await metrics();
  const wall = m1.at - m0.at;
  return {fps : (f1 - f0) / wall, busy : (m1.busy - m0.busy) / wall};
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath : "/usr/bin/chromium",
    headless : true,
    args : [ "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
             "--autoplay-policy=no-user-gesture-required" ],
  });
  const page = await browser.newPage();
  await page.setViewport({width : 1280, height : 720});
  const cdp = await page.target().createCDPSession();
  await cdp.send("Performance.enable");
  await page.goto(url, {waitUntil : "load"});
  await page.waitForFunction(() => window.Module && Module.nibboFrames > 30, {timeout : 60000});
  const first = await page.evaluate(() => Module.nibboFirstFrame);
  const menu = await sample(page, cdp);
  await page.mouse.click(640, 355);  // Play
  await page.waitForFunction(() => Module.nibboFrames > 0, {timeout : 1000});
  await new Promise(r => setTimeout(r, 2000));
  const maze = await sample(page, cdp);
  await cdp.send("Emulation.setCPUThrottlingRate", {rate : 4});
  const throttled = await sample(page, cdp);
  await browser.close();
  const show = s => `${s.fps.toFixed(1)} frames/s, main thread ${(s.busy * 100).toFixed(0)} % busy`;
  console.log(`first menu frame: ${Math.round(first)} ms after the page load began`);
  console.log(`menu:             ${show(menu)}`);
  console.log(`maze:             ${show(maze)}`);
  console.log(`maze, CPU 4x slower: ${show(throttled)}`);
})().catch(e => {
  console.error(e);
  process.exit(1);
});
