#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A piece of one line of text drawn with one font in one direction and
// script: the line's runs, in the order they stand on screen from the left,
// put side by side, show it as a reader of each script expects.
struct TextRun {
  std::string utf8;  // in logical order; the shaper lays out a right-to-left run itself
  int font = 0;      // what `fontFor` said for its characters
  bool rightToLeft = false;
  char script[5] = "Zyyy";  // ISO 15924, for the shaper
};

// Splits one line (no line breaks) into runs in visual order. The paragraph
// reads left to right, as the game's screens are laid out; right-to-left
// words in it (Hebrew, Arabic) read right to left, by the Unicode
// bidirectional algorithm. `fontFor` picks the font of each code point;
// marks and joiners go with the character before them, so a base and its
// accents stay in one font.
std::vector<TextRun> VisualRuns(std::string_view line, const std::function<int(char32_t)>& fontFor);

// Whether a line needs more than one plain run: a character `fontFor` gives
// to a font other than 0, or one that reads right to left.
bool NeedsRuns(std::string_view line, const std::function<int(char32_t)>& fontFor);

// `text` set apart from what stands around it when it holds right-to-left
// characters (between a first-strong isolate and its pop): a Hebrew name
// in "3. שלום - 700" then keeps its place before the score instead of
// joining the number. Other text comes back as it is.
std::string Isolated(std::string_view text);

}  // namespace engine
