#include "platform/browser.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/log.h"

namespace engine {

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::string FileUrl(std::string_view absolutePath) {
  std::string url = "file://";
  for (char c : absolutePath) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
      url += c;
    else
      url += fmt::format("%{:02X}", b);
  }
  return url;
}

bool IsOpenableUrl(std::string_view url) {
  // The opener runs a program with the address as its argument: a bare word
  // could read as one of its options, and other schemes start other programs.
  const bool scheme = StartsWithNoCase(url, "https://") || StartsWithNoCase(url, "http://") ||
                      StartsWithNoCase(url, "file://");
  return scheme && std::none_of(url.begin(), url.end(), [](char c) {
           const auto b = static_cast<unsigned char>(c);
           return b <= 0x20 || b == 0x7F;
         });
}

bool OpenUrl(const std::string& url) {
  if (!IsOpenableUrl(url)) {
    // Not echoed: a control character in it would break the log's lines.
    Log("Not opening an address that is not a plain http, https or file address");
    return false;
  }
  Log("Opening " + url);
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  if (SDL_OpenURL(url.c_str()) != 0) {
    Log(fmt::format("Cannot open {}: {}", url, SDL_GetError()));
    return false;
  }
  return true;
}

}  // namespace engine
