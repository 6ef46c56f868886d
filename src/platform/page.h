#pragma once

#include <string>

namespace engine {

// The game as a web page (the browser build). A page cannot have three
// things the desktop game has, and the build leaves them out:
//
// - Quit: a page is closed by its browser, never by itself, so the menu
//   offers no Quit there (the pause menu's "Quit to menu" stays).
// - The in-process score tables: they are the score server's own store
//   (SQLite files, a lock folder, threads), which a page cannot keep; the
//   page sends its scores to a real server, by default the one that serves
//   the page.
// - The sandbox of --verify: process limits and a system call filter are
//   Linux's; a page checks nobody's replays, the server does.
//
// Nor does it start threads, so it needs no cross-origin isolation.
#ifdef __EMSCRIPTEN__
inline constexpr bool kCanQuit = false;
#else
inline constexpr bool kCanQuit = true;
#endif

#ifdef __EMSCRIPTEN__

class Engine;
class Renderer;

// Hands the thread back to the browser until its next animation frame (the
// picture is shown and events come in meanwhile), then goes on from here.
// The page (and its tests) can read the frames shown so far, when the first
// was, and the scene (`scene`) as Module.nibboFrames, nibboFirstFrame and
// nibboScene.
void WaitForAnimationFrame(const std::string& scene);

// The same, with the frame's controls and texts open to the page while it
// waits: Module.nibboControls() lists every control a press at its centre
// would reach now, with its object name, its label and its rectangle in the
// page's CSS pixels, as the game laid it out; Module.nibboTexts() the texts
// on show by object name. A page's test presses what the game offers,
// wherever a layout puts it, and reads what the player reads.
void WaitForAnimationFrame(Engine& engine, const Renderer& renderer);

// Offers the file to the user as a download named `name`; false when the
// file cannot be read.
bool OfferDownload(const std::string& file, const std::string& name, const std::string& mimeType);

#endif

}  // namespace engine
