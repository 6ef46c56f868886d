#include "platform/library.h"

#include <SDL_loadso.h>

namespace engine {

bool SharedLibrary::OpenFirst(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if ((handle_ = SDL_LoadObject(name)) != nullptr) return true;
  return false;
}

void* SharedLibrary::Function(const char* symbol) const {
  return SDL_LoadFunction(handle_, symbol);
}

}  // namespace engine
