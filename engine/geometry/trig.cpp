// Portable trigonometry: argument reduction in three parts of pi/2, then
// Taylor polynomials evaluated in a fixed order.
#include "geometry/trig.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarnix::geometry {

namespace {

// pi/2 split so that q * kHalfPi1 and q * kHalfPi2 are exact for |q| < 2^20.
constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kTwoPi = 6.283185307179586;

// sin and cos of r with |r| <= pi/4 (a little beyond is fine).
double sin_kernel(double r) {
  double r2 = r * r;
  // Horner form of r - r^3/3! + r^5/5! - ... + r^17/17!
  double p = 1.0 / 355687428096000.0;  // 1/17!
  p = p * r2 - 1.0 / 1307674368000.0;  // 1/15!
  p = p * r2 + 1.0 / 6227020800.0;     // 1/13!
  p = p * r2 - 1.0 / 39916800.0;       // 1/11!
  p = p * r2 + 1.0 / 362880.0;         // 1/9!
  p = p * r2 - 1.0 / 5040.0;           // 1/7!
  p = p * r2 + 1.0 / 120.0;            // 1/5!
  p = p * r2 - 1.0 / 6.0;              // 1/3!
  return r + r * r2 * p;
}

double cos_kernel(double r) {
  double r2 = r * r;
  // Horner form of 1 - r^2/2! + r^4/4! - ... - r^18/18!
  double p = -1.0 / 6402373705728000.0;  // 1/18!
  p = p * r2 + 1.0 / 20922789888000.0;   // 1/16!
  p = p * r2 - 1.0 / 87178291200.0;      // 1/14!
  p = p * r2 + 1.0 / 479001600.0;        // 1/12!
  p = p * r2 - 1.0 / 3628800.0;          // 1/10!
  p = p * r2 + 1.0 / 40320.0;            // 1/8!
  p = p * r2 - 1.0 / 720.0;              // 1/6!
  p = p * r2 + 1.0 / 24.0;               // 1/4!
  return 1.0 - 0.5 * r2 + r2 * r2 * p;
}

// atan(v) for |v| <= 0.21: Taylor series v - v^3/3 + v^5/5 - ... to v^27.
double atan_kernel(double v) {
  double v2 = v * v;
  double p = -1.0 / 27.0;
  for (int k = 12; k >= 0; --k) p = (k % 2 == 0 ? 1.0 : -1.0) / (2 * k + 1) + v2 * p;
  return v * p;
}

// atan(t) for 0 <= t <= 1.
double atan_unit(double t) {
  double base = 0;
  if (t > 0.41421356237309503) {  // tan(pi/8)
    base = kPi / 4;
    t = (t - 1.0) / (t + 1.0);
  }
  // atan t = 2 atan(t / (1 + sqrt(1 + t^2))) halves the argument once more.
  double half = t / (1.0 + std::sqrt(1.0 + t * t));
  return base + 2.0 * atan_kernel(half);
}

}  // namespace

SinCos portable_sincos(double angle) {
  if (!std::isfinite(angle)) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  // fmod is exact, so very large angles lose only what they never had.
  if (std::fabs(angle) > 1e6) angle = std::fmod(angle, kTwoPi);
  double q = std::nearbyint(angle * kTwoOverPi);
  double r = ((angle - q * kHalfPi1) - q * kHalfPi2) - q * kHalfPi3;
  double s = sin_kernel(r), c = cos_kernel(r);
  long quadrant = static_cast<long>(q) & 3;
  switch (quadrant) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
  }
}

double portable_sin(double angle) { return portable_sincos(angle).sin; }
double portable_cos(double angle) { return portable_sincos(angle).cos; }

double portable_atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  double ax = std::fabs(x), ay = std::fabs(y);
  if (ax == 0 && ay == 0) return 0;
  double a;
  if (std::isinf(ax) || std::isinf(ay)) {
    if (std::isinf(ax) && std::isinf(ay)) a = kPi / 4;
    else a = std::isinf(ay) ? kPi / 2 : 0;
  } else if (ay <= ax) {
    a = atan_unit(ay / ax);
  } else {
    a = kPi / 2 - atan_unit(ax / ay);
  }
  if (x < 0) a = kPi - a;
  return std::signbit(y) ? -a : a;
}

double portable_acos(double x) {
  if (std::isnan(x)) return x;
  if (x >= 1) return 0;
  if (x <= -1) return kPi;
  return portable_atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

namespace {

// The scopes in force on this thread (trig.h).
thread_local double active_mm_per_unit = 0;  // 0: no length unit known
thread_local int active_shared_density = 0;  // 0: none shared
thread_local ArcDensityProbe* active_probe = nullptr;

int segments_for(double angle, int per_turn) {
  double turns = std::fabs(angle) / (2 * kPi);
  if (!std::isfinite(turns)) return 1;
  double n = std::ceil(turns * per_turn - 1e-9);
  return static_cast<int>(std::clamp(n, 1.0, 4096.0));
}

}  // namespace

ArcTolerance::ArcTolerance(double mm_per_unit) : outer_(active_mm_per_unit) {
  active_mm_per_unit = mm_per_unit > 0 && std::isfinite(mm_per_unit) ? mm_per_unit : 0;
}
ArcTolerance::~ArcTolerance() { active_mm_per_unit = outer_; }

SharedArcDensity::SharedArcDensity(int per_turn) : outer_(active_shared_density) {
  active_shared_density = per_turn > 0 ? per_turn : kDefaultArcSegmentsPerTurn;
}
SharedArcDensity::~SharedArcDensity() { active_shared_density = outer_; }

ArcDensityProbe::ArcDensityProbe() : outer_(active_probe) { active_probe = this; }
ArcDensityProbe::~ArcDensityProbe() {
  active_probe = outer_;
  if (outer_) outer_->note(finest_);
}

int arc_segments_per_turn(double radius) {
  int n = kDefaultArcSegmentsPerTurn;
  if (active_shared_density > 0) {
    n = active_shared_density;
  } else if (active_mm_per_unit > 0 && !std::isnan(radius)) {
    // The sagitta of a segment of angle t is r (1 - cos(t/2)), about
    // r t^2 / 8, so a tolerance s needs t = sqrt(8 s / r): a turn takes
    // 2 pi sqrt(r / (8 s)) of them.
    double r = std::fabs(radius) * active_mm_per_unit;
    double per_turn = 2 * kPi * std::sqrt(r / (8 * kArcToleranceMm));
    double quarters = std::ceil(per_turn / 4 - 1e-9);
    if (!(quarters < kMaxArcSegmentsPerTurn / 4)) quarters = kMaxArcSegmentsPerTurn / 4;
    n = std::max(kMinArcSegmentsPerTurn, 4 * static_cast<int>(quarters));
  }
  if (active_probe) active_probe->note(n);
  return n;
}

int arc_segment_count(double angle, double radius) {
  return segments_for(angle, arc_segments_per_turn(radius));
}

int arc_segment_count(double angle) {
  int per_turn = active_shared_density > 0 ? active_shared_density : kDefaultArcSegmentsPerTurn;
  if (active_probe) active_probe->note(per_turn);
  return segments_for(angle, per_turn);
}

}  // namespace quarnix::geometry
