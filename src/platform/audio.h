#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/object.h"

namespace engine {

struct ClipData;

// Music and effects have volumes of their own in the settings.
enum class AudioGroup { Effects, Music };

// A loaded sound, shared by everyone who loaded the same name. An invalid
// clip (missing file, or no sound device yet) plays nothing.
class AudioClip {
 public:
  AudioClip() = default;
  // Decoded and ready to play.
  bool Valid() const;
  const std::string& Name() const;
  // Playing time of one pass; 0 when not valid.
  double LengthSeconds() const;

 private:
  friend class Audio;
  explicit AudioClip(std::shared_ptr<ClipData> data) : data_(std::move(data)) {}
  std::shared_ptr<ClipData> data_;
};

// The sound device and the mixer channels, one per process: reach it with
// GetAudio(). When no device can be opened, every call quietly does nothing.
// The instance is never destroyed (sources may still stop their channels
// while the process winds down), so the application calls Close() before
// SDL_Quit.
class Audio {
 public:
  Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Opens the device (idempotent). False, after one log line, when there is
  // no device; the game then runs silent. Clips loaded before are decoded here.
  bool Open();
  // Plays without any device (headless runs): nothing is decoded, mixed or
  // heard and no audio thread runs, but every sound is still started and
  // counted as played, and a looped one plays until it is stopped. A clip
  // whose file exists is valid. Close() ends it as it closes a device.
  void OpenSilent();
  bool IsSilent() const { return silent_; }
  // How many times a clip of this name was started, by anyone, since the
  // process began (silently or not).
  uint64_t PlayCount(const std::string& name) const;
  // Stops everything, frees the decoded sounds (clips stay loadable) and
  // closes the device.
  void Close();
  bool IsOpen() const { return open_; }
  int Frequency() const { return frequency_; }

  // "<asset root>/sounds/<name>.wav" (or .ogg), cached by name. Reads the
  // file only the first time a name is asked for (or at Open for names
  // loaded while closed). A missing file is logged once per name.
  AudioClip LoadClip(const std::string& name);

  // 0..1, applied on top of every source's volume.
  void SetMasterVolume(float volume);
  float MasterVolume() const { return masterVolume_; }
  // Starts as set by the environment variable NIBBO_MUTE (any value but "0").
  void SetMuted(bool muted);
  bool Muted() const { return muted_; }

  // 0..1 for every sound of the group, on top of each source's volume.
  void SetGroupVolume(AudioGroup group, float volume);
  float GroupVolume(AudioGroup group) const { return groupVolume_[Index(group)]; }
  // While the window is away the music plays silently (and carries on where
  // it is when the window comes back).
  void SetMusicDucked(bool ducked);
  bool MusicDucked() const { return musicDucked_; }
  // The factor a sound of the group plays at (group volume, ducking).
  float GroupFactor(AudioGroup group) const;

  // Mixer channels playing right now, whoever started them.
  int ChannelsPlaying() const;

 private:
  friend class AudioSource;
  // Who started what on each mixer channel. Touched on the main thread only:
  // whether a channel still plays is asked of the mixer, and the generation
  // tells a source's old play apart from someone else's newer one.
  struct Channel {
    uint64_t owner = 0;
    uint32_t generation = 0;
    float scale = 1.0f;   // the one-shot's own volume factor
    float source = 1.0f;  // the source's volume when last set
    AudioGroup group = AudioGroup::Effects;
    bool silentLoop = false;  // without a device, what still "plays"
  };
  struct Voice {
    int channel = -1;
    uint32_t generation = 0;
  };

  uint64_t NewOwner() { return ++lastOwner_; }
  static size_t Index(AudioGroup g) { return g == AudioGroup::Music ? 1 : 0; }
  Voice Start(uint64_t owner, const AudioClip& clip, bool loop, float sourceVolume, float scale,
              AudioGroup group);
  void ApplyChannelVolume(size_t channel);
  bool IsCurrent(const Voice& voice, uint64_t owner) const;
  void Halt(const Voice& voice, uint64_t owner);
  void HaltAll(uint64_t owner);
  int PlayingCount(uint64_t owner) const;
  void SetSourceVolume(uint64_t owner, float sourceVolume);
  void ApplyMasterVolume();
  bool Decode(ClipData& data);
  bool Playing(int channel) const;
  void HaltChannel(int channel);

  bool open_ = false;
  bool silent_ = false;
  int frequency_ = 0;
  int outputChannels_ = 0;
  float masterVolume_ = 1.0f;
  bool muted_ = false;
  float groupVolume_[2] = {1.0f, 1.0f};
  bool musicDucked_ = false;
  uint64_t lastOwner_ = 0;
  std::vector<Channel> channels_;
  std::unordered_map<std::string, std::shared_ptr<ClipData>> clips_;
};

Audio& GetAudio();
inline AudioClip LoadClip(const std::string& name) {
  return GetAudio().LoadClip(name);
}

// Plays sounds for its object: its own clip (music, a siren) and any number
// of overlapping one-shots. Everything it plays stops when it goes.
class AudioSource : public Component {
  NB_COMPONENT(AudioSource)

 public:
  AudioSource();
  ~AudioSource() override;

  AudioClip clip;
  bool loop = false;
  bool playOnStart = false;
  float volume = 1.0f;  // 0..1; changes reach sounds already playing
  AudioGroup group = AudioGroup::Effects;

  // Plays `clip`, cutting off what the previous Play started.
  void Play();
  // Plays `c` once on a free channel, over whatever this source already plays.
  void PlayOneShot(const AudioClip& c, float volumeScale = 1.0f);
  // Silences its own clip and all its one-shots.
  void Stop();
  bool IsPlaying() const { return PlayingCount() > 0; }
  // Channels this source has playing right now.
  int PlayingCount() const;

  void OnStart() override;
  void OnFrame() override;
  void OnDestroy() override;

 private:
  uint64_t id_;
  Audio::Voice main_;
  float appliedVolume_ = 1.0f;
};

}  // namespace engine
