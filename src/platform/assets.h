#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
typedef struct _TTF_Font TTF_Font;

namespace engine {

enum class TextAlign { Left, Center, Right };

// Textures and fonts for one SDL renderer. Sprites are SVG files rasterised
// at the exact pixel size they are drawn at, so they stay sharp at any window
// size; every (sprite, width, height) and every (text, size, wrap) is kept
// until it has gone unused while the cache is full. Lookups of entries that
// exist do not allocate.
class Assets {
 public:
  // The asset folder (holding sprites/ and sounds/). Set explicitly, else
  // the environment variable NIBBO_ASSET_DIR, else the build's asset folder.
  static void SetRoot(std::string path);
  static void ResetRoot();
  static std::string Root();
  static std::string SpritePath(std::string_view name);
  // The game's README.md, found as the assets are: beside the asset folder
  // (the source tree's while developing), else beside the binary. An
  // absolute path; empty when there is none.
  static std::string ReadmePath();
  // The bold sans font found through fontconfig; empty when there is none.
  static const std::string& FontPath();
  // The font that draws `cp`: 0 for the bold sans above when it has the
  // character, else a font found through fontconfig that has it (CJK,
  // Devanagari and the other scripts DejaVu lacks), numbered from 1 in the
  // order they were first needed. 0 when no font has it.
  static int FaceFor(char32_t cp);
  // The file (and face within it) of a font FaceFor named.
  static std::string FacePath(int face);

  explicit Assets(SDL_Renderer* renderer);
  ~Assets();
  Assets(const Assets&) = delete;
  Assets& operator=(const Assets&) = delete;

  // The sprite rasterised to fit w x h pixels (its aspect kept, so stretch
  // it to the target rect); null when the file is missing or unreadable, or
  // is no regular file of at most kMaxSpriteBytes, which is logged once per
  // name.
  SDL_Texture* Sprite(std::string_view name, int w, int h);
  // The same picture as pixels in memory (ARGB8888), for drawing done on the
  // CPU; kept until the assets go (a drawing size does not change them).
  const SDL_Surface* SpritePixels(std::string_view name, int w, int h);

  struct TextImage {
    SDL_Texture* texture = nullptr;
    int w = 0;
    int h = 0;
  };
  // White text (tint it with the texture colour mod) at `pixelSize`;
  // wrapped at `wrapWidth` pixels when it is > 0, lines aligned by `align`.
  // Null for empty text or when no font is available.
  const TextImage* Text(std::string_view text, int pixelSize, int wrapWidth = 0,
                        TextAlign align = TextAlign::Left);

  // Marks the start of a frame for the least-recently-used eviction.
  void BeginFrame() { ++frame_; }
  // Drops every texture and font (the output size changed).
  void Clear();

  size_t SpriteTextureCount() const { return sprites_.size(); }
  size_t TextTextureCount() const { return texts_.size(); }

  static constexpr size_t kMaxSpriteTextures = 512;
  static constexpr size_t kMaxTextTextures = 256;
  static constexpr size_t kMaxFonts = 16;
  // Our sprites are a few kilobytes; rasterising a far larger one would
  // hold up its frame for seconds.
  static constexpr size_t kMaxSpriteBytes = size_t{128} << 10;

 private:
  struct SpriteKey {
    std::string name;
    int w = 0;
    int h = 0;
  };
  struct SpriteKeyView {
    std::string_view name;
    int w = 0;
    int h = 0;
  };
  struct SpriteKeyHash {
    using is_transparent = void;
    size_t operator()(const SpriteKey& k) const { return Hash(k.name, k.w, k.h); }
    size_t operator()(const SpriteKeyView& k) const { return Hash(k.name, k.w, k.h); }
    static size_t Hash(std::string_view s, int a, int b);
  };
  struct SpriteKeyEq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.w == b.w && a.h == b.h && std::string_view(a.name) == std::string_view(b.name);
    }
  };
  struct TextKey {
    std::string text;
    int size = 0;
    int wrap = 0;
    int align = 0;
  };
  struct TextKeyView {
    std::string_view text;
    int size = 0;
    int wrap = 0;
    int align = 0;
  };
  struct TextKeyHash {
    using is_transparent = void;
    size_t operator()(const TextKey& k) const { return Hash(k.text, k.size, k.wrap, k.align); }
    size_t operator()(const TextKeyView& k) const { return Hash(k.text, k.size, k.wrap, k.align); }
    static size_t Hash(std::string_view s, int a, int b, int c);
  };
  struct TextKeyEq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.size == b.size && a.wrap == b.wrap && a.align == b.align &&
             std::string_view(a.text) == std::string_view(b.text);
    }
  };
  struct SpriteEntry {
    SDL_Texture* texture = nullptr;
    uint64_t lastUsed = 0;
  };
  struct TextEntry {
    TextImage image;
    uint64_t lastUsed = 0;
  };
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // The SVG file of a sprite, read once.
  struct Source {
    std::string bytes;
    bool usable = false;
  };

  Source& SourceOf(std::string_view name);
  TTF_Font* Font(int pixelSize, int face = 0);
  // A line of several fonts or directions, composed run by run.
  SDL_Surface* RenderRuns(std::string_view text, int pixelSize, TextAlign align);
  void CheckRoot();

  SDL_Renderer* renderer_;
  uint64_t frame_ = 1;
  uint64_t rootGeneration_ = 0;
  std::unordered_map<SpriteKey, SpriteEntry, SpriteKeyHash, SpriteKeyEq> sprites_;
  std::unordered_map<TextKey, TextEntry, TextKeyHash, TextKeyEq> texts_;
  std::unordered_map<SpriteKey, SDL_Surface*, SpriteKeyHash, SpriteKeyEq> pixels_;
  std::unordered_map<std::string, Source, StringHash, std::equal_to<>> sources_;
  struct FontEntry {
    TTF_Font* font = nullptr;
    uint64_t lastUsed = 0;
  };
  std::map<std::pair<int, int>, FontEntry> fonts_;  // by (face, pixel size)
  bool fontMissingLogged_ = false;
};

}  // namespace engine
