// The window front end: SDL2 shows the PC's monitor in a resizable window and
// feeds the keyboard in.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "host/core/frame_scaler.h"
#include "host/window/gl_probe.h"
#include "host/core/frontend.h"
#include "host/window/window_keys.h"
#include "host/window/window_size.h"
#include "pc/hostlink/display.h"

namespace host {

namespace {

constexpr int kBaseWidth = 640;  // one 4:3 step; the 640x480 surface maps 1:1
constexpr int kBaseHeight = 480;
constexpr int kMaxScale = 16;
constexpr int kWindowlessEventsMs = 100;
// How long a window manager may take to answer a resize or full-screen
// request before a size SDL reports that the window does not have is taken
// for SDL's mistake.
constexpr Uint64 kWindowManagerAnswerMs = 400;

// The desktop entry's name (packaging/quillbyte.desktop installed as
// org.quillbyte.QuillByte.desktop, its StartupWMClass).
constexpr char kAppId[] = "org.quillbyte.QuillByte";

// Set when WindowAvailable left the video subsystem running for Open.
bool g_videoProbed = false;

// SDL's windowless drivers count only when asked for by name
// (SDL_VIDEODRIVER=dummy for benchmarks): nobody would see the window.
bool RealVideoDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || SDL_GetNumVideoDisplays() <= 0) return false;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked && std::strcmp(asked, driver) == 0;
}

bool InitVideo() {
  // The window's class (X11) and app id (Wayland) name the desktop entry,
  // so that docks and task bars know whose window it is; SDL reads them as
  // its video starts. One set by the reader stays.
  setenv("SDL_VIDEO_X11_WMCLASS", kAppId, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", kAppId, 0);
  // A windowed program; compositors may keep compositing it.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  if (RealVideoDriver()) return true;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return false;
}

// Whole multiples of 640x480 at start: the largest that leaves room on the
// desktop for the window frame and a panel.
int StartScale(int setting) {
  if (setting > 0) return std::min(setting, kMaxScale);
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 1;
    usable.w = mode.w;
    usable.h = mode.h;
  }
  const int scale = std::min((usable.w - 32) / kBaseWidth, (usable.h - 64) / kBaseHeight);
  return std::clamp(scale, 1, kMaxScale);
}

// Whether the renderer draws on the CPU: SDL's software renderer, or OpenGL
// done in software (Mesa's llvmpipe and softpipe, as in a VM or a remote
// desktop). There every pixel drawn costs the CPU, so the picture is scaled
// once per new frame to the size it is shown at and copied 1:1.
bool DrawsInSoftware(SDL_Renderer* renderer, const SDL_RendererInfo& info) {
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (!info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
  // The renderer's context is current on this thread after its creation.
  (void)renderer;
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  return name && SoftwareGlRenderer(reinterpret_cast<const char*>(name));
}

// Whether OpenGL here could be done by a GPU at all: without a GPU's device
// files Mesa can only draw in software, and asking it to costs the time and
// memory of starting its JIT compiler for nothing.
bool GpuDeviceExists() {
#if defined(__linux__)
  if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0 && SDL_strcmp(SDL_GetCurrentVideoDriver(), "wayland") != 0)
    return true;
  for (const char* dir : {"/dev/dri/card0", "/dev/dri/renderD128", "/dev/nvidiactl"})
    if (access(dir, F_OK) == 0) return true;
  return false;
#else
  return true;
#endif
}

// Asked as soon as a window may open (WindowAvailable), answered by Open.
GlProbe g_glProbe;
constexpr int kGlProbeMs = 3000;  // a GPU's driver starting cold; no answer: the surface

bool RendererNamed() {
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return asked && *asked;
}

// Whether the window's OpenGL would be drawn by a GPU: there is a GPU's
// device file, Mesa is not told to draw in software, and a context made by
// a child process of ours (GlProbe) says so. Only then is OpenGL loaded here.
bool GlOnGpu() {
  if (!GpuDeviceExists() || MesaToldSoftware()) return false;
  if (!g_glProbe.Started() && !g_glProbe.Start()) return true;  // cannot ask: the renderer's name tells
  return g_glProbe.Wait(kGlProbeMs) == GlProbe::Answer::Gpu;
}

Uint64 SteadyNanos() {
  return Uint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count());
}

// Whether a press SDL leaves to text input types a character (a letter, a
// digit, the keypad with Num Lock on), not a lone modifier.
bool TypesText(const SDL_Keysym& k) {
  if (k.sym >= 0x20 && k.sym < 0x7F) return true;
  return (k.mod & KMOD_NUM) && k.scancode >= SDL_SCANCODE_KP_DIVIDE && k.scancode <= SDL_SCANCODE_KP_PERIOD &&
         k.scancode != SDL_SCANCODE_KP_ENTER;
}

// Where the picture goes in a w x h output. A VGA monitor shows every mode on
// the same 4:3 tube, so 720x400 text and 320x200 (tall pixels) fill the same
// area as the 640x480 surface (square pixels): the largest 4:3 rectangle,
// centred, black bars around it. An area a few pixels over a whole multiple
// of 640x480 (a window manager trimming the window) snaps to the multiple,
// so the surface stays pixel exact at the usual window sizes.
SDL_Rect PictureArea(int w, int h) {
  int areaW = w, areaH = (w * 3 + 2) / 4;
  if (areaH > h) {
    areaH = h;
    areaW = (h * 4 + 1) / 3;
  }
  const int k = areaH / kBaseHeight;
  if (k >= 1 && areaH - k * kBaseHeight <= areaH / 32) {
    areaW = k * kBaseWidth;
    areaH = k * kBaseHeight;
  }
  return SDL_Rect{(w - areaW) / 2, (h - areaH) / 2, areaW, areaH};
}

class WindowFrontEnd final : public FrontEnd {
 public:
  explicit WindowFrontEnd(const HostSettings& settings) : settings_(settings) {}
  ~WindowFrontEnd() override { Close(); }

  bool Open(const std::string& title) override;
  void Run(pc::HostLink& link, const std::function<int()>& chores) override;
  bool KeepsLastScreen() const override { return window_ && !windowless_ && !quitting_; }
  void KeepLastScreen(pc::HostLink& link) override;
  void Close() override;

 private:
  void TakeFrame(pc::HostLink& link);
  bool LetsGo(const SDL_Event& e);
  bool UsesSurface();
  bool ShowBlack(bool useSurface);
  void Handle(const SDL_Event& e, pc::HostLink& link);
  void HandleKeyDown(const SDL_KeyboardEvent& e, pc::HostLink& link);
  void ToggleFullScreen();
  void Paste(pc::HostLink& link);
  bool SizeSettled();
  void Upload();
  void Draw(pc::HostLink& link);
  void DrawScaledOnCpu(const SDL_Rect& area);
  void DrawToSurface();
  void ComposeLine(int line);
  SDL_Texture* Prescaled(const SDL_Rect& area);
  void DropTextures();
  void NotePresent(Uint64 began, Uint64 ended, pc::HostLink& link);
  static void WakeUp(void* self);

  HostSettings settings_;
  bool ownsVideo_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_RendererInfo info_{};
  SDL_Texture* frameTexture_ = nullptr;  // the frame at its native size
  int textureW_ = 0, textureH_ = 0;
  SDL_Texture* prescaled_ = nullptr;  // the frame blown up by whole factors
  int prescaledW_ = 0, prescaledH_ = 0;
  bool prescaleStale_ = true;
  // Drawing in software: the frame scaled to its area's size on the CPU.
  bool software_ = false;
  FrameScaler scaler_;
  SDL_Texture* areaTexture_ = nullptr;  // or into the window's surface
  int areaW_ = 0, areaH_ = 0;
  bool areaStale_ = true;
  std::vector<uint64_t> rowKeys_;      // names of the frame's lines (text)
  std::unique_ptr<pc::DisplayState> shown_ = std::make_unique<pc::DisplayState>();  // the state frame_ shows
  std::unique_ptr<pc::DisplayState> incoming_ = std::make_unique<pc::DisplayState>();
  bool composed_ = false;  // frame_ holds a state
  uint64_t seen_ = 0;      // the link's last state taken
  std::string title_;
  bool lazyText_ = false;              // frame_'s lines are composed when needed
  std::vector<uint8_t> lineComposed_;
  // The program's thread wakes the event wait with this event, once per wait.
  Uint32 wakeEvent_ = 0;
  std::atomic<bool> wakePending_{false};
  // Presents that waited for the display's refresh, lately: only then do
  // they tell when it refreshed.
  int presents_ = 0, waitingPresents_ = 0;
  Uint64 sizeCheckAt_ = 0;  // SDL ticks when SizeSettled wants to look again
  SDL_Surface* surface_ = nullptr;  // the window surface drawn last
  int surfaceW_ = 0, surfaceH_ = 0;
  bool wholeWindow_ = true;  // the bars too, after a window event
  bool redraw_ = true;
  bool swallowText_ = false;
  bool quitting_ = false;
  Uint64 lastSizeChangeMs_ = 0;  // the last window event or full-screen request
  // SDL's windowless drivers have no event wait of their own (SDL would poll
  // them every millisecond): there the loop sleeps on the PC's next frame.
  bool windowless_ = false;
  pc::Frame frame_;
};

bool WindowFrontEnd::Open(const std::string& title) {
  if (window_) return true;
  if (g_videoProbed) {
    g_videoProbed = false;
  } else if (!InitVideo()) {
    return false;
  }
  ownsVideo_ = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  windowless_ = driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);

  const int scale = StartScale(settings_.scale);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  title_ = title;
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kBaseWidth * scale,
                             kBaseHeight * scale, flags);
  if (!window_) {
    Close();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kBaseWidth / 2, kBaseHeight / 2);
  if (!ShowBlack(UsesSurface())) {
    Close();
    return false;
  }
  wakeEvent_ = SDL_RegisterEvents(1);
  if (settings_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  return true;
}

// How the window is drawn: through its surface (true), or by renderer_.
bool WindowFrontEnd::UsesSurface() {
  // Where every pixel drawn costs the CPU (no GPU, or SDL's software
  // renderer asked for), the window is drawn through its own surface, which
  // goes to the window system as it is (X11: shared memory); SDL would
  // otherwise put even that through OpenGL. An OpenGL renderer asked for by
  // name is used, whatever draws it.
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool askedSoftware = asked && SDL_strcasecmp(asked, "software") == 0;
  const bool askedOther = asked && *asked && !askedSoftware;
  bool useSurface = askedSoftware || (!askedOther && !GlOnGpu());
  if (!useSurface) {
    // Blocking on the host's vertical sync is fine here: the PC runs on its
    // own thread, and the refreshes it sees keep its retrace in step.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_) {
      SDL_GetRendererInfo(renderer_, &info_);
      software_ = DrawsInSoftware(renderer_, info_);
      if (software_ && !askedOther) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        useSurface = true;
      }
    } else {
      useSurface = true;
    }
  }
  return useSurface;
}

// The window black, through its surface or the renderer; false when the
// surface cannot be drawn into.
bool WindowFrontEnd::ShowBlack(bool useSurface) {
  if (useSurface) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    software_ = true;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->format->BytesPerPixel != 4) return false;
    SDL_FillRect(surface, nullptr, 0);
    SDL_UpdateWindowSurface(window_);
  } else {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  }
  return true;
}

void WindowFrontEnd::Close() {
  DropTextures();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
  }
  window_ = nullptr;
  if (ownsVideo_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last one out lets SDL free its globals (the D-Bus connection).
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }
  ownsVideo_ = false;
}

void WindowFrontEnd::DropTextures() {
  if (frameTexture_) SDL_DestroyTexture(frameTexture_);
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  if (areaTexture_) SDL_DestroyTexture(areaTexture_);
  frameTexture_ = prescaled_ = areaTexture_ = nullptr;
  textureW_ = textureH_ = prescaledW_ = prescaledH_ = areaW_ = areaH_ = 0;
  areaStale_ = true;
}

void WindowFrontEnd::WakeUp(void* self) {
  auto* w = static_cast<WindowFrontEnd*>(self);
  if (w->wakePending_.exchange(true)) return;  // one is on its way
  SDL_Event e{};
  e.type = w->wakeEvent_;
  SDL_PushEvent(&e);
}

// Compose only what is new: the PC publishes each frame as its retrace
// ends and wakes this thread for it, and the frame counter in each state
// carries the blinking. A state that shows what is shown costs nothing
// more; nothing at all happens while no frame comes.
void WindowFrontEnd::TakeFrame(pc::HostLink& link) {
  if (!link.LatestState(*incoming_, seen_) || (composed_ && pc::SamePicture(*incoming_, *shown_))) return;
  const pc::DisplayState& state = *incoming_;
  // Drawn in software, text is composed row by row as the scaler needs
  // rows it has not kept.
  lazyText_ = software_ && state.mode == pc::VideoMode::Text80x25;
  if (lazyText_) {
    frame_.width = pc::kTextColumns * pc::kCellWidth;
    frame_.height = pc::kTextRows * pc::kCellHeight;
    frame_.pixels.resize(size_t(frame_.width) * size_t(frame_.height));
    lineComposed_.assign(size_t(frame_.height), 0);
  } else {
    pc::ComposeFrame(state, frame_);
  }
  // Text lines are named by what they show, so the scaler scales across
  // only the lines it has not seen (a scroll, a changed row).
  rowKeys_.assign(size_t(frame_.height), 0);
  if (state.mode == pc::VideoMode::Text80x25 && software_) pc::TextLineNames(state, rowKeys_.data());
  std::swap(incoming_, shown_);  // shown_ is what ComposeLine reads
  Upload();
  composed_ = true;
}

void WindowFrontEnd::Run(pc::HostLink& link, const std::function<int()>& chores) {
  if (!window_) return;
  if (!windowless_ && wakeEvent_ != Uint32(-1)) link.SetWaker(&WindowFrontEnd::WakeUp, this);
  int choresIn = chores();
  Uint64 choresAt = choresIn < 0 ? 0 : SDL_GetTicks64() + Uint64(choresIn);
  while (!link.Finished()) {
    TakeFrame(link);
    if (redraw_ && !quitting_ && SizeSettled()) {
      redraw_ = false;
      Draw(link);
    }
    // Sleep until an event, a frame (the waker's event), or the next
    // deadline: a size check pending, or the chores' next turn.
    Uint64 now = SDL_GetTicks64();
    Uint64 until = 0;
    if (redraw_ && sizeCheckAt_) until = sizeCheckAt_;
    if (choresAt && (!until || choresAt < until)) until = choresAt;
    const int timeout = until == 0 ? -1 : until <= now ? 0 : int(std::min<Uint64>(until - now, 60000));
    if (windowless_) {
      // SDL's windowless drivers cannot wake an event wait: frames wake
      // this one, and SDL's events (a signal's quit) are looked at a few
      // times a second.
      link.WaitForChange(seen_, timeout < 0 || timeout > kWindowlessEventsMs ? kWindowlessEventsMs : timeout);
      SDL_Event e;
      while (SDL_PollEvent(&e)) Handle(e, link);
    } else {
      SDL_Event e;
      if (timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout)) {
        Handle(e, link);
        while (SDL_PollEvent(&e)) Handle(e, link);
      }
    }
    now = SDL_GetTicks64();
    if (!windowless_ || !choresAt || now >= choresAt) {
      choresIn = chores();
      choresAt = choresIn < 0 ? 0 : now + Uint64(choresIn);
    }
  }
  link.SetWaker(nullptr, nullptr);
}

// The program has ended: its last screen stays, as it would have on the
// PC's monitor at the DOS prompt, until a key, a click or the window
// closed. Nothing runs meanwhile but the window's own events.
void WindowFrontEnd::KeepLastScreen(pc::HostLink& link) {
  if (!KeepsLastScreen()) return;
  TakeFrame(link);
  SDL_SetWindowTitle(window_, (title_ + " - ended, press a key to close").c_str());
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEBUTTONUP);  // what was typed to the program is not for this
  for (;;) {
    if (redraw_ && SizeSettled()) {
      redraw_ = false;
      Draw(link);
    }
    const Uint64 now = SDL_GetTicks64();
    const int timeout =
        redraw_ && sizeCheckAt_ ? int(sizeCheckAt_ > now ? std::min<Uint64>(sizeCheckAt_ - now, 60000) : 0) : -1;
    SDL_Event e;
    if (timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout)) {
      do {
        if (LetsGo(e)) return;
        if (e.type == SDL_KEYDOWN && !e.key.repeat) {
          const KeyDownResult r = MapKeyDown(e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod);
          if (r.kind == KeyDownResult::ToggleFullScreen) ToggleFullScreen();
        } else if (e.type == SDL_WINDOWEVENT || e.type == SDL_RENDER_TARGETS_RESET ||
                   e.type == SDL_RENDER_DEVICE_RESET) {
          Handle(e, link);
        }
      } while (SDL_PollEvent(&e));
    }
  }
}

// Whether an event lets the last screen go: a key pressed (not a lone
// modifier, not Alt+Enter, not a held key's repeat), a mouse button, the
// window closed, or a signal (SDL's SDL_QUIT).
bool WindowFrontEnd::LetsGo(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
    case SDL_MOUSEBUTTONDOWN:
      return true;
    case SDL_WINDOWEVENT:
      return e.window.event == SDL_WINDOWEVENT_CLOSE;
    case SDL_KEYDOWN: {
      if (e.key.repeat) return false;
      const SDL_Keysym& k = e.key.keysym;
      if (k.mod & KMOD_ALT && (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER)) return false;
      switch (k.sym) {
        case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LALT: case SDLK_RALT:
        case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK:
          return false;
        default:
          return true;
      }
    }
    default:
      return false;
  }
}

void WindowFrontEnd::Handle(const SDL_Event& e, pc::HostLink& link) {
  if (e.type == wakeEvent_) {
    wakePending_ = false;
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      // The reader closed the window (or a signal arrived): the program ends
      // at its next safe point; the window goes at once.
      if (!quitting_) {
        quitting_ = true;
        link.RequestQuit();
        SDL_HideWindow(window_);
      }
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        Handle(quit, link);
      } else {
        redraw_ = wholeWindow_ = true;
        lastSizeChangeMs_ = SDL_GetTicks64();
      }
      break;
    case SDL_KEYDOWN:
      HandleKeyDown(e.key, link);
      break;
    case SDL_TEXTINPUT:
      if (swallowText_) {
        swallowText_ = false;
        break;
      }
      for (const pc::KeyCode& key : MapTextInput(e.text.text)) link.PushKey(key);
      break;
    case SDL_RENDER_TARGETS_RESET:
      prescaleStale_ = areaStale_ = redraw_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      DropTextures();
      Upload();
      break;
    default:
      break;
  }
}

void WindowFrontEnd::HandleKeyDown(const SDL_KeyboardEvent& e, pc::HostLink& link) {
  const SDL_Keysym& k = e.keysym;
  const KeyDownResult r = MapKeyDown(k.sym, k.scancode, k.mod);
  // A held key repeats only while the program keeps up, as the BIOS
  // buffer would have it: its repeats never queue behind unread keys
  // (and neither does the text they type).
  if (e.repeat && link.QueuedKeys() > 0) {
    swallowText_ = r.kind == KeyDownResult::None && TypesText(k);
    return;
  }
  swallowText_ = r.swallowText;
  if (r.kind == KeyDownResult::Key) {
    link.PushKey(r.key);
  } else if (r.kind == KeyDownResult::ToggleFullScreen && !e.repeat) {
    ToggleFullScreen();
  } else if (r.kind == KeyDownResult::Paste && !e.repeat) {
    Paste(link);
  }
}

// The clipboard's text, typed in; what the program does not read at once
// waits in the link.
void WindowFrontEnd::Paste(pc::HostLink& link) {
  char* text = SDL_GetClipboardText();
  if (!text) return;
  for (const pc::KeyCode& key : MapPastedText(text)) link.PushKey(key);
  SDL_free(text);
}

void WindowFrontEnd::ToggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
  redraw_ = true;
  lastSizeChangeMs_ = SDL_GetTicks64();
}

// The picture is laid out from SDL's record of the window's size, which is
// right once the window manager has answered: it may refuse a full-screen
// request, take its time, or give another size than asked. While the record
// and the window disagree nothing is drawn (a frame at the wrong size would
// be cropped); when they still disagree after the window manager has had
// time to answer, SDL missed it (a refused full screen leaves SDL believing
// the desktop's size forever), and SDL is told the size the window has,
// windowed again if full screen was refused.
bool WindowFrontEnd::SizeSettled() {
  sizeCheckAt_ = 0;
  int realW = 0, realH = 0;
  if (!RealWindowSize(window_, realW, realH)) return true;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (w == realW && h == realH) return true;
  const Uint64 now = SDL_GetTicks64();
  // Looked at again when the window manager's answer comes (a window
  // event) or when it has had its time.
  sizeCheckAt_ = std::max(now + 1, lastSizeChangeMs_ + kWindowManagerAnswerMs);
  if (now - lastSizeChangeMs_ < kWindowManagerAnswerMs) return false;
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(window_, 0);
    SDL_ShowCursor(SDL_ENABLE);
  }
  SDL_SetWindowSize(window_, realW, realH);
  lastSizeChangeMs_ = now;
  return false;
}

void WindowFrontEnd::Upload() {
  if (frame_.width <= 0 || frame_.height <= 0 ||
      frame_.pixels.size() < size_t(frame_.width) * size_t(frame_.height))
    return;
  if (software_) {  // scaled when drawn
    textureW_ = frame_.width;
    textureH_ = frame_.height;
    areaStale_ = redraw_ = true;
    return;
  }
  if (!frameTexture_ || textureW_ != frame_.width || textureH_ != frame_.height) {
    if (frameTexture_) SDL_DestroyTexture(frameTexture_);
    // XRGB: the frame's 0x00RRGGBB words as they are, no alpha to blend.
    frameTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                      frame_.width, frame_.height);
    if (!frameTexture_) return;
    SDL_SetTextureBlendMode(frameTexture_, SDL_BLENDMODE_NONE);
    textureW_ = frame_.width;
    textureH_ = frame_.height;
  }
  SDL_UpdateTexture(frameTexture_, nullptr, frame_.pixels.data(), frame_.width * 4);
  prescaleStale_ = redraw_ = true;
}

// Scaling a text cell or a 320x200 pixel by a fraction with nearest
// neighbour makes uneven rows and columns; smoothing it all blurs. So the
// frame is first blown up by whole factors to at least the area's size
// (nearest neighbour), and that is smoothed down to the area: only the edges
// between source pixels blend.
SDL_Texture* WindowFrontEnd::Prescaled(const SDL_Rect& area) {
  if (!(info_.flags & SDL_RENDERER_TARGETTEXTURE)) return nullptr;
  const int w = textureW_ * ((area.w + textureW_ - 1) / textureW_);
  const int h = textureH_ * ((area.h + textureH_ - 1) / textureH_);
  if ((info_.max_texture_width && w > info_.max_texture_width) ||
      (info_.max_texture_height && h > info_.max_texture_height))
    return nullptr;
  if (!prescaled_ || prescaledW_ != w || prescaledH_ != h) {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
    prescaledW_ = prescaledH_ = 0;
    if (!prescaled_) return nullptr;
    SDL_SetTextureBlendMode(prescaled_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    prescaledW_ = w;
    prescaledH_ = h;
    prescaleStale_ = true;
  }
  if (prescaleStale_) {
    SDL_SetTextureScaleMode(frameTexture_, SDL_ScaleModeNearest);
    if (SDL_SetRenderTarget(renderer_, prescaled_) != 0) return nullptr;
    SDL_RenderCopy(renderer_, frameTexture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    prescaleStale_ = false;
  }
  return prescaled_;
}

// Software: the frame is scaled by the area filter (the look of the
// prescaled picture smoothed down) straight into a texture of the area's
// size, once per new frame or size, and copied 1:1.
void WindowFrontEnd::DrawScaledOnCpu(const SDL_Rect& area) {
  if (!areaTexture_ || areaW_ != area.w || areaH_ != area.h) {
    if (areaTexture_) SDL_DestroyTexture(areaTexture_);
    areaTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, area.w, area.h);
    areaW_ = areaH_ = 0;
    if (!areaTexture_) return;
    SDL_SetTextureBlendMode(areaTexture_, SDL_BLENDMODE_NONE);
    areaW_ = area.w;
    areaH_ = area.h;
    areaStale_ = true;
  }
  if (areaStale_) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(areaTexture_, nullptr, &pixels, &pitch) != 0) return;
    scaler_.Scale(frame_, Area{0, 0, area.w, area.h}, static_cast<uint32_t*>(pixels), size_t(pitch) / 4,
                  rowKeys_.size() == size_t(frame_.height) ? rowKeys_.data() : nullptr,
                  [this](int line) { ComposeLine(line); });
    SDL_UnlockTexture(areaTexture_);
    areaStale_ = false;
  }
  SDL_RenderCopy(renderer_, areaTexture_, nullptr, &area);
}

// Composes the character row that picture line `line` belongs to.
void WindowFrontEnd::ComposeLine(int line) {
  if (!lazyText_ || lineComposed_[size_t(line)]) return;
  const int rowScan = shown_->presetRowScan & 0x1F;
  const int textRow = (line + rowScan) / pc::kCellHeight;
  const int from = std::max(0, textRow * pc::kCellHeight - rowScan);
  const int to = std::min(frame_.height, (textRow + 1) * pc::kCellHeight - rowScan);
  pc::ComposeTextLines(*shown_, from, to, frame_);
  std::fill(lineComposed_.begin() + from, lineComposed_.begin() + to, uint8_t(1));
}

// The window's own surface: the frame scaled into it once per new frame or
// size, and the picture's rectangle (all of it when the bars are new) sent to
// the window system.
void WindowFrontEnd::DrawToSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (!surface || surface->format->BytesPerPixel != 4) return;
  const SDL_Rect area = PictureArea(surface->w, surface->h);
  const bool newSurface = surface != surface_ || surface->w != surfaceW_ || surface->h != surfaceH_;
  if (newSurface) {
    SDL_FillRect(surface, nullptr, 0);
    surface_ = surface;
    surfaceW_ = surface->w;
    surfaceH_ = surface->h;
    areaStale_ = true;
  }
  if (areaStale_ && textureW_ > 0 && area.w > 0 && area.h > 0) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* base = static_cast<uint8_t*>(surface->pixels) + size_t(area.y) * size_t(surface->pitch) + size_t(area.x) * 4;
    scaler_.Scale(frame_, Area{0, 0, area.w, area.h}, reinterpret_cast<uint32_t*>(base), size_t(surface->pitch) / 4,
                  rowKeys_.size() == size_t(frame_.height) ? rowKeys_.data() : nullptr,
                  [this](int line) { ComposeLine(line); });
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    areaStale_ = false;
  }
  if (newSurface || wholeWindow_)
    SDL_UpdateWindowSurface(window_);
  else
    SDL_UpdateWindowSurfaceRects(window_, &area, 1);
  wholeWindow_ = false;
}

void WindowFrontEnd::Draw(pc::HostLink& link) {
  if (!renderer_) {
    DrawToSurface();
    return;
  }
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (textureW_ > 0 && outW > 0 && outH > 0) {
    const SDL_Rect area = PictureArea(outW, outH);
    if (software_) {
      DrawScaledOnCpu(area);
    } else if (frameTexture_) {
      SDL_Texture* source = frameTexture_;
      if (area.w % textureW_ == 0 && area.h % textureH_ == 0) {
        SDL_SetTextureScaleMode(frameTexture_, SDL_ScaleModeNearest);
      } else if (SDL_Texture* big = Prescaled(area)) {
        source = big;
      } else {
        SDL_SetTextureScaleMode(frameTexture_, SDL_ScaleModeLinear);
      }
      SDL_RenderCopy(renderer_, source, nullptr, &area);
    }
  }
  const Uint64 began = SteadyNanos();
  SDL_RenderPresent(renderer_);
  NotePresent(began, SteadyNanos(), link);
}

// A present that waited for the display returned at its refresh: then it
// tells the PC when the display refreshes, for its retrace to keep in step.
// Presents that come back at once (no vertical sync, or a driver that
// queues the frame) say nothing.
void WindowFrontEnd::NotePresent(Uint64 began, Uint64 ended, pc::HostLink& link) {
  constexpr Uint64 kWaited = 1'000'000;  // 1 ms
  constexpr int kWindow = 16;
  if (++presents_ > kWindow) {
    presents_ = kWindow / 2;
    waitingPresents_ /= 2;
  }
  const bool waited = ended - began >= kWaited;
  if (waited) ++waitingPresents_;
  if (waited && waitingPresents_ * 2 >= presents_ && presents_ >= 4) link.ReportRefresh(int64_t(ended));
}

}  // namespace

bool WindowAvailable() {
  if (g_videoProbed || SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // No display named at all: say so without asking SDL, whose probing of
  // the drivers prints complaints into the terminal the program runs in;
  // unless SDL's driver is named (SDL_VIDEODRIVER=dummy for benchmarks).
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if ((!x11 || !*x11) && (!wayland || !*wayland) && (!driver || !*driver)) return false;
  // Kept running for Open, which normally follows; the child that tells
  // whether a GPU draws OpenGL starts now, to answer by then.
  g_videoProbed = InitVideo();
  if (g_videoProbed && !RendererNamed() && GpuDeviceExists() && !MesaToldSoftware()) g_glProbe.Start();
  return g_videoProbed;
}

int WindowDisplayHz() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  return mode.refresh_rate;
}

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const HostSettings& settings) {
  return std::make_unique<WindowFrontEnd>(settings);
}

}  // namespace host
