/*
 * Swaps a title's text and colour as the pointer enters and leaves, finding the colour in a small
 * table by the object's name.
 */
#include "screens/panels/NameToTitle.h"

#include <string_view>

#include "platform/ui.h"

namespace nibbo {

namespace {

struct TitleColour {
  std::string_view name;
  engine::Color color;
};
constexpr TitleColour kColours[] = {
    {"Nibbo", {255, 235, 4, 255}}, {"Blinky", {255, 0, 0, 255}},   {"Pinky", {254, 152, 203, 255}},
    {"Inky", {0, 255, 255, 255}},  {"Clyde", {254, 203, 51, 255}},
};
constexpr engine::Color kRestingColour{255, 255, 255, 255};
constexpr std::string_view kRestingTitle = "Skelvar";

}  // namespace

void NameToTitle::OnPointerEnter() {
  if (title == nullptr) return;
  const std::string& name = gameObject().name;
  // A name missing from the table still becomes the title, in whatever colour the title has at
  // that moment.
  for (const TitleColour& c : kColours)
    if (c.name == name) title->color = c.color;
  title->text = name;
}

void NameToTitle::OnPointerLeave() {
  if (title == nullptr) return;
  title->text = std::string(kRestingTitle);
  title->color = kRestingColour;
}

}  // namespace nibbo
