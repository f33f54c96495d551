// Renders the issue's three pictures and writes them as paletted PNGs, 256
// colours on the VGA DAC's 6-bit grid:
//
//   pictures_gen DIR     writes DIR/opening.png, DIR/title.png, DIR/secret.png
//
// opening  320x200: a ray-marched stage at dusk, the name in gold letters
//          floating over a checkered floor, "#4" in red between two spheres.
// title    640x480: the name in chrome over a nebula, a ringed planet below.
// secret   320x200: a glowing jelly bean on a velvet cushion, spotlit in a
//          vault on a floor of granite flagstones, in the style of a ray
//          tracer of the day.
//
// The 320x200 pictures are laid out for the 4:3 screen that shows them (tall
// pixels). The PNGs are kept with the issue; the build encodes them as GIF.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/issuebuild/picturekit.h"

namespace {

using pk::Clamp;
using pk::Mix;
using pk::Rgb;
using pk::Smoothstep;
using pk::V3;

constexpr double kPi = 3.14159265358979323846;

// The normal of a distance field at p, from four samples around it.
template <typename Distance>
V3 SurfaceNormal(const Distance& distance, V3 p) {
  const double e = 0.0008;
  const V3 a{1, -1, -1}, b{-1, -1, 1}, c{-1, 1, -1}, d{1, 1, 1};
  return pk::Normalize(a * distance(p + a * e) + b * distance(p + b * e) + c * distance(p + c * e) +
                       d * distance(p + d * e));
}

// The ray through (x, y) of the 640x480 picture space from a camera at eye
// looking at target, half the horizontal field of view given in degrees.
V3 CameraRay(V3 eye, V3 target, double halfFovDegrees, double x, double y) {
  const V3 fw = pk::Normalize(target - eye);
  const V3 right = pk::Normalize(pk::Cross({0, 1, 0}, fw));
  const V3 up = pk::Cross(fw, right);
  const double tanHalf = std::tan(halfFovDegrees * kPi / 180);
  const double u = (x / 320 - 1) * tanHalf, v = (1 - y / 240) * tanHalf * 0.75;
  return pk::Normalize(fw + right * u + up * v);
}

// --- opening: a ray-marched stage ------------------------------------------------

namespace opening {

enum Material { kSky, kFloor, kGold, kRed, kChrome, kBlue };

struct Hit {
  double d;
  Material m;
};

struct Solid {
  pk::StrokeText text;
  double halfWidth, z, halfDepth, round;
};

struct Scene {
  Solid name, number;
  V3 light = pk::Normalize({-0.55, 0.75, -0.65});
};

const Scene& TheScene() {
  static const Scene scene = [] {
    Scene s;
    const double cap = 1.42;
    s.name.text.Add("QuillByte", -pk::StrokeText::Width("QuillByte", cap) / 2 - 0.1, 3.05, cap, 0.12);
    s.name.halfWidth = 0.15;
    s.name.z = 0.6;
    s.name.halfDepth = 0.22;
    s.name.round = 0.05;
    const double cap2 = 1.55;
    s.number.text.Add("#4", -pk::StrokeText::Width("#4", cap2) / 2, 0.24, cap2);
    s.number.halfWidth = 0.2;
    s.number.z = -3.2;
    s.number.halfDepth = 0.2;
    s.number.round = 0.06;
    return s;
  }();
  return scene;
}

double SolidDistance(const Solid& s, V3 p) {
  const double m = s.halfWidth + 0.05;
  const double bx = std::max({s.text.minX - m - p.x, 0.0, p.x - s.text.maxX - m});
  const double by = std::max({s.text.minY - m - p.y, 0.0, p.y - s.text.maxY - m});
  const double bz = std::max(std::fabs(p.z - s.z) - s.halfDepth, 0.0);
  const double box = std::sqrt(bx * bx + by * by + bz * bz);
  if (box > 0.3) return box;  // far from the letters: their box is a safe bound
  const double d2 = s.text.Distance(p.x, p.y) - s.halfWidth + s.round;
  const double dz = std::fabs(p.z - s.z) - s.halfDepth + s.round;
  const double outside = std::hypot(std::max(d2, 0.0), std::max(dz, 0.0));
  return outside + std::min(std::max(d2, dz), 0.0) - s.round;
}

struct Ball {
  V3 c;
  double r;
  Material m;
};
const Ball kBalls[] = {
    {{-3.35, 0.85, -2.6}, 0.85, kChrome},
    {{3.3, 0.72, -2.3}, 0.72, kBlue},
    {{5.6, 1.1, 7.5}, 1.1, kChrome},
    {{-7.5, 0.9, 10}, 0.9, kGold},
};

Hit Map(V3 p) {
  const Scene& s = TheScene();
  Hit h{p.y, kFloor};
  auto take = [&h](double d, Material m) {
    if (d < h.d) h = {d, m};
  };
  take(SolidDistance(s.name, p) * 0.9, kGold);
  take(SolidDistance(s.number, p) * 0.9, kRed);
  for (const Ball& b : kBalls) take(pk::Length(p - b.c) - b.r, b.m);
  return h;
}

V3 Normal(V3 p) {
  return SurfaceNormal([](V3 q) { return Map(q).d; }, p);
}

bool March(V3 o, V3 dir, double& t, Material& m) {
  t = 0.01;
  for (int i = 0; i < 220 && t < 80; ++i) {
    const Hit h = Map(o + dir * t);
    if (h.d < 0.0004 * (1 + t)) {
      m = h.m;
      return true;
    }
    t += h.d;
  }
  return false;
}

double SoftShadow(V3 p, V3 l) {
  double shade = 1, t = 0.02;
  for (int i = 0; i < 80 && t < 20; ++i) {
    const double d = Map(p + l * t).d;
    if (d < 0.0005) return 0;
    shade = std::min(shade, 9 * d / t);
    t += Clamp(d, 0.02, 0.5);
  }
  return Clamp(shade, 0, 1);
}

double Occlusion(V3 p, V3 n) {
  double occ = 0, w = 1;
  for (int i = 1; i <= 5; ++i) {
    const double h = 0.05 * i;
    occ += w * (h - Map(p + n * h).d);
    w *= 0.6;
  }
  return Clamp(1 - 2.2 * occ, 0, 1);
}

V3 Sky(V3 d) {
  const double y = d.y;
  static const pk::Ramp ramp{{{-0.2, Rgb(120, 60, 90)},
                              {0.0, Rgb(255, 150, 95)},
                              {0.025, Rgb(240, 95, 105)},
                              {0.06, Rgb(130, 36, 118)},
                              {0.13, Rgb(40, 18, 90)},
                              {0.32, Rgb(10, 9, 45)},
                              {1.0, Rgb(4, 4, 20)}}};
  V3 c = ramp.At(y);
  // The sun just set behind the stage, a little to the right.
  const V3 sun = pk::Normalize({0.35, 0.02, 1});
  const double toSun = std::max(pk::Dot(d, sun), 0.0);
  c += Rgb(255, 170, 90) * (0.55 * std::pow(toSun, 60) + 0.25 * std::pow(toSun, 8) * Smoothstep(0.25, 0, y));
  // Thin clouds low over the horizon, lit from below.
  if (y > 0.005 && y < 0.16) {
    const double u = d.x / (y + 0.08), v = d.z / (y + 0.08);
    const double n = pk::Fbm(u * 0.35, v * 1.4, 3.7, 5);
    const double cover = Smoothstep(0.05, 0.45, n) * Smoothstep(0.16, 0.03, y) * Smoothstep(0.005, 0.03, y);
    c = Mix(c, Mix(Rgb(255, 120, 110), Rgb(90, 30, 90), Smoothstep(0.02, 0.12, y)), cover * 0.75);
  }
  // Stars overhead.
  if (y > 0.12) {
    const double u = std::atan2(d.x, d.z) * 180, v = std::asin(Clamp(y, -1, 1)) * 180;
    const int cu = int(std::floor(u)), cv = int(std::floor(v));
    const double h = pk::Hash(cu, cv, 11);
    if (h < 0.05) {
      const double sx = u - cu - 0.5 + (pk::Hash(cu, cv, 12) - 0.5) * 0.5;
      const double sy = v - cv - 0.5 + (pk::Hash(cu, cv, 13) - 0.5) * 0.5;
      const double b = std::exp(-(sx * sx + sy * sy) * 40) * (0.3 + 3 * pk::Hash(cu, cv, 14));
      c += Rgb(200, 210, 255) * b * Smoothstep(0.12, 0.4, y);
    }
  }
  return c;
}

V3 Shade(V3 o, V3 dir, int depth) {
  double t;
  Material m;
  if (!March(o, dir, t, m)) return Sky(dir);
  const Scene& s = TheScene();
  const V3 p = o + dir * t;
  const V3 n = m == kFloor ? V3{0, 1, 0} : Normal(p);
  const V3 r = pk::Reflect(dir, n);
  const double sh = SoftShadow(p + n * 0.002, s.light);
  const double ao = Occlusion(p, n);
  const double diffuse = std::max(pk::Dot(n, s.light), 0.0) * sh;
  const double shine = std::pow(std::max(pk::Dot(r, s.light), 0.0), 60) * sh;
  const double cosv = std::max(-pk::Dot(dir, n), 0.0);
  const V3 sun = Rgb(255, 222, 190) * 1.25;
  const V3 ambient = Mix(Rgb(70, 40, 90), Rgb(40, 40, 110), 0.5 + 0.5 * n.y) * 0.7;
  auto reflected = [&](double amount) {
    return depth < 3 && amount > 0.01 ? Shade(p + n * 0.003, r, depth + 1) : Sky(r);
  };
  V3 c;
  switch (m) {
    case kFloor: {
      const bool dark = (int(std::floor(p.x)) + int(std::floor(p.z))) & 1;
      const double vein = 0.5 + 0.5 * std::sin(p.x * 3 + p.z * 2 + 4 * pk::Fbm(p.x * 0.8, p.z * 0.8, 1, 4));
      const V3 albedo = dark ? Mix(Rgb(18, 28, 70), Rgb(30, 50, 105), vein) : Mix(Rgb(215, 200, 185), Rgb(240, 232, 220), vein);
      const double fres = 0.18 + 0.6 * std::pow(1 - cosv, 5);
      c = albedo * (sun * diffuse + ambient * ao) * (1 - fres) + reflected(fres) * fres;
      c += sun * shine * 0.3;
      // Distance haze in the colour of the horizon.
      c = Mix(Sky({dir.x, 0.01, dir.z}), c, std::exp(-std::max(t - 8, 0.0) * 0.07));
      break;
    }
    case kGold: {
      const V3 f0 = Rgb(255, 210, 100);
      const V3 f = f0 + (V3{1, 1, 1} - f0) * std::pow(1 - cosv, 5);
      c = f * reflected(1) * 0.45 + Rgb(250, 190, 60) * (sun * diffuse * 1.1 + ambient * ao) * 0.75;
      c += sun * shine * 1.4;
      break;
    }
    case kChrome: {
      const V3 f = Rgb(225, 228, 240);
      c = f * reflected(1) * 0.85 + sun * shine * 1.5;
      break;
    }
    case kRed:
    case kBlue: {
      const V3 albedo = m == kRed ? Rgb(200, 18, 25) : Rgb(30, 80, 220);
      const double fres = 0.05 + 0.9 * std::pow(1 - cosv, 5);
      c = albedo * (sun * diffuse + ambient * ao) * (1 - fres) + reflected(fres) * fres;
      c += sun * shine * 1.4;
      break;
    }
    case kSky: c = Sky(dir); break;
  }
  return c;
}

V3 Pixel(double x, double y) {
  const V3 eye{0, 2.05, -10.6};
  return Shade(eye, CameraRay(eye, {0, 2.0, 0}, 26.5, x, y), 0);
}

}  // namespace opening

// --- logos drawn flat, with a bevel --------------------------------------------------

// A text run drawn as a bevelled, outlined solid. Distances are in the
// picture's 640x480 space, y upwards.
struct Logo {
  pk::StrokeText text;
  double halfWidth;     // stroke half-width
  double bevel;         // width of the rounded edge
  double outline;       // dark ring around the letters
  double baseline, cap;
};

struct LogoSample {
  double cover = 0;  // of the letters proper
  double ring = 0;   // of letters and outline together
  V3 n{0, 0, 1};
  double v = 0;      // height over the baseline, in caps
  double dist = 0;   // distance outside the outline (0 inside)
};

LogoSample SampleLogo(const Logo& logo, double x, double y) {
  LogoSample s;
  const double reach = logo.halfWidth + logo.outline + 60;
  if (x < logo.text.minX - reach || x > logo.text.maxX + reach || y < logo.text.minY - reach ||
      y > logo.text.maxY + reach) {
    s.dist = 60;
    return s;
  }
  const double d = logo.text.Distance(x, y) - logo.halfWidth;
  s.dist = std::max(d - logo.outline, 0.0);
  s.ring = d < logo.outline ? 1 : 0;
  s.v = (y - logo.baseline) / logo.cap;
  if (d >= 0) return s;
  s.cover = 1;
  const double e = 0.35;
  const double gx = logo.text.Distance(x + e, y) - logo.text.Distance(x - e, y);
  const double gy = logo.text.Distance(x, y + e) - logo.text.Distance(x, y - e);
  const double gl = std::hypot(gx, gy);
  const double b = Clamp(-d / logo.bevel, 0, 1);
  const double slope = 2 * (1 - b) * 0.9;  // of a rounded edge as high as it is wide
  if (gl > 0) s.n = pk::Normalize({slope * gx / gl, slope * gy / gl, 1});
  return s;
}

// A four-pointed glint.
double Glint(double x, double y, double cx, double cy, double size) {
  const double dx = std::fabs(x - cx), dy = std::fabs(y - cy);
  return std::exp(-(dx * dx + dy * dy) / (size * size * 0.08)) +
         0.8 * (std::exp(-dy / 0.9 - dx / size) + std::exp(-dx / 0.9 - dy / size)) * std::exp(-(dx + dy) / (size * 2));
}

// --- title: chrome over a nebula -------------------------------------------------------

namespace title {

struct Scene {
  Logo name, issue;
};

const Scene& TheScene() {
  static const Scene scene = [] {
    Scene s;
    const double cap = 88, slant = 0.16;
    const double w = pk::StrokeText::Width("QuillByte", cap);
    s.name.baseline = 480 - 190;
    s.name.cap = cap;
    s.name.text.Add("QuillByte", 320 - w / 2 - 12, s.name.baseline, cap, slant);
    s.name.halfWidth = 9;
    s.name.bevel = 7;
    s.name.outline = 3.5;
    const double cap2 = 40;
    const double w2 = pk::StrokeText::Width("ISSUE #4", cap2);
    s.issue.baseline = 480 - 268;
    s.issue.cap = cap2;
    s.issue.text.Add("ISSUE #4", 320 - w2 / 2 + 40, s.issue.baseline, cap2, slant);
    s.issue.halfWidth = 4.2;
    s.issue.bevel = 3.5;
    s.issue.outline = 2.5;
    return s;
  }();
  return scene;
}

V3 Space(double x, double y) {
  // Two layers of warped noise: dust in violet and teal, bright knots of pink.
  const double sx = x / 640, sy = y / 480;
  const double wx = pk::Fbm(sx * 2.2, sy * 2.2, 1.5, 4), wy = pk::Fbm(sx * 2.2, sy * 2.2, 8.1, 4);
  const double n = pk::Fbm(sx * 2.6 + wx * 0.9, sy * 2.6 + wy * 0.9, 3.0, 7);
  const double m = pk::Fbm(sx * 1.7 - wy * 0.6, sy * 1.7 + wx * 0.6, 5.5, 6);
  const double band = std::exp(-std::pow((sy - 0.62 + 0.35 * (sx - 0.5)) / 0.3, 2));
  V3 c = Mix(Rgb(2, 2, 10), Rgb(10, 6, 30), sy);
  const double dust = Smoothstep(-0.15, 0.45, n) * (0.35 + 0.65 * band);
  c = Mix(c, Rgb(95, 30, 140), dust * 0.85);
  c = Mix(c, Rgb(25, 110, 150), Smoothstep(0.0, 0.5, m) * dust * 0.75);
  c += Rgb(255, 90, 170) * std::pow(Smoothstep(0.1, 0.6, n), 2) * band * 0.7;
  // Stars, a few with a glint.
  const int cx = int(std::floor(x / 5)), cy = int(std::floor(y / 5));
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) {
      const int gx = cx + i, gy = cy + j;
      if (pk::Hash(gx, gy, 1) > 0.05) continue;
      const double px = (gx + pk::Hash(gx, gy, 2)) * 5, py = (gy + pk::Hash(gx, gy, 3)) * 5;
      const double bright = std::pow(pk::Hash(gx, gy, 4), 3);
      const double r2 = (x - px) * (x - px) + (y - py) * (y - py);
      const V3 tint = Mix(Rgb(255, 210, 170), Rgb(170, 200, 255), pk::Hash(gx, gy, 5));
      c += tint * (0.08 + 1.8 * bright) * std::exp(-r2 / (0.3 + bright));
      if (bright > 0.8) c += tint * 0.5 * Glint(x, y, px, py, 9);
    }
  return c;
}

// The ringed planet, low on the left; false where it is not.
bool Planet(double x, double y, V3& c) {
  const double pcx = 120, pcy = 405, pr = 100;
  // Ring plane tilted towards the viewer: an ellipse.
  const double tilt = 0.36, rot = -0.2;
  const double rx = (x - pcx) * std::cos(rot) + (y - pcy) * std::sin(rot);
  const double ry = -(x - pcx) * std::sin(rot) + (y - pcy) * std::cos(rot);
  const double ringR = std::hypot(rx, ry / tilt) / pr;
  const bool inRing = ringR > 1.3 && ringR < 2.15;
  double ringA = 0;
  V3 ringC;
  if (inRing) {
    const double k = (ringR - 1.3) / 0.85;
    ringA = (0.55 + 0.45 * std::sin(k * 40 + 2 * std::sin(k * 9))) * Smoothstep(0, 0.08, k) * Smoothstep(1, 0.85, k);
    ringA *= k > 0.58 && k < 0.63 ? 0.1 : 1;  // the gap
    ringC = Mix(Rgb(210, 180, 140), Rgb(130, 100, 90), 0.5 + 0.5 * std::sin(k * 23));
  }
  const double dx = (x - pcx) / pr, dy = (y - pcy) / pr, r2 = dx * dx + dy * dy;
  const bool front = ry > 0;  // the near half of the ring is in front of the planet
  if (r2 < 1) {
    const V3 n{dx, -dy, std::sqrt(1 - r2)};
    const V3 l = pk::Normalize({0.85, 0.45, 0.3});
    const double lit = Smoothstep(-0.1, 0.7, pk::Dot(n, l));
    const double lat = std::asin(Clamp(n.y * 0.97 + n.x * 0.25, -1, 1));
    const double turb = pk::Fbm(lat * 4, n.x * 2, 9.0, 5);
    const double band = 0.5 + 0.5 * std::sin(lat * 14 + turb * 3);
    V3 surface = Mix(Rgb(150, 70, 35), Rgb(235, 190, 130), band);
    surface = Mix(surface, Rgb(120, 40, 30), Smoothstep(0.3, 0.6, turb) * 0.6);
    c = surface * (0.04 + 1.1 * lit);
    const double rim = std::pow(1 - n.z, 3);
    c += Rgb(255, 150, 90) * rim * lit * 0.8;
    // The near half of the ring crosses the planet, and shades it just above.
    if (inRing && front) {
      c = Mix(c, ringC * 1.1, std::min(1.0, ringA * 1.2));
    } else if (front && ringR > 1.22 && ringR < 1.3) {
      c = c * 0.45;
    }
    return true;
  }
  if (inRing) {
    c = Mix(c, ringC, ringA);
    return ringA > 0;
  }
  return false;
}

V3 Pixel(double x, double y) {
  const Scene& s = TheScene();
  V3 c = Space(x, y);
  V3 pc = c;
  if (Planet(x, y, pc)) c = pc;
  const double ly = 480 - y;  // the logos have y upwards
  // Glow and drop shadow under the letters, then the letters.
  const Logo* logos[] = {&s.name, &s.issue};
  const V3 l = pk::Normalize({-0.45, 0.6, 0.65});
  for (const Logo* logo : logos) {
    const LogoSample shadow = SampleLogo(*logo, x - 7, ly + 8);
    c = c * (1 - 0.75 * Smoothstep(10, 0, shadow.dist));
    const LogoSample g = SampleLogo(*logo, x, ly);
    c += Rgb(120, 150, 255) * 0.22 * std::exp(-g.dist / 14) * (logo == &s.name ? 1.0 : 0.5);
  }
  for (const Logo* logo : logos) {
    const LogoSample g = SampleLogo(*logo, x, ly);
    if (g.ring > 0 && g.cover == 0) c = Rgb(8, 4, 20);
    if (g.cover > 0) {
      const double e = g.v + 0.42 * g.n.y;
      V3 face;
      if (logo == &s.name) {
        static const pk::Ramp chrome{{{-0.3, Rgb(250, 225, 190)},
                                      {0.05, Rgb(190, 120, 70)},
                                      {0.42, Rgb(60, 30, 40)},
                                      {0.47, Rgb(30, 14, 30)},
                                      {0.5, Rgb(235, 245, 255)},
                                      {0.62, Rgb(140, 190, 250)},
                                      {0.9, Rgb(40, 70, 180)},
                                      {1.3, Rgb(20, 30, 110)}}};
        face = chrome.At(e);
      } else {
        static const pk::Ramp gold{{{-0.3, Rgb(120, 60, 10)},
                                    {0.2, Rgb(200, 120, 20)},
                                    {0.5, Rgb(255, 230, 130)},
                                    {0.75, Rgb(230, 160, 40)},
                                    {1.3, Rgb(255, 240, 190)}}};
        face = gold.At(e);
      }
      const V3 r = pk::Reflect({0, 0, -1}, g.n);
      const double shine = std::pow(std::max(pk::Dot(r, l), 0.0), 30);
      const double diff = 0.75 + 0.35 * pk::Dot(g.n, l);
      c = face * diff + Rgb(255, 255, 255) * shine * 0.9;
    }
  }
  // Glints on the chrome.
  c += Rgb(255, 255, 255) * 1.6 * Glint(x, y, s.name.text.minX + 52, 480 - s.name.text.maxY + 6, 20);
  c += Rgb(255, 250, 230) * 1.1 * Glint(x, y, s.issue.text.maxX - 8, 480 - s.issue.text.minY - 3, 13);
  // A line for the reader at the foot of the picture, in the VGA font.
  const std::string line = "press any key";
  const int tx = 640 - 24 - int(line.size()) * 8, ty = 480 - 30;
  const int px = int(std::floor(x)), py = int(std::floor(y));
  auto ink = [&](int ox, int oy) {
    const int cx = px - tx - ox, cy = py - ty - oy;
    if (cx < 0 || cy < 0 || cy >= 16 || cx >= int(line.size()) * 8) return false;
    return pk::VgaFontPixel(uint8_t(line[size_t(cx / 8)]), cx % 8, cy);
  };
  if (ink(1, 1)) c = Rgb(0, 0, 0);
  if (ink(0, 0)) c = Mix(Rgb(150, 170, 255), Rgb(90, 100, 200), (py - ty) / 16.0);
  return c;
}

}  // namespace title

// --- secret: the glowbean in its vault -----------------------------------------------

namespace secret {

// Index 1 is what the screen is wiped with after the picture: the vault's
// darkness, so the wipe reads as the lights going out.
const pk::V3 kWipe = Rgb(6, 8, 22);

enum Material { kNone, kFloor, kWall, kSteel, kBrass, kMarble, kVelvet, kBean };

struct Hit {
  double d;
  Material m;
};

const V3 kBeanAt{0.0, 1.56, 0.0};
const V3 kSpot{0.25, 6.2, -1.2};                        // the lamp in the ceiling
const V3 kSpotAxis = pk::Normalize(V3{0, 1.3, 0} - kSpot);  // aimed at the cushion
const double kSpotCos = std::cos(17 * kPi / 180);
const V3 kDoor{0.0, 2.1, 4.0};  // centre of the vault door's face

double Box(V3 p, V3 half, double round) {
  const V3 q{std::fabs(p.x) - half.x + round, std::fabs(p.y) - half.y + round, std::fabs(p.z) - half.z + round};
  const V3 out{std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0)};
  return pk::Length(out) + std::min(std::max({q.x, q.y, q.z}), 0.0) - round;
}

// A cylinder standing on the y axis, from y0 to y1.
double Column(V3 p, double r, double y0, double y1) {
  const double dr = std::hypot(p.x, p.z) - r;
  const double dy = std::max(y0 - p.y, p.y - y1);
  return std::min(std::max(dr, dy), 0.0) + std::hypot(std::max(dr, 0.0), std::max(dy, 0.0));
}

// A disc facing the camera (axis z), radius r, from z0 to z1.
double Disc(V3 p, double r, double z0, double z1) {
  const double dr = std::hypot(p.x, p.y) - r;
  const double dz = std::max(z0 - p.z, p.z - z1);
  return std::min(std::max(dr, dz), 0.0) + std::hypot(std::max(dr, 0.0), std::max(dz, 0.0));
}

double Torus(V3 p, double major, double minor) {  // in the xy plane
  return std::hypot(std::hypot(p.x, p.y) - major, p.z) - minor;
}

double Capsule(V3 p, V3 a, V3 b, double r) {
  const V3 pa = p - a, ba = b - a;
  const double h = Clamp(pk::Dot(pa, ba) / pk::Dot(ba, ba), 0, 1);
  return pk::Length(pa - ba * h) - r;
}

// A jelly bean: a long blob bent into a kidney, lying flat on the cushion
// and a little turned to the camera.
double Bean(V3 p) {
  V3 q = p - kBeanAt;
  const double a = 0.45;  // turn about y
  q = {q.x * std::cos(a) - q.z * std::sin(a), q.y, q.x * std::sin(a) + q.z * std::cos(a)};
  q.z += 1.8 * q.x * q.x - 0.07;  // the bend
  const V3 r{0.33, 0.15, 0.17};
  return (pk::Length({q.x / r.x, q.y / r.y, q.z / r.z}) - 1) * 0.12;
}

Hit Map(V3 p) {
  Hit h{p.y, kFloor};
  auto take = [&h](double d, Material m) {
    if (d < h.d) h = {d, m};
  };
  take(4.45 - p.z, kWall);
  // The vault door in the back wall: a heavy disc with a rim, bolts round
  // its edge, a hub and a spoked wheel.
  const V3 dp = p - kDoor;
  double door = Disc(dp, 2.15, -0.22, 0.5);
  door = std::min(door, Torus(dp - V3{0, 0, -0.2}, 2.2, 0.13));
  door = std::max(door, -Torus(dp - V3{0, 0, -0.24}, 1.55, 0.035));  // a groove
  take(door, kSteel);
  double brass = Disc(dp, 0.34, -0.42, 0.0);
  brass = std::min(brass, Torus(dp - V3{0, 0, -0.5}, 0.78, 0.05));
  for (int k = 0; k < 3; ++k) {
    const double ang = k * kPi / 3 + 0.4;
    const V3 rim{0.78 * std::cos(ang), 0.78 * std::sin(ang), -0.5};
    brass = std::min(brass, Capsule(dp, -1.0 * rim, rim, 0.04));
  }
  const double boltAngle = std::atan2(dp.y, dp.x);
  const double step = kPi / 6;
  const double nearest = std::round(boltAngle / step) * step;
  const V3 bolt{1.88 * std::cos(nearest), 1.88 * std::sin(nearest), -0.24};
  brass = std::min(brass, pk::Length(dp - bolt) - 0.1);
  take(brass, kBrass);
  // The pedestal: a marble column with a plinth and a top slab.
  double pedestal = Column(p, 0.42, 0.0, 1.15);
  pedestal = std::min(pedestal, Box(p - V3{0, 0.08, 0}, {0.62, 0.08, 0.62}, 0.02));
  pedestal = std::min(pedestal, Box(p - V3{0, 1.19, 0}, {0.58, 0.06, 0.58}, 0.02));
  take(pedestal, kMarble);
  take(Box(p - V3{0, 1.33, 0}, {0.46, 0.09, 0.46}, 0.08), kVelvet);
  take(Bean(p), kBean);
  return h;
}

V3 Normal(V3 p) {
  return SurfaceNormal([](V3 q) { return Map(q).d; }, p);
}

bool March(V3 o, V3 dir, double& t, Material& m, double& nearBean) {
  t = 0.01;
  nearBean = 1e9;
  for (int i = 0; i < 260 && t < 60; ++i) {
    const V3 p = o + dir * t;
    const Hit h = Map(p);
    nearBean = std::min(nearBean, Bean(p));
    if (h.d < 0.0003 * (1 + t)) {
      m = h.m;
      return true;
    }
    t += h.d * 0.9;
  }
  m = kNone;
  return false;
}

double Shadow(V3 p, V3 l, double far) {
  double shade = 1, t = 0.02;
  for (int i = 0; i < 70 && t < far; ++i) {
    const Hit h = Map(p + l * t);
    if (h.m == kBean) {  // the bean is jelly: it lets the light through
      t += std::max(h.d, 0.02);
      continue;
    }
    if (h.d < 0.0005) return 0;
    shade = std::min(shade, 10 * h.d / t);
    t += Clamp(h.d, 0.02, 0.4);
  }
  return Clamp(shade, 0, 1);
}

// How much of the spotlight falls on p: inside its cone, softened at the
// edge, and not in a shadow.
double Spot(V3 p, bool shadowed) {
  const V3 toP = p - kSpot;
  const double dist = pk::Length(toP);
  const double c = pk::Dot(toP / dist, kSpotAxis);
  const double cone = Smoothstep(kSpotCos - 0.04, kSpotCos + 0.02, c);
  if (cone <= 0) return 0;
  return cone * (shadowed ? Shadow(p, (kSpot - p) / dist, dist - 0.05) : 1.0) * 30 / (dist * dist);
}

V3 Shade(V3 o, V3 dir, int depth) {
  double t, nearBean;
  Material m;
  const bool hit = March(o, dir, t, m, nearBean);
  V3 c = kWipe;
  const V3 p = o + dir * t;
  if (hit) {
    const V3 n = m == kFloor ? V3{0, 1, 0} : Normal(p);
    const V3 r = pk::Reflect(dir, n);
    const V3 toSpot = pk::Normalize(kSpot - p);
    const double spot = Spot(p + n * 0.003, true);
    const double diffuse = std::max(pk::Dot(n, toSpot), 0.0) * spot;
    const double cosv = std::max(-pk::Dot(dir, n), 0.0);
    // The bean's own green light, falling off with distance.
    const V3 toBean = kBeanAt - p;
    const double beanDist = pk::Length(toBean);
    const double beanLight = std::max(pk::Dot(n, toBean / beanDist), 0.0) * 0.55 / (0.15 + beanDist * beanDist);
    const V3 lamp = Rgb(255, 236, 200), glowGreen = Rgb(90, 255, 70);
    const V3 ambient = Rgb(20, 24, 48) * (0.5 + 0.5 * n.y);
    // A dim blue fill from the front left, so the shapes in the dark read.
    const V3 fill = Rgb(70, 85, 140) * (0.35 * std::max(pk::Dot(n, pk::Normalize(V3{-0.7, 0.45, -0.8})), 0.0));
    auto reflected = [&](double amount) { return depth < 2 && amount > 0.02 ? Shade(p + n * 0.004, r, depth + 1) : kWipe; };
    auto lit = [&](V3 albedo) { return albedo * (lamp * diffuse + glowGreen * beanLight + ambient + fill); };
    switch (m) {
      case kFloor: {
        // Granite flagstones laid in courses across the room, each course
        // its stones' own length and offset, each stone its own shade of
        // grey-brown flecked with mica; dark grout between them, a worn
        // polish on the stone.
        const double course = std::floor(p.z / 0.9 + 100);
        const double len = 1.1 + 0.6 * pk::Hash(int(course), 7, 11);
        const double sx = p.x / len + pk::Hash(int(course), 3, 5);
        const double stone = std::floor(sx);
        const double joint = std::min(std::fabs(sx - std::round(sx)) * len,
                                      std::fabs(p.z / 0.9 - std::round(p.z / 0.9)) * 0.9);
        const double tone = pk::Hash(int(stone), int(course), 9);
        const double grain = pk::Fbm(p.x * 7, p.z * 7, 1.0, 4);
        V3 albedo = Mix(Rgb(84, 78, 74), Rgb(132, 122, 110), tone) * (0.85 + 0.3 * grain);
        if (pk::Hash(int(std::floor(p.x * 90)), int(std::floor(p.z * 90)), 13) > 0.992) albedo = albedo * 1.6;
        if (joint < 0.022) albedo = Rgb(20, 18, 18);
        const double fres = (joint < 0.022 ? 0.02 : 0.07) + 0.35 * std::pow(1 - cosv, 5);
        c = lit(albedo) * (1 - fres) + reflected(fres) * fres;
        break;
      }
      case kWall: {
        // Bricks, dark and rough.
        const double row = std::floor(p.y / 0.32);
        const double bx = p.x / 0.7 + (std::fmod(row, 2.0) == 0 ? 0.0 : 0.5);
        const double mortar = std::min(std::fabs(p.y / 0.32 - std::round(p.y / 0.32)) * 0.32,
                                       std::fabs(bx - std::round(bx)) * 0.7);
        const double rough = pk::Fbm(p.x * 6, p.y * 6, 3.3, 4);
        V3 albedo = Mix(Rgb(70, 34, 28), Rgb(105, 52, 38), 0.5 + 0.5 * pk::Hash(int(std::floor(bx)), int(row), 3));
        albedo = albedo * (0.8 + 0.3 * rough);
        if (mortar < 0.018) albedo = Rgb(48, 46, 44);
        c = lit(albedo);
        break;
      }
      case kSteel: {
        const double brushed = 0.85 + 0.15 * pk::Noise(std::hypot(p.x - kDoor.x, p.y - kDoor.y) * 60, 0.5, 0);
        // Brushed: it holds the lamp's highlight, and of the room only a
        // faint, even sheen (a mirror here showed the bean and its cushion
        // as a stray blob of colour by the hub).
        const V3 f = Rgb(150, 156, 170) * brushed;
        c = lit(f * 0.8) + f * Rgb(30, 32, 40) * 0.5 +
            lamp * std::pow(std::max(pk::Dot(r, toSpot), 0.0), 30) * spot * 0.6;
        break;
      }
      case kBrass: {
        // Worn brass: its own colour and the lamp's highlight, and a faint
        // sheen rather than a mirror of the room.
        const V3 f = Rgb(220, 170, 70) * (0.9 + 0.1 * pk::Noise(p.x * 40, p.y * 40, 0));
        c = lit(f * 0.6) + f * Rgb(40, 34, 24) * 0.5 +
            lamp * std::pow(std::max(pk::Dot(r, toSpot), 0.0), 50) * spot * 1.2;
        break;
      }
      case kMarble: {
        const double v = pk::Fbm(p.x * 2.5 + p.y * 1.5, p.y * 3.0, p.z * 2.5, 6);
        const double vein = Smoothstep(0.08, 0.0, std::fabs(v + 0.05));
        const V3 albedo = Mix(Rgb(225, 220, 210), Rgb(120, 110, 120), vein * 0.8);
        const double fres = 0.06 + 0.5 * std::pow(1 - cosv, 5);
        c = lit(albedo) * (1 - fres) + reflected(fres) * fres +
            lamp * std::pow(std::max(pk::Dot(r, toSpot), 0.0), 40) * spot * 0.25;
        break;
      }
      case kVelvet: {
        // Velvet: darker where it faces you, a sheen at its edges.
        const V3 albedo = Rgb(150, 10, 30);
        c = lit(albedo) * (0.55 + 0.45 * (1 - cosv)) + Rgb(255, 120, 150) * std::pow(1 - cosv, 3) * spot * 0.05;
        break;
      }
      case kBean: {
        // Jelly that glows from inside: brightest where it is thickest
        // (facing you), a glossy skin with the lamp in it.
        const double core = std::pow(cosv, 1.5);
        c = Mix(Rgb(20, 140, 30), Rgb(210, 255, 140), core) * (0.7 + 0.9 * core) +
            lamp * std::pow(std::max(pk::Dot(r, toSpot), 0.0), 70) * spot * 1.4;
        break;
      }
      case kNone: break;
    }
  }
  if (depth == 0) {
    // Dust in the spotlight's cone, and the bean's halo.
    const double far = hit ? t : 30.0;
    double dust = 0;
    constexpr int kSteps = 48;
    for (int i = 0; i < kSteps; ++i) {
      const double s = far * (i + pk::Hash(int(dir.x * 9e4), int(dir.y * 9e4), i) ) / kSteps;
      const V3 q = o + dir * s;
      dust += Spot(q, (i & 3) == 0) * (0.8 + 0.4 * pk::Fbm(q.x * 2, q.y * 2, q.z * 2, 3));
    }
    c += Rgb(255, 230, 190) * dust * far / kSteps * 0.005;
    c += Rgb(110, 255, 80) * 0.12 * std::exp(-std::max(nearBean, 0.0) * 14.0);
  }
  return c;
}

V3 Scene(double x, double y) {
  const V3 eye{-1.2, 3.0, -5.0};
  return Shade(eye, CameraRay(eye, {0.05, 1.5, 0.8}, 27, x, y), 0);
}

// A line of the VGA font at its own pixels (two of the picture's 640x480
// space across, 2.4 down), with a drop shadow in the wipe colour.
void Caption(double x, double y, const std::string& line, int top, V3 ink, V3& c) {
  const int px = int(std::floor(x / 2)), py = int(std::floor(y / 2.4));
  const int tx = (320 - int(line.size()) * 8) / 2;
  auto on = [&](int ox, int oy) {
    const int cx = px - tx - ox, cy = py - top - oy;
    if (cx < 0 || cy < 0 || cy >= 16 || cx >= int(line.size()) * 8) return false;
    return pk::VgaFontPixel(uint8_t(line[size_t(cx / 8)]), cx % 8, cy);
  };
  if (on(1, 1)) c = kWipe;
  if (on(0, 0)) c = ink;
}

V3 Pixel(double x, double y) {
  V3 c = Scene(x, y);
  Caption(x, y, "...so THAT's the glowbean.", 4, Rgb(180, 255, 150), c);
  Caption(x, y, "Shh. Not a word to anyone!", 200 - 19, Rgb(255, 235, 160), c);
  return c;
}

}  // namespace secret

bool Make(const std::string& path, int w, int h, int samples, const std::function<V3(double, double)>& shade,
          const pk::QuantiseOptions& options) {
  const std::vector<V3> rgb = pk::Render(w, h, samples, shade);
  const pk::Indexed picture = pk::Quantise(rgb, w, h, options);
  std::string error;
  if (!pk::WriteIndexedPng(path, picture, error)) {
    std::fprintf(stderr, "pictures_gen: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  std::printf("pictures_gen: wrote %s\n", path.c_str());
  return true;
}

std::array<uint8_t, 3> Fixed(V3 linear) {
  const V3 s = pk::Encode(linear);
  auto level = [](double v) {
    const int v6 = int(std::lround(Clamp(v, 0, 1) * 63));
    return uint8_t(v6 * 4 + v6 / 16);
  };
  return {level(s.x), level(s.y), level(s.z)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pictures_gen DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  pk::QuantiseOptions plain;
  plain.fixed = {{0, 0, 0}};
  pk::QuantiseOptions wipe;
  wipe.fixed = {{0, 0, 0}, Fixed(secret::kWipe)};
  bool ok = Make((dir / "opening.png").string(), 320, 200, 3, opening::Pixel, plain);
  ok = Make((dir / "title.png").string(), 640, 480, 3, title::Pixel, plain) && ok;
  ok = Make((dir / "secret.png").string(), 320, 200, 4, secret::Pixel, wipe) && ok;
  return ok ? 0 : 1;
}
