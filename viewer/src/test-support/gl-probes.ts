// In-browser probes for checks that need a real GPU pipeline.

import { OCT_NORMAL_GLSL } from '../oct-normal';

/**
 * Runs the vertex-stage octahedral decode on packed words and reads the normals back:
 * one point per word, each on its own pixel, written as colour n × 0.5 + 0.5.
 */
export function decodeOctNormalsOnGpu(words: number[]): [number, number, number][] {
  const width = words.length;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = 1;
  const gl = canvas.getContext('webgl2', { antialias: false, preserveDrawingBuffer: true });
  if (!gl) throw new Error('no WebGL2 context');
  const compile = (type: number, source: string) => {
    const shader = gl.createShader(type)!;
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader) ?? 'compile');
    return shader;
  };
  const vertex = `#version 300 es
#define attribute in
${OCT_NORMAL_GLSL}
in float slot;
out vec3 color;
void main() {
  color = ifcDecodeOctNormal(normalOctPacked) * 0.5 + 0.5;
  gl_Position = vec4((slot + 0.5) / ${width}.0 * 2.0 - 1.0, 0.0, 0.0, 1.0);
  gl_PointSize = 1.0;
}`;
  const fragment = `#version 300 es
precision highp float;
in vec3 color;
out vec4 outColor;
void main() { outColor = vec4(color, 1.0); }`;
  const program = gl.createProgram()!;
  gl.attachShader(program, compile(gl.VERTEX_SHADER, vertex));
  gl.attachShader(program, compile(gl.FRAGMENT_SHADER, fragment));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program) ?? 'link');
  gl.useProgram(program);
  // The same attribute format the renderer uses: an unnormalised 16-bit word as float.
  const bind = (name: string, data: Uint16Array) => {
    const location = gl.getAttribLocation(program, name);
    const buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, data, gl.STATIC_DRAW);
    gl.enableVertexAttribArray(location);
    gl.vertexAttribPointer(location, 1, gl.UNSIGNED_SHORT, false, 0, 0);
  };
  bind('normalOctPacked', Uint16Array.from(words));
  bind('slot', Uint16Array.from(words, (_, i) => i));
  gl.viewport(0, 0, width, 1);
  gl.clearColor(0, 0, 0, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.drawArrays(gl.POINTS, 0, width);
  const pixels = new Uint8Array(width * 4);
  gl.readPixels(0, 0, width, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
  return words.map((_, i) => [0, 1, 2].map((c) => (pixels[i * 4 + c]! / 255) * 2 - 1) as [number, number, number]);
}
