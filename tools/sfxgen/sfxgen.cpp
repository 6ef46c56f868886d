// sfxgen: renders every Nibbo sound effect and the music loop from code, so the audio in
// assets/sounds/ can be regenerated bit for bit and tweaked by editing numbers here.
//
//   sfxgen [DIR]          write all clips into DIR (default assets/sounds), then check them
//   sfxgen --check [DIR]  only read the clips back and report duration, peak and RMS
//
// Output: RIFF WAVE, PCM 16-bit, mono, 22050 Hz. Only the standard library is used.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

using Buffer = std::vector<double>;

int samplesFor(double seconds) {
  return static_cast<int>(std::lround(seconds * kRate));
}
double timeOf(int sample) {
  return static_cast<double>(sample) / kRate;
}
double midiToHz(double midi) {
  return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}
double dbToGain(double db) {
  return std::pow(10.0, db / 20.0);
}
double gainToDb(double gain) {
  return gain > 0.0 ? 20.0 * std::log10(gain) : -200.0;
}
double frac(double x) {
  return x - std::floor(x);
}

// ---------------------------------------------------------------------------------------------
// Signal building blocks

// xorshift32: the same seed always yields the same noise, on every platform.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }
  double uniform(double lo, double hi) { return lo + (hi - lo) * (next() * 0.5 + 0.5); }

 private:
  std::uint32_t state_;
};

// Phase accumulator in cycles; returns the phase before advancing.
struct Phase {
  double value = 0.0;
  double advance(double hz) {
    const double current = value;
    value = frac(value + hz / kRate);
    return current;
  }
};

// PolyBLEP smooths the hard edges of naive pulses, which otherwise alias into a harsh buzz
// at 22 kHz for anything above the bass register.
double polyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

double pulse(double phase, double hz, double duty) {
  const double dt = std::min(hz / kRate, 0.5);
  double v = phase < duty ? 1.0 : -1.0;
  v += polyBlep(phase, dt);
  v -= polyBlep(frac(phase - duty + 1.0), dt);
  return v;
}

// Zero at phase 0, so sounds built from it can start and loop on a zero crossing.
double triangle(double phase) {
  return 1.0 - 4.0 * std::fabs(frac(phase + 0.25) - 0.5);
}
double sine(double phase) {
  return std::sin(kTwoPi * phase);
}

struct OnePoleLowpass {
  double y = 0.0;
  double process(double x, double cutoffHz) {
    const double a = 1.0 - std::exp(-kTwoPi * cutoffHz / kRate);
    y += a * (x - y);
    return y;
  }
};

// Topology-preserving state-variable filter: stays stable while its cutoff is swept quickly.
struct Svf {
  double ic1 = 0.0;
  double ic2 = 0.0;
  struct Out {
    double low, band, high;
  };
  Out process(double x, double cutoffHz, double q) {
    const double g = std::tan(kPi * std::min(cutoffHz, 0.45 * kRate) / kRate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = x - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0 * v1 - ic1;
    ic2 = 2.0 * v2 - ic2;
    return {v2, v1, x - k * v1 - v2};
  }
};

// Linear attack, then exponential decay with time constant `tau`.
double attackDecay(double t, double attack, double tau) {
  if (t < 0.0) return 0.0;
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / tau);
}

// Raised-cosine ramp from 0 to 1 over [start, start+length].
double ramp(double t, double start, double length) {
  if (t <= start) return 0.0;
  if (t >= start + length) return 1.0;
  return 0.5 - 0.5 * std::cos(kPi * (t - start) / length);
}

void applyEdgeFades(Buffer& b, double fadeIn, double fadeOut) {
  const double total = timeOf(static_cast<int>(b.size()));
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = timeOf(static_cast<int>(i));
    b[i] *= ramp(t, 0.0, fadeIn) * (1.0 - ramp(t, total - fadeOut, fadeOut));
  }
  if (!b.empty()) {
    b.front() = 0.0;
    b.back() = 0.0;
  }
}

// Removes any DC offset so a clip does not start or end with a step.
void removeDc(Buffer& b) {
  if (b.empty()) return;
  double mean = 0.0;
  for (double v : b) mean += v;
  mean /= static_cast<double>(b.size());
  for (double& v : b) v -= mean;
}

void normalizeTo(Buffer& b, double peakDb) {
  double peak = 0.0;
  for (double v : b) peak = std::max(peak, std::fabs(v));
  if (peak <= 0.0) return;
  const double gain = dbToGain(peakDb) / peak;
  for (double& v : b) v *= gain;
}

// ---------------------------------------------------------------------------------------------
// Sound effects. Each returns raw samples at an arbitrary level; normalisation happens later.

Buffer eatDot() {
  // A sine blip with a quick upward flick: round and quiet enough to hear hundreds of times.
  Buffer b(static_cast<std::size_t>(samplesFor(0.07)));
  Phase ph;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = timeOf(static_cast<int>(i));
    const double hz = 660.0 + 220.0 * (1.0 - std::exp(-t / 0.008));
    const double p = ph.advance(hz);
    const double tone = sine(p) + 0.08 * sine(2.0 * p);
    b[i] = tone * attackDecay(t, 0.004, 0.022);
  }
  return b;
}

Buffer nibboKill() {
  const int n = samplesFor(1.05);
  Buffer b(static_cast<std::size_t>(n));
  Phase ph;
  OnePoleLowpass lp;
  const double start = 880.0;
  const double end = 110.0;
  const double glide = 0.95;
  for (int i = 0; i < n; ++i) {
    const double t = timeOf(i);
    const double base = start * std::pow(end / start, std::min(t / glide, 1.0));
    // The wobble slows down as the tone falls, like a spring running out.
    const double wobbleRate = 11.0 - 5.0 * std::min(t / glide, 1.0);
    const double hz = base * (1.0 + 0.07 * std::sin(kTwoPi * wobbleRate * t));
    const double p = ph.advance(hz);
    const double raw = 0.6 * pulse(p, hz, 0.5) + 0.4 * triangle(p);
    const double tone = lp.process(raw, 2500.0);
    const double env = ramp(t, 0.0, 0.01) * (1.0 - ramp(t, 0.55, 0.5)) *
                       (0.85 + 0.15 * std::sin(kTwoPi * wobbleRate * t));
    b[static_cast<std::size_t>(i)] = tone * env;
  }
  return b;
}

Buffer walk() {
  // Muffled noise tap plus a low thump: felt more than heard.
  Buffer b(static_cast<std::size_t>(samplesFor(0.08)));
  Noise noise(0x5751u);
  Svf filter;
  Phase ph;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = timeOf(static_cast<int>(i));
    const double tap = filter.process(noise.next(), 900.0, 0.7).low * attackDecay(t, 0.002, 0.012);
    const double hz = 70.0 + 70.0 * std::exp(-t / 0.02);
    const double thump = sine(ph.advance(hz)) * attackDecay(t, 0.003, 0.02);
    b[i] = 1.6 * tap + 0.6 * thump;
  }
  return b;
}

Buffer eatEnergy() {
  const int n = samplesFor(0.4);
  Buffer b(static_cast<std::size_t>(n));
  Phase sweep;
  OnePoleLowpass lp;
  for (int i = 0; i < n; ++i) {
    const double t = timeOf(i);
    const double hz = 220.0 * std::pow(8.0, std::min(t / 0.32, 1.0));
    const double duty = 0.25 + 0.2 * std::min(t / 0.32, 1.0);
    const double p = sweep.advance(hz);
    const double tone = lp.process(pulse(p, hz, duty), 4000.0);
    b[static_cast<std::size_t>(i)] = 0.55 * tone * ramp(t, 0.0, 0.01) * (1.0 - ramp(t, 0.3, 0.1));
  }
  // Sparkle: a scatter of short high pings over the top half of the sweep.
  Noise rng(0xE4E6u);
  for (double at = 0.1; at < 0.36; at += 0.028) {
    const double hz = rng.uniform(2600.0, 4200.0);
    const double level = rng.uniform(0.18, 0.3);
    const int first = samplesFor(at);
    for (int i = first; i < n; ++i) {
      const double t = timeOf(i - first);
      b[static_cast<std::size_t>(i)] +=
          level * std::sin(kTwoPi * hz * t) * attackDecay(t, 0.002, 0.018);
    }
  }
  return b;
}

Buffer doTask() {
  // Two sines, like a keypad's dual-tone confirmation.
  Buffer b(static_cast<std::size_t>(samplesFor(0.15)));
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = timeOf(static_cast<int>(i));
    const double tone = std::sin(kTwoPi * 852.0 * t) + 0.8 * std::sin(kTwoPi * 1336.0 * t);
    b[i] = tone * ramp(t, 0.0, 0.004) * (1.0 - ramp(t, 0.125, 0.025));
  }
  return b;
}

Buffer finishTask() {
  const int n = samplesFor(0.6);
  Buffer b(static_cast<std::size_t>(n));
  const std::array<double, 5> notes = {79, 84, 88, 91, 96};  // G5 C6 E6 G6 C7
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const double hz = midiToHz(notes[k]);
    const bool last = k + 1 == notes.size();
    const int first = samplesFor(0.065 * static_cast<double>(k));
    Phase ph;
    for (int i = first; i < n; ++i) {
      const double t = timeOf(i - first);
      const double p = ph.advance(hz);
      const double tone = 0.45 * pulse(p, hz, 0.25) + 0.55 * sine(p);
      b[static_cast<std::size_t>(i)] += tone * attackDecay(t, 0.003, last ? 0.16 : 0.09);
    }
  }
  return b;
}

// Loops without a seam: the LFO rates fit a whole number of cycles into the clip, and the
// carrier's phase works out to a whole number of cycles too, so the last sample leads straight
// back into the first. Built only from waves that are zero at phase 0.
Buffer ghostFrighten() {
  const double length = 2.5;
  const double centre = 400.0;  // centre * length is a whole number of cycles
  const double slowRate = 0.8, slowDepth = 60.0;
  const double fastRate = 6.0, fastDepth = 110.0;
  const int n = samplesFor(length);
  Buffer b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = timeOf(i);
    // Phase is integrated analytically so it lands exactly on a whole cycle at the loop point.
    const double cycles =
        centre * t + slowDepth / (kTwoPi * slowRate) * (1.0 - std::cos(kTwoPi * slowRate * t)) +
        fastDepth / (kTwoPi * fastRate) * (1.0 - std::cos(kTwoPi * fastRate * t));
    const double p = frac(cycles);
    b[static_cast<std::size_t>(i)] = 0.75 * triangle(p) + 0.25 * sine(2.0 * p);
  }
  return b;
}

Buffer ghostKill() {
  const int n = samplesFor(0.4);
  Buffer b(static_cast<std::size_t>(n));
  Noise noise(0x6057u);
  Phase zap;
  Phase blip;
  for (int i = 0; i < n; ++i) {
    const double t = timeOf(i);
    double v = 0.0;
    if (t < 0.12) {
      const double hz = 150.0 + 2200.0 * std::exp(-t / 0.025);
      const double p = zap.advance(hz);
      v += (0.7 * pulse(p, hz, 0.5) + 0.3 * noise.next()) * attackDecay(t, 0.002, 0.04) *
           (1.0 - ramp(t, 0.1, 0.02));
    }
    const double tb = t - 0.11;
    if (tb >= 0.0) {
      const double hz = 440.0 * std::pow(2.0, std::min(tb / 0.12, 2.0));
      const double p = blip.advance(hz);
      v += (0.5 * triangle(p) + 0.35 * pulse(p, hz, 0.25)) * attackDecay(tb, 0.006, 0.12);
    }
    b[static_cast<std::size_t>(i)] = v;
  }
  return b;
}

Buffer task() {
  // One ratchet tick of a machine at work. A task bar plays it on every
  // step, fifty times a second, so it is short and soft: the steps run
  // together into a busy whirr instead of piling up.
  const int n = samplesFor(0.04);
  Buffer b(static_cast<std::size_t>(n));
  Noise noise(0x7A5Cu);
  Svf click;
  Phase tone;
  for (int i = 0; i < n; ++i) {
    const double t = timeOf(i);
    const double env = std::exp(-t / 0.009);
    const double ratchet = click.process(noise.next(), 2600.0, 2.0).band * 0.8;
    const double body = 0.5 * sine(tone.advance(420.0 - 2000.0 * t));
    b[static_cast<std::size_t>(i)] = (ratchet + body) * env;
  }
  applyEdgeFades(b, 0.002, 0.01);
  return b;
}

Buffer alert() {
  // Hi-lo alarm, four halves of 0.25 s; the pitch glides for a few ms so the switch is smooth.
  const int n = samplesFor(1.0);
  Buffer b(static_cast<std::size_t>(n));
  Phase ph;
  OnePoleLowpass glide;
  OnePoleLowpass tone;
  glide.y = 988.0;
  for (int i = 0; i < n; ++i) {
    const double t = timeOf(i);
    const bool high = static_cast<int>(t / 0.25) % 2 == 0;
    const double hz = glide.process(high ? 988.0 : 740.0, 60.0);
    const double p = ph.advance(hz);
    const double v = 0.7 * pulse(p, hz, 0.5) + 0.3 * triangle(p);
    b[static_cast<std::size_t>(i)] = tone.process(v, 3000.0);
  }
  applyEdgeFades(b, 0.005, 0.04);
  return b;
}

Buffer airlockOpen() {
  const int n = samplesFor(1.2);
  Buffer b(static_cast<std::size_t>(n));
  Noise hissNoise(0xA1A0u);
  Noise whooshNoise(0xB00Fu);
  Noise clunkNoise(0xC1C1u);
  Svf hissFilter;
  Svf whooshFilter;
  Svf clunkFilter;
  Phase clunk;
  for (int i = 0; i < n; ++i) {
    const double t = timeOf(i);
    // Latch release: a low knock right at the start.
    const double knock =
        0.8 * sine(clunk.advance(65.0 + 40.0 * std::exp(-t / 0.03))) * attackDecay(t, 0.002, 0.06) +
        0.6 * clunkFilter.process(clunkNoise.next(), 400.0, 0.8).low * attackDecay(t, 0.001, 0.03);
    // Pressure hiss: bright band of noise that settles lower as the pressure equalises.
    const double hissHz = 2600.0 + 2600.0 * std::exp(-t / 0.4);
    const double hissEnv = ramp(t, 0.03, 0.2) * std::exp(-std::max(t - 0.25, 0.0) / 0.35);
    const double hiss = hissFilter.process(hissNoise.next(), hissHz, 0.9).band * hissEnv;
    // Door travel: a low-passed rush whose cutoff swells and falls with the door's speed.
    const double travel = std::sin(kPi * std::clamp((t - 0.12) / 1.0, 0.0, 1.0));
    const double whooshHz = 250.0 + 1400.0 * travel;
    const double whoosh =
        whooshFilter.process(whooshNoise.next(), whooshHz, 0.8).low * travel * travel;
    b[static_cast<std::size_t>(i)] = knock + 0.9 * hiss + 1.3 * whoosh;
  }
  applyEdgeFades(b, 0.002, 0.15);
  return b;
}

Buffer gameover() {
  // A falling phrase in A minor that sinks onto a long, slightly drooping tonic.
  struct Step {
    double midi, start, length;
  };
  const std::array<Step, 5> phrase = {{
      {76, 0.00, 0.30},  // E5
      {72, 0.30, 0.30},  // C5
      {74, 0.60, 0.20},  // D5
      {71, 0.80, 0.20},  // B4
      {69, 1.00, 1.00},  // A4, held
  }};
  const int n = samplesFor(2.0);
  Buffer b(static_cast<std::size_t>(n));
  for (const Step& s : phrase) {
    const bool held = s.length > 0.5;
    const int first = samplesFor(s.start);
    const int count = std::min(samplesFor(s.length + 0.06), n - first);
    Phase lead;
    Phase under;
    for (int i = 0; i < count; ++i) {
      const double t = timeOf(i);
      double hz = midiToHz(s.midi);
      if (held) {
        hz *= 1.0 + 0.012 * ramp(t, 0.15, 0.3) * std::sin(kTwoPi * 5.0 * t);
        hz *= std::pow(2.0, -0.4 / 12.0 * ramp(t, 0.5, 0.5));
      }
      const double p = lead.advance(hz);
      const double q = under.advance(hz * 0.5);
      const double tone = 0.6 * triangle(p) + 0.25 * pulse(p, hz, 0.25) + 0.35 * triangle(q);
      double env = ramp(t, 0.0, 0.01) * (0.75 + 0.25 * std::exp(-t / 0.05));
      env *= held ? 1.0 - ramp(t, 0.25, 0.75) : 1.0 - ramp(t, s.length - 0.02, 0.07);
      b[static_cast<std::size_t>(first + i)] += tone * env;
    }
  }
  return b;
}

Buffer typing() {
  // Key strike then a fainter release click. The strike waits out the edge fade-in, which
  // would otherwise swallow most of its 2.5 ms burst.
  Buffer b(static_cast<std::size_t>(samplesFor(0.05)));
  Noise noise(0x7E1Eu);
  Svf filter;
  const std::array<std::pair<double, double>, 2> clicks = {{{0.0015, 1.0}, {0.029, 0.35}}};
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = timeOf(static_cast<int>(i));
    const double hiss = filter.process(noise.next(), 3000.0, 0.7).high;
    double v = 0.0;
    for (const auto& [at, level] : clicks) {
      const double tc = t - at;
      if (tc < 0.0) continue;
      v += level * (0.8 * hiss * attackDecay(tc, 0.0005, 0.0025) +
                    0.4 * std::sin(kTwoPi * 2600.0 * tc) * attackDecay(tc, 0.0005, 0.006) +
                    0.35 * std::sin(kTwoPi * 420.0 * tc) * attackDecay(tc, 0.001, 0.008));
    }
    b[i] = v;
  }
  return b;
}

Buffer pickupCherry() {
  // Two bell-like notes a fifth apart; inharmonic upper partial gives the chime colour.
  const int n = samplesFor(0.3);
  Buffer b(static_cast<std::size_t>(n));
  const std::array<std::pair<double, double>, 2> notes = {{{81, 0.0}, {88, 0.085}}};  // A5, E6
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const double hz = midiToHz(notes[k].first);
    const int first = samplesFor(notes[k].second);
    const double tau = k == 0 ? 0.07 : 0.11;
    for (int i = first; i < n; ++i) {
      const double t = timeOf(i - first);
      const double v = std::sin(kTwoPi * hz * t) * attackDecay(t, 0.002, tau) +
                       0.3 * std::sin(kTwoPi * 2.0 * hz * t) * attackDecay(t, 0.002, tau * 0.5) +
                       0.12 * std::sin(kTwoPi * 2.76 * hz * t) * attackDecay(t, 0.001, tau * 0.3);
      b[static_cast<std::size_t>(i)] += v;
    }
  }
  return b;
}

// ---------------------------------------------------------------------------------------------
// Music: a 12-bar loop in C major at 147 bpm. At that tempo one sixteenth is exactly 2250
// samples, so every note starts on an exact sample and the loop is a whole number of bars.

constexpr int kStep = 2250;  // samples per sixteenth note
constexpr int kStepsPerBar = 16;
constexpr int kBars = 12;
constexpr int kLoopSamples = kStep * kStepsPerBar * kBars;

enum class Voice { Lead, Bass, Stab, Arp, Kick, Snare, Hat };

struct NoteEvent {
  Voice voice;
  double midi;
  int startStep;
  int lengthSteps;
  double level;
};

// Renders one event into the loop. Anything running past the end wraps to the start, which
// is exactly what the listener hears when the loop repeats.
void renderEvent(Buffer& mix, const NoteEvent& e, Noise& noise) {
  const int start = e.startStep * kStep;
  const double gate = timeOf(e.lengthSteps * kStep);
  const double hz = midiToHz(e.midi);
  double length = 0.0;
  switch (e.voice) {
    case Voice::Lead:
      length = gate * 0.9 + 0.03;
      break;
    case Voice::Bass:
      length = gate * 0.85 + 0.02;
      break;
    case Voice::Stab:
      length = 0.09;
      break;
    case Voice::Arp:
      length = gate;
      break;
    case Voice::Kick:
      length = 0.16;
      break;
    case Voice::Snare:
      length = 0.13;
      break;
    case Voice::Hat:
      length = 0.05;
      break;
  }
  const int count = samplesFor(length);
  Phase ph;
  Svf filter;
  for (int i = 0; i < count; ++i) {
    const double t = timeOf(i);
    const double tail = 1.0 - ramp(t, length - 0.02, 0.02);  // every voice ends at exactly zero
    double v = 0.0;
    switch (e.voice) {
      case Voice::Lead: {
        // Delayed vibrato only on held notes, as a player would add it.
        const double vib = 1.0 + 0.006 * ramp(t, 0.18, 0.12) * std::sin(kTwoPi * 5.5 * t);
        const double f = hz * vib;
        const double p = ph.advance(f);
        const double env = ramp(t, 0.0, 0.003) * (0.7 + 0.3 * std::exp(-t / 0.06));
        v = (0.8 * pulse(p, f, 0.25) + 0.2 * triangle(p)) * env;
        break;
      }
      case Voice::Bass: {
        const double p = ph.advance(hz);
        v = triangle(p) * ramp(t, 0.0, 0.004) * (0.8 + 0.2 * std::exp(-t / 0.05));
        break;
      }
      case Voice::Stab: {
        const double p = ph.advance(hz);
        v = pulse(p, hz, 0.5) * attackDecay(t, 0.002, 0.035);
        break;
      }
      case Voice::Arp: {
        const double p = ph.advance(hz);
        v = pulse(p, hz, 0.125) * attackDecay(t, 0.002, 0.05);
        break;
      }
      case Voice::Kick: {
        const double f = 48.0 + 110.0 * std::exp(-t / 0.025);
        v = sine(ph.advance(f)) * attackDecay(t, 0.001, 0.07);
        break;
      }
      case Voice::Snare: {
        const double n = filter.process(noise.next(), 2200.0, 0.6).band;
        const double body = triangle(ph.advance(185.0)) * attackDecay(t, 0.001, 0.03);
        v = 1.6 * n * attackDecay(t, 0.001, 0.05) + 0.5 * body;
        break;
      }
      case Voice::Hat: {
        const double n = filter.process(noise.next(), 7000.0, 0.7).high;
        v = n * attackDecay(t, 0.0005, 0.012);
        break;
      }
    }
    const std::size_t at = static_cast<std::size_t>((start + i) % kLoopSamples);
    mix[at] += v * tail * e.level;
  }
}

// "C5", "F#4", "Bb3" to a MIDI note number (C4 = 60).
std::optional<double> parsePitch(std::string_view s) {
  static constexpr std::array<int, 7> kSemis = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') return std::nullopt;
  int semis = kSemis[static_cast<std::size_t>(s[0] - 'A')];
  std::size_t pos = 1;
  if (s[pos] == '#') {
    ++semis;
    ++pos;
  } else if (s[pos] == 'b') {
    --semis;
    ++pos;
  }
  if (pos + 1 != s.size() || s[pos] < '0' || s[pos] > '8') return std::nullopt;
  return 12.0 * (s[pos] - '0' + 1) + semis;
}

// Appends a bar written as "E5/2 G5/2 -/4 ...": pitch (or '-' for a rest) and length in
// sixteenths. Fails unless the bar fills exactly 16 sixteenths, so a typo is caught here
// rather than by ear as a melody drifting off the beat.

bool appendBar(std::vector<NoteEvent>& out, Voice voice, std::string_view bar, int barIndex,
               double level) {
  int step = barIndex * kStepsPerBar;
  const int end = step + kStepsPerBar;
  std::size_t i = 0;
  while (i < bar.size()) {
    if (bar[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t stop = std::min(bar.find(' ', i), bar.size());
    const std::string_view token = bar.substr(i, stop - i);
    i = stop;
    const std::size_t slash = token.find('/');
    if (slash == std::string_view::npos || slash + 1 >= token.size()) return false;
    const std::string_view digits = token.substr(slash + 1);
    int len = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), len);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || len <= 0) {
      return false;
    }
    const std::string_view pitch = token.substr(0, slash);
    if (pitch != "-") {
      const auto midi = parsePitch(pitch);
      if (!midi) return false;
      out.push_back({voice, *midi, step, len, level});
    }
    step += len;
  }
  return step == end;
}

struct Chord {
  int bassRoot;                // MIDI note of the bass root
  std::array<int, 3> voicing;  // close voicing around middle C for the stabs
};

std::optional<Buffer> music() {
  // Melody: first eight bars state the hook twice, the last four climb and hand back to bar 1.
  const std::array<std::string_view, kBars> melody = {
      "E5/2 G5/2 C6/3 G5/1 A5/2 G5/2 E5/2 D5/2",  // C
      "E5/2 C5/2 A4/4 -/2 C5/2 E5/2 A5/2",        // Am
      "A5/3 G5/1 F5/2 A5/2 C6/4 A5/2 F5/2",       // F
      "G5/2 F5/2 D5/2 B4/2 D5/4 G5/4",            // G
      "E5/2 G5/2 C6/3 G5/1 A5/2 G5/2 E5/2 G5/2",  // C
      "A5/2 C6/2 A5/2 E5/2 C5/4 E5/2 D5/2",       // Am
      "F5/3 E5/1 D5/2 F5/2 A5/2 F5/2 D6/4",       // Dm
      "B5/2 A5/2 G5/2 F5/2 D5/2 B4/2 G4/4",       // G
      "C6/4 A5/2 C6/2 F6/4 C6/4",                 // F
      "B5/4 G5/2 B5/2 D6/4 B5/4",                 // G
      "G5/2 E5/2 B4/2 E5/2 A5/2 E5/2 C5/2 E5/2",  // Em Am
      "F5/2 A5/2 D6/2 C6/2 B5/2 G5/2 F5/2 D5/2",  // Dm G
  };
  const Chord C{48, {60, 64, 67}}, Am{45, {57, 60, 64}}, F{41, {57, 60, 65}}, G{43, {55, 59, 62}},
      Dm{38, {57, 62, 65}}, Em{40, {55, 59, 64}};
  // Two chords per bar (first half, second half).
  const std::array<std::array<Chord, 2>, kBars> chords = {{
      {C, C},
      {Am, Am},
      {F, F},
      {G, G},
      {C, C},
      {Am, Am},
      {Dm, Dm},
      {G, G},
      {F, F},
      {G, G},
      {Em, Am},
      {Dm, G},
  }};

  std::vector<NoteEvent> events;
  for (int bar = 0; bar < kBars; ++bar) {
    if (!appendBar(events, Voice::Lead, melody[static_cast<std::size_t>(bar)], bar, 0.30)) {
      std::fprintf(stderr, "sfxgen: melody bar %d does not add up to one bar\n", bar + 1);
      return std::nullopt;
    }
    const int barStep = bar * kStepsPerBar;
    const bool bridge = bar >= 8;
    for (int half = 0; half < 2; ++half) {
      const Chord& ch = chords[static_cast<std::size_t>(bar)][static_cast<std::size_t>(half)];
      const int halfStep = barStep + half * 8;
      // Root, octave, fifth, octave in eighths: the bass bounces without crowding the chords.
      const std::array<int, 4> bassShape = {0, 12, 7, 12};
      for (int k = 0; k < 4; ++k) {
        events.push_back({Voice::Bass, static_cast<double>(ch.bassRoot + bassShape[k]),
                          halfStep + 2 * k, 2, k == 0 ? 0.42 : 0.36});
      }
      if (!bridge) {
        // Off-beat chord stabs keep the groove bouncing under the hook.
        for (int beat = 0; beat < 2; ++beat) {
          for (int note : ch.voicing) {
            events.push_back(
                {Voice::Stab, static_cast<double>(note), halfStep + beat * 4 + 2, 1, 0.045});
          }
        }
      } else {
        // The bridge swaps stabs for a rolling sixteenth arpeggio an octave up.
        const std::array<int, 8> order = {0, 1, 2, 1, 0, 1, 2, 1};
        for (int k = 0; k < 8; ++k) {
          events.push_back(
              {Voice::Arp, static_cast<double>(ch.voicing[static_cast<std::size_t>(order[k])] + 12),
               halfStep + k, 1, 0.05});
        }
      }
    }
    // Drums: kick on 1 and 3 with a push before 3 every other bar, backbeat snare, eighth hats
    // accented off the beat, and a snare pickup into bar 9 and back into bar 1.
    const bool lastBar = bar == kBars - 1;
    const bool turnaround = bar == 7;
    for (int s : {0, 8}) events.push_back({Voice::Kick, 0, barStep + s, 1, 0.75});
    if (bar % 2 == 1) events.push_back({Voice::Kick, 0, barStep + 6, 1, 0.5});
    for (int s : {4, 12}) events.push_back({Voice::Snare, 0, barStep + s, 1, 0.32});
    if (lastBar || turnaround) {
      for (int s : {13, 14}) events.push_back({Voice::Snare, 0, barStep + s, 1, 0.22});
    }
    for (int s = 0; s < kStepsPerBar; s += 2) {
      const bool accent = s % 4 == 2;
      events.push_back({Voice::Hat, 0, barStep + s, 1, accent ? 0.16 : 0.09});
    }
    if (lastBar) events.push_back({Voice::Hat, 0, barStep + 15, 1, 0.12});
  }

  Buffer mix(static_cast<std::size_t>(kLoopSamples), 0.0);
  Buffer lead(mix.size(), 0.0);
  Noise drumNoise(0xD2u);
  for (const NoteEvent& e : events) renderEvent(e.voice == Voice::Lead ? lead : mix, e, drumNoise);

  // One echo of the lead, three sixteenths late, fills the gaps in the hook. It is read
  // circularly so the end of the loop echoes into its start, as it will when it repeats.
  const std::size_t delay = static_cast<std::size_t>(3 * kStep);
  for (std::size_t i = 0; i < mix.size(); ++i) {
    mix[i] += lead[i] + 0.22 * lead[(i + mix.size() - delay) % mix.size()];
  }
  return mix;
}

// ---------------------------------------------------------------------------------------------
// WAV I/O

void putU16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xFFu));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFFu));
}
void putU32(std::vector<unsigned char>& out, std::uint32_t v) {
  putU16(out, v & 0xFFFFu);
  putU16(out, v >> 16);
}
void putTag(std::vector<unsigned char>& out, std::string_view tag) {
  out.insert(out.end(), tag.begin(), tag.end());
}

std::vector<std::int16_t> quantize(const Buffer& b) {
  std::vector<std::int16_t> pcm(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double scaled = std::clamp(std::round(b[i] * 32767.0), -32767.0, 32767.0);
    pcm[i] = static_cast<std::int16_t>(scaled);
  }
  return pcm;
}

bool writeWav(const std::string& path, const std::vector<std::int16_t>& pcm) {
  const auto dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
  std::vector<unsigned char> out;
  out.reserve(44 + dataBytes);
  putTag(out, "RIFF");
  putU32(out, 36 + dataBytes);
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  putU32(out, 16);
  putU16(out, 1);  // PCM
  putU16(out, 1);  // mono
  putU32(out, kRate);
  putU32(out, kRate * 2);  // byte rate
  putU16(out, 2);          // block align
  putU16(out, 16);         // bits per sample
  putTag(out, "data");
  putU32(out, dataBytes);
  for (std::int16_t s : pcm) putU16(out, static_cast<std::uint16_t>(s));
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(f);
}

struct WavData {
  std::vector<std::int16_t> pcm;
  std::string error;
};

std::uint32_t getU32(const std::vector<unsigned char>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}
std::uint32_t getU16(const std::vector<unsigned char>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8;
}

// Reads the file back the way a player would: walks the chunks instead of assuming offsets.
WavData readWav(const std::string& path) {
  WavData w;
  std::ifstream f(path, std::ios::binary);
  if (!f) return {{}, "cannot open"};
  const std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
  if (d.size() < 12 || std::string_view(reinterpret_cast<const char*>(d.data()), 4) != "RIFF" ||
      std::string_view(reinterpret_cast<const char*>(d.data() + 8), 4) != "WAVE") {
    return {{}, "not a RIFF/WAVE file"};
  }
  bool haveFormat = false;
  std::size_t at = 12;
  while (at + 8 <= d.size()) {
    const std::string_view id(reinterpret_cast<const char*>(d.data() + at), 4);
    const std::size_t size = getU32(d, at + 4);
    const std::size_t body = at + 8;
    if (body + size > d.size()) return {{}, "truncated chunk"};
    if (id == "fmt ") {
      if (size < 16) return {{}, "short fmt chunk"};
      if (getU16(d, body) != 1 || getU16(d, body + 2) != 1 || getU32(d, body + 4) != kRate ||
          getU16(d, body + 14) != 16) {
        return {{}, "not PCM 16-bit mono 22050 Hz"};
      }
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return {{}, "data before fmt"};
      w.pcm.resize(size / 2);
      for (std::size_t i = 0; i < w.pcm.size(); ++i) {
        w.pcm[i] = static_cast<std::int16_t>(getU16(d, body + 2 * i));
      }
      return w;
    }
    at = body + size + (size & 1u);
  }
  return {{}, "no data chunk"};
}

// ---------------------------------------------------------------------------------------------
// The catalogue

struct Clip {
  std::string_view name;
  std::function<std::optional<Buffer>()> render;
  double peakDb;  // target peak after normalisation
  bool loops;     // seamless loops get no edge fades, which would dip at every repeat
  double minSeconds, maxSeconds;
};

std::optional<Buffer> just(Buffer b) {
  return b;
}

const std::vector<Clip>& catalogue() {
  // Sounds that fire constantly (every dot, step and key) sit 3 dB under the other effects
  // so they never tire the ear; the music sits at -6 dBFS to leave room for the effects.
  static const std::vector<Clip> clips = {
      {"EatDot", [] { return just(eatDot()); }, -6.0, false, 0.06, 0.09},
      {"NibboKill", [] { return just(nibboKill()); }, -3.0, false, 0.9, 1.2},
      {"Walk", [] { return just(walk()); }, -6.0, false, 0.07, 0.09},
      {"EatEnergy", [] { return just(eatEnergy()); }, -3.0, false, 0.35, 0.45},
      {"DoTask", [] { return just(doTask()); }, -3.0, false, 0.13, 0.17},
      {"FinishTask", [] { return just(finishTask()); }, -3.0, false, 0.55, 0.65},
      // Four ghosts start it at once on every scare: quiet enough to stack.
      {"GhostFrighten", [] { return just(ghostFrighten()); }, -15.0, true, 2.0, 3.0},
      {"GhostKill", [] { return just(ghostKill()); }, -3.0, false, 0.35, 0.45},
      {"Task", [] { return just(task()); }, -14.0, false, 0.03, 0.05},
      {"Alert", [] { return just(alert()); }, -3.0, false, 0.9, 1.1},
      {"Airlockopen", [] { return just(airlockOpen()); }, -3.0, false, 1.1, 1.3},
      {"Gameover", [] { return just(gameover()); }, -3.0, false, 1.8, 2.2},
      {"Typing", [] { return just(typing()); }, -6.0, false, 0.04, 0.06},
      {"pickup_cherry", [] { return just(pickupCherry()); }, -3.0, false, 0.25, 0.35},
      {"music", music, -6.0, true, 16.0, 24.0},
  };
  return clips;
}

std::string pathFor(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name) + ".wav";
}

bool generate(const std::string& dir) {
  for (const Clip& clip : catalogue()) {
    std::optional<Buffer> b = clip.render();
    if (!b) return false;
    if (!clip.loops) {
      removeDc(*b);
      applyEdgeFades(*b, 0.001, 0.008);
    }
    normalizeTo(*b, clip.peakDb);
    const std::string path = pathFor(dir, clip.name);
    if (!writeWav(path, quantize(*b))) {
      std::fprintf(stderr, "sfxgen: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

// Reads every clip back and fails on anything a player would hear as broken: wrong format,
// silence, clipping, a click at either end, or a jump where a loop wraps around.
bool check(const std::string& dir) {
  std::printf("%-14s %8s %9s %9s %s\n", "clip", "seconds", "peak dB", "rms dB", "notes");
  bool ok = true;
  for (const Clip& clip : catalogue()) {
    const std::string path = pathFor(dir, clip.name);
    const WavData w = readWav(path);
    if (!w.error.empty() || w.pcm.size() < 2) {
      std::printf("%-14s FAIL: %s\n", std::string(clip.name).c_str(),
                  w.error.empty() ? "empty" : w.error.c_str());
      ok = false;
      continue;
    }
    const std::size_t n = w.pcm.size();
    const auto at = [&](std::size_t i) { return w.pcm[i % n] / 32768.0; };
    double peak = 0.0, sumSq = 0.0;
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < n; ++i) {
      peak = std::max(peak, std::fabs(at(i)));
      sumSq += at(i) * at(i);
      if (w.pcm[i] >= 32767 || w.pcm[i] <= -32767) ++clipped;
    }
    const double seconds = static_cast<double>(n) / kRate;
    const double rmsDb = gainToDb(std::sqrt(sumSq / static_cast<double>(n)));
    const double peakDb = gainToDb(peak);

    std::string problems;
    if (seconds < clip.minSeconds || seconds > clip.maxSeconds) problems += " duration";
    if (rmsDb < -35.0) problems += " too-quiet";
    if (clipped > 0 || peakDb > -1.0) problems += " clipping";
    if (std::fabs(peakDb - clip.peakDb) > 0.5) problems += " level";

    char notes[96];
    if (clip.loops) {
      // A click is a kink the ear hears as a sudden change of slope, so compare the second
      // difference across the wrap with how large it gets anywhere inside the clip.
      std::vector<double> curvature;
      curvature.reserve(n);
      for (std::size_t i = 1; i + 1 < n; ++i) {
        curvature.push_back(std::fabs(at(i + 1) - 2.0 * at(i) + at(i - 1)));
      }
      std::sort(curvature.begin(), curvature.end());
      const double typical = curvature[curvature.size() * 99 / 100];
      const double seam = std::max(std::fabs(at(0) - 2.0 * at(n - 1) + at(n - 2)),
                                   std::fabs(at(1) - 2.0 * at(0) + at(n - 1)));
      if (seam > typical) problems += " loop-click";
      std::snprintf(notes, sizeof notes, "loop seam kink %.4f (99th percentile inside %.4f)", seam,
                    typical);
    } else {
      const double first = std::fabs(at(0));
      const double last = std::fabs(at(n - 1));
      if (first > 0.002 || last > 0.002) problems += " edge-click";
      std::snprintf(notes, sizeof notes, "ends %.4f / %.4f", first, last);
    }
    if (clip.name == "music" && n % static_cast<std::size_t>(kStep * kStepsPerBar) != 0) {
      problems += " not-whole-bars";
    }
    std::printf("%-14s %8.3f %9.2f %9.2f %s%s%s\n", std::string(clip.name).c_str(), seconds, peakDb,
                rmsDb, notes, problems.empty() ? "" : "  FAIL:", problems.c_str());
    ok = ok && problems.empty();
  }
  std::printf(ok ? "all clips ok\n" : "some clips FAILED\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool checkOnly = false;
  std::string dir = "assets/sounds";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--check") {
      checkOnly = true;
    } else if (arg == "-h" || arg == "--help") {
      std::printf("usage: sfxgen [--check] [DIR]\n");
      return 0;
    } else {
      dir = arg;
    }
  }
  if (!checkOnly && !generate(dir)) return 1;
  return check(dir) ? 0 : 1;
}
