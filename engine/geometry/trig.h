// Trigonometry that gives the same bits on every platform.
//
// The math libraries of the native and WebAssembly builds differ in the last
// bit of sin, cos and atan2, and one bit is enough to change a chunk's
// bytes. These use only +, -, *, / and sqrt, which IEEE 754 rounds the same
// way everywhere (the kernel is built without fused multiply-add), so equal
// inputs give equal outputs natively and in WebAssembly. Accuracy is a few
// units in the last place for angles of ordinary size.
#pragma once

namespace quarnix::geometry {

inline constexpr double kPi = 3.141592653589793;

struct SinCos {
  double sin = 0;
  double cos = 1;
};

// NaN for both when the angle is not finite.
SinCos portable_sincos(double angle);
double portable_sin(double angle);
double portable_cos(double angle);

// The angle of (x, y) in (-pi, pi]; 0 for (0, 0); NaN when either is NaN.
double portable_atan2(double y, double x);

// acos clamped to [0, pi]: inputs past +-1 by rounding give 0 or pi.
double portable_acos(double x);

// Arcs, circles and round surfaces are split into straight segments so that
// no chord strays from its arc by more than a tolerance in millimetres,
// converted to the model's length unit: small round things (bolts, rebars)
// get few segments and large ones (columns, tanks) enough to look round.
// The count per turn is rounded up to a multiple of 4, so whole circles
// keep their quarter points and their boxes, and is held between a minimum
// (the thinnest bar still reads as round) and a maximum (a huge circle
// stays affordable). Counts come from + - * / and sqrt alone, like the
// functions above, so both builds split every arc alike.
inline constexpr double kArcToleranceMm = 0.5;
inline constexpr int kMinArcSegmentsPerTurn = 8;
inline constexpr int kMaxArcSegmentsPerTurn = 128;
// Where no radius is known, or no length unit is in force.
inline constexpr int kDefaultArcSegmentsPerTurn = 32;

// While alive, arcs split on this thread follow the chord tolerance in a
// model of `mm_per_unit` millimetres per length unit (the plan's scale).
// Without one no length is known and every arc gets the default density.
// Scopes nest; the innermost is in force.
class ArcTolerance {
 public:
  explicit ArcTolerance(double mm_per_unit);
  ~ArcTolerance();
  ArcTolerance(const ArcTolerance&) = delete;
  ArcTolerance& operator=(const ArcTolerance&) = delete;

 private:
  double outer_;
};

// While alive, every arc on this thread is split at one density whatever
// its radius: `per_turn`, or the default when it is not positive. For
// pieces that meet along arcs split on both sides (the faces of an
// advanced brep, the profiles of a tapered solid), so that their points
// coincide.
class SharedArcDensity {
 public:
  explicit SharedArcDensity(int per_turn);
  ~SharedArcDensity();
  SharedArcDensity(const SharedArcDensity&) = delete;
  SharedArcDensity& operator=(const SharedArcDensity&) = delete;

 private:
  int outer_;
};

// While alive, notes the finest density per turn that arcs on this thread
// asked for (0: none), to share it with SharedArcDensity afterwards.
class ArcDensityProbe {
 public:
  ArcDensityProbe();
  ~ArcDensityProbe();
  ArcDensityProbe(const ArcDensityProbe&) = delete;
  ArcDensityProbe& operator=(const ArcDensityProbe&) = delete;
  int finest() const { return finest_; }
  // Notes a density asked for (the arc functions below do).
  void note(int per_turn) { finest_ = per_turn > finest_ ? per_turn : finest_; }

 private:
  ArcDensityProbe* outer_;
  int finest_ = 0;
};

// Segments in a whole turn of a circle of `radius` model units under the
// scopes in force: the shared density, else the chord tolerance, else the
// default. A radius that is not a number is unknown (the default); 0 gives
// the minimum, infinity the maximum.
int arc_segments_per_turn(double radius);

// How many straight segments stand for an arc of `angle` radians on a
// circle of `radius`: its share of the turn's count, so an arc and a whole
// circle of the same radius look alike. A hair over a whole number of
// segments (rounding of the angle) does not add one. At least 1 and at
// most 4096 in all; 1 for an angle that is not finite.
int arc_segment_count(double angle, double radius);

// The same where no radius is known (the curvature of a B-spline's control
// net): the shared density in force, else the default.
int arc_segment_count(double angle);

}  // namespace quarnix::geometry
