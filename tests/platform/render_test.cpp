/*
 * Draws small scenes through the renderer without a window and checks the colour of chosen pixels.
 * A test builds an Engine scene, runs one engine frame, has the Renderer draw it, reads the
 * picture back and compares sampled points with the colours worked out by hand. The drawables at
 * the top paint plain colours, so a wrong place, order or blend shows as a wrong colour. The
 * fixture writes its sprites to a scratch folder and points the process-wide asset root there, so
 * that must happen before a scene is drawn and be undone afterwards. Pixel sums use 72 pixels per
 * world unit around (640, 360), with world y up and pixel y down.
 */
#include "platform/render.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/mesh.h"
#include "platform/sdl_app.h"
#include "platform/sprite.h"
#include "platform/ui.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Differs from black by 10, 20 and 30, more than the 8 that Near forgives, so the cleared view and
// the letterbox bars can be told apart.
constexpr Color kBackground{10, 20, 30, 255};
constexpr Color kRed{255, 0, 0, 255};
constexpr Color kGreen{0, 255, 0, 255};
constexpr Color kBlue{0, 0, 255, 255};
constexpr Color kBlack{0, 0, 0, 255};

// Width, height and viewBox agree at 64, so one unit in the body is one pixel of the sprite at its
// natural size.
std::string Svg(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
         "viewBox=\"0 0 64 64\">" +
         body + "</svg>";
}

// The left half red, the right half green: shows flips and turns.
const std::string kHalves =
    Svg("<rect x=\"0\" y=\"0\" width=\"32\" height=\"64\" fill=\"#ff0000\"/>"
        "<rect x=\"32\" y=\"0\" width=\"32\" height=\"64\" fill=\"#00ff00\"/>");

// Draws at its own centre and pays no heed to its object's position, so tests place it through the
// fields. Block below is the one that follows its object.
class Box : public WorldDrawable {
  NB_COMPONENT(Box)

 public:
  Vec2 center;
  Vec2 size{1, 1};
  Color color = kBlue;
  void Draw(DrawContext& dc) override { dc.FillRect(center, size, color); }
};

// A checkerboard of two colours, so that batching by colour must keep every
// rect where it was put.
class Checkers : public WorldDrawable {
  NB_COMPONENT(Checkers)

 public:
  void Draw(DrawContext& dc) override {
    // The cell centres run from -3.5 to 3.5 on both axes, so the board spans -4..4 and fits the
    // ten units the camera shows in height. Neighbours always differ in colour, so a rect that
    // moves by one cell is seen.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        dc.FillRect({static_cast<float>(x) - 3.5f, static_cast<float>(y) - 3.5f}, {1, 1},
                    (x + y) % 2 == 0 ? kRed : kGreen);
  }
};

// Owns its surface and frees it at the end of its scope, null included. Pass it by reference,
// since a copy would free the same surface again.
struct Picture {
  SDL_Surface* surface = nullptr;
  ~Picture() { SDL_FreeSurface(surface); }
  // Needs a loaded surface in RGBA32 and a point inside it; neither is checked. Rows are stepped
  // by pitch, which may be larger than width times four.
  Color At(int x, int y) const {
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    const uint8_t* p = row + x * 4;  // RGBA32: bytes in r, g, b, a order
    return {p[0], p[1], p[2], p[3]};
  }
  // Rounds to the nearest pixel, as scaled views give fractions: (668.75, 499.25) reads pixel
  // (669, 499).
  Color At(Vec2 p) const {
    return At(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  }
};

// Leaves alpha out, as Near does not compare it either. The longest text, (255,255,255), fits the
// buffer with room to spare.
std::string Str(Color c) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d,%d,%d)", c.r, c.g, c.b);
  return text;
}

// Close enough to allow for anti-aliasing at edges we do not sample.
::testing::AssertionResult Near(Color got, Color want) {
  // The channels are widened to int before subtracting, so 10 against 20 gives a distance of 10
  // whichever comes first.
  auto d = [](uint8_t a, uint8_t b) { return std::abs(int{a} - int{b}); };
  // A channel may be off by 8 but not by 9, and all three must pass.
  if (d(got.r, want.r) <= 8 && d(got.g, want.g) <= 8 && d(got.b, want.b) <= 8)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << Str(got) << ", want " << Str(want);
}

// A filled square where its object is.
class Block : public WorldDrawable {
  NB_COMPONENT(Block)

 public:
  Color color = kBlue;
  void Draw(DrawContext& dc) override {
    // Asks for the object's position at draw time, so a move of the object or of its parent shows
    // in the next drawing. The side is 1.5 units, or 108 pixels.
    dc.FillRect(gameObject().Position().xy(), {1.5f, 1.5f}, color);
  }
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogToStderr(false);
    ClearLogHistory();
    // The process id keeps test processes that run side by side out of each other's folder.
    dir = fs::temp_directory_path() / ("nibbo-render-test-" + std::to_string(::getpid()));
    fs::create_directories(dir / "sprites");
    WriteSprite("red", Svg("<rect x=\"0\" y=\"0\" width=\"64\" height=\"64\" fill=\"#ff0000\"/>"));
    WriteSprite("green",
                Svg("<rect x=\"0\" y=\"0\" width=\"64\" height=\"64\" fill=\"#00ff00\"/>"));
    WriteSprite("halves", kHalves);
    // The asset root is shared by the whole process, which is why TearDown resets it before the
    // folder goes.
    Assets::SetRoot(dir.string());
  }
  void TearDown() override {
    Assets::ResetRoot();
    // Setting this variable, to any value, keeps the screenshots for looking at after a failure.
    if (std::getenv("NIBBO_KEEP_TEST_OUTPUT") == nullptr) fs::remove_all(dir);
  }
  void WriteSprite(const std::string& name, const std::string& svg) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be read at once.
    std::ofstream(dir / "sprites" / (name + ".svg")) << svg;
  }
  // A camera at the origin showing 10 world units top to bottom: 72 logical
  // pixels per unit.
  void AddCamera(Engine& e) {
    auto& cam = e.CreateObject("Camera").AddComponent<Camera>();
    // This is half the height of the view, so 5 gives the ten units.
    cam.orthographicSize = 5;
    cam.background = kBackground;
  }
  // Hands back the component so that a test can go on to set its flip, order or transform. The
  // object takes the sprite's name.
  SpriteRenderer& AddSprite(Engine& e, const std::string& sprite, Vec2 at, Vec2 size) {
    GameObject& o = e.CreateObject(sprite);
    o.transform.localPosition = at;
    auto& s = o.AddComponent<SpriteRenderer>();
    s.sprite = sprite;
    s.size = size;
    return s;
  }
  // Advances input and the engine by a sixtieth of a second but draws nothing; a call to Draw has
  // to follow.
  void Frame(Engine& e) {
    e.input().BeginFrame();
    e.RunFrame(1.0 / 60.0);
  }
  // Draws a frame and reads it back through a PNG, as a player's screenshot.
  void Shoot(Engine& e, Renderer& r, Picture& out, const std::string& name = "shot") {
    // The checks here are fatal ones, which end only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test too. Give it a fresh Picture: a surface already
    // held would be overwritten without being freed.
    Frame(e);
    r.Draw(e);
    const std::string path = (dir / (name + ".png")).string();
    ASSERT_TRUE(r.SaveScreenshot(path));
    SDL_Surface* loaded = IMG_Load(path.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    // The PNG loader picks its own pixel format, while Picture reads bytes in r, g, b, a order, so
    // the surface is converted first.
    out.surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(out.surface, nullptr);
  }
  static Renderer::Options Headless(int w = 1280, int h = 720) {
    Renderer::Options o;
    o.headless = true;
    o.width = w;
    o.height = h;
    return o;
  }

  fs::path dir;
};

TEST_F(RenderTest, DrawsTheWorldAndTheUiHeadless) {
  // Compared with the state before, not with zero, because something else in the process may
  // already have started video.
  const Uint32 videoBefore = SDL_WasInit(SDL_INIT_VIDEO);
  Renderer r;
  ASSERT_TRUE(r.Init(Headless()));
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), videoBefore);  // no display needed
  EXPECT_EQ(r.OutputWidth(), 1280);
  EXPECT_EQ(r.OutputHeight(), 720);

  Engine e;
  AddCamera(e);
  AddSprite(e, "red", {3, 0}, {2, 2});
  auto& box = e.CreateObject("Box").AddComponent<Box>();
  // Lands at pixel (640 - 4 * 72, 360 - 2 * 72), which is (352, 216).
  box.center = {-4, 2};
  Canvas& canvas = AddCanvas(e, "Canvas", 0, true);
  const Rect textRect{40, 600, 400, 80};
  AddText(canvas.gameObject(), "Hello", textRect, "HELLO", 48, Color{255, 255, 255, 255});
  AddButton(canvas.gameObject(), "Go", {900, 40, 300, 72}, "GO", [] {});

  Picture pic;
  ASSERT_NO_FATAL_FAILURE(Shoot(e, r, pic));
  // The red square is 144 px wide, centred at (640 + 3 * 72, 360).
  EXPECT_TRUE(Near(pic.At(856, 360), kRed));
  // The square covers 784..928 by 288..432. These two points lie 3 pixels inside opposite corners
  // and the next three lie 4 pixels outside its edges, so an error in size or place of a few
  // pixels fails.
  EXPECT_TRUE(Near(pic.At(787, 291), kRed));
  EXPECT_TRUE(Near(pic.At(925, 429), kRed));
  EXPECT_TRUE(Near(pic.At(780, 360), kBackground));
  EXPECT_TRUE(Near(pic.At(932, 360), kBackground));
  EXPECT_TRUE(Near(pic.At(856, 284), kBackground));
  // The blue unit box at (-4, 2).
  EXPECT_TRUE(Near(pic.At(352, 216), kBlue));
  // The unit box ends at y = 216 + 36 = 252, so this point is just below it.
  EXPECT_TRUE(Near(pic.At(352, 256), kBackground));
  EXPECT_TRUE(Near(pic.At(100, 100), kBackground));

  // Counts pixels that differ from the background instead of comparing glyphs, so the check does
  // not hang on the exact shapes of the font.
  int inked = 0;
  for (int y = static_cast<int>(textRect.y); static_cast<float>(y) < textRect.y + textRect.h; ++y)
    for (int x = static_cast<int>(textRect.x); static_cast<float>(x) < textRect.x + textRect.w; ++x)
      if (!Near(pic.At(x, y), kBackground)) ++inked;
  EXPECT_GT(inked, 500) << "the text left no mark";

  // No button sprite in the folder: a plain button is drawn in its place.
  EXPECT_TRUE(Near(pic.At(910, 76), Button{}.fallbackColor));
}

TEST_F(RenderTest, LetterboxKeepsTheViewAndThePointerInStep) {
  struct Case {
    int w;
    int h;
    float scale;
    float offX;
    float offY;
  };
  // The scale is the smaller of w / 1280 and h / 720, and the space left over is split between two
  // bars. For 1920x1200 that is min(1.5, 1.67) = 1.5, leaving 1200 - 1080 = 120, so 60 on top. For
  // 1000x1000 the view is 562.5 high and half the rest is 218.75; the expected offset is the whole
  // pixel below, 218.
  for (const Case& c :
       {Case{1280, 720, 1.0f, 0, 0}, Case{1920, 1200, 1.5f, 0, 60},
        Case{1000, 1000, 1000.0f / 1280.0f, 0, 218}, Case{2000, 720, 1.0f, 360, 0}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Renderer r;
    ASSERT_TRUE(r.Init(Headless(c.w, c.h)));
    EXPECT_FLOAT_EQ(r.Scale(), c.scale);
    const Rect v = r.ViewportPixels();
    EXPECT_FLOAT_EQ(v.x, c.offX);
    EXPECT_FLOAT_EQ(v.y, c.offY);

    // Where the middle of the red square, logical (856, 360), falls in the window. The same point
    // is used for the mouse, the touch and the picture, which ties all three to one mapping.
    const Vec2 centre{c.offX + 856 * c.scale, c.offY + 360 * c.scale};
    const Vec2 logical = r.WindowToLogical(centre.x, centre.y);
    EXPECT_NEAR(logical.x, 856, 0.01);
    EXPECT_NEAR(logical.y, 360, 0.01);
    const Vec2 corner = r.WindowToLogical(c.offX, c.offY);
    EXPECT_NEAR(corner.x, 0, 0.01);
    EXPECT_NEAR(corner.y, 0, 0.01);
    // Touches come normalised to the window; they land where the mouse would.
    const Vec2 touch = r.NormalizedToLogical(centre.x / static_cast<float>(c.w),
                                             centre.y / static_cast<float>(c.h));
    EXPECT_NEAR(touch.x, 856, 0.01);
    EXPECT_NEAR(touch.y, 360, 0.01);

    Engine e;
    AddCamera(e);
    AddSprite(e, "red", {3, 0}, {2, 2});
    Picture pic;
    ASSERT_NO_FATAL_FAILURE(Shoot(e, r, pic));
    EXPECT_TRUE(Near(pic.At(centre), kRed));
    EXPECT_TRUE(
        Near(pic.At(static_cast<int>(c.offX) + 5, static_cast<int>(c.offY) + 5), kBackground));
    // Bars exist only on the axis with space left over; the other offset is 0 and a point 3 pixels
    // before it would be outside the picture.
    if (c.offY > 0) {
      EXPECT_TRUE(Near(pic.At(c.w / 2, static_cast<int>(c.offY) - 3), kBlack));
    }
    if (c.offX > 0) {
      EXPECT_TRUE(Near(pic.At(static_cast<int>(c.offX) - 3, c.h / 2), kBlack));
    }
  }
}

TEST_F(RenderTest, SpritesFlipAndTurnWithTheirObject) {
  struct Case {
    const char* what;
    bool flipX;
    Vec2 scale;
    float rotation;
    Color topLeft, topRight, bottomLeft, bottomRight;
  };
  // A flip and a negative scale each mirror the sprite, so the two together restore it.
  const Case cases[] = {
      {"as drawn", false, {1, 1}, 0, kRed, kGreen, kRed, kGreen},
      {"flipX", true, {1, 1}, 0, kGreen, kRed, kGreen, kRed},
      {"negative scale", false, {-1, 1}, 0, kGreen, kRed, kGreen, kRed},
      {"both cancel", true, {-1, 1}, 0, kRed, kGreen, kRed, kGreen},
      // Counter-clockwise: the red left half swings down.
      {"quarter turn", false, {1, 1}, 90, kGreen, kGreen, kRed, kRed},
  };
  Renderer r;
  ASSERT_TRUE(r.Init(Headless()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new scene while the renderer, and whatever it has kept from earlier cases,
    // stays.
    Engine e;
    AddCamera(e);
    SpriteRenderer& s = AddSprite(e, "halves", {0, 0}, {2, 2});
    s.flipX = c.flipX;
    s.gameObject().transform.localScale = {c.scale.x, c.scale.y, 1};
    s.gameObject().transform.rotation = c.rotation;
    Picture pic;
    ASSERT_NO_FATAL_FAILURE(Shoot(e, r, pic));
    // The middles of the sprite's quarters (it spans 640 +- 72, 360 +- 72).
    EXPECT_TRUE(Near(pic.At(604, 324), c.topLeft));
    EXPECT_TRUE(Near(pic.At(676, 324), c.topRight));
    EXPECT_TRUE(Near(pic.At(604, 396), c.bottomLeft));
    EXPECT_TRUE(Near(pic.At(676, 396), c.bottomRight));
  }
}

TEST_F(RenderTest, LaterSortingOrderAndLaterCreationDrawOnTop) {
  struct Case {
    const char* what;
    int firstOrder;
    int secondOrder;
    Color top;  // the first one made is red, the second green
  };
  const Case cases[] = {
      {"same order: the later one", 0, 0, kGreen},
      {"higher order first", 5, 0, kRed},
      {"higher order second", -2, 3, kGreen},
  };
  // One renderer serves all the cases, so nothing of an earlier order may linger in a later
  // picture.
  Renderer r;
  ASSERT_TRUE(r.Init(Headless()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    AddCamera(e);
    AddSprite(e, "red", {0, 0}, {2, 2}).sortingOrder = c.firstOrder;
    AddSprite(e, "green", {0.5f, 0}, {2, 2}).sortingOrder = c.secondOrder;
    // Made last but given the lowest order, so it also shows that the order counts before the time
    // of creation.
    auto& box = e.CreateObject("Box").AddComponent<Box>();  // under both
    box.sortingOrder = -10;
    box.size = {4, 4};
    Picture pic;
    ASSERT_NO_FATAL_FAILURE(Shoot(e, r, pic));
    // Red covers x 568..712 and green 604..748, so 658 lies in both and shows the upper one. The
    // next point, 770, is past both sprites but still inside the box, which reaches 784.
    EXPECT_TRUE(Near(pic.At(640 + 18, 360), c.top));
    EXPECT_TRUE(Near(pic.At(640 + 130, 360), kBlue));
  }
}

TEST_F(RenderTest, BatchedRectsLandWhereTheyWerePut) {
  Renderer r;
  ASSERT_TRUE(r.Init(Headless()));
  Engine e;
  AddCamera(e);
  e.CreateObject("Board").AddComponent<Checkers>();
  for (int frame = 0; frame < 2; ++frame) {  // the second frame reuses the batches
    Picture pic;
    ASSERT_NO_FATAL_FAILURE(Shoot(e, r, pic));
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The centre of the cell, with y turned over: cell (0, 0) is at pixel (388, 612), in the
        // lower left.
        const Vec2 at{640 + (static_cast<float>(x) - 3.5f) * 72,
                      360 - (static_cast<float>(y) - 3.5f) * 72};
        EXPECT_TRUE(Near(pic.At(at), (x + y) % 2 == 0 ? kRed : kGreen)) << x << "," << y;
      }
    }
  }
}

TEST_F(RenderTest, MissingSpriteIsLoggedOnceAndDrawsNothing) {
  Renderer r;
  ASSERT_TRUE(r.Init(Headless()));
  Engine e;
  AddCamera(e);
  AddSprite(e, "no_such_sprite", {0, 0}, {2, 2});
  AddSprite(e, "no_such_sprite", {3, 0}, {1, 1});
  Picture pic;
  for (int i = 0; i < 3; ++i) {
    Frame(e);
    r.Draw(e);
  }
  ASSERT_NO_FATAL_FAILURE(Shoot(e, r, pic));
  // Two objects ask for the sprite in each of four frames, yet one line is expected, so the
  // failure has to be remembered per name and not per object or frame.
  int lines = 0;
  for (const std::string& line : LogHistory())
    if (line.find("'no_such_sprite'") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(Near(pic.At(640, 360), kBackground));
}

// A sprite that is a folder, a FIFO or far too large is logged once and
// skipped: the frame neither throws, waits nor stalls.
TEST_F(RenderTest, SpritesThatAreNoSpriteFileAreSkipped) {
  fs::create_directories(dir / "sprites" / "folder.svg");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(mkfifo((dir / "sprites" / "fifo.svg").c_str(), 0600), 0);
  std::string huge = Svg("<rect x=\"0\" y=\"0\" width=\"64\" height=\"64\" fill=\"#ff0000\"/>");
  // The padding sits inside an XML comment, so the picture stays valid and only its size, now
  // above the limit, can rule it out.
  huge.insert(huge.find("<rect"), "<!--" + std::string(Assets::kMaxSpriteBytes, 'x') + "-->");
  WriteSprite("huge", huge);
  Renderer r;
  ASSERT_TRUE(r.Init(Headless()));
  Engine e;
  AddCamera(e);
  AddSprite(e, "folder", {-3, 0}, {2, 2});
  AddSprite(e, "fifo", {0, 0}, {2, 2});
  AddSprite(e, "huge", {3, 0}, {2, 2});
  Picture pic;
  for (int i = 0; i < 3; ++i) {
    Frame(e);
    r.Draw(e);
  }
  ASSERT_NO_FATAL_FAILURE(Shoot(e, r, pic));
  for (const char* name : {"'folder'", "'fifo'", "'huge'"}) {
    int lines = 0;
    for (const std::string& line : LogHistory())
      if (line.find(name) != std::string::npos && line.find("skipped") != std::string::npos)
        ++lines;
    EXPECT_EQ(lines, 1) << name;
  }
  EXPECT_TRUE(Near(pic.At(640, 360), kBackground));
  // Where the oversized sprite would be; had it been loaded, this point would be red.
  EXPECT_TRUE(Near(pic.At(640 + 3 * 72, 360), kBackground));
}

TEST_F(RenderTest, EventPumpFeedsInputInLogicalPixels) {
  // The test pushes events itself, so it needs SDL's event queue, which it starts here and stops
  // at the end.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  Renderer r;
  ASSERT_TRUE(r.Init(Headless(1920, 1200)));  // 1.5x, 60 px bars above and below
  Engine e;
  // Takes a copy, so the caller can reuse its event. A fatal failure in here leaves only the
  // lambda, not the test.
  auto push = [](SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError(); };

  SDL_Event ev{};
  ev.type = SDL_MOUSEBUTTONDOWN;
  ev.button.button = SDL_BUTTON_LEFT;
  ev.button.x = 960;
  ev.button.y = 600;
  push(ev);
  // Clears the whole union, so no field of the last event shows through in the next.
  ev = {};
  ev.type = SDL_MOUSEMOTION;  // made from a touch: must not move the pointer
  ev.motion.which = SDL_TOUCH_MOUSEID;
  ev.motion.x = 10;
  ev.motion.y = 10;
  push(ev);
  ev = {};
  ev.type = SDL_FINGERDOWN;
  ev.tfinger.fingerId = 7;
  ev.tfinger.x = 0.25f;
  ev.tfinger.y = 0.5f;
  push(ev);
  ev = {};
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.sym = SDLK_AC_BACK;
  push(ev);
  ev = {};
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.sym = SDLK_x;
  ev.key.repeat = 1;  // a repeat without a first press: ignored
  push(ev);

  // Starts the input frame before pumping, so the presses count for the frame that is then
  // checked.
  e.input().BeginFrame();
  EXPECT_TRUE(PumpEvents(e, &r));
  const Input& in = e.input();
  EXPECT_TRUE(in.PointerPressed());
  // (960 / 1.5, (600 - 60) / 1.5) is (640, 360). Neither the motion made from a touch nor the
  // finger has moved the pointer from there.
  EXPECT_NEAR(in.PointerPosition().x, 640, 0.01);
  EXPECT_NEAR(in.PointerPosition().y, 360, 0.01);
  ASSERT_EQ(in.TouchCount(), 1);
  // 0.25 * 1920 = 480 window pixels, divided by 1.5 gives 320. In y, 0.5 * 1200 = 600, less the 60
  // pixel bar and scaled, gives 360.
  EXPECT_NEAR(in.GetTouch(0).position.x, 320, 0.01);
  EXPECT_NEAR(in.GetTouch(0).position.y, 360, 0.01);
  EXPECT_TRUE(in.BackDown());
  EXPECT_FALSE(in.GetKey(SDLK_x));

  ev = {};
  ev.type = SDL_QUIT;
  push(ev);
  e.input().BeginFrame();
  // A quit is reported in two ways, by the return value and by the engine's own flag, and both are
  // checked.
  EXPECT_FALSE(PumpEvents(e, &r));
  EXPECT_TRUE(e.QuitRequested());
  ShutdownEventPump();
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// A mesh in its object's space: flat triangles where its indices say, and
// a texture cut to its one copy.
TEST_F(RenderTest, MeshesDrawTheirTrianglesAndCutTexturesToOneCopy) {
  Renderer r;
  ASSERT_TRUE(r.Init(Headless()));
  Engine e;
  AddCamera(e);
  GameObject& flat = e.CreateObject("Flat");
  flat.transform.localPosition = {-3, 0, 0};
  // Doubles the unit square to two units, or 144 pixels a side.
  flat.transform.localScale = {2, 2, 1};
  // Two triangles of the unit square, and one naming a vertex that is not there.
  flat.AddComponent<MeshFilter>().mesh = {
      {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}},
      {},
      {0, 1, 2, 0, 2, 3, 0, 2, 9}};
  flat.AddComponent<MeshRenderer>().color = kBlue;

  // A quad two units wide whose texture coordinates run -0.5..1.5: only its
  // middle unit shows the texture; the rest is cut away.
  GameObject& textured = e.CreateObject("Textured");
  textured.transform.localPosition = {3, 0, 0};
  textured.AddComponent<MeshFilter>().mesh = {
      {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
      {{-0.5f, -0.5f}, {1.5f, -0.5f}, {1.5f, 1.5f}, {-0.5f, 1.5f}},
      {0, 1, 2, 0, 2, 3}};
  auto& look = textured.AddComponent<MeshRenderer>();
  look.texture = "red";
  look.texturePixels = 64;

  Picture pic;
  ASSERT_NO_FATAL_FAILURE(Shoot(e, r, pic));
  // 72 px a unit; the flat square spans -4..-2 in x.
  EXPECT_TRUE(Near(pic.At(640 - 3 * 72, 360), kBlue));
  // Close to the upper left corner, inside the second triangle only. It shows that the bad index 9
  // drops its own triangle and not the good ones before it.
  EXPECT_TRUE(Near(pic.At(640 - 4 * 72 + 6, 360 - 72 + 6), kBlue));
  EXPECT_TRUE(Near(pic.At(640 - 5 * 72 + 20, 360), kBackground));
  // The textured quad's middle unit (x 2.5..3.5) is red, its rim is not.
  EXPECT_TRUE(Near(pic.At(640 + 3 * 72, 360), kRed));
  // The middle unit covers pixels 820..892 by 324..396, so (886, 330) is 6 pixels inside its
  // corner. The two points after it lie within the quad but outside that unit, where the texture
  // is cut.
  EXPECT_TRUE(Near(pic.At(640 + 3 * 72 + 30, 360 - 30), kRed));
  EXPECT_TRUE(Near(pic.At(640 + 2 * 72 + 10, 360), kBackground));
  EXPECT_TRUE(Near(pic.At(640 + 3 * 72, 360 + 72 - 10), kBackground));
}

// What lies below a light map is multiplied by its ambient colour except
// where its light shines; what is drawn above it keeps its colour.
TEST_F(RenderTest, ALightMapDarkensWhatItsLightsDoNotReach) {
  Renderer r;
  ASSERT_TRUE(r.Init(Headless()));
  Engine e;
  AddCamera(e);
  auto& below = e.CreateObject("Below").AddComponent<Box>();
  below.size = {12, 8};
  below.color = {200, 200, 200, 255};
  GameObject& mapObject = e.CreateObject("Light Map");
  auto& map = mapObject.AddComponent<LightMap>();
  // Ambient multiplies each channel of the grey box: 200 * 128 / 255 is about 100, 200 * 64 / 255
  // about 50, and 200 * 255 / 255 stays 200.
  map.ambient = {128, 64, 255, 255};
  // Puts the map over the grey box and under the green one at 9; only what is drawn before it is
  // darkened.
  map.sortingOrder = 5;
  GameObject& lamp = e.CreateObject("Lamp");
  lamp.transform.localPosition = {-2, 0, 0};
  // A wedge with its tip at the lamp, world (-2, 0), widening to y -1..1 at x = 0. The lit probe
  // at (-1, 0) is inside it; (-1, 2) is not.
  lamp.AddComponent<MeshFilter>().mesh = {{{0, 0, 0}, {2, -1, 0}, {2, 1, 0}}, {}, {0, 1, 2}};
  auto& light = lamp.AddComponent<MeshRenderer>();
  light.color = {255, 255, 255, 255};
  // Registers the mesh as a light of this map, so its white lifts the map to full brightness where
  // it lies.
  map.Add(light);
  auto& above = e.CreateObject("Above").AddComponent<Box>();
  above.center = {3, 2};
  above.color = kGreen;
  above.sortingOrder = 9;

  Picture pic;
  ASSERT_NO_FATAL_FAILURE(Shoot(e, r, pic));
  EXPECT_TRUE(Near(pic.At(640 - 72, 360), {200, 200, 200, 255}));     // lit
  EXPECT_TRUE(Near(pic.At(640 - 4 * 72, 360), {100, 50, 200, 255}));  // dark
  EXPECT_TRUE(Near(pic.At(640 + 3 * 72, 360 - 2 * 72), kGreen));      // above the map
  // The light is drawn only into the map, not over the frame as well.
  EXPECT_TRUE(Near(pic.At(640 - 72, 360 - 2 * 72), {100, 50, 200, 255}));
}

// The static drawables' picture against a renderer that has never drawn
// anything: after each change the frame must be the one drawing afresh gives,
// pixel for pixel, and the change must show.
TEST_F(RenderTest, TheStillPictureFollowsEveryChangeOfWhatItHolds) {
  Engine e;
  AddCamera(e);
  GameObject& camera = *e.Find("Camera");
  // Under where the last wall ends up: painting over that wall must draw it
  // again just where it was.
  GameObject& under = e.CreateObject("Under");
  // Covers x 2.85..4.35 and y 3.85..5.35. The last wall ends at (3, 4) and overlaps it there, so
  // that point is blue while the wall stands and green once it is destroyed.
  under.SetPosition({3.6f, 4.6f, 0});
  auto& below = under.AddComponent<Block>();
  below.isStatic = true;
  below.sortingOrder = -1;
  below.color = kGreen;
  GameObject& walls = e.CreateObject("Walls");
  std::vector<Block*> boxes;
  for (int i = 0; i < 4; ++i) {
    GameObject& o = e.CreateObject("Wall " + std::to_string(i), &walls);
    auto& b = o.AddComponent<Block>();
    b.isStatic = true;
    b.color = i % 2 == 0 ? kRed : kBlue;
    // Centres at x = -3, -1, 1 and 3 with sides of 1.5 leave gaps of half a unit, so each wall can
    // be probed alone.
    o.SetPosition({static_cast<float>(2 * i - 3), 0.5f, 0});
    boxes.push_back(&b);
  }
  // Static, but after a moving one in the drawing order: drawn every frame.
  SpriteRenderer& mover = AddSprite(e, "green", {0, -2}, {1, 1});
  // Splits the static drawables: those below order 1 come before the mover, while Late at order 2
  // comes after it and cannot go into a picture drawn beneath it.
  mover.sortingOrder = 1;
  GameObject& lateObject = e.CreateObject("Late");
  lateObject.SetPosition({2, -2, 0});
  auto& late = lateObject.AddComponent<Block>();
  late.isStatic = true;
  late.sortingOrder = 2;
  late.color = kRed;

  Renderer r;
  // Lives through all the cases, so it carries its kept picture from one change to the next. A new
  // one for each case would leave nothing to test.
  ASSERT_TRUE(r.Init(Headless()));
  struct Case {
    const char* what;
    std::function<void()> change;
    Vec2 probe;  // world point whose colour the change sets
    Color want;
  };
  // The changes add up, so the order matters: later probes rely on where earlier cases left the
  // walls. A destroyed box must not be touched by a later case.
  const Case cases[] = {
      {"nothing changed", [] {}, {-3, 0.5f}, kRed},
      {"disabled", [&] { boxes[0]->enabled = false; }, {-3, 0.5f}, kBackground},
      {"enabled again", [&] { boxes[0]->enabled = true; }, {-3, 0.5f}, kRed},
      {"deactivated", [&] { boxes[1]->gameObject().SetActive(false); }, {-1, 0.5f}, kBackground},
      {"destroyed", [&] { e.Destroy(boxes[2]->gameObject()); }, {1, 0.5f}, kBackground},
      {"placed anew",
       [&] {
         boxes[3]->gameObject().SetPosition({3, 3, 0});
       },
       {3, 3},
       kBlue},
      {"its parent placed anew, it not",
       [&] {
         // The children keep their local places, so the last wall goes from (3, 3) to (3, 4) and
         // the first from (-3, 0.5) to (-3, 1.5), where later cases probe.
         walls.SetPosition({0, 1, 0});
       },
       {3, 4},
       kBlue},
      {"added",
       [&] {
         GameObject& o = e.CreateObject("New Wall");
         o.SetPosition({-1, 3, 0});
         auto& b = o.AddComponent<Block>();
         b.isStatic = true;
         b.color = kGreen;
       },
       {-1, 3},
       kGreen},
      {"the camera within the margin",
       [&] {
         // Shifts the view by 28.8 and 21.6 pixels, so the kept picture is also tried at offsets
         // that are not whole pixels.
         camera.SetPosition({0.4f, 0.3f, 0});
       },
       {-1, 3},
       kGreen},
      {"destroyed after the camera moved",
       [&] { e.Destroy(boxes[3]->gameObject()); },
       {3, 4},
       kGreen},
      {"the camera past the margin",
       [&] {
         // The view is about 17.8 units wide, so it now starts near x = 0.1 and the walls on the
         // left are out of sight. The probe is the middle of the new view.
         camera.SetPosition({9, -4, 0});
       },
       {9, -4},
       kBackground},
      {"the camera back",
       [&] {
         camera.SetPosition({0, 0, 0});
       },
       {-3, 1.5f},
       kRed},
      {"the background",
       [&] { camera.GetComponent<Camera>()->background = kBlack; },
       {0, 2},
       kBlack},
      {"the mover on top",
       [&] {
         // Moves the moving sprite onto a static wall; its higher order must put it on top of the
         // kept picture.
         mover.gameObject().SetPosition({-3, 1.5f, 0});
       },
       {-3, 1.5f},
       kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // One engine frame serves both renderers, so they draw the same state and differ only in what
    // they have kept.
    Frame(e);
    r.Draw(e);
    SDL_Surface* kept = r.CaptureFrame();
    Renderer fresh;
    ASSERT_TRUE(fresh.Init(Headless()));
    fresh.Draw(e);
    SDL_Surface* afresh = fresh.CaptureFrame();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(afresh, nullptr);
    // Counts rows that differ, comparing only width times four bytes of each, since padding up to
    // the pitch is not part of the picture.
    int differ = 0;
    for (int y = 0; y < kept->h; ++y)
      differ += std::memcmp(static_cast<uint8_t*>(kept->pixels) + y * kept->pitch,
                            static_cast<uint8_t*>(afresh->pixels) + y * afresh->pitch,
                            static_cast<size_t>(kept->w) * 4) != 0;
    EXPECT_EQ(differ, 0) << "rows unlike a fresh drawing";
    Picture pic;
    // The converted copy belongs to pic, which frees it; the two captured surfaces are freed by
    // hand below.
    pic.surface = SDL_ConvertSurfaceFormat(kept, SDL_PIXELFORMAT_RGBA32, 0);
    // Probes are world points, so the camera's place is taken off first. With the camera at (0.4,
    // 0.3), the probe (-1, 3) is at 640 - 1.4 * 72 = 539.2 and 360 - 2.7 * 72 = 165.6, read as
    // pixel (539, 166).
    const Vec2 camAt = camera.Position().xy();
    EXPECT_TRUE(Near(
        pic.At(Vec2{640 + (c.probe.x - camAt.x) * 72, 360 - (c.probe.y - camAt.y) * 72}), c.want));
    SDL_FreeSurface(kept);
    SDL_FreeSurface(afresh);
  }
}

}  // namespace
}  // namespace engine
