#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace engine {

// The user's pictures folder as the XDG user directories name it
// ($XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs, its
// XDG_PICTURES_DIR line); empty when none is named or it does not exist.
std::filesystem::path PicturesFolder();

// Where the next screenshot goes: the pictures folder, else `fallback` (the
// data folder), named by the local date and time ("nibbo-2026-12-23_19-04-05.png",
// with "-2", "-3" ... when that name is taken already).
std::filesystem::path NextScreenshotPath(const std::filesystem::path& fallback, std::time_t when);

// The XDG_PICTURES_DIR value of a user-dirs.dirs text, with "$HOME"
// expanded; empty when the text has none or it is malformed.
std::string PicturesDirFromUserDirs(const std::string& text, const std::string& home);

}  // namespace engine
