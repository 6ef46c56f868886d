#pragma once

#include <string>
#include <string_view>

namespace engine {

// A file:// address for an absolute path, with every byte outside the
// unreserved set and "/" percent-encoded.
std::string FileUrl(std::string_view absolutePath);

// Whether the address is one we hand to the system: http, https or file,
// with no white space or control characters in it.
bool IsOpenableUrl(std::string_view url);

// Opens the address in the system browser. Without a window (headless runs,
// tests) nobody could see a browser, so the address is only logged, as
// "Opening <url>", as it is before a real open. Addresses that
// IsOpenableUrl refuses are logged and left alone. Returns whether the
// browser was asked.
bool OpenUrl(const std::string& url);

}  // namespace engine
