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

// How many straight segments stand for an arc of `angle` radians: the
// circles' density of 32 segments per turn, so an arc and a whole circle of
// the same radius look alike (the chord then strays from the arc by at most
// 0.5 % of the radius). At least 1 and at most 32 per turn, 4096 in all; 1
// for an angle that is not finite.
int arc_segment_count(double angle);

}  // namespace quarnix::geometry
