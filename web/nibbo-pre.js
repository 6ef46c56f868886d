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

  // SDL_GetPrefPath's folder and the config file's.
  var kept = ["/libsdl", "/home/web_user/.config"];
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
