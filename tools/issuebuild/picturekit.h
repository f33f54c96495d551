// What the picture generator and the picture build step share: vectors and
// noise for rendering, a stroke font drawn as distance fields, reduction of
// a rendered picture to 256 colours, and paletted PNG files.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pk {

struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(double s, V3 a) { return a * s; }
inline V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline V3 operator/(V3 a, double s) { return {a.x / s, a.y / s, a.z / s}; }
inline V3& operator+=(V3& a, V3 b) { return a = a + b; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(V3 a) { return std::sqrt(Dot(a, a)); }
inline V3 Normalize(V3 a) {
  const double l = Length(a);
  return l > 0 ? a / l : a;
}
inline V3 Reflect(V3 v, V3 n) { return v - n * (2 * Dot(v, n)); }
inline V3 Mix(V3 a, V3 b, double t) { return a + (b - a) * t; }
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }
inline double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
inline double Smoothstep(double e0, double e1, double v) {
  const double t = Clamp((v - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
}
// A colour given as 8-bit sRGB, in linear light.
V3 Rgb(int r, int g, int b);
// Linear light to sRGB 0..1, with a soft shoulder instead of a hard clip.
V3 Encode(V3 linear);

// Gradient noise, about -1..1, and its sum over octaves.
double Noise(double x, double y, double z = 0);
double Fbm(double x, double y, double z, int octaves);
// A hash of integers to 0..1.
double Hash(int x, int y, int z = 0);

// A colour ramp: stops at positions 0..1, in linear light.
struct Ramp {
  std::vector<std::pair<double, V3>> stops;
  V3 At(double t) const;
};

// Lines of text drawn with round strokes. Coordinates have y upwards; a
// run's letters stand on its baseline, cap height as given. Distance is to
// the strokes' centre lines, so a stroke of half-width w covers Distance < w.
class StrokeText {
 public:
  // slant shears the letters (x moves by slant * height above the baseline);
  // bounce moves the letters up and down along the line by up to that much.
  void Add(const std::string& text, double left, double baseline, double capHeight, double slant = 0,
           double bounce = 0);
  static double Width(const std::string& text, double capHeight);
  double Distance(double x, double y) const;
  // Box around all strokes (centre lines), for a quick bound.
  double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;

 private:
  struct Stroke {
    bool arc;
    double ax, ay, bx, by;  // a line from a to b; an arc's centre in a
    double r, a0, a1;       // an arc's radius and angles (radians, a0 < a1, counter-clockwise)
  };
  struct Placed {
    std::vector<Stroke> strokes;
    double baseline, slant;
    double x0, y0, x1, y1;  // box of the unslanted strokes
  };
  std::vector<Placed> glyphs_;
};

// A picture in 256 colours: indices and a palette whose components keep the
// VGA DAC's six bits (c >> 2 gives the DAC value, and c = v * 255 / 63).
struct Indexed {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 768> palette{};
};

struct QuantiseOptions {
  // Entries fixed at indices 0, 1, ...: always in the palette, where given.
  std::vector<std::array<uint8_t, 3>> fixed;
  double dither = 1.0;  // strength of the error diffusion, 0 for none
};

// Reduces an sRGB picture (components 0..1) to 256 colours: a variance cut
// of the colour histogram refined by k-means, on the DAC's 6-bit grid, then
// serpentine Floyd-Steinberg error diffusion. Free entries are ordered dark
// to light after the fixed ones.
Indexed Quantise(const std::vector<V3>& srgb, int width, int height, const QuantiseOptions& options);

// Renders width x height pixels, each the average of n x n samples of
// shade(x, y) in linear light; x and y are in a 640x480 space over the whole
// picture, so a 320x200 picture is laid out as the 4:3 screen shows it.
// Returns sRGB 0..1. Rows are shared among threads.
std::vector<V3> Render(int width, int height, int n, const std::function<V3(double, double)>& shade);

// The built-in VGA font: whether pixel (x, y) of character c is set.
bool VgaFontPixel(uint8_t c, int x, int y);

bool WriteIndexedPng(const std::string& path, const Indexed& picture, std::string& error);
bool ReadIndexedPng(const std::string& path, Indexed& picture, std::string& error);

}  // namespace pk
