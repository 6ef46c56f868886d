#include "platform/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/assets.h"
#include "platform/library.h"
#include "platform/log.h"

namespace engine {

struct ClipData {
  std::string name;
  std::string path;  // empty when no file was found
  Mix_Chunk* chunk = nullptr;
  double seconds = 0.0;
  bool playable = false;  // decoded, or found while playing silently
  uint64_t plays = 0;
};

namespace {

// SDL_mixer is opened with the first sound device rather than linked: a
// headless run, which plays silently, then loads neither it nor the
// decoders and synthesiser libraries under it, much of a bare start's time
// and memory. It stays loaded once opened.
struct MixerLibrary {
  decltype(&::Mix_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&::Mix_Init) Init = nullptr;
  decltype(&::Mix_QuerySpec) QuerySpec = nullptr;
  decltype(&::Mix_AllocateChannels) AllocateChannels = nullptr;
  decltype(&::Mix_HaltChannel) HaltChannel = nullptr;
  decltype(&::Mix_FreeChunk) FreeChunk = nullptr;
  decltype(&::Mix_CloseAudio) CloseAudio = nullptr;
  decltype(&::Mix_Quit) Quit = nullptr;
  decltype(&::Mix_LoadWAV) LoadWAV = nullptr;
  decltype(&::Mix_MasterVolume) MasterVolume = nullptr;
  decltype(&::Mix_Playing) Playing = nullptr;
  decltype(&::Mix_Volume) Volume = nullptr;
  decltype(&::Mix_PlayChannel) PlayChannel = nullptr;

  // Whether every function was found; why not is left in SDL_GetError.
  bool Load() {
    return library_.Open({"libSDL2_mixer-2.0.so.0", "libSDL2_mixer.so", "libSDL2_mixer-2.0.0.dylib",
                          "SDL2_mixer.dll"},
                         [this](SharedLibrary& l) {
                           l.Bind(OpenAudioDevice, "Mix_OpenAudioDevice");
                           l.Bind(Init, "Mix_Init");
                           l.Bind(QuerySpec, "Mix_QuerySpec");
                           l.Bind(AllocateChannels, "Mix_AllocateChannels");
                           l.Bind(HaltChannel, "Mix_HaltChannel");
                           l.Bind(FreeChunk, "Mix_FreeChunk");
                           l.Bind(CloseAudio, "Mix_CloseAudio");
                           l.Bind(Quit, "Mix_Quit");
                           l.Bind(LoadWAV, "Mix_LoadWAV");
                           l.Bind(MasterVolume, "Mix_MasterVolume");
                           l.Bind(Playing, "Mix_Playing");
                           l.Bind(Volume, "Mix_Volume");
                           l.Bind(PlayChannel, "Mix_PlayChannel");
                         }) == SharedLibrary::State::kLoaded;
  }

 private:
  SharedLibrary library_;
};

MixerLibrary& Mixer() {
  static MixerLibrary library;
  return library;
}

// The clips are made at 22050 Hz. Mixing at their own rate means no
// resampling, so a looped clip's last sample runs straight into its first;
// with no changes allowed, SDL converts the mixed stream for the hardware as
// one continuous signal.
constexpr int kFrequency = 22050;
constexpr int kOutputChannels = 2;
constexpr int kBufferSamples = 1024;
// Dots, steps and typing fire many times a second over music and sirens.
constexpr int kMixChannels = 32;

int ToMixVolume(float v) {
  return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

bool MutedByEnvironment() {
  const char* env = std::getenv("NIBBO_MUTE");
  return env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0;
}

}  // namespace

// --- AudioClip ---

bool AudioClip::Valid() const {
  return data_ != nullptr && data_->playable;
}

const std::string& AudioClip::Name() const {
  static const std::string none;
  return data_ != nullptr ? data_->name : none;
}

double AudioClip::LengthSeconds() const {
  return Valid() ? data_->seconds : 0.0;  // 0 too while silent: nothing was decoded
}

// --- Audio ---

Audio& GetAudio() {
  // Never destroyed: components that outlive static destruction order may
  // still ask it to stop their channels.
  static Audio* audio = new Audio();
  return *audio;
}

Audio::Audio() : muted_(MutedByEnvironment()) {}

bool Audio::Open() {
  if (open_) return true;
  if (!Mixer().Load()) {
    Log(std::string("Audio: no mixer library (") + SDL_GetError() + "); playing silently");
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log(std::string("Audio: no sound system (") + SDL_GetError() + "); playing silently");
    return false;
  }
  if (Mixer().OpenAudioDevice(kFrequency, AUDIO_S16SYS, kOutputChannels, kBufferSamples, nullptr,
                              0) != 0) {
    Log(std::string("Audio: no sound device (") + SDL_GetError() + "); playing silently");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Mixer().Init(MIX_INIT_OGG);  // optional: the .wav clips need no decoder library
  Uint16 format = 0;
  Mixer().QuerySpec(&frequency_, &format, &outputChannels_);
  Mixer().AllocateChannels(kMixChannels);
  // Generations carry on across a reopen, so a source's note of an old play
  // never matches a new one.
  channels_.resize(kMixChannels);
  open_ = true;
  ApplyMasterVolume();
  for (auto& [name, data] : clips_)
    if (!data->path.empty() && data->chunk == nullptr) Decode(*data);
  return true;
}

void Audio::OpenSilent() {
  if (open_) return;
  channels_.resize(kMixChannels);
  open_ = true;
  silent_ = true;
  for (auto& [name, data] : clips_) data->playable = !data->path.empty();
}

void Audio::Close() {
  if (!open_) return;
  if (!silent_) {
    Mixer().HaltChannel(-1);
    for (auto& [name, data] : clips_) {
      if (data->chunk != nullptr) Mixer().FreeChunk(data->chunk);
      data->chunk = nullptr;
    }
    Mixer().CloseAudio();
    Mixer().Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  for (auto& [name, data] : clips_) data->playable = false;
  for (Channel& c : channels_) {
    c.owner = 0;
    c.silentLoop = false;
  }
  open_ = false;
  silent_ = false;
  frequency_ = 0;
  outputChannels_ = 0;
}

bool Audio::Decode(ClipData& data) {
  data.chunk = Mixer().LoadWAV(data.path.c_str());
  if (data.chunk == nullptr) {
    Log("Sound clip '" + data.name + "' cannot be read: " + SDL_GetError());
    data.path.clear();  // do not try (and log) again
    return false;
  }
  double bytesPerSecond = static_cast<double>(frequency_) * outputChannels_ * 2.0;
  data.seconds = bytesPerSecond > 0.0 ? data.chunk->alen / bytesPerSecond : 0.0;
  data.playable = true;
  return true;
}

AudioClip Audio::LoadClip(const std::string& name) {
  if (auto it = clips_.find(name); it != clips_.end()) return AudioClip(it->second);
  auto data = std::make_shared<ClipData>();
  data->name = name;
  std::string base = Assets::Root() + "/sounds/" + name;
  // Our clips are at most a few megabytes; one far larger would hold up the
  // frame that decodes it.
  constexpr std::uintmax_t kMaxClipBytes = std::uintmax_t{32} << 20;
  bool tooLarge = false;
  for (const char* ext : {".wav", ".ogg"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(base + ext, ec)) {
      tooLarge = std::filesystem::file_size(base + ext, ec) > kMaxClipBytes;
      if (!tooLarge) data->path = base + ext;
      break;
    }
  }
  if (tooLarge)
    Log("Sound clip '" + name + "' skipped (larger than 32 MiB)");
  else if (data->path.empty())
    Log("Sound clip '" + name + "' not found");
  else if (silent_)
    data->playable = true;
  else if (open_)
    Decode(*data);
  clips_.emplace(name, data);
  return AudioClip(std::move(data));
}

void Audio::SetMasterVolume(float volume) {
  masterVolume_ = std::clamp(volume, 0.0f, 1.0f);
  ApplyMasterVolume();
}

void Audio::SetMuted(bool muted) {
  muted_ = muted;
  ApplyMasterVolume();
}

uint64_t Audio::PlayCount(const std::string& name) const {
  auto it = clips_.find(name);
  return it != clips_.end() ? it->second->plays : 0;
}

bool Audio::Playing(int channel) const {
  return silent_ ? channels_[static_cast<size_t>(channel)].silentLoop
                 : Mixer().Playing(channel) != 0;
}

void Audio::HaltChannel(int channel) {
  if (silent_)
    channels_[static_cast<size_t>(channel)].silentLoop = false;
  else
    Mixer().HaltChannel(channel);
}

void Audio::ApplyMasterVolume() {
  if (open_ && !silent_) Mixer().MasterVolume(muted_ ? 0 : ToMixVolume(masterVolume_));
}

void Audio::SetGroupVolume(AudioGroup group, float volume) {
  groupVolume_[Index(group)] = std::clamp(volume, 0.0f, 1.0f);
  for (size_t i = 0; i < channels_.size(); ++i)
    if (channels_[i].group == group) ApplyChannelVolume(i);
}

void Audio::SetMusicDucked(bool ducked) {
  if (ducked == musicDucked_) return;
  musicDucked_ = ducked;
  for (size_t i = 0; i < channels_.size(); ++i)
    if (channels_[i].group == AudioGroup::Music) ApplyChannelVolume(i);
}

float Audio::GroupFactor(AudioGroup group) const {
  if (group == AudioGroup::Music && musicDucked_) return 0.0f;
  return groupVolume_[Index(group)];
}

void Audio::ApplyChannelVolume(size_t channel) {
  if (!open_ || silent_) return;
  const Channel& c = channels_[channel];
  Mixer().Volume(static_cast<int>(channel), ToMixVolume(c.source * c.scale * GroupFactor(c.group)));
}

int Audio::ChannelsPlaying() const {
  if (!open_) return 0;
  if (!silent_) return Mixer().Playing(-1);
  return static_cast<int>(std::count_if(channels_.begin(), channels_.end(),
                                        [](const Channel& c) { return c.silentLoop; }));
}

Audio::Voice Audio::Start(uint64_t owner, const AudioClip& clip, bool loop, float sourceVolume,
                          float scale, AudioGroup group) {
  if (!open_ || !clip.Valid()) return {};
  // The channel is picked here rather than by the mixer so that its volume is
  // set before it starts: a channel that has stopped stays stopped until this
  // thread starts it again.
  int channel = -1;
  for (int i = 0; i < static_cast<int>(channels_.size()); ++i) {
    if (!Playing(i)) {
      channel = i;
      break;
    }
  }
  if (channel < 0) return {};  // every channel busy: this sound is dropped
  Channel& c = channels_[static_cast<size_t>(channel)];
  c.scale = scale;
  c.source = sourceVolume;
  c.group = group;
  if (silent_) {
    c.silentLoop = loop;  // a one-shot is over at once
  } else {
    ApplyChannelVolume(static_cast<size_t>(channel));
    if (Mixer().PlayChannel(channel, clip.data_->chunk, loop ? -1 : 0) < 0) return {};
  }
  ++clip.data_->plays;
  c.owner = owner;
  ++c.generation;
  return {channel, c.generation};
}

bool Audio::IsCurrent(const Voice& voice, uint64_t owner) const {
  if (!open_ || voice.channel < 0 || voice.channel >= static_cast<int>(channels_.size()))
    return false;
  const Channel& c = channels_[static_cast<size_t>(voice.channel)];
  return c.owner == owner && c.generation == voice.generation && Playing(voice.channel);
}

void Audio::Halt(const Voice& voice, uint64_t owner) {
  if (IsCurrent(voice, owner)) HaltChannel(voice.channel);
}

void Audio::HaltAll(uint64_t owner) {
  if (!open_) return;
  for (size_t i = 0; i < channels_.size(); ++i) {
    if (channels_[i].owner != owner) continue;
    channels_[i].owner = 0;
    if (Playing(static_cast<int>(i))) HaltChannel(static_cast<int>(i));
  }
}

int Audio::PlayingCount(uint64_t owner) const {
  if (!open_) return 0;
  int n = 0;
  for (size_t i = 0; i < channels_.size(); ++i)
    if (channels_[i].owner == owner && Playing(static_cast<int>(i))) ++n;
  return n;
}

void Audio::SetSourceVolume(uint64_t owner, float sourceVolume) {
  if (!open_) return;
  for (size_t i = 0; i < channels_.size(); ++i) {
    if (channels_[i].owner != owner) continue;
    channels_[i].source = sourceVolume;
    ApplyChannelVolume(i);
  }
}

// --- AudioSource ---

AudioSource::AudioSource() : id_(GetAudio().NewOwner()) {}

// Objects freed with their engine get no OnDestroy; their sounds stop anyway.
AudioSource::~AudioSource() {
  GetAudio().HaltAll(id_);
}

void AudioSource::Play() {
  Audio& audio = GetAudio();
  audio.Halt(main_, id_);
  main_ = audio.Start(id_, clip, loop, volume, 1.0f, group);
}

void AudioSource::PlayOneShot(const AudioClip& c, float volumeScale) {
  GetAudio().Start(id_, c, false, volume, volumeScale, group);
}

void AudioSource::Stop() {
  GetAudio().HaltAll(id_);
  main_ = {};
}

int AudioSource::PlayingCount() const {
  return GetAudio().PlayingCount(id_);
}

void AudioSource::OnStart() {
  if (playOnStart) Play();
}

void AudioSource::OnFrame() {
  if (volume == appliedVolume_) return;
  appliedVolume_ = volume;
  GetAudio().SetSourceVolume(id_, volume);
}

void AudioSource::OnDestroy() {
  Stop();
}

}  // namespace engine
