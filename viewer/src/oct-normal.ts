// Vertex-stage decode of the engine's octahedral normals, kept apart from the renderer
// so it can be compiled and checked on its own.

/**
 * Octahedral normal decode on the GPU. The packed value carries both signed bytes as
 * one little-endian 16-bit number; the decode mirrors the engine's encoder, including
 * its sign convention for 0 (positive).
 */
export const OCT_NORMAL_GLSL = /* glsl */ `
attribute float normalOctPacked;
vec3 ifcDecodeOctNormal(float p) {
  float hi = floor(p / 256.0);
  float lo = p - hi * 256.0;
  vec2 e = vec2(lo, hi);
  e -= step(128.0, e) * 256.0;
  e /= 127.0;
  vec3 n = vec3(e.x, e.y, 1.0 - abs(e.x) - abs(e.y));
  if (n.z < 0.0) {
    vec2 s = vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    n.xy = (1.0 - abs(n.yx)) * s;
  }
  return normalize(n);
}
`;
