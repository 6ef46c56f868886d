#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets.h"
#include "platform/math.h"
#include "platform/object.h"

namespace engine {

class Engine;
class Input;
class UiDrawContext;

// The root of a screen's UI. Its elements are the UI components on its
// object and below (up to any nested canvas, which is a screen of its own).
class Canvas : public Component {
  NB_COMPONENT(Canvas)

 public:
  int sortOrder = 0;  // higher draws later, on top
  // Off for the heads-up display, so that the arrow keys steer the game
  // instead of moving the focus.
  bool keyboardNavigation = true;
  // A full-view tint behind the elements when alpha > 0. A dimmed canvas is
  // modal: the pointer does not reach canvases beneath it.
  Color dim{0, 0, 0, 0};

  // Enabled, and the object is active in the hierarchy.
  bool Shown() const { return IsActiveAndEnabled(); }
};

// Something drawn on a canvas, at an absolute rect of the logical view.
// Disabling the component hides it (not its children).
class UiElement : public Component {
 public:
  Rect rect;
  // Catches the pointer (hover, presses); off lets them through to what lies
  // beneath.
  bool raycastTarget = true;

  // The nearest canvas on this object or above; null when there is none.
  Canvas* OwningCanvas() const;
  // The object is active in the hierarchy and its canvas is shown.
  bool Visible() const;

  virtual void Draw(UiDrawContext& ctx) = 0;
};

class Text : public UiElement {
  NB_COMPONENT(Text)

 public:
  std::string text;
  Color color;
  int fontSize = 24;                    // logical pixels
  TextAlign align = TextAlign::Center;  // vertically always centred in rect
  bool wrap = false;                    // wrap within rect.w

  void Draw(UiDrawContext& ctx) override;
};

class Image : public UiElement {
  NB_COMPONENT(Image)

 public:
  std::string sprite;  // empty: a filled rect of `color`
  Color color;

  void Draw(UiDrawContext& ctx) override;
};

// A button; its label is a child Text. The state colours tint (multiply)
// the background sprite; while highlighted, `highlightGlow` is added on top
// of it, so that even a dark sprite lights up. Without the sprite a rounded
// rect of `fallbackColor` is drawn, tinted and lit the same way.
class Button : public UiElement {
  NB_COMPONENT(Button)

 public:
  std::function<void()> onClick;
  bool interactable = true;
  std::string sprite = "button";
  Color normalColor{255, 255, 255, 255};
  Color highlightedColor{255, 255, 255, 255};  // hovered or focused
  Color pressedColor{190, 190, 205, 255};
  Color disabledColor{130, 130, 140, 170};
  Color highlightGlow{40, 56, 100, 255};
  Color fallbackColor{44, 86, 200, 255};
  Color focusColor{255, 214, 64, 255};  // the ring around a focused button

  // Visible, interactable and enabled.
  bool Clickable() const;
  // Calls onClick when clickable; returns whether it did.
  bool Click();
  void Draw(UiDrawContext& ctx) override;
};

// A one-line text field. Its first Text child is the placeholder, shown
// only while the field is empty; its second Text child shows `text`.
class InputField : public UiElement {
  NB_COMPONENT(InputField)

 public:
  std::string text;        // UTF-8
  int characterLimit = 0;  // in code points; 0 = none
  bool interactable = true;
  std::function<void()> onSubmit;  // Enter while focused
  Color backgroundColor{245, 245, 250, 255};
  Color focusColor{255, 214, 64, 255};

  // Visible, interactable and enabled.
  bool Focusable() const;
  bool Focused() const;
  // Appends typed text, dropping control characters and whatever would pass
  // the character limit.
  void Append(std::string_view utf8);
  // Deletes the last code point.
  void Backspace();
  Text* Placeholder() const;
  Text* TextChild() const;
  // Puts `text` into the text child and shows the placeholder only while
  // empty. The UI does this every frame; call it to see the result at once.
  void SyncChildren();
  void Draw(UiDrawContext& ctx) override;
};

// The shown canvases in drawing order (sortOrder, then creation order) and
// each one's enabled elements on active objects, depth-first in child order.
struct UiDrawList {
  struct Layer {
    Canvas* canvas = nullptr;
    uint32_t first = 0;  // into elements
    uint32_t count = 0;
  };
  std::vector<Layer> layers;
  std::vector<UiElement*> elements;

  void Build(Engine& engine);

 private:
  void Collect(GameObject& object, bool isRoot);
  std::vector<Canvas*> found_;
  std::vector<std::pair<Canvas*, uint32_t>> order_;
};

// Works the controls from the pointer, touches and keys once a frame.
class UiSystem {
 public:
  explicit UiSystem(Engine& engine);
  ~UiSystem();
  UiSystem(const UiSystem&) = delete;
  UiSystem& operator=(const UiSystem&) = delete;

  void Update();

  // Presses the control named so, as a player would (a button is clicked, an
  // input field focused). Among several objects of that name the first that
  // can be pressed now is taken. False with `error` set when there is no
  // such object, it is not a control, or it cannot be pressed now.
  bool Click(const std::string& objectName, std::string& error);
  // Gives the keyboard focus to the visible control named so.
  bool Focus(const std::string& objectName);
  void ClearFocus();
  // The focused control's object, or null.
  GameObject* Focused() const;
  // The object of the topmost element under the pointer, or null.
  GameObject* Hovered() const;
  // Whether the player points at the object now: the mouse, a finger or the
  // keyboard focus is on it (as of the last Update).
  bool Pointed(const GameObject& object) const;

  enum class ButtonState { Normal, Highlighted, Pressed, Disabled };
  ButtonState StateOf(const Button& button) const;
  // Blinks while a field is focused.
  bool CaretVisible() const;

  // The topmost visible element with raycastTarget under a logical point
  // (null when none, or when a modal canvas covers it), and the control
  // (button or input field) it belongs to, as of the last Update or ShownNow.
  UiElement* ElementAt(Vec2 point) const;
  UiElement* ControlAt(Vec2 point) const;

  // The shown elements as the objects are now, for a look from outside the
  // frame. Update lists them as the frame begins; the frame's scripts, its
  // removals and a scene load change the screens after that and free what
  // that list points at.
  const UiDrawList& ShownNow();

 private:
  struct TouchPress {
    int finger = 0;
    ObjectId control;
    bool seen = false;
  };
  UiElement* Resolve(ObjectId id) const;
  void SetFocus(UiElement* control);
  void Press(UiElement* control);
  void Activate(UiElement* control);
  void UpdateHover(const Input& in);
  void UpdatePointer(const Input& in);
  void UpdateTouches(const Input& in);
  void UpdateKeyboard(const Input& in);
  void UpdateFields(const Input& in);
  void UpdateTextInput();
  void UpdatePointed(const Input& in);
  void CallPointerHook(GameObject& object, bool enter);

  Engine& engine_;
  UiDrawList list_;
  std::vector<UiElement*> controls_;  // of the topmost navigable canvas
  ObjectId hovered_;
  // What the mouse, the fingers and the focus point at: the objects that
  // had their enter hook and wait for their leave.
  std::vector<ObjectId> pointed_;
  std::vector<ObjectId> scratch_;
  ObjectId hoveredControl_;
  ObjectId focus_;
  ObjectId topCanvas_;  // the topmost navigable canvas as of the last frame
  ObjectId pointerDown_;
  bool pointerDownActive_ = false;
  std::vector<TouchPress> touches_;
  bool textInputOn_ = false;
  double time_ = 0.0;
  double focusTime_ = 0.0;
};

// --- builders for scenes ---
// Each creates a child object via engine.CreateObject(name, &parent) (a root
// object for the canvas) and returns the component.

Canvas& AddCanvas(Engine& engine, std::string name, int sortOrder, bool shown);
Text& AddText(GameObject& parent, std::string name, Rect rect, std::string text, int fontSize,
              Color color, TextAlign align = TextAlign::Center);
Image& AddImage(GameObject& parent, std::string name, Rect rect, std::string sprite,
                Color color = Color{});
// The label is a child Text named name + " Label" that lets the pointer
// through to the button.
Button& AddButton(GameObject& parent, std::string name, Rect rect, std::string label,
                  std::function<void()> onClick);
// With children "<name> Placeholder" and "<name> Text", in that order.
InputField& AddInputField(GameObject& parent, std::string name, Rect rect, std::string placeholder);

}  // namespace engine
