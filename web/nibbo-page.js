// The page around the game: its options from the address, the buttons
// beside the canvas and the browser's back as the game's Back. The game
// itself is nibbo.js, with nibbo-pre.js inside it.
"use strict";
(function() {
  var KEY_ESCAPE = 27, KEY_F12 = 0x40000045, KEY_AC_BACK = 0x4000010e;
  var params = new URLSearchParams(location.search);
  var args = [];
  var seed = params.get("seed"), scene = params.get("scene");
  if (seed !== null && /^[0-9]{1,19}$/.test(seed)) args.push("--seed", seed);
  if (scene !== null && /^[A-Za-z_]{1,40}$/.test(scene)) args.push("--scene", scene);
  // Swipes steer where the browser has a touch screen, decided once, at the
  // start, as the game's replay records it.
  if (params.get("touch") === "1" || navigator.maxTouchPoints > 0) args.push("--touch");

  // The score server: ?server= names one (http or https, ending in "/"),
  // else the one that serves this page.
  var server = location.origin + "/";
  var named = params.get("server");
  if (named !== null) {
    try {
      var u = new URL(named);
      if (u.protocol === "http:" || u.protocol === "https:") {
        server = u.href.endsWith("/") ? u.href : u.href + "/";
      }
    } catch (e) {
      console.warn("nibbo: ignoring ?server=, not an address: " + named);
    }
  }
  var env = {NIBBO_SCORE_SERVER : server, NIBBO_LEADERBOARD : server + "lb/"};
  // A host page (or a test) may hand more settings in before the game starts.
  var extra = window.nibboEnvironment || {};
  for (var k in extra) {
    if (/^NIBBO_[A-Z_]+$/.test(k) && typeof extra[k] === "string") env[k] = extra[k];
  }

  var statusBox = document.getElementById("status");
  var canvas = document.getElementById("canvas");
  window.Module = {
    canvas : canvas,
    arguments : args,
    nibboEnv : env,
    print : function(text) { console.log(text); },
    // The game's log is not an error log; a real failure aborts, and
    // that reaches the console as an error on its own.
    printErr : function(text) { console.log(text); },
    setStatus : function(text) {
      statusBox.textContent = text;
      statusBox.className = text ? "" : "gone";
    },
    onAbort : function(what) {
      statusBox.textContent = "The game stopped: " + what;
      statusBox.className = "";
    },
  };

  function press(key) {
    if (window.Module && Module.calledRun && Module._nibbo_page_key) Module._nibbo_page_key(key);
    canvas.focus();
  }
  function button(id, fn) {
    var b = document.getElementById(id);
    b.addEventListener("click", function(e) {
      e.preventDefault();
      fn();
    });
    // A finger on a button is not a swipe in the maze.
    b.addEventListener("touchstart", function(e) { e.stopPropagation(); }, {passive : true});
  }
  button("pause", function() { press(KEY_ESCAPE); });
  button("shot", function() { press(KEY_F12); });
  button("full", function() {
    var root = document.documentElement;
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (root.requestFullscreen) {
      root.requestFullscreen({navigationUI : "hide"}).catch(function() {});
    }
  });

  // The browser's back (a phone's back key) is the game's Back: one history
  // entry of our own is kept on top, so going back stays on the page.
  history.pushState({nibbo : true}, "", location.href);
  window.addEventListener("popstate", function() {
    history.pushState({nibbo : true}, "", location.href);
    press(KEY_AC_BACK);
  });
  canvas.addEventListener("pointerdown", function() { canvas.focus(); });
})();
