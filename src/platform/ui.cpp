/*
 * Runs the on-screen interface: it gathers the elements of the enabled canvases into a draw list,
 * tests pointer, touch and keyboard input against that list, and draws the elements. Update builds
 * the list first and then goes through hover, presses, keyboard, typing, pointer hooks and text
 * input, as later steps use what earlier ones set. Focus, hover and presses are kept as object ids
 * and looked up again when needed, so a destroyed object counts as nothing. Handlers may change
 * the screens, so the system builds the list again after running one.
 */
#include "platform/ui.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/render.h"
#include "platform/text.h"

namespace engine {
namespace {

Rect Inflate(Rect r, float by) {
  return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by};
}

// The button or input field this element belongs to: on its object or on an
// ancestor up to its canvas, so that a press on a label or icon works the
// control around it.
UiElement* ControlOf(UiElement* element) {
  if (element == nullptr) return nullptr;
  for (GameObject* o = &element->gameObject(); o != nullptr; o = o->Parent()) {
    // A disabled control is passed over and the search goes on upwards. One that is enabled but
    // not interactable is still returned, so it takes the press and nothing behind it does.
    if (auto* b = o->GetComponent<Button>(); b != nullptr && b->enabled) return b;
    if (auto* f = o->GetComponent<InputField>(); f != nullptr && f->enabled) return f;
    // Tested after the controls, so a control on the canvas's own object still counts.
    if (o->GetComponent<Canvas>() != nullptr) break;
  }
  return nullptr;
}

bool CanTakeFocus(UiElement* control) {
  if (auto* b = ComponentAs<Button>(control)) return b->Clickable();
  if (auto* f = ComponentAs<InputField>(control)) return f->Focusable();
  return false;
}

bool SubmitKeyDown(const Input& in) {
  return in.GetKeyDown(SDLK_RETURN) || in.GetKeyDown(SDLK_KP_ENTER);
}

}  // namespace

// ---------------------------------------------------------------------------
// Elements

Canvas* UiElement::OwningCanvas() const {
  for (const GameObject* o = &gameObject(); o != nullptr; o = o->Parent())
    if (auto* c = o->GetComponent<Canvas>()) return c;
  return nullptr;
}

bool UiElement::Visible() const {
  const GameObject& o = gameObject();
  if (o.IsDestroyed() || !o.ActiveInHierarchy()) return false;
  // Just the nearest canvas has to be enabled. An enabled canvas inside a disabled one still shows
  // its elements, which fits UiDrawList, where nested canvases get layers of their own.
  const Canvas* c = OwningCanvas();
  return c != nullptr && c->enabled;
}

void Text::Draw(UiDrawContext& ctx) {
  if (!text.empty()) ctx.Text(text, rect, fontSize, color, align, wrap);
}

void Image::Draw(UiDrawContext& ctx) {
  if (sprite.empty())
    ctx.FillRect(rect, color);
  else
    ctx.Sprite(sprite, rect, color);
}

bool Button::Clickable() const {
  return enabled && interactable && Visible();
}

// Returns whether the click was taken, not whether a handler ran: a clickable button without
// onClick gives true as well.
bool Button::Click() {
  if (!Clickable()) return false;
  // A copy, so that a handler that replaces onClick does not pull the rug
  // from under its own call.
  if (auto fn = onClick) fn();
  return true;
}

void Button::Draw(UiDrawContext& ctx) {
  // A quarter of the height, up to 14: a button 40 high gets 10, one 100 high gets 14.
  const float radius = std::min(rect.h * 0.25f, 14.0f);
  const UiSystem& ui = engine().ui();
  // The focus ring is a larger shape drawn first, so the button lies over its middle and a rim of
  // 4 units stays visible around it.
  if (ui.Focused() == &gameObject()) ctx.RoundedRect(Inflate(rect, 4), radius + 4, focusColor);
  Color tint = normalColor;
  bool lit = false;
  switch (ui.StateOf(*this)) {
    case UiSystem::ButtonState::Normal:
      break;
    case UiSystem::ButtonState::Highlighted:
      tint = highlightedColor;
      lit = true;
      break;
    case UiSystem::ButtonState::Pressed:
      tint = pressedColor;
      break;
    case UiSystem::ButtonState::Disabled:
      tint = disabledColor;
      break;
  }
  // When Sprite returns false, the button is still drawn, as the plain rounded shape below.
  if (!sprite.empty() && ctx.Sprite(sprite, rect, tint)) {
    if (lit) ctx.SpriteGlow(sprite, rect, highlightGlow);
    return;
  }
  // Multiplies the fallback colour by the tint and adds the glow while lit: base 200, tint 128 and
  // glow 40 give 100 + 40 = 140. The sum is cut at 255, because the cast to 8 bits would wrap.
  // Alpha is worked out separately, without glow.
  auto channel = [lit](uint8_t base, uint8_t t, uint8_t glow) {
    const int v = base * t / 255 + (lit ? glow : 0);
    return static_cast<uint8_t>(std::min(v, 255));
  };
  const Color fill{channel(fallbackColor.r, tint.r, highlightGlow.r),
                   channel(fallbackColor.g, tint.g, highlightGlow.g),
                   channel(fallbackColor.b, tint.b, highlightGlow.b),
                   static_cast<uint8_t>(fallbackColor.a * tint.a / 255)};
  ctx.RoundedRect(rect, radius, fill);
}

bool InputField::Focusable() const {
  return enabled && interactable && Visible();
}

bool InputField::Focused() const {
  return engine().ui().Focused() == &gameObject();
}

void InputField::Append(std::string_view utf8) {
  size_t count = engine::text::CodePointCount(text);
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const int32_t cp = engine::text::NextCodePoint(utf8, i);
    // A broken sequence or a control is dropped; the rest counts.
    if (cp < 0x20 || cp == 0x7F) continue;
    // A characterLimit of 0 or less sets no limit. The count is in code points, not bytes, so "é"
    // as one code point takes one place.
    if (characterLimit > 0 && count >= static_cast<size_t>(characterLimit)) break;
    text.append(utf8.substr(start, i - start));
    ++count;
  }
  // Stored as the server stores names: an "e" and a combining acute as "é".
  text = engine::text::Composed(text);
}

// Removes one code point, not one byte. An accent that has no composed form with its base goes
// first and leaves the base standing. On an empty text the start is 0 and nothing changes.
void InputField::Backspace() {
  text.resize(engine::text::LastCodePointStart(text));
}

// The first child with a Text is the placeholder and the second shows what was typed. Nothing but
// this order tells them apart.
Text* InputField::Placeholder() const {
  for (GameObject* c : gameObject().Children())
    if (auto* t = c->GetComponent<Text>()) return t;
  return nullptr;
}

// Skips the first Text as the placeholder; children without a Text do not count. With fewer than
// two such children the result is null, and then no typed text is copied and no caret drawn.
Text* InputField::TextChild() const {
  bool first = true;
  for (GameObject* c : gameObject().Children()) {
    auto* t = c->GetComponent<Text>();
    if (t == nullptr) continue;
    if (!first) return t;
    first = false;
  }
  return nullptr;
}

void InputField::SyncChildren() {
  if (Text* p = Placeholder()) p->enabled = text.empty();
  // Written only when it differs, which spares a string copy in the frames where nothing was
  // typed.
  if (Text* t = TextChild(); t != nullptr && t->text != text) t->text = text;
}

void InputField::Draw(UiDrawContext& ctx) {
  const float radius = std::min(rect.h * 0.2f, 10.0f);
  const bool focused = Focused();
  if (focused) ctx.RoundedRect(Inflate(rect, 3), radius + 3, focusColor);
  // The text is not drawn here. The children come after their field in the draw list and draw it
  // over this background.
  ctx.RoundedRect(rect, radius, backgroundColor);
  if (!focused || !engine().ui().CaretVisible()) return;
  const Text* t = TextChild();
  if (t == nullptr) return;
  const float w = text.empty() ? 0.0f : ctx.TextWidth(text, t->fontSize);
  // The caret stands where the typed text ends. Left-aligned, that is the start plus the width;
  // centred in a box at x 100 and 200 wide, a text 60 wide ends at 100 + (200 + 60) / 2 = 230;
  // right-aligned, it is the box's right edge.
  float x = t->rect.x + w;
  if (t->align == TextAlign::Center) x = t->rect.x + (t->rect.w + w) * 0.5f;
  if (t->align == TextAlign::Right) x = t->rect.x + t->rect.w;
  const float h = static_cast<float>(t->fontSize) * 1.1f;
  ctx.FillRect({x + 1.0f, t->rect.y + (t->rect.h - h) * 0.5f, 2.0f, h}, t->color);
}

// ---------------------------------------------------------------------------
// The draw list

void UiDrawList::Build(Engine& engine) {
  layers.clear();
  elements.clear();
  found_.clear();
  order_.clear();
  engine.FindObjectsOfType<Canvas>(found_);
  for (Canvas* c : found_)
    if (c->enabled) order_.emplace_back(c, static_cast<uint32_t>(order_.size()));
  // std::sort may reorder equal elements, so the position in which a canvas was found breaks ties.
  // Without it, two canvases with the same sortOrder could change places between frames.
  std::sort(order_.begin(), order_.end(), [](const auto& a, const auto& b) {
    if (a.first->sortOrder != b.first->sortOrder) return a.first->sortOrder < b.first->sortOrder;
    return a.second < b.second;
  });
  for (const auto& [canvas, index] : order_) {
    Layer layer;
    layer.canvas = canvas;
    // A layer is a slice of the shared elements list: canvases with 3 and 2 elements get first 0,
    // count 3 and first 3, count 2.
    layer.first = static_cast<uint32_t>(elements.size());
    Collect(canvas->gameObject(), true);
    layer.count = static_cast<uint32_t>(elements.size()) - layer.first;
    layers.push_back(layer);
  }
}

void UiDrawList::Collect(GameObject& object, bool isRoot) {
  if (!isRoot && object.GetComponent<Canvas>() != nullptr) return;  // a screen of its own
  // An object's elements go in before those of its children, so later entries lie on top.
  // ElementAt reads the list backwards for that reason.
  for (const auto& c : object.Components())
    if (auto* e = ComponentAs<UiElement>(c.get()); e != nullptr && e->enabled)
      elements.push_back(e);
  for (GameObject* child : object.Children())
    if (child->activeSelf() && !child->IsDestroyed()) Collect(*child, false);
}

// ---------------------------------------------------------------------------
// The system

UiSystem::UiSystem(Engine& engine) : engine_(engine) {}

UiSystem::~UiSystem() {
  // Stops text input only if this system turned it on and SDL's video is still up, since SDL may
  // have been shut down first.
  if (textInputOn_ && SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_StopTextInput();
}

// Turns a remembered id back into its control. A destroyed object, or one without a button or
// field, gives null. Whether the control is enabled or visible is not tested here.
UiElement* UiSystem::Resolve(ObjectId id) const {
  GameObject* o = engine_.Get(id);
  if (o == nullptr || o->IsDestroyed()) return nullptr;
  if (auto* b = o->GetComponent<Button>()) return b;
  return o->GetComponent<InputField>();
}

GameObject* UiSystem::Focused() const {
  UiElement* c = Resolve(focus_);
  return c != nullptr ? &c->gameObject() : nullptr;
}

GameObject* UiSystem::Hovered() const {
  GameObject* o = engine_.Get(hovered_);
  return o != nullptr && !o->IsDestroyed() ? o : nullptr;
}

void UiSystem::ClearFocus() {
  focus_ = {};
}

void UiSystem::SetFocus(UiElement* control) {
  ObjectId id = control != nullptr ? control->gameObject().Id() : ObjectId{};
  // Focusing the same control again leaves focusTime_ alone, so the caret's blinking does not
  // start over. Null gives the empty id and so clears the focus.
  if (id == focus_) return;
  focus_ = id;
  focusTime_ = time_;
}

bool UiSystem::CaretVisible() const {
  // On for the first half of every second since the focus arrived, so the
  // caret shows at once.
  return std::fmod(time_ - focusTime_, 1.0) < 0.5;
}

UiSystem::ButtonState UiSystem::StateOf(const Button& button) const {
  if (!button.interactable) return ButtonState::Disabled;
  const ObjectId id = button.gameObject().Id();
  const Input& in = engine_.input();
  // A mouse press shows only while the pointer is over the button it began on: dragging off
  // releases the look, dragging back brings it back.
  bool pressed =
      pointerDownActive_ && pointerDown_ == id && in.PointerHeld() && hoveredControl_ == id;
  // A finger's press shows until the touch ends, wherever the finger moves, because the entry
  // keeps the control it began on.
  for (const TouchPress& t : touches_)
    if (t.control == id) pressed = true;
  if (pressed) return ButtonState::Pressed;
  if (hoveredControl_ == id || focus_ == id) return ButtonState::Highlighted;
  return ButtonState::Normal;
}

UiElement* UiSystem::ElementAt(Vec2 point) const {
  // Goes from the top layer down and from the last element to the first, so the first hit is the
  // one that lies on top.
  for (auto layer = list_.layers.rbegin(); layer != list_.layers.rend(); ++layer) {
    // Counts from count down to 1 and subtracts 1 in the index, because an unsigned i would wrap
    // below 0 and the loop would not end.
    for (uint32_t i = layer->count; i > 0; --i) {
      UiElement* e = list_.elements[layer->first + i - 1];
      if (e->raycastTarget && e->enabled && e->rect.Contains(point)) return e;
    }
    // A canvas with a visible dim blocks what lies beneath: a press that misses its own elements
    // hits nothing.
    if (layer->canvas->dim.a > 0) return nullptr;
  }
  return nullptr;
}

UiElement* UiSystem::ControlAt(Vec2 point) const {
  return ControlOf(ElementAt(point));
}

const UiDrawList& UiSystem::ShownNow() {
  list_.Build(engine_);
  return list_;
}

void UiSystem::CallPointerHook(GameObject& object, bool enter) {
  const auto& comps = object.Components();
  // Goes by index and reads the size each time, because a hook may add components to its own
  // object, which could invalidate the iterators of a range loop.
  for (size_t i = 0; i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if (!c->IsActiveAndEnabled()) continue;
    if (enter)
      c->OnPointerEnter();
    else
      c->OnPointerLeave();
  }
}

void UiSystem::Press(UiElement* control) {
  // A press on a field focuses it; a press anywhere else takes the focus
  // from a field, as text boxes do.
  if (auto* f = ComponentAs<InputField>(control); f != nullptr && f->Focusable()) {
    SetFocus(f);
    return;
  }
  // A focused button keeps the focus here; only a field loses it.
  if (ComponentAs<InputField>(Resolve(focus_)) != nullptr) ClearFocus();
}

void UiSystem::Activate(UiElement* control) {
  // Fields need nothing here, since Press has already focused them when the press began.
  if (auto* b = ComponentAs<Button>(control)) {
    if (b->Click()) list_.Build(engine_);  // the click may have changed the screens
  }
}

void UiSystem::Update() {
  const Input& in = engine_.input();
  time_ += engine_.clock().unscaledDeltaTime;
  list_.Build(engine_);
  UpdateHover(in);
  UpdatePointer(in);
  UpdateTouches(in);
  UpdateKeyboard(in);
  UpdateFields(in);
  UpdatePointed(in);
  UpdateTextInput();
}

void UiSystem::UpdateHover(const Input& in) {
  UiElement* hit = in.PointerInside() ? ElementAt(in.PointerPosition()) : nullptr;
  UiElement* control = ControlOf(hit);
  // Two ids are kept: the control around the hit, which StateOf uses for the button's look, and
  // the exact element hit, whose object gets the pointer hooks. Over an icon inside a button they
  // differ.
  hoveredControl_ = control != nullptr ? control->gameObject().Id() : ObjectId{};
  hovered_ = hit != nullptr ? hit->gameObject().Id() : ObjectId{};
}

bool UiSystem::Pointed(const GameObject& object) const {
  return std::find(pointed_.begin(), pointed_.end(), object.Id()) != pointed_.end();
}

void UiSystem::UpdatePointed(const Input& in) {
  // A phone has no hover and a keyboard no pointer: a held finger and the
  // focus point as the mouse does, so hover effects work with all three.
  // This runs after the presses and focus moves, so they count at once.
  std::vector<ObjectId>& now = scratch_;
  now.clear();
  // An object that the mouse, a finger and the focus share is listed once, so its hooks run once.
  auto add = [&now](ObjectId id) {
    if (id.Valid() && std::find(now.begin(), now.end(), id) == now.end()) now.push_back(id);
  };
  add(hovered_);
  for (int i = 0; i < in.TouchCount(); ++i) {
    const Touch& touch = in.GetTouch(i);
    // A finger lifted in this frame no longer points, so its object gets OnPointerLeave now unless
    // something else still points at it.
    if (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled) continue;
    if (UiElement* hit = ElementAt(touch.position)) add(hit->gameObject().Id());
  }
  if (UiElement* focused = Resolve(focus_)) add(focused->gameObject().Id());

  // The hooks see the new state through Pointed().
  pointed_.swap(now);
  // now refers to scratch_, so after the swap it holds the ids of the previous update.
  const std::vector<ObjectId>& before = now;
  // Looked up right before each hook, because an earlier hook may have destroyed the object.
  auto live = [this](ObjectId id) {
    GameObject* o = engine_.Get(id);
    return o != nullptr && !o->IsDestroyed() ? o : nullptr;
  };
  auto has = [](const std::vector<ObjectId>& v, ObjectId id) {
    return std::find(v.begin(), v.end(), id) != v.end();
  };
  // Leave hooks run before enter hooks, so what one object undoes on leaving does not overwrite
  // what the next sets up on entering.
  for (ObjectId id : before)
    if (!has(pointed_, id))
      if (GameObject* o = live(id)) CallPointerHook(*o, false);
  for (ObjectId id : pointed_)
    if (!has(before, id))
      if (GameObject* o = live(id)) CallPointerHook(*o, true);
}

void UiSystem::UpdatePointer(const Input& in) {
  const Vec2 pos = in.PointerPosition();
  if (in.PointerPressed()) {
    UiElement* control = ControlAt(pos);
    pointerDown_ = control != nullptr ? control->gameObject().Id() : ObjectId{};
    pointerDownActive_ = true;
    Press(control);
  }
  // Tested after the press and not as its alternative, so a press and release within one frame
  // still click.
  if (in.PointerReleased() && pointerDownActive_) {
    pointerDownActive_ = false;
    UiElement* control = ControlAt(pos);
    // A click needs the release on the control where the press began; sliding off before letting
    // go cancels it. Ids are compared because the object may have been destroyed in between.
    if (control != nullptr && control->gameObject().Id() == pointerDown_) Activate(control);
    pointerDown_ = {};
  }
}

void UiSystem::UpdateTouches(const Input& in) {
  // Entries that stay unseen are erased at the end of this method. A finger that vanishes without
  // an Ended or Canceled phase therefore leaves no button pressed.
  for (TouchPress& t : touches_) t.seen = false;
  for (int i = 0; i < in.TouchCount(); ++i) {
    const Touch& touch = in.GetTouch(i);
    auto it = std::find_if(touches_.begin(), touches_.end(),
                           [&](const TouchPress& t) { return t.finger == touch.fingerId; });
    if (touch.phase == TouchPhase::Began ||
        (touch.phase == TouchPhase::Ended && it == touches_.end())) {
      // A touch that began and ended within one frame arrives as Ended only.
      UiElement* control = ControlAt(touch.position);
      Press(control);
      ObjectId id = control != nullptr ? control->gameObject().Id() : ObjectId{};
      // A finger id can come back with a new touch. Its old entry is then overwritten, which keeps
      // one entry per finger.
      if (it == touches_.end())
        it = touches_.insert(touches_.end(), TouchPress{touch.fingerId, id, true});
      else
        *it = TouchPress{touch.fingerId, id, true};
    }
    if (it == touches_.end()) continue;  // began before we were watching
    it->seen = true;
    if (touch.phase == TouchPhase::Ended) {
      const ObjectId down = it->control;
      it->seen = false;  // done with
      // Looked up again, because the finger may have moved since it came down. For a touch that
      // arrives as Ended only, this finds the control just pressed, so a quick tap clicks.
      UiElement* control = ControlAt(touch.position);
      if (control != nullptr && control->gameObject().Id() == down) Activate(control);
    } else if (touch.phase == TouchPhase::Canceled) {
      it->seen = false;
    }
  }
  std::erase_if(touches_, [](const TouchPress& t) { return !t.seen; });
}

void UiSystem::UpdateKeyboard(const Input& in) {
  controls_.clear();
  ObjectId top;
  // Finds the topmost canvas with keyboard navigation and takes the controls of that one alone.
  // Their order in the draw list is the order in which Tab and the arrow keys visit them.
  for (auto layer = list_.layers.rbegin(); layer != list_.layers.rend(); ++layer) {
    if (!layer->canvas->keyboardNavigation) continue;
    top = layer->canvas->gameObject().Id();
    for (uint32_t i = 0; i < layer->count; ++i) {
      UiElement* e = list_.elements[layer->first + i];
      if ((ComponentAs<Button>(e) != nullptr || ComponentAs<InputField>(e) != nullptr) &&
          CanTakeFocus(e))
        controls_.push_back(e);
    }
    break;
  }
  // The focus lives on the topmost navigable canvas only: a screen opened on
  // top takes it away from the one beneath.
  UiElement* focused = Resolve(focus_);
  auto at = std::find(controls_.begin(), controls_.end(), focused);
  if (focused != nullptr && at == controls_.end()) {
    ClearFocus();
    focused = nullptr;
  }
  // A screen that asks for typing gets its first field focused when it comes
  // up, so the player can type at once.
  if (!(top == topCanvas_)) {
    // Remembered so that this happens once per change of canvas: a focus the player clears later
    // is not put back in the next frame.
    topCanvas_ = top;
    if (focused == nullptr) {
      for (UiElement* c : controls_) {
        if (ComponentAs<InputField>(c) != nullptr) {
          SetFocus(c);
          focused = c;
          at = std::find(controls_.begin(), controls_.end(), focused);
          break;
        }
      }
    }
  }

  int step = 0;
  if (in.GetKeyDown(SDLK_TAB))
    step = in.GetKey(SDLK_LSHIFT) || in.GetKey(SDLK_RSHIFT) ? -1 : 1;
  else if (in.GetKeyDown(SDLK_DOWN))
    step = 1;
  else if (in.GetKeyDown(SDLK_UP))
    step = -1;
  if (step != 0 && !controls_.empty()) {
    if (focused == nullptr) {
      // With nothing focused, either direction starts at the first control.
      SetFocus(controls_.front());
    } else {
      const auto n = static_cast<std::ptrdiff_t>(controls_.size());
      // Adding n keeps the left side of % from going negative: with 3 controls, a step back from
      // index 0 gives (0 - 1 + 3) % 3 = 2, the last one. at is a valid position here, because a
      // focus outside controls_ was cleared above.
      const std::ptrdiff_t index = ((at - controls_.begin()) + step + n) % n;
      SetFocus(controls_[static_cast<size_t>(index)]);
    }
    // Looked up again, so that Enter or Space in the same frame works the newly focused button and
    // not the one before it.
    focused = Resolve(focus_);
  }

  if (auto* b = ComponentAs<Button>(focused);
      b != nullptr && (SubmitKeyDown(in) || in.GetKeyDown(SDLK_SPACE)))
    Activate(b);
}

void UiSystem::UpdateFields(const Input& in) {
  if (auto* f = ComponentAs<InputField>(Resolve(focus_)); f != nullptr && f->Focusable()) {
    if (in.GetKeyDown(SDLK_BACKSPACE)) f->Backspace();
    if (!in.TypedText().empty()) f->Append(in.TypedText());
    if (SubmitKeyDown(in) && f->onSubmit) {
      // A copy, as in Button::Click, since the handler may replace onSubmit while it runs. f is
      // not used after the call, because the handler may also destroy the field.
      auto fn = f->onSubmit;
      fn();
      list_.Build(engine_);
    }
  }
  // Runs after typing and submitting, for fields with and without focus, so the children show the
  // text of this frame.
  for (UiElement* e : list_.elements)
    if (auto* f = ComponentAs<InputField>(e)) f->SyncChildren();
}

void UiSystem::UpdateTextInput() {
  auto* f = ComponentAs<InputField>(Resolve(focus_));
  const bool want = f != nullptr && f->Focusable();
  if (want == textInputOn_) return;
  // Noted before the test for SDL's video, so the flag follows the focus even when there is no
  // video and no SDL call is made.
  textInputOn_ = want;
  // Text input also raises the on-screen keyboard on phones, so it is on
  // only while a field wants it.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  if (want)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

// Works a control by its name without testing its place on screen, so a button covered by another
// screen can be clicked as long as it is Clickable.
bool UiSystem::Click(const std::string& objectName, std::string& error) {
  bool found = false;
  bool anyControl = false;
  UiElement* target = nullptr;
  engine_.ForEachObject([&](GameObject& o) {
    // Names may repeat: the first object whose control can be used becomes the target. found and
    // anyControl only choose the error message when there is none.
    if (target != nullptr || o.name != objectName) return;
    found = true;
    if (auto* b = o.GetComponent<Button>()) {
      anyControl = true;
      if (b->Clickable()) target = b;
    } else if (auto* f = o.GetComponent<InputField>()) {
      anyControl = true;
      if (f->Focusable()) target = f;
    }
  });
  if (!found) {
    error = "no object named '" + objectName + "'";
    return false;
  }
  if (!anyControl) {
    error = "'" + objectName + "' is not a button";
    return false;
  }
  if (target == nullptr) {
    error = "'" + objectName + "' cannot be clicked now (hidden, disabled or not interactable)";
    return false;
  }
  if (auto* f = ComponentAs<InputField>(target)) {
    SetFocus(f);
    // Called at once, so text input is on when this returns and does not wait for the next Update.
    UpdateTextInput();
    return true;
  }
  // The cast holds because the search stores only buttons and fields, and a field has returned
  // above.
  static_cast<Button*>(target)->Click();
  list_.Build(engine_);
  return true;
}

// Gives the focus without running a button's handler. Hidden or disabled controls are passed over,
// so false can mean a wrong name or a control that cannot be used now.
bool UiSystem::Focus(const std::string& objectName) {
  UiElement* target = nullptr;
  engine_.ForEachObject([&](GameObject& o) {
    if (target != nullptr || o.name != objectName) return;
    if (auto* b = o.GetComponent<Button>(); b != nullptr && b->Clickable())
      target = b;
    else if (auto* f = o.GetComponent<InputField>(); f != nullptr && f->Focusable())
      target = f;
  });
  if (target == nullptr) return false;
  SetFocus(target);
  UpdateTextInput();
  return true;
}

// ---------------------------------------------------------------------------
// Builders

Canvas& AddCanvas(Engine& engine, std::string name, int sortOrder, bool shown) {
  GameObject& o = engine.CreateObject(std::move(name));
  auto& canvas = o.AddComponent<Canvas>();
  canvas.sortOrder = sortOrder;
  // A canvas that is not shown keeps its objects; the draw list leaves it out until enabled is
  // set.
  canvas.enabled = shown;
  return canvas;
}

Text& AddText(GameObject& parent, std::string name, Rect rect, std::string text, int fontSize,
              Color color, TextAlign align) {
  // The new object owns the component, so the returned reference must not be used once that object
  // is gone.
  GameObject& o = parent.engine().CreateObject(std::move(name), &parent);
  auto& t = o.AddComponent<Text>();
  t.rect = rect;
  t.text = std::move(text);
  t.fontSize = fontSize;
  t.color = color;
  t.align = align;
  return t;
}

Image& AddImage(GameObject& parent, std::string name, Rect rect, std::string sprite, Color color) {
  GameObject& o = parent.engine().CreateObject(std::move(name), &parent);
  auto& image = o.AddComponent<Image>();
  image.rect = rect;
  image.sprite = std::move(sprite);
  image.color = color;
  return image;
}

Button& AddButton(GameObject& parent, std::string name, Rect rect, std::string label,
                  std::function<void()> onClick) {
  // Built before name is moved from, as its content is unspecified afterwards.
  std::string labelName = name + " Label";
  GameObject& o = parent.engine().CreateObject(std::move(name), &parent);
  auto& button = o.AddComponent<Button>();
  button.rect = rect;
  button.onClick = std::move(onClick);
  // 45 % of the height, rounded and kept between 12 and 48: a button 60 high gets 27, one 200 high
  // gets 48.
  const int size = std::clamp(static_cast<int>(std::lround(rect.h * 0.45f)), 12, 48);
  Text& t = AddText(o, std::move(labelName), rect, std::move(label), size, Color{});
  // The label covers the whole button. Left out of hit tests, it lets the button's own object be
  // the hovered one and get the pointer hooks.
  t.raycastTarget = false;
  return button;
}

InputField& AddInputField(GameObject& parent, std::string name, Rect rect,
                          std::string placeholder) {
  std::string placeholderName = name + " Placeholder";
  std::string textName = name + " Text";
  GameObject& o = parent.engine().CreateObject(std::move(name), &parent);
  auto& field = o.AddComponent<InputField>();
  field.rect = rect;
  // 14 units on each side, less in a narrow field: one 100 wide gets 10.
  const float pad = std::min(14.0f, rect.w * 0.1f);
  const Rect inner{rect.x + pad, rect.y, std::max(rect.w - 2 * pad, 0.0f), rect.h};
  const int size = std::clamp(static_cast<int>(std::lround(rect.h * 0.5f)), 12, 48);
  // The placeholder has to be created before the text, since Placeholder and TextChild go by the
  // order of the children.
  Text& p = AddText(o, std::move(placeholderName), inner, std::move(placeholder), size,
                    Color{140, 140, 150, 255}, TextAlign::Left);
  p.raycastTarget = false;
  Text& t =
      AddText(o, std::move(textName), inner, "", size, Color{20, 22, 34, 255}, TextAlign::Left);
  t.raycastTarget = false;
  return field;
}

}  // namespace engine
