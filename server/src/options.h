#pragma once

#include <string>

namespace scored {

struct Options {
  int port = 8787;  // 0: any free port
  std::string bind = "127.0.0.1";
  std::string db;
  std::string key;
  std::string privateCode;
  std::string publicCode;
  int top = 10;
};

// What is wrong with the settings, or empty when they can be served.
std::string CheckOptions(const Options& options);

}  // namespace scored
