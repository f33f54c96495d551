#include "tools/issuebuild/picturekit.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <thread>
#include <unordered_map>

#include "pc/devices/builtin_font.h"

namespace pk {

namespace {

constexpr double kPi = 3.14159265358979323846;

double ToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double ToSrgb(double c) {
  c = Clamp(c, 0, 1);
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

uint32_t Mix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

uint32_t HashInts(int x, int y, int z) {
  return Mix32(uint32_t(x) * 0x8DA6B343u ^ Mix32(uint32_t(y) * 0xD8163841u ^ Mix32(uint32_t(z) * 0xCB1AB31Fu)));
}

double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double Grad(int x, int y, int z, double dx, double dy, double dz) {
  // Twelve edge directions of a cube, as in improved gradient noise.
  switch (HashInts(x, y, z) % 12) {
    case 0: return dx + dy;
    case 1: return -dx + dy;
    case 2: return dx - dy;
    case 3: return -dx - dy;
    case 4: return dx + dz;
    case 5: return -dx + dz;
    case 6: return dx - dz;
    case 7: return -dx - dz;
    case 8: return dy + dz;
    case 9: return -dy + dz;
    case 10: return dy - dz;
    default: return -dy - dz;
  }
}

}  // namespace

V3 Rgb(int r, int g, int b) { return {ToLinear(r / 255.0), ToLinear(g / 255.0), ToLinear(b / 255.0)}; }

V3 Encode(V3 c) {
  // Above 0.8 the light is rolled off towards 1 so highlights keep their hue.
  auto shoulder = [](double v) { return v < 0.8 ? v : 0.8 + 0.2 * (1 - std::exp(-(v - 0.8) / 0.2)); };
  return {ToSrgb(shoulder(c.x)), ToSrgb(shoulder(c.y)), ToSrgb(shoulder(c.z))};
}

double Hash(int x, int y, int z) { return HashInts(x, y, z) / 4294967296.0; }

double Noise(double x, double y, double z) {
  const int ix = int(std::floor(x)), iy = int(std::floor(y)), iz = int(std::floor(z));
  const double fx = x - ix, fy = y - iy, fz = z - iz;
  const double u = Fade(fx), v = Fade(fy), w = Fade(fz);
  auto g = [&](int a, int b, int c) { return Grad(ix + a, iy + b, iz + c, fx - a, fy - b, fz - c); };
  return Mix(Mix(Mix(g(0, 0, 0), g(1, 0, 0), u), Mix(g(0, 1, 0), g(1, 1, 0), u), v),
             Mix(Mix(g(0, 0, 1), g(1, 0, 1), u), Mix(g(0, 1, 1), g(1, 1, 1), u), v), w);
}

double Fbm(double x, double y, double z, int octaves) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * Noise(x, y, z + i * 17.31);
    norm += amp;
    x *= 2.03;
    y *= 2.03;
    z *= 2.03;
    amp *= 0.5;
  }
  return sum / norm;
}

V3 Ramp::At(double t) const {
  if (stops.empty()) return {};
  if (t <= stops.front().first) return stops.front().second;
  for (size_t i = 1; i < stops.size(); ++i)
    if (t <= stops[i].first) {
      const double span = stops[i].first - stops[i - 1].first;
      return Mix(stops[i - 1].second, stops[i].second, span > 0 ? (t - stops[i - 1].first) / span : 1);
    }
  return stops.back().second;
}

// --- the stroke font -------------------------------------------------------------

namespace {

// A glyph in units of a cap height of 10: lines "L x0 y0 x1 y1", arcs
// "A cx cy r from to" (degrees, counter-clockwise), dots "D x y".
struct GlyphDef {
  double width;
  const char* strokes;
};

const std::map<char, GlyphDef>& Glyphs() {
  static const std::map<char, GlyphDef> glyphs = {
      {' ', {3, ""}},
      {'Q', {7.5, "A 3.75 6.25 3.75 0 180 A 3.75 3.75 3.75 180 360 L 0 3.75 0 6.25 L 7.5 3.75 7.5 6.25"
                  " L 4.9 2.1 7.9 -0.9"}},
      {'O', {7.5, "A 3.75 6.25 3.75 0 180 A 3.75 3.75 3.75 180 360 L 0 3.75 0 6.25 L 7.5 3.75 7.5 6.25"}},
      {'u', {5.5, "L 0 6.5 0 2.75 A 2.75 2.75 2.75 180 360 L 5.5 6.5 5.5 0"}},
      {'i', {0, "L 0 0 0 6.5 D 0 9.3"}},
      {'l', {1.5, "L 0 10.5 0 1.5 A 1.5 1.5 1.5 180 275"}},
      {'B', {6, "L 0 0 0 10 L 0 10 3.2 10 A 3.2 7.6 2.4 -90 90 L 3.2 5.2 0 5.2 L 0 5.2 3.4 5.2"
                " A 3.4 2.6 2.6 -90 90 L 3.4 0 0 0"}},
      {'y', {5.5, "L 0 6.5 0 2.75 A 2.75 2.75 2.75 180 360 L 5.5 6.5 5.5 -1 A 2.75 -1 2.75 205 360"}},
      {'t', {3.6, "L 1.2 9.2 1.2 1.5 A 2.7 1.5 1.5 180 290 L 0 6.5 3.6 6.5"}},
      {'e', {6.5, "A 3.25 3.25 3.25 0 318 L 0 3.25 6.5 3.25"}},
      {'s', {4.8, "A 2.4 4.9 1.6 30 270 A 2.4 1.6 1.65 -150 90"}},
      {'#', {7.5, "L 1.5 0.5 2.7 9.5 L 4.8 0.5 6 9.5 L 0 3.2 7 3.2 L 0.5 6.8 7.5 6.8"}},
      {'4', {7.2, "L 5.2 0 5.2 10 L 5.2 10 0 3 L 0 3 7.2 3"}},
      {'Y', {7.5, "L 0 10 3.75 5 L 7.5 10 3.75 5 L 3.75 5 3.75 0"}},
      {'U', {7, "L 0 10 0 3.5 A 3.5 3.5 3.5 180 360 L 7 3.5 7 10"}},
      {'F', {5.8, "L 0 0 0 10 L 0 10 5.8 10 L 0 5.3 4.8 5.3"}},
      {'N', {7, "L 0 0 0 10 L 0 10 7 0 L 7 0 7 10"}},
      {'D', {7, "L 0 0 0 10 L 0 10 2 10 A 2 5 5 -90 90 L 2 0 0 0"}},
      {'I', {0, "L 0 0 0 10"}},
      {'T', {7, "L 0 10 7 10 L 3.5 10 3.5 0"}},
      {'!', {0, "L 0 10 0 3.8 D 0 0.3"}},
      {'S', {5.2, "A 2.6 7.5 2.5 25 270 A 2.6 2.5 2.5 -155 90"}},
      {'E', {5.6, "L 0 0 0 10 L 0 10 5.6 10 L 0 5 4.8 5 L 0 0 5.6 0"}},
  };
  return glyphs;
}

constexpr double kGap = 3.2;  // between two glyphs' boxes, in font units

}  // namespace

double StrokeText::Width(const std::string& text, double capHeight) {
  double w = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto it = Glyphs().find(text[i]);
    w += (it == Glyphs().end() ? 5.0 : it->second.width) + (i + 1 < text.size() ? kGap : 0);
  }
  return w * capHeight / 10;
}

void StrokeText::Add(const std::string& text, double left, double baseline0, double capHeight, double slant,
                     double bounce) {
  const double s = capHeight / 10;
  double x = left;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    const double baseline = baseline0 + bounce * std::sin(double(k) * 1.3);
    const auto it = Glyphs().find(c);
    if (it == Glyphs().end()) {
      x += (5 + kGap) * s;
      continue;
    }
    Placed p;
    p.baseline = baseline;
    p.slant = slant;
    p.x0 = p.y0 = 1e30;
    p.x1 = p.y1 = -1e30;
    auto box = [&p](double bx, double by) {
      p.x0 = std::min(p.x0, bx);
      p.x1 = std::max(p.x1, bx);
      p.y0 = std::min(p.y0, by);
      p.y1 = std::max(p.y1, by);
    };
    const char* src = it->second.strokes;
    while (*src) {
      char kind = 0;
      double v[5] = {};
      int used = 0;
      if (std::sscanf(src, " %c %lf %lf %lf %lf %lf%n", &kind, &v[0], &v[1], &v[2], &v[3], &v[4], &used) == 6 &&
          kind == 'A') {
        Stroke st{true, x + v[0] * s, baseline + v[1] * s, 0, 0, v[2] * s, v[3] * kPi / 180, v[4] * kPi / 180};
        p.strokes.push_back(st);
        box(st.ax - st.r, st.ay - st.r);
        box(st.ax + st.r, st.ay + st.r);
      } else if (std::sscanf(src, " %c %lf %lf %lf %lf%n", &kind, &v[0], &v[1], &v[2], &v[3], &used) == 5 &&
                 kind == 'L') {
        Stroke st{false, x + v[0] * s, baseline + v[1] * s, x + v[2] * s, baseline + v[3] * s, 0, 0, 0};
        p.strokes.push_back(st);
        box(st.ax, st.ay);
        box(st.bx, st.by);
      } else if (std::sscanf(src, " %c %lf %lf%n", &kind, &v[0], &v[1], &used) == 3 && kind == 'D') {
        Stroke st{false, x + v[0] * s, baseline + v[1] * s, x + v[0] * s, baseline + v[1] * s, 0, 0, 0};
        p.strokes.push_back(st);
        box(st.ax, st.ay);
      } else {
        break;  // a glyph table typo: the glyph ends here
      }
      src += used;
    }
    // The slant moves the glyph's top right; its box grows to cover that.
    const double shiftLo = slant * (p.y0 - baseline), shiftHi = slant * (p.y1 - baseline);
    minX = std::min(minX, p.x0 + std::min(shiftLo, shiftHi));
    maxX = std::max(maxX, p.x1 + std::max(shiftLo, shiftHi));
    minY = std::min(minY, p.y0);
    maxY = std::max(maxY, p.y1);
    glyphs_.push_back(std::move(p));
    x += (it->second.width + kGap) * s;
  }
}

double StrokeText::Distance(double x, double y) const {
  double best = 1e30;
  for (const Placed& g : glyphs_) {
    const double px = x - g.slant * (y - g.baseline), py = y;
    const double bx = std::max({g.x0 - px, 0.0, px - g.x1}), by = std::max({g.y0 - py, 0.0, py - g.y1});
    if (bx * bx + by * by >= best * best) continue;
    for (const Stroke& s : g.strokes) {
      double d;
      if (!s.arc) {
        const double ex = s.bx - s.ax, ey = s.by - s.ay, qx = px - s.ax, qy = py - s.ay;
        const double len2 = ex * ex + ey * ey;
        const double t = len2 > 0 ? Clamp((qx * ex + qy * ey) / len2, 0, 1) : 0;
        d = std::hypot(qx - ex * t, qy - ey * t);
      } else {
        const double qx = px - s.ax, qy = py - s.ay;
        double a = std::atan2(qy, qx);
        a = s.a0 + std::fmod(std::fmod(a - s.a0, 2 * kPi) + 2 * kPi, 2 * kPi);
        if (a <= s.a1) {
          d = std::fabs(std::hypot(qx, qy) - s.r);
        } else {
          d = std::min(std::hypot(qx - s.r * std::cos(s.a0), qy - s.r * std::sin(s.a0)),
                       std::hypot(qx - s.r * std::cos(s.a1), qy - s.r * std::sin(s.a1)));
        }
      }
      best = std::min(best, d);
    }
  }
  return best;
}

// --- 256 colours -------------------------------------------------------------

namespace {

// Perceptual weights of the components in sRGB.
constexpr double kWr = 0.30, kWg = 0.59, kWb = 0.16;

struct Entry {
  double c[3];
  double weight;
};

struct Box {
  std::vector<int> members;
  double sse = 0;
};

double BoxError(const std::vector<Entry>& e, const std::vector<int>& m) {
  double w = 0, s[3] = {}, s2 = 0;
  for (int i : m) {
    w += e[size_t(i)].weight;
    for (int k = 0; k < 3; ++k) s[k] += e[size_t(i)].weight * e[size_t(i)].c[k];
  }
  if (w <= 0) return 0;
  const double wk[3] = {kWr, kWg, kWb};
  for (int i : m)
    for (int k = 0; k < 3; ++k) {
      const double d = e[size_t(i)].c[k] - s[k] / w;
      s2 += wk[k] * e[size_t(i)].weight * d * d;
    }
  return s2;
}

uint8_t Level8(int v6) { return uint8_t(v6 * 4 + v6 / 16); }

double WeightedDistance(const double* a, const double* b) {
  const double dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  return kWr * dr * dr + kWg * dg * dg + kWb * db * db;
}

}  // namespace

Indexed Quantise(const std::vector<V3>& srgb, int width, int height, const QuantiseOptions& options) {
  Indexed out;
  out.width = width;
  out.height = height;
  out.pixels.assign(size_t(width) * size_t(height), 0);

  // The histogram on the DAC's grid.
  std::unordered_map<uint32_t, double> histogram;
  for (const V3& c : srgb) {
    const int r = int(std::lround(Clamp(c.x, 0, 1) * 63)), g = int(std::lround(Clamp(c.y, 0, 1) * 63)),
              b = int(std::lround(Clamp(c.z, 0, 1) * 63));
    histogram[uint32_t(r << 12 | g << 6 | b)] += 1;
  }
  std::vector<Entry> entries;
  entries.reserve(histogram.size());
  for (const auto& [key, count] : histogram)
    entries.push_back({{(key >> 12) / 63.0, ((key >> 6) & 63) / 63.0, (key & 63) / 63.0}, count});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::lexicographical_compare(a.c, a.c + 3, b.c, b.c + 3);
  });

  const size_t fixedCount = std::min<size_t>(options.fixed.size(), 256);
  const size_t wanted = 256 - fixedCount;
  std::vector<std::array<double, 3>> centres;
  if (entries.size() <= wanted) {
    for (const Entry& e : entries) centres.push_back({e.c[0], e.c[1], e.c[2]});
  } else {
    // Split the box of the largest error at the cut that lowers it most.
    std::vector<Box> boxes(1);
    boxes[0].members.resize(entries.size());
    std::iota(boxes[0].members.begin(), boxes[0].members.end(), 0);
    boxes[0].sse = BoxError(entries, boxes[0].members);
    while (boxes.size() < wanted) {
      size_t worst = 0;
      for (size_t i = 1; i < boxes.size(); ++i)
        if (boxes[i].sse > boxes[worst].sse) worst = i;
      Box& b = boxes[worst];
      if (b.members.size() < 2 || b.sse <= 0) break;
      int bestAxis = 0;
      size_t bestCut = 0;
      double bestGain = -1;
      for (int axis = 0; axis < 3; ++axis) {
        std::vector<int> m = b.members;
        std::sort(m.begin(), m.end(), [&](int x, int y) { return entries[size_t(x)].c[axis] < entries[size_t(y)].c[axis]; });
        // Along the axis only: the between-class variance of each cut.
        double totalW = 0, totalS = 0;
        for (int i : m) {
          totalW += entries[size_t(i)].weight;
          totalS += entries[size_t(i)].weight * entries[size_t(i)].c[axis];
        }
        double w = 0, s = 0;
        for (size_t k = 0; k + 1 < m.size(); ++k) {
          w += entries[size_t(m[k])].weight;
          s += entries[size_t(m[k])].weight * entries[size_t(m[k])].c[axis];
          if (entries[size_t(m[k])].c[axis] == entries[size_t(m[k + 1])].c[axis]) continue;
          const double w2 = totalW - w, s2 = totalS - s;
          const double wk = axis == 0 ? kWr : axis == 1 ? kWg : kWb;
          const double gain = wk * (s * s / w + s2 * s2 / w2 - totalS * totalS / totalW);
          if (gain > bestGain) {
            bestGain = gain;
            bestAxis = axis;
            bestCut = k + 1;
          }
        }
      }
      if (bestGain < 0) {
        b.sse = 0;  // all one colour
        continue;
      }
      std::vector<int> m = b.members;
      std::sort(m.begin(), m.end(),
                [&](int x, int y) { return entries[size_t(x)].c[bestAxis] < entries[size_t(y)].c[bestAxis]; });
      Box lo, hi;
      lo.members.assign(m.begin(), m.begin() + long(bestCut));
      hi.members.assign(m.begin() + long(bestCut), m.end());
      lo.sse = BoxError(entries, lo.members);
      hi.sse = BoxError(entries, hi.members);
      boxes[worst] = std::move(lo);
      boxes.push_back(std::move(hi));
    }
    for (const Box& b : boxes) {
      double w = 0, s[3] = {};
      for (int i : b.members) {
        w += entries[size_t(i)].weight;
        for (int k = 0; k < 3; ++k) s[k] += entries[size_t(i)].weight * entries[size_t(i)].c[k];
      }
      if (w > 0) centres.push_back({s[0] / w, s[1] / w, s[2] / w});
    }
    // Lloyd's iterations; the fixed entries take part but stay where they are.
    std::vector<std::array<double, 3>> fixedColours;
    for (size_t i = 0; i < fixedCount; ++i)
      fixedColours.push_back({options.fixed[i][0] / 255.0, options.fixed[i][1] / 255.0, options.fixed[i][2] / 255.0});
    for (int iteration = 0; iteration < 12; ++iteration) {
      std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
      for (const Entry& e : entries) {
        double best = 1e30;
        int which = -1;
        for (size_t k = 0; k < centres.size(); ++k) {
          const double d = WeightedDistance(e.c, centres[k].data());
          if (d < best) best = d, which = int(k);
        }
        for (const auto& f : fixedColours)
          if (WeightedDistance(e.c, f.data()) < best) {
            which = -1;
            break;
          }
        if (which < 0) continue;
        for (int k = 0; k < 3; ++k) sums[size_t(which)][size_t(k)] += e.weight * e.c[k];
        sums[size_t(which)][3] += e.weight;
      }
      for (size_t k = 0; k < centres.size(); ++k)
        if (sums[k][3] > 0)
          for (int j = 0; j < 3; ++j) centres[k][size_t(j)] = sums[k][size_t(j)] / sums[k][3];
    }
  }

  // Onto the 6-bit grid, dark to light.
  std::vector<std::array<int, 3>> levels;
  for (const auto& c : centres)
    levels.push_back({int(std::lround(c[0] * 63)), int(std::lround(c[1] * 63)), int(std::lround(c[2] * 63))});
  std::sort(levels.begin(), levels.end(), [](const auto& a, const auto& b) {
    const double la = kWr * a[0] + kWg * a[1] + kWb * a[2], lb = kWr * b[0] + kWg * b[1] + kWb * b[2];
    return la != lb ? la < lb : a < b;
  });
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  std::vector<std::array<int, 3>> table;
  for (size_t i = 0; i < fixedCount; ++i)
    table.push_back({options.fixed[i][0] >> 2, options.fixed[i][1] >> 2, options.fixed[i][2] >> 2});
  for (const auto& l : levels)
    if (table.size() < 256) table.push_back(l);
  const size_t used = table.size();
  while (table.size() < 256) table.push_back({0, 0, 0});
  for (size_t i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) out.palette[i * 3 + size_t(k)] = Level8(table[i][size_t(k)]);

  // What the DAC shows for each entry.
  std::vector<std::array<double, 3>> shown(used);
  for (size_t i = 0; i < used; ++i)
    for (int k = 0; k < 3; ++k) shown[i][size_t(k)] = table[i][size_t(k)] / 63.0;

  // Serpentine Floyd-Steinberg.
  std::vector<std::array<double, 3>> cur(size_t(width) + 2), next(size_t(width) + 2);
  for (int y = 0; y < height; ++y) {
    std::fill(next.begin(), next.end(), std::array<double, 3>{0, 0, 0});
    const bool rtl = y & 1;
    for (int i = 0; i < width; ++i) {
      const int x = rtl ? width - 1 - i : i;
      const V3& src = srgb[size_t(y) * size_t(width) + size_t(x)];
      double want[3] = {src.x, src.y, src.z};
      for (int k = 0; k < 3; ++k) want[k] = Clamp(want[k] + cur[size_t(x) + 1][size_t(k)], -0.1, 1.1);
      double best = 1e30;
      size_t which = 0;
      for (size_t p = 0; p < used; ++p) {
        const double d = WeightedDistance(want, shown[p].data());
        if (d < best) best = d, which = p;
      }
      out.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(which);
      const int dir = rtl ? -1 : 1;
      for (int k = 0; k < 3; ++k) {
        const double e = (want[k] - shown[which][size_t(k)]) * options.dither;
        cur[size_t(x + dir) + 1][size_t(k)] += e * 7 / 16;
        next[size_t(x - dir) + 1][size_t(k)] += e * 3 / 16;
        next[size_t(x) + 1][size_t(k)] += e * 5 / 16;
        next[size_t(x + dir) + 1][size_t(k)] += e * 1 / 16;
      }
    }
    std::swap(cur, next);
  }
  return out;
}

std::vector<V3> Render(int width, int height, int n, const std::function<V3(double, double)>& shade) {
  std::vector<V3> out(size_t(width) * size_t(height));
  std::atomic<int> nextRow{0};
  auto worker = [&] {
    for (int y; (y = nextRow++) < height;)
      for (int x = 0; x < width; ++x) {
        V3 sum;
        for (int sy = 0; sy < n; ++sy)
          for (int sx = 0; sx < n; ++sx)
            sum += shade((x + (sx + 0.5) / n) * 640.0 / width, (y + (sy + 0.5) / n) * 480.0 / height);
        out[size_t(y) * size_t(width) + size_t(x)] = Encode(sum / double(n * n));
      }
  };
  std::vector<std::thread> threads;
  const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  return out;
}

bool VgaFontPixel(uint8_t c, int x, int y) {
  if (x < 0 || x > 7 || y < 0 || y > 15) return false;
  return pc::kBuiltinFont8x16[c * 16 + y] & (0x80 >> x);
}

bool WriteIndexedPng(const std::string& path, const Indexed& picture, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 256;
  if (!png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, picture.palette.data())) {
    error = image.message;
    return false;
  }
  return true;
}

bool ReadIndexedPng(const std::string& path, Indexed& picture, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = image.message;
    return false;
  }
  if (!(image.format & PNG_FORMAT_FLAG_COLORMAP)) {
    png_image_free(&image);
    error = "not a paletted PNG";
    return false;
  }
  image.format = PNG_FORMAT_RGB_COLORMAP;
  picture.width = int(image.width);
  picture.height = int(image.height);
  picture.pixels.assign(PNG_IMAGE_SIZE(image), 0);
  std::vector<uint8_t> map(PNG_IMAGE_COLORMAP_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, map.data())) {
    error = image.message;
    return false;
  }
  picture.palette.fill(0);
  std::copy_n(map.begin(), std::min<size_t>(map.size(), 768), picture.palette.begin());
  return true;
}

}  // namespace pk
