/*
 * Reads the flags, then exits with the parser's code or runs the game.
 */
#include "app/options.h"
#include "app/run.h"

int main(int argc, char** argv) {
  nibbo::Options options;
  if (auto code = nibbo::ParseOptions(argc, argv, options)) return *code;
  return nibbo::Run(options);
}
