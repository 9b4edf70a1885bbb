// The window: presenting through a kept copy of the frame (so it repaints
// when uncovered or resized), events pumped while the program waits, keys
// translated as a PC keyboard gives them, and the tone.
//
// Waiting: SDL's own blocking wait cannot also watch the quit wake
// descriptor, and the program starts no thread to bridge the two. On X11 the
// wait polls the X connection's descriptor beside the wake descriptor and
// then pumps SDL's events, so it sleeps until either has something. Other
// video drivers wait in SDL_WaitEventTimeout in slices short enough for a
// quit request to be seen promptly.
#include "platform/sdl/sdl_display.h"

#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display_choice.h"
#include "platform/fpu.h"
#include "platform/sdl/screen_files.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_tone.h"
#include "platform/sdl/x11_connection.h"
#include "platform/sdl/x11_probe.h"
#include "platform/services.h"

namespace quibex {

namespace {

// The longest sleep of a wait on a driver whose connection is not polled.
constexpr int kWaitSliceMs = 50;
// How long an X server may take to answer a connection before the window is
// given up: a server on a slow link answers in well under a second.
constexpr int kXServerAnswerMs = 5000;
constexpr int kMaxEventsPerBatch = 64;

int ScaleThatFits(int width_px, int height_px) {
  return std::max(1, std::min(width_px / kScreenWidth, height_px / kScreenHeight));
}

// SDL's video on a desktop's display: X11 where DISPLAY names one, Wayland
// where WAYLAND_DISPLAY does. Left to itself, SDL would go on to drivers
// that show nothing (an off-screen one) when the display named cannot be
// reached, and the program would wait in a window nobody sees. A driver the
// user names in SDL_VIDEODRIVER is theirs to choose. Before SDL talks to an X
// server, the server must have answered a connection of our own (see
// x11_probe.h). Empty on success, else why no window can open.
std::string InitialiseVideo(Platform& platform) {
  const char* x_display = platform.Environment("DISPLAY");
  // Why X11 cannot be used, or empty when SDL may go ahead.
  const auto x_server_silent = [&]() -> std::string {
    if (!IsSetAndNotEmpty(x_display)) return "";
    switch (ProbeXServer(x_display, kXServerAnswerMs, platform.WakeDescriptor())) {
      case XServerAnswer::Silent:
        return "the X server did not answer within " + std::to_string(kXServerAnswerMs / 1000) +
               " s";
      case XServerAnswer::Quit:
        return "a quit was requested while the X server did not answer";
      case XServerAnswer::Answered:
      case XServerAnswer::Unreachable:
      case XServerAnswer::NotProbed:
        return "";
    }
    return "";
  };
  const char* chosen_driver = platform.Environment("SDL_VIDEODRIVER");
  if (IsSetAndNotEmpty(chosen_driver)) {
    if (std::string_view(chosen_driver) == "x11") {
      if (const std::string silent = x_server_silent(); !silent.empty()) {
        return "cannot open a window on the X display \"" + Printable(x_display) + "\" (" + silent +
               ")";
      }
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return "";
    return std::string("cannot open a window: ") + SDL_GetError();
  }
  const char* wayland_display = platform.Environment("WAYLAND_DISPLAY");
  struct Attempt {
    const char* driver;
    std::string display;
  };
  std::vector<Attempt> attempts;
  if (IsSetAndNotEmpty(x_display) || !IsSetAndNotEmpty(wayland_display)) {
    attempts.push_back({"x11", IsSetAndNotEmpty(x_display)
                                   ? "the X display \"" + Printable(x_display) + "\""
                                   : "an X display (DISPLAY is not set)"});
  }
  if (IsSetAndNotEmpty(wayland_display)) {
    attempts.push_back({"wayland", "the Wayland display \"" + Printable(wayland_display) + "\""});
  }
  std::string reason = "cannot open a window on ";
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    if (i > 0) reason += " or ";
    const bool x11 = std::string_view(attempts[i].driver) == "x11";
    if (const std::string silent = x11 ? x_server_silent() : ""; !silent.empty()) {
      reason += attempts[i].display + " (" + silent + ")";
      if (QuitRequested()) return reason;
      continue;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, attempts[i].driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return "";
    reason += attempts[i].display + " (" + SDL_GetError() + ")";
  }
  return reason;
}

class SdlDisplay final : public DisplayBackend {
 public:
  SdlDisplay(Platform& platform, SDL_Window* window, int scale)
      : platform_(platform), window_(window), start_scale_(scale) {
    SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
    SDL_StartTextInput();
    x_descriptor_ = WatchX11Connection(window_, &SdlDisplay::OnDisplayLost, this);
    tone_ = SdlTone::Open();
    platform_.SetInterruptHandling(InterruptHandling::QuitRequest);
    Repaint();
  }
  ~SdlDisplay() override { Close(); }
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;

  void Present(const Framebuffer& frame) override {
    shown_ = frame;
    have_frame_ = true;
    Repaint();
  }

  void PollInput(KeyBuffer& keys) override { HandleEvents(keys); }

  void WaitForInput(KeyBuffer& keys, std::int64_t deadline_ns) override {
    for (;;) {
      if (HandleEvents(keys) || QuitRequested() || closed_) return;
      const std::int64_t now_ns = platform_.MonotonicNanoseconds();
      if (deadline_ns != kNoDeadline && now_ns >= deadline_ns) return;
      const int timeout_ms = PollTimeoutMilliseconds(deadline_ns, now_ns);
      if (lost_ || x_descriptor_ >= 0) {
        // Events already read by Xlib were pumped just above, so the
        // descriptor is readable exactly when more have come; but a repaint
        // after that pump may have read some into Xlib's queue.
        if (!lost_ && X11EventsWaiting(window_)) continue;
        pollfd watched[2] = {{platform_.WakeDescriptor(), POLLIN, 0}, {-1, POLLIN, 0}};
        if (!lost_) watched[1].fd = x_descriptor_;
        ::poll(watched, 2, timeout_ms);
      } else {
        // 0 is both a timeout and an error here; either way the loop looks
        // at the events, the quit request and the clock again.
        SDL_WaitEventTimeout(nullptr,
                             timeout_ms < 0 ? kWaitSliceMs : std::min(timeout_ms, kWaitSliceMs));
      }
    }
  }

  void ToneOn(std::uint16_t frequency_hz) override {
    if (tone_) tone_->Schedule(frequency_hz, platform_.MonotonicNanoseconds());
  }

  void ToneOff() override {
    if (tone_) tone_->Schedule(0, platform_.MonotonicNanoseconds());
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    // The window goes first: closing the sound waits for the audio thread's
    // current block. A lost X server takes the window with it; SDL's
    // teardown would only fail, or wait for ever.
    TalkToWindow([this] { SDL_DestroyWindow(window_); });
    window_ = nullptr;
    tone_.reset();
    // All of SDL, with the session bus connection its video opened.
    TalkToWindow([] { SDL_Quit(); });
    platform_.SetInterruptHandling(InterruptHandling::AsAtStart);
  }

  // Nothing of SDL may run in a signal handler. Closing the connection's
  // descriptor is a plain close(2), and the X server takes the window away
  // with its client; the sound goes with the process, which exits right
  // after.
  void RestoreForRuntimeError() noexcept override {
    if (x_descriptor_ >= 0 && !lost_) ::close(x_descriptor_);
  }

 private:
  static void OnDisplayLost(void* context) {
    static_cast<SdlDisplay*>(context)->lost_ = true;
    RequestQuit();
  }

  // Every SDL video call goes through here: nothing once the display is
  // lost, and abandoned where it stands if the display is lost during it.
  template <typename Work>
  void TalkToWindow(Work&& work) {
    if (lost_) return;
    if (x_descriptor_ < 0) {
      work();
      return;
    }
    if (!RunAgainstX([](void* context) { (*static_cast<Work*>(context))(); }, &work)) {
      lost_ = true;
    }
  }

  // Handles every event that has come; true when a key arrived (whether the
  // buffer took it or, full, dropped it).
  bool HandleEvents(KeyBuffer& keys) {
    if (closed_ || lost_) return false;
    bool key_arrived = false;
    bool repaint = false;
    // One pump, then what it brought: a flood of events cannot keep the
    // program here.
    TalkToWindow([] { SDL_PumpEvents(); });
    SDL_Event batch[kMaxEventsPerBatch];
    int count = 0;
    while (!lost_ && (count = SDL_PeepEvents(batch, kMaxEventsPerBatch, SDL_GETEVENT,
                                             SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
      for (int i = 0; i < count; ++i) {
        const SDL_Event& event = batch[i];
        const TranslatedEvent translated = translator_.Translate(event);
        switch (translated.meaning) {
          case PressMeaning::Key:
            for (std::size_t k = 0; k < translated.key_count; ++k) keys.Push(translated.keys[k]);
            key_arrived = true;
            break;
          case PressMeaning::ToggleFullScreen:
            ToggleFullScreen();
            break;
          case PressMeaning::SaveScreen:
            SaveScreen();
            break;
          case PressMeaning::TextFollows:
          case PressMeaning::Ignored:
            break;
        }
        if (event.type == SDL_QUIT) RequestQuit();
        if (event.type == SDL_WINDOWEVENT) {
          switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
              RequestQuit();
              break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
              repaint = true;
              break;
            default:
              break;
          }
        }
      }
    }
    // Once for all the resizes and exposures of the batch.
    if (repaint) Repaint();
    return key_arrived;
  }

  void Repaint() {
    if (closed_) return;
    TalkToWindow([this] { DrawWindow(); });
  }

  // Draws the kept frame, scaled and centred on black, into the window.
  void DrawWindow() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    const int width = surface->w;
    const int height = surface->h;
    const int fitting = ScaleThatFits(width, height);
    const int scale = full_screen_ ? fitting : std::min(start_scale_, fitting);
    const int left = (width - kScreenWidth * scale) / 2;
    const int top = (height - kScreenHeight * scale) / 2;

    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (have_frame_) DrawScaled(*surface, scale, left, top);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
  }

  void DrawScaled(SDL_Surface& surface, int scale, int left, int top) const {
    const int bytes_per_pixel = surface.format->BytesPerPixel;
    if (bytes_per_pixel < 2 || bytes_per_pixel > 4) return;
    Uint32 colours[16];
    for (std::size_t i = 0; i < 16; ++i) {
      const RgbTriple& entry = shown_.palette[i];
      colours[i] = SDL_MapRGB(surface.format, EightBitIntensity(entry.red),
                              EightBitIntensity(entry.green), EightBitIntensity(entry.blue));
    }
    // The visible part, where the window is smaller than the picture.
    const int first_x = std::max(0, -left);
    const int last_x = std::min(kScreenWidth * scale, surface.w - left);
    const int first_y = std::max(0, -top);
    const int last_y = std::min(kScreenHeight * scale, surface.h - top);
    auto* pixels = static_cast<Uint8*>(surface.pixels);
    for (int y = first_y; y < last_y; ++y) {
      Uint8* row = pixels + static_cast<std::ptrdiff_t>(top + y) * surface.pitch;
      const int source_y = y / scale;
      // The rows of one source row after its first are copies of it.
      if (y != first_y && (y % scale) != 0) {
        std::memcpy(
            row + static_cast<std::ptrdiff_t>(left + first_x) * bytes_per_pixel,
            row - surface.pitch + static_cast<std::ptrdiff_t>(left + first_x) * bytes_per_pixel,
            static_cast<std::size_t>(last_x - first_x) * bytes_per_pixel);
        continue;
      }
      for (int x = first_x; x < last_x; ++x) {
        const Uint32 colour = colours[shown_.At(x / scale, source_y) & 0x0F];
        Uint8* target = row + static_cast<std::ptrdiff_t>(left + x) * bytes_per_pixel;
        if (bytes_per_pixel == 4) {
          std::memcpy(target, &colour, 4);
        } else if (bytes_per_pixel == 2) {
          const auto narrow = static_cast<Uint16>(colour);
          std::memcpy(target, &narrow, 2);
        } else {
          // Three bytes a pixel, in the order of the machine's own word.
          const Uint8 bytes[4] = {static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 8),
                                  static_cast<Uint8>(colour >> 16), 0};
          std::memcpy(target, bytes, 3);
        }
      }
    }
  }

  void ToggleFullScreen() {
    full_screen_ = !full_screen_;
    TalkToWindow([this] {
      SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    });
    Repaint();
  }

  void SaveScreen() {
    if (!have_frame_) return;
    std::string error;
    if (!SaveScreenFile(shown_, platform_.FileDirectory(), nullptr, &error)) {
      platform_.ErrorConsole() << "quibex: the screen was not saved: " << error << std::endl;
    }
  }

  Platform& platform_;
  SDL_Window* window_ = nullptr;
  int start_scale_ = 1;
  int x_descriptor_ = -1;
  bool full_screen_ = false;
  bool lost_ = false;
  bool closed_ = false;
  bool have_frame_ = false;
  Framebuffer shown_{};
  KeyTranslator translator_;
  std::unique_ptr<SdlTone> tone_;
};

}  // namespace

DisplayOpenResult OpenSdlDisplay(Platform& platform) {
  // The program's own handlers answer SIGINT and SIGTERM, and its waits are
  // woken by them; SDL's would turn them into events no wait watches.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, "Quibex");
  // The window's pixels go straight to the X server (shared memory where it
  // is local). SDL would otherwise present them through an OpenGL texture:
  // a GL driver loaded for one 2D picture, its threads started at the first
  // present, outside the masked control word, and filtering to fear.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // An idle menu is no reason to keep the screen awake.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

  // Whatever threads SDL starts, for the video or while the display sets
  // itself up, copy the masked control word.
  const FpuControlScope masked(kFpuControlMasked);
  if (std::string reason = InitialiseVideo(platform); !reason.empty()) {
    SDL_Quit();
    return {nullptr, reason};
  }
  int scale = 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) scale = ScaleThatFits(usable.w, usable.h);
  SDL_Window* const window =
      SDL_CreateWindow("Quibex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       kScreenWidth * scale, kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    std::string reason = std::string("cannot open a window: ") + SDL_GetError();
    SDL_Quit();
    return {nullptr, reason};
  }
  return {std::make_unique<SdlDisplay>(platform, window, scale), ""};
}

}  // namespace quibex
