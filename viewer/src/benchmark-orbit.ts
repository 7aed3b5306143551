// The benchmark orbit: turns the camera about its target at a fixed angular speed,
// drawing every animation frame as a moving frame, and reports the frame rate. The
// render loop is held meanwhile, so every frame drawn is the benchmark's.

import type { Viewer } from './renderer';

/** Angular speed of the benchmark orbit, radians per second. */
export const BENCHMARK_ORBIT_RAD_PER_S = 0.8;

export function benchmarkOrbit(viewer: Viewer, durationMs: number): Promise<{ frames: number; fps: number }> {
  viewer.view.hold();
  viewer.navigation.stop();
  return new Promise((done) => {
    let frames = 0;
    let first = -1;
    let last = 0;
    const step = (t: number) => {
      if (first < 0) first = last = t;
      viewer.navigation.turnAboutTarget(((t - last) / 1000) * BENCHMARK_ORBIT_RAD_PER_S);
      last = t;
      viewer.view.drawMoving();
      frames++;
      if (t - first < durationMs) {
        requestAnimationFrame(step);
        return;
      }
      viewer.view.release();
      const seconds = (t - first) / 1000;
      done({ frames, fps: seconds > 0 ? (frames - 1) / seconds : 0 });
    };
    requestAnimationFrame(step);
  });
}
