// Debian's chromium as every browser check drives it (never a browser that
// puppeteer could fetch): headless, drawing with SwiftShader's software GL,
// sound allowed before a gesture, a 1280×720 window. `more` adds launch
// options (a profile folder, ...).
"use strict";
const puppeteer = require("puppeteer-core");

function launchChromium(more = {}) {
  return puppeteer.launch({
    executablePath : "/usr/bin/chromium",
    headless : true,
    args : [ "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
             "--autoplay-policy=no-user-gesture-required", "--window-size=1280,720" ],
    ...more,
  });
}

module.exports = {launchChromium};
