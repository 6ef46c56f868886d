// Runs inside nibbo.js before the game starts: the settings from the page,
// and the folders that must outlive the page (the settings store with the
// best game's replay, and the config file) kept in the browser's IndexedDB.
Module["preRun"] = Module["preRun"] || [];
Module["preRun"].push(function() {
  var env = Module["nibboEnv"] || {};
  for (var k in env) ENV[k] = env[k];
  // The game hands the thread back once a frame, at one place; SDL must not
  // do so on its own inside a delay, from wherever that is called.
  ENV["SDL_EMSCRIPTEN_ASYNCIFY"] = "0";

  // The settings folder (under XDG_DATA_HOME) and the config file's (under
  // XDG_CONFIG_HOME), named here so that the game and the page agree on
  // them whatever the game's defaults become.
  var home = ENV["HOME"] || "/home/web_user";
  ENV["XDG_DATA_HOME"] = home + "/.local/share";
  ENV["XDG_CONFIG_HOME"] = home + "/.config";
  var kept = [ ENV["XDG_DATA_HOME"], ENV["XDG_CONFIG_HOME"] ];
  kept.forEach(function(dir) {
    FS.mkdirTree(dir);
    FS.mount(IDBFS, {}, dir);
  });
  function persistent(path) {
    return typeof path === "string" && kept.some(function(d) { return path.indexOf(d + "/") === 0; });
  }

  // Written back after each save: every save of the game ends with a rename
  // (or at least a close) of a file in those folders. One write-back at a
  // time; a save during one asks for another after it.
  var state = {running : false, again : false, done : 0, failed : 0};
  Module["nibboPersist"] = state;
  function writeBack() {
    if (state.running) {
      state.again = true;
      return;
    }
    state.running = true;
    FS.syncfs(false, function(err) {
      state.running = false;
      if (err) {
        state.failed++;
        console.warn("nibbo: could not keep the settings in the browser: " + err);
      } else {
        state.done++;
      }
      if (state.again) {
        state.again = false;
        writeBack();
      }
    });
  }
  Module["nibboWriteBack"] = writeBack;
  // A save writes a temporary file, closes it and renames it in one go; the
  // write-back waits for the save to be over, or it would look for the
  // temporary file after the rename took it away.
  var soon = false;
  function writeBackSoon() {
    if (soon) return;
    soon = true;
    setTimeout(function() {
      soon = false;
      writeBack();
    }, 0);
  }
  var rename = FS.rename;
  FS.rename = function(from, to) {
    rename(from, to);
    if (persistent(to)) writeBackSoon();
  };
  var close = FS.close;
  FS.close = function(stream) {
    var wrote = stream && (stream.flags & 3) !== 0 && persistent(stream.path);
    close(stream);
    if (wrote) writeBackSoon();
  };

  // What was kept comes back before the game reads any of it.
  addRunDependency("nibbo-kept");
  FS.syncfs(true, function(err) {
    if (err) console.warn("nibbo: could not read the settings kept in the browser: " + err);
    removeRunDependency("nibbo-kept");
  });
});

// The controls of the frame on show, as the game laid them out, in the
// page's CSS pixels (for a test, or a host page, to press what the game
// offers): [{name, label, field, x, y, w, h}], x and y from the page's top
// left. And the texts on show, {object name: text}.
function nibboShown() {
  return JSON.parse(UTF8ToString(Module["_nibbo_page_controls"]()));
}
Module["nibboControls"] = function() {
  var shown = nibboShown();
  var box = Module["canvas"].getBoundingClientRect();
  var sx = shown.output[0] > 0 ? box.width / shown.output[0] : 0;
  var sy = shown.output[1] > 0 ? box.height / shown.output[1] : 0;
  return shown.controls.map(function(c) {
    return {
      name : c.name,
      label : c.label,
      field : c.field,
      x : box.left + c.rect[0] * sx,
      y : box.top + c.rect[1] * sy,
      w : c.rect[2] * sx,
      h : c.rect[3] * sy,
    };
  });
};
Module["nibboTexts"] = function() { return nibboShown().texts; };
