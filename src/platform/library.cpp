#include "platform/library.h"

#include <SDL_loadso.h>

#ifdef __EMSCRIPTEN__
#include <SDL_mixer.h>

#include <cstring>
#endif

namespace engine {

#ifdef __EMSCRIPTEN__

// A page cannot open shared libraries: the one the game opens there, the
// sound mixer, is linked into the module and its functions are found here
// by name. (libcurl has the browser's fetch in its place.)
namespace {

struct LinkedFunction {
  const char* name;
  void* function;
};

template <class Fn>
LinkedFunction Linked(const char* name, Fn* fn) {
  return {name, reinterpret_cast<void*>(fn)};
}

const LinkedFunction* FindLinked(const char* symbol) {
  static const LinkedFunction kMixer[] = {
      Linked("Mix_OpenAudioDevice", &Mix_OpenAudioDevice),
      Linked("Mix_Init", &Mix_Init),
      Linked("Mix_QuerySpec", &Mix_QuerySpec),
      Linked("Mix_AllocateChannels", &Mix_AllocateChannels),
      Linked("Mix_HaltChannel", &Mix_HaltChannel),
      Linked("Mix_FreeChunk", &Mix_FreeChunk),
      Linked("Mix_CloseAudio", &Mix_CloseAudio),
      Linked("Mix_Quit", &Mix_Quit),
      Linked("Mix_LoadWAV", &Mix_LoadWAV),
      Linked("Mix_MasterVolume", &Mix_MasterVolume),
      Linked("Mix_Playing", &Mix_Playing),
      Linked("Mix_Volume", &Mix_Volume),
      Linked("Mix_PlayChannel", &Mix_PlayChannel),
  };
  for (const LinkedFunction& f : kMixer)
    if (std::strcmp(f.name, symbol) == 0) return &f;
  return nullptr;
}

int linkedMixer = 0;  // its address is the handle of the linked mixer

}  // namespace

bool SharedLibrary::OpenFirst(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::strncmp(name, "libSDL2_mixer", 13) == 0) {
      handle_ = &linkedMixer;
      return true;
    }
  SDL_SetError("no shared libraries in the browser");
  return false;
}

void* SharedLibrary::Function(const char* symbol) const {
  if (handle_ != &linkedMixer) return nullptr;
  const LinkedFunction* f = FindLinked(symbol);
  if (f == nullptr) SDL_SetError("%s is not linked into the page", symbol);
  return f != nullptr ? f->function : nullptr;
}

#else

bool SharedLibrary::OpenFirst(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if ((handle_ = SDL_LoadObject(name)) != nullptr) return true;
  return false;
}

void* SharedLibrary::Function(const char* symbol) const {
  return SDL_LoadFunction(handle_, symbol);
}

#endif

}  // namespace engine
