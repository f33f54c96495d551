// The window front end: SDL2 shows the PC's monitor in a resizable window and
// feeds the keyboard in.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "host/frontend.h"
#include "host/window_keys.h"
#include "host/window_size.h"
#include "pc/display.h"

namespace host {

namespace {

constexpr int kBaseWidth = 640;  // one 4:3 step; the 640x480 surface maps 1:1
constexpr int kBaseHeight = 480;
constexpr int kMaxScale = 16;
constexpr int kEventWaitMs = 5;  // how long a quiet loop waits before looking for a new frame
// How long a window manager may take to answer a resize or full-screen
// request before a size SDL reports that the window does not have is taken
// for SDL's mistake.
constexpr Uint64 kWindowManagerAnswerMs = 400;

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
  void Run(pc::HostLink& link, const std::function<void()>& chores) override;
  void Close() override;

 private:
  void Handle(const SDL_Event& e, pc::HostLink& link);
  void ToggleFullScreen();
  bool SizeSettled();
  void Upload();
  void Draw();
  SDL_Texture* Prescaled(const SDL_Rect& area);
  void DropTextures();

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
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kBaseWidth * scale,
                             kBaseHeight * scale, flags);
  if (!window_) {
    Close();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kBaseWidth / 2, kBaseHeight / 2);
  // Blocking on the host's vertical sync is fine here: the PC runs on its own
  // thread and keeps its 70 Hz whatever this one does.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) {
    Close();
    return false;
  }
  SDL_GetRendererInfo(renderer_, &info_);
  if (settings_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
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
  frameTexture_ = prescaled_ = nullptr;
  textureW_ = textureH_ = prescaledW_ = prescaledH_ = 0;
}

void WindowFrontEnd::Run(pc::HostLink& link, const std::function<void()>& chores) {
  if (!renderer_) return;
  auto state = std::make_unique<pc::DisplayState>();
  auto shown = std::make_unique<pc::DisplayState>();  // what frame_ holds
  bool composed = false;
  uint64_t seen = 0;
  while (!link.Finished()) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(e, link);
    chores();
    // Compose only what is new. The PC publishes at its 70 Hz retrace, and
    // the frame counter in each state carries the blinking, so drawing on
    // new states (and on exposure) keeps the picture live without spinning
    // when nothing arrives, e.g. while the window is hidden. With vsync the
    // present waits for the host's refresh and the next pass takes the
    // newest state then. A state that shows what is shown costs nothing more.
    if (link.LatestState(*state, seen) && !(composed && pc::SamePicture(*state, *shown))) {
      pc::ComposeFrame(*state, frame_);
      Upload();
      std::swap(state, shown);
      composed = true;
    }
    if (redraw_ && !quitting_ && SizeSettled()) {
      redraw_ = false;
      Draw();
    } else if (windowless_) {
      link.WaitForChange(seen, kEventWaitMs);
    } else if (SDL_WaitEventTimeout(&e, kEventWaitMs)) {
      Handle(e, link);
    }
  }
}

void WindowFrontEnd::Handle(const SDL_Event& e, pc::HostLink& link) {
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
        redraw_ = true;
        lastSizeChangeMs_ = SDL_GetTicks64();
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& k = e.key.keysym;
      const KeyDownResult r = MapKeyDown(k.sym, k.scancode, k.mod);
      swallowText_ = r.swallowText;
      if (r.kind == KeyDownResult::Key) {
        link.PushKey(r.key);
      } else if (r.kind == KeyDownResult::ToggleFullScreen && !e.key.repeat) {
        ToggleFullScreen();
      }
      break;
    }
    case SDL_TEXTINPUT:
      if (swallowText_) {
        swallowText_ = false;
        break;
      }
      for (const pc::KeyCode& key : MapTextInput(e.text.text)) link.PushKey(key);
      break;
    case SDL_RENDER_TARGETS_RESET:
      prescaleStale_ = redraw_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      DropTextures();
      Upload();
      break;
    default:
      break;
  }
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
  int realW = 0, realH = 0;
  if (!RealWindowSize(window_, realW, realH)) return true;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (w == realW && h == realH) return true;
  const Uint64 now = SDL_GetTicks64();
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

void WindowFrontEnd::Draw() {
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (frameTexture_ && outW > 0 && outH > 0) {
    const SDL_Rect area = PictureArea(outW, outH);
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
  SDL_RenderPresent(renderer_);
}

}  // namespace

bool WindowAvailable() {
  if (g_videoProbed || SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // No display named at all: say so without asking SDL, whose probing of
  // the drivers prints complaints into the terminal the program runs in.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
  // Kept running for Open, which normally follows.
  g_videoProbed = InitVideo();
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
