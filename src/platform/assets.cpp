#include "platform/assets.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#ifndef __EMSCRIPTEN__
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/text_runs.h"

namespace engine {
namespace {

struct RootState {
  std::optional<std::string> explicitRoot;
  // Bumped on every change, so caches holding files of the old folder drop them.
  uint64_t generation = 1;
};

RootState& RootSettings() {
  static RootState state;
  return state;
}

size_t Mix(size_t h, size_t v) {
  // The golden ratio's bits, as wide as a size_t is (a page's is 32 bits).
  constexpr size_t kGolden = sizeof(size_t) == 8 ? static_cast<size_t>(0x9E3779B97F4A7C15ull)
                                                 : static_cast<size_t>(0x9E3779B9u);
  return h ^ (v + kGolden + (h << 6) + (h >> 2));
}

std::string FindFontFile() {
#ifdef __EMSCRIPTEN__
  // A page has no system fonts to look through: the font ships with the
  // page's data, where the web build puts it.
  return "/fonts/DejaVuSans-Bold.ttf";
#else
  // A private configuration, freed after the lookup: the shared default one
  // lives until the process ends and only FcFini would release it.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return {};
  // The first pattern is the look we want; the others only keep text on
  // screen on a machine without it.
  static const char* const kPatterns[] = {"DejaVu Sans:bold", "sans-serif:bold", "sans-serif"};
  std::string found;
  for (const char* pattern : kPatterns) {
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (pat == nullptr) continue;
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    std::string path;
    if (match != nullptr) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
        path = reinterpret_cast<const char*>(file);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
      found = path;
      break;
    }
  }
  FcConfigDestroy(config);
  return found;
#endif
}

// The fonts FaceFor has named past the first: their files and faces.
struct Face {
  std::string path;
  int index = 0;
};

std::vector<Face>& Fallbacks() {
  static std::vector<Face> faces;
  return faces;
}

// A font with `cp` in it, sans-serif where there is a choice; nothing when
// no installed font has it. The configuration is loaded once and kept: the
// lookups come glyph by glyph while text is drawn.
std::optional<Face> FindFaceWith(char32_t cp) {
#ifdef __EMSCRIPTEN__
  // A page has only the font it ships.
  (void)cp;
  return std::nullopt;
#else
  static FcConfig* config = [] {
    FcConfig* loaded = FcInitLoadConfigAndFonts();
    // Released at exit, so that leak checkers see nothing left behind.
    if (loaded != nullptr) std::atexit([] { FcConfigDestroy(config); });
    return loaded;
  }();
  if (config == nullptr) return std::nullopt;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (pat == nullptr) return std::nullopt;
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, static_cast<FcChar32>(cp));
  FcPatternAddCharSet(pat, FC_CHARSET, wanted);
  FcCharSetDestroy(wanted);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pat, &result);
  FcPatternDestroy(pat);
  if (match == nullptr) return std::nullopt;
  std::optional<Face> face;
  FcChar8* file = nullptr;
  FcCharSet* has = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr &&
      FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
      FcCharSetHasChar(has, static_cast<FcChar32>(cp))) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    face = Face{reinterpret_cast<const char*>(file), index};
  }
  FcPatternDestroy(match);
  return face;
#endif
}

// The characters the primary font has, read once from its file by
// fontconfig and kept as pages of bits of our own. No SDL_ttf font is kept
// for it (one open across calls would outlive TTF_Quit, which every
// renderer's shutdown calls), nor a fontconfig object (a leak checker cannot
// follow fontconfig's offsets into its pages).
#ifdef __EMSCRIPTEN__
// A page has no other font to fall back on.
bool PrimaryHas(char32_t) {
  return true;
}
#else
using Coverage = std::unordered_map<FcChar32, std::array<FcChar32, FC_CHARSET_MAP_SIZE>>;

const Coverage& PrimaryCharacters() {
  static const Coverage pages = [] {
    Coverage out;
    const std::string& path = Assets::FontPath();
    int count = 0;
    FcPattern* pattern =
        path.empty()
            ? nullptr
            : FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
    if (pattern == nullptr) return out;
    FcCharSet* has = nullptr;
    if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &has) == FcResultMatch) {
      std::array<FcChar32, FC_CHARSET_MAP_SIZE> map{};
      FcChar32 next = 0;
      for (FcChar32 base = FcCharSetFirstPage(has, map.data(), &next); base != FC_CHARSET_DONE;
           base = FcCharSetNextPage(has, map.data(), &next))
        out.emplace(base, map);
    }
    FcPatternDestroy(pattern);
    return out;
  }();
  return pages;
}

bool PrimaryHas(char32_t cp) {
  const Coverage& pages = PrimaryCharacters();
  const auto it = pages.find(static_cast<FcChar32>(cp) & ~FcChar32{0xFF});
  if (it == pages.end()) return false;
  const FcChar32 low = static_cast<FcChar32>(cp) & 0xFF;
  return ((it->second[low >> 5] >> (low & 31)) & 1) != 0;
}
#endif

// Drops the least recently used entry that was not used in this frame, while
// the map is full. Everything drawn this frame stays, so a crowded frame
// grows the cache past its bound rather than thrash.
template <class Map, class Destroy>
void MakeRoom(Map& map, size_t cap, uint64_t frame, Destroy destroy) {
  while (map.size() >= cap) {
    auto oldest = map.end();
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (it->second.lastUsed >= frame) continue;
      if (oldest == map.end() || it->second.lastUsed < oldest->second.lastUsed) oldest = it;
    }
    if (oldest == map.end()) return;
    destroy(oldest->second);
    map.erase(oldest);
  }
}

}  // namespace

// --- the asset folder ---

void Assets::SetRoot(std::string path) {
  RootSettings().explicitRoot = std::move(path);
  ++RootSettings().generation;
}

void Assets::ResetRoot() {
  RootSettings().explicitRoot.reset();
  ++RootSettings().generation;
}

std::string Assets::Root() {
  if (RootSettings().explicitRoot) return *RootSettings().explicitRoot;
  if (const char* env = std::getenv("NIBBO_ASSET_DIR"); env != nullptr && *env != '\0') return env;
  // An installed game finds its assets from its own binary, wherever the
  // installed tree was put (the install's data folder, or "assets" beside
  // the binary); a game in its build folder uses the source tree's.
  static const std::string found = [] {
    std::error_code ec;
    if (char* base = SDL_GetBasePath()) {
      const std::filesystem::path dir(base);
      SDL_free(base);
      for (const std::filesystem::path& p : {dir / NIBBO_INSTALLED_ASSET_DIR, dir / "assets"}) {
        if (std::filesystem::is_directory(p / "sprites", ec)) return p.lexically_normal().string();
      }
    }
    return std::string(NIBBO_ASSET_DIR);
  }();

  return found;
}

std::string Assets::SpritePath(std::string_view name) {
  std::string path = Root();
  path += "/sprites/";
  path += name;
  path += ".svg";
  return path;
}

std::string Assets::ReadmePath() {
  std::error_code ec;
  std::filesystem::path assets = std::filesystem::path(Root()).lexically_normal();
  if (!assets.has_filename()) assets = assets.parent_path();  // a trailing "/"
  std::vector<std::filesystem::path> places{assets.parent_path()};
  if (char* base = SDL_GetBasePath()) {
    places.emplace_back(base);
    SDL_free(base);
  }
  for (const std::filesystem::path& dir : places) {
    const std::filesystem::path readme = dir / "README.md";
    if (!std::filesystem::is_regular_file(readme, ec)) continue;
    std::filesystem::path full = std::filesystem::canonical(readme, ec);
    return ec ? std::filesystem::absolute(readme, ec).string() : full.string();
  }
  return {};
}

const std::string& Assets::FontPath() {
  static const std::string path = FindFontFile();
  return path;
}

int Assets::FaceFor(char32_t cp) {
  if (cp < 0x80) return 0;
  static std::unordered_map<char32_t, int> known;
  if (auto it = known.find(cp); it != known.end()) return it->second;
  int face = 0;
  if (!PrimaryHas(cp)) {
    if (std::optional<Face> found = FindFaceWith(cp); found && found->path != FontPath()) {
      std::vector<Face>& faces = Fallbacks();
      auto same = std::find_if(faces.begin(), faces.end(), [&](const Face& f) {
        return f.path == found->path && f.index == found->index;
      });
      if (same == faces.end()) {
        faces.push_back(*found);
        Log("Font for more scripts: " + found->path);
        same = faces.end() - 1;
      }
      face = static_cast<int>(same - faces.begin()) + 1;
    }
  }
  known.emplace(cp, face);
  return face;
}

std::string Assets::FacePath(int face) {
  if (face <= 0 || static_cast<size_t>(face) > Fallbacks().size()) return FontPath();
  return Fallbacks()[static_cast<size_t>(face) - 1].path;
}

// --- hashing ---

size_t Assets::SpriteKeyHash::Hash(std::string_view s, int a, int b) {
  size_t h = std::hash<std::string_view>{}(s);
  h = Mix(h, static_cast<size_t>(a));
  return Mix(h, static_cast<size_t>(b));
}

size_t Assets::TextKeyHash::Hash(std::string_view s, int a, int b, int c) {
  size_t h = std::hash<std::string_view>{}(s);
  h = Mix(h, static_cast<size_t>(a));
  h = Mix(h, static_cast<size_t>(b));
  return Mix(h, static_cast<size_t>(c));
}

// --- the caches ---

Assets::Assets(SDL_Renderer* renderer) : renderer_(renderer) {
  if (TTF_Init() != 0) Log(std::string("Text is unavailable: ") + TTF_GetError());
  rootGeneration_ = RootSettings().generation;
}

Assets::~Assets() {
  Clear();
  for (auto& [key, surface] : pixels_) SDL_FreeSurface(surface);
  TTF_Quit();
}

void Assets::Clear() {
  for (auto& [key, e] : sprites_)
    if (e.texture != nullptr) SDL_DestroyTexture(e.texture);
  sprites_.clear();
  for (auto& [key, e] : texts_)
    if (e.image.texture != nullptr) SDL_DestroyTexture(e.image.texture);
  texts_.clear();
  for (auto& [size, f] : fonts_)
    if (f.font != nullptr) TTF_CloseFont(f.font);
  fonts_.clear();
}

void Assets::CheckRoot() {
  if (rootGeneration_ == RootSettings().generation) return;
  rootGeneration_ = RootSettings().generation;
  for (auto& [key, e] : sprites_)
    if (e.texture != nullptr) SDL_DestroyTexture(e.texture);
  sprites_.clear();
  sources_.clear();
}

Assets::Source& Assets::SourceOf(std::string_view name) {
  auto it = sources_.find(name);
  if (it != sources_.end()) return it->second;
  Source src;
  std::string path = SpritePath(name);
  FileRead r = ReadRegularFile(path, kMaxSpriteBytes);
  if (r.status == FileRead::Status::Missing) {
    Log("Sprite '" + std::string(name) + "' not found: " + path);
  } else if (r.status != FileRead::Status::Ok) {
    Log("Sprite '" + std::string(name) + "' skipped (" + r.why + "): " + path);
  } else {
    src.bytes = std::move(r.bytes);
    src.usable = !src.bytes.empty();
    if (!src.usable) Log("Sprite '" + std::string(name) + "' is an empty file: " + path);
  }
  return sources_.emplace(std::string(name), std::move(src)).first->second;
}

SDL_Texture* Assets::Sprite(std::string_view name, int w, int h) {
  // Past this a sprite is far off the screen's scale; drawing it would only
  // cost memory.
  constexpr int kMaxSide = 4096;
  if (name.empty() || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return nullptr;
  CheckRoot();
  auto it = sprites_.find(SpriteKeyView{name, w, h});
  if (it != sprites_.end()) {
    it->second.lastUsed = frame_;
    return it->second.texture;
  }
  Source& src = SourceOf(name);
  if (!src.usable) return nullptr;

  SDL_Texture* texture = nullptr;
  SDL_RWops* rw = SDL_RWFromConstMem(src.bytes.data(), static_cast<int>(src.bytes.size()));
  SDL_Surface* surface = rw != nullptr ? IMG_LoadSizedSVG_RW(rw, w, h) : nullptr;
  if (rw != nullptr) SDL_RWclose(rw);
  if (surface != nullptr) {
    texture = SDL_CreateTextureFromSurface(renderer_, surface);
    SDL_FreeSurface(surface);
  }
  if (texture == nullptr) {
    Log("Sprite '" + std::string(name) + "' could not be drawn: " + SDL_GetError());
    src.usable = false;
    return nullptr;
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  // Sprites are drawn 1:1 unless rotated or stretched off their aspect;
  // then smooth sampling beats jagged edges.
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  MakeRoom(sprites_, kMaxSpriteTextures, frame_,
           [](SpriteEntry& e) { SDL_DestroyTexture(e.texture); });
  sprites_.emplace(SpriteKey{std::string(name), w, h}, SpriteEntry{texture, frame_});
  return texture;
}

const SDL_Surface* Assets::SpritePixels(std::string_view name, int w, int h) {
  constexpr int kMaxSide = 4096;
  if (name.empty() || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return nullptr;
  CheckRoot();
  auto it = pixels_.find(SpriteKeyView{name, w, h});
  if (it != pixels_.end()) return it->second;
  Source& src = SourceOf(name);
  if (!src.usable) return nullptr;
  SDL_RWops* rw = SDL_RWFromConstMem(src.bytes.data(), static_cast<int>(src.bytes.size()));
  SDL_Surface* loaded = rw != nullptr ? IMG_LoadSizedSVG_RW(rw, w, h) : nullptr;
  if (rw != nullptr) SDL_RWclose(rw);
  SDL_Surface* surface =
      loaded != nullptr ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
  SDL_FreeSurface(loaded);
  if (surface == nullptr) {
    Log("Sprite '" + std::string(name) + "' could not be drawn: " + SDL_GetError());
    src.usable = false;
    return nullptr;
  }
  pixels_.emplace(SpriteKey{std::string(name), w, h}, surface);
  return surface;
}

TTF_Font* Assets::Font(int pixelSize, int face) {
  pixelSize = std::clamp(pixelSize, 1, 512);
  auto it = fonts_.find({face, pixelSize});
  if (it != fonts_.end()) {
    it->second.lastUsed = frame_;
    return it->second.font;
  }
  const std::string& path = FontPath();
  if (path.empty()) {
    if (!fontMissingLogged_) Log("No sans font found through fontconfig; text is not drawn");
    fontMissingLogged_ = true;
    return nullptr;
  }
  TTF_Font* font = nullptr;
  if (face > 0 && static_cast<size_t>(face) <= Fallbacks().size()) {
    const Face& f = Fallbacks()[static_cast<size_t>(face) - 1];
    font = TTF_OpenFontIndex(f.path.c_str(), pixelSize, f.index);
    if (font == nullptr) return Font(pixelSize, 0);  // its characters show as boxes
  } else {
    font = TTF_OpenFont(path.c_str(), pixelSize);
  }
  if (font == nullptr) {
    if (!fontMissingLogged_) Log("Cannot open font " + path + ": " + TTF_GetError());
    fontMissingLogged_ = true;
    return nullptr;
  }
  MakeRoom(fonts_, kMaxFonts, frame_, [](FontEntry& f) { TTF_CloseFont(f.font); });
  fonts_.emplace(std::pair{face, pixelSize}, FontEntry{font, frame_});
  return font;
}

SDL_Surface* Assets::RenderRuns(std::string_view text, int pixelSize, TextAlign align) {
  const SDL_Color white{255, 255, 255, 255};
  struct Line {
    std::vector<std::pair<SDL_Surface*, int>> pieces;  // with each one's ascent
    int w = 0, ascent = 0, descent = 0;
  };
  std::vector<Line> lines;
  for (std::string_view row : text::SplitLines(text)) {
    Line line;
    for (const TextRun& run : VisualRuns(row, [](char32_t cp) { return FaceFor(cp); })) {
      TTF_Font* font = Font(pixelSize, run.font);
      if (font == nullptr) continue;
      TTF_SetFontDirection(font, run.rightToLeft ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
      TTF_SetFontScriptName(font, run.script);
      SDL_Surface* piece = TTF_RenderUTF8_Blended(font, run.utf8.c_str(), white);
      // The font serves plain text too: back to what it guesses for itself.
      TTF_SetFontDirection(font, TTF_DIRECTION_LTR);
      TTF_SetFontScriptName(font, "Zzzz");
      if (piece == nullptr) continue;
      const int ascent = TTF_FontAscent(font);
      line.pieces.emplace_back(piece, ascent);
      line.w += piece->w;
      line.ascent = std::max(line.ascent, ascent);
      line.descent = std::max(line.descent, piece->h - ascent);
    }
    lines.push_back(std::move(line));
  }
  int w = 0, h = 0;
  for (const Line& l : lines) {
    w = std::max(w, l.w);
    h += l.ascent + l.descent;
  }
  SDL_Surface* out = w > 0 && h > 0
                         ? SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)
                         : nullptr;
  int y = 0;
  for (Line& l : lines) {
    int x = align == TextAlign::Left ? 0 : align == TextAlign::Right ? w - l.w : (w - l.w) / 2;
    for (auto& [piece, ascent] : l.pieces) {
      if (out != nullptr) {
        SDL_SetSurfaceBlendMode(piece, SDL_BLENDMODE_NONE);
        SDL_Rect at{x, y + l.ascent - ascent, piece->w, piece->h};
        SDL_BlitSurface(piece, nullptr, out, &at);
      }
      x += piece->w;
      SDL_FreeSurface(piece);
    }
    y += l.ascent + l.descent;
  }
  return out;
}

const Assets::TextImage* Assets::Text(std::string_view text, int pixelSize, int wrapWidth,
                                      TextAlign align) {
  if (text.empty() || pixelSize <= 0) return nullptr;
  wrapWidth = std::max(wrapWidth, 0);
  // A single line looks the same however it is aligned; one entry serves all.
  const int alignCode = wrapWidth > 0 ? static_cast<int>(align) : 0;
  auto it = texts_.find(TextKeyView{text, pixelSize, wrapWidth, alignCode});
  if (it != texts_.end()) {
    it->second.lastUsed = frame_;
    return it->second.image.texture != nullptr ? &it->second.image : nullptr;
  }
  TTF_Font* font = Font(pixelSize);
  if (font == nullptr) return nullptr;

  std::string str(text);  // the renderer wants a terminated string
  const SDL_Color white{255, 255, 255, 255};
  SDL_Surface* surface = nullptr;
  // Scripts the bold sans lacks, and right-to-left words, go run by run
  // (line breaks kept; such text is not wrapped further).
  if (NeedsRuns(str, [](char32_t cp) { return FaceFor(cp); })) {
    surface = RenderRuns(str, pixelSize, align);
  } else if (wrapWidth > 0) {
    int mode = align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
               : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                           : TTF_WRAPPED_ALIGN_CENTER;
    TTF_SetFontWrappedAlign(font, mode);
    surface =
        TTF_RenderUTF8_Blended_Wrapped(font, str.c_str(), white, static_cast<Uint32>(wrapWidth));
  } else {
    surface = TTF_RenderUTF8_Blended(font, str.c_str(), white);
  }
  TextImage image;
  if (surface != nullptr) {
    image.texture = SDL_CreateTextureFromSurface(renderer_, surface);
    image.w = surface->w;
    image.h = surface->h;
    SDL_FreeSurface(surface);
  }
  if (image.texture != nullptr) SDL_SetTextureBlendMode(image.texture, SDL_BLENDMODE_BLEND);
  // A text that cannot be drawn is remembered too, so it is not retried every frame.
  MakeRoom(texts_, kMaxTextTextures, frame_, [](TextEntry& e) {
    if (e.image.texture != nullptr) SDL_DestroyTexture(e.image.texture);
  });
  auto pos = texts_
                 .emplace(TextKey{std::move(str), pixelSize, wrapWidth, alignCode},
                          TextEntry{image, frame_})
                 .first;
  return pos->second.image.texture != nullptr ? &pos->second.image : nullptr;
}

}  // namespace engine
