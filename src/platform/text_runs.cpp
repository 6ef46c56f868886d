#include "platform/text_runs.h"

#include <fribidi.h>
#include <hb.h>
#include <utf8proc.h>

#include <algorithm>

#include "platform/text.h"

namespace engine {

namespace {

struct Decoded {
  std::vector<FriBidiChar> chars;
  std::vector<size_t> starts;  // byte offset of each, and the end
};

Decoded Decode(std::string_view line) {
  Decoded d;
  for (size_t i = 0; i < line.size();) {
    const size_t start = i;
    const int32_t cp = text::NextCodePoint(line, i);
    if (cp < 0) continue;
    d.chars.push_back(static_cast<FriBidiChar>(cp));
    d.starts.push_back(start);
  }
  d.starts.push_back(line.size());
  return d;
}

// Direction marks, isolates and the like: they steer the order and are not
// drawn (a font would show them as boxes). The joiners stay for the shaper.
bool Hidden(char32_t cp) {
  return cp != 0x200C && cp != 0x200D && !text::IsShowable(static_cast<int32_t>(cp));
}

// Characters that take the font and script of the one before them.
bool Follows(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return true;
    default:
      return cp == 0x200C || cp == 0x200D;  // the zero-width (non-)joiner
  }
}

hb_script_t ScriptOf(char32_t cp) {
  return hb_unicode_script(hb_unicode_funcs_get_default(), cp);
}

bool IsCommon(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

}  // namespace

bool NeedsRuns(std::string_view line, const std::function<int(char32_t)>& fontFor) {
  for (size_t i = 0; i < line.size();) {
    const int32_t cp = text::NextCodePoint(line, i);
    if (cp < 0x80) continue;
    if (Hidden(static_cast<char32_t>(cp))) return true;
    if (FRIBIDI_IS_RTL(fribidi_get_bidi_type(static_cast<FriBidiChar>(cp)))) return true;
    if (fontFor(static_cast<char32_t>(cp)) != 0) return true;
  }
  return false;
}

std::string Isolated(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const int32_t cp = text::NextCodePoint(text, i);
    if (cp >= 0x80 && FRIBIDI_IS_RTL(fribidi_get_bidi_type(static_cast<FriBidiChar>(cp))))
      return "\u2068" + std::string(text) + "\u2069";
  }
  return std::string(text);
}

std::vector<TextRun> VisualRuns(std::string_view line,
                                const std::function<int(char32_t)>& fontFor) {
  const Decoded d = Decode(line);
  const auto n = static_cast<FriBidiStrIndex>(d.chars.size());
  if (n == 0) return {};
  std::vector<FriBidiCharType> types(d.chars.size());
  std::vector<FriBidiBracketType> brackets(d.chars.size());
  std::vector<FriBidiLevel> levels(d.chars.size(), 0);
  fribidi_get_bidi_types(d.chars.data(), n, types.data());
  fribidi_get_bracket_types(d.chars.data(), n, types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) ==
      0)
    std::fill(levels.begin(), levels.end(), FriBidiLevel{0});

  // Font and script of each character; marks follow their base, and
  // characters of no script of their own take their neighbour's.
  std::vector<int> fonts(d.chars.size());
  std::vector<hb_script_t> scripts(d.chars.size());
  for (size_t k = 0; k < d.chars.size(); ++k) {
    const char32_t cp = d.chars[k];
    const bool follows = k > 0 && (Follows(cp) || Hidden(cp));
    fonts[k] = follows ? fonts[k - 1] : fontFor(cp);
    scripts[k] = ScriptOf(cp);
    if (IsCommon(scripts[k]) && k > 0) scripts[k] = scripts[k - 1];
  }
  for (size_t k = d.chars.size(); k-- > 1;)
    if (IsCommon(scripts[k - 1])) scripts[k - 1] = scripts[k];

  // Logical runs: the same level, font and script.
  struct Piece {
    size_t from, to;  // characters
    FriBidiLevel level;
  };
  std::vector<Piece> pieces;
  for (size_t k = 0; k < d.chars.size(); ++k) {
    if (!pieces.empty() && pieces.back().level == levels[k] &&
        fonts[pieces.back().from] == fonts[k] && scripts[pieces.back().from] == scripts[k]) {
      pieces.back().to = k + 1;
    } else {
      pieces.push_back({k, k + 1, levels[k]});
    }
  }
  // Rule L2: from the highest level down to the lowest odd one, reverse
  // every stretch of runs at that level or above.
  int highest = 0, lowestOdd = 1000;
  for (const Piece& p : pieces) {
    highest = std::max<int>(highest, p.level);
    if (p.level % 2 == 1) lowestOdd = std::min<int>(lowestOdd, p.level);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (size_t k = 0; k < pieces.size();) {
      if (pieces[k].level < level) {
        ++k;
        continue;
      }
      size_t end = k;
      while (end < pieces.size() && pieces[end].level >= level) ++end;
      std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(k),
                   pieces.begin() + static_cast<std::ptrdiff_t>(end));
      k = end;
    }
  }
  std::vector<TextRun> runs;
  for (const Piece& p : pieces) {
    TextRun r;
    for (size_t k = p.from; k < p.to; ++k)
      if (!Hidden(d.chars[k])) r.utf8 += line.substr(d.starts[k], d.starts[k + 1] - d.starts[k]);
    if (r.utf8.empty()) continue;
    r.font = fonts[p.from];
    r.rightToLeft = p.level % 2 == 1;
    hb_tag_to_string(hb_script_to_iso15924_tag(scripts[p.from]), r.script);
    r.script[4] = '\0';
    runs.push_back(std::move(r));
  }
  return runs;
}

}  // namespace engine
