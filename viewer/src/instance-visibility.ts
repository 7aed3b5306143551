// Which instances are drawn. One byte per instance index in a texture (255 shown, 0
// hidden) that the model materials read in their vertex stage: a hidden instance's
// vertices collapse onto one point outside the clip volume, so its triangles vanish
// without any change to the chunk's buffers.

import { DataTexture, RedFormat, UnsignedByteType, type Material } from 'three';

/** Texels per row of the instance visibility texture (a power of two keeps the lookup exact). */
export const VISIBILITY_TEXTURE_WIDTH = 2048;

// Indices past the texture are shown: the texture is sized to the identity table.
export const VISIBILITY_GLSL = /* glsl */ `
attribute vec2 instanceWords;
uniform highp sampler2D ifcVisibility;
bool ifcInstanceHidden() {
  ivec2 size = textureSize(ifcVisibility, 0);
  float index = instanceWords.x + instanceWords.y * 65536.0;
  float row = floor(index / float(size.x));
  if (row >= float(size.y)) return false;
  ivec2 at = ivec2(int(index - row * float(size.x)), int(row));
  return texelFetch(ifcVisibility, at, 0).r < 0.5;
}
`;

export const HIDE_VERTEX_GLSL = /* glsl */ `#include <project_vertex>
if (ifcInstanceHidden()) gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
`;

/**
 * Makes a material skip hidden instances, for materials that draw the model's chunks
 * apart from its own (the section's stencil passes). The model materials do the same in
 * their own, larger patch.
 */
export function hideHiddenInstances(material: Material, uniform: { value: DataTexture }, cacheKey: string): void {
  material.onBeforeCompile = (shader) => {
    shader.uniforms.ifcVisibility = uniform;
    shader.vertexShader = VISIBILITY_GLSL + shader.vertexShader.replace('#include <project_vertex>', HIDE_VERTEX_GLSL);
  };
  material.customProgramCacheKey = () => cacheKey;
}

function makeTexture(data: Uint8Array): DataTexture {
  const texture = new DataTexture(data, VISIBILITY_TEXTURE_WIDTH, data.length / VISIBILITY_TEXTURE_WIDTH, RedFormat, UnsignedByteType);
  texture.needsUpdate = true;
  return texture;
}

/** The visibility of one model's instances: a rule (classes, isolation) and single hidden ones. */
export class InstanceVisibility {
  /** The shader uniform; its texture is replaced when the identity table outgrows it. */
  readonly uniform: { value: DataTexture };
  private data: Uint8Array = new Uint8Array(VISIBILITY_TEXTURE_WIDTH).fill(255);
  private rule: ((instanceIndex: number) => boolean) | null = null;
  private readonly hidden = new Set<number>();
  private instanceCount = 0;
  private readonly onChange: () => void;

  constructor(onChange: () => void) {
    this.onChange = onChange;
    this.uniform = { value: makeTexture(this.data) };
  }

  /** Sizes the texture to the identity table's length and reapplies the rule. */
  setInstanceCount(count: number): void {
    this.instanceCount = count;
    const rows = Math.max(1, Math.ceil(count / VISIBILITY_TEXTURE_WIDTH));
    if (rows * VISIBILITY_TEXTURE_WIDTH !== this.data.length) {
      this.data = new Uint8Array(rows * VISIBILITY_TEXTURE_WIDTH);
      this.uniform.value.dispose();
      this.uniform.value = makeTexture(this.data);
    }
    this.apply();
  }

  /** Rewrites every instance's byte from the rule (all shown without one). */
  private apply(): void {
    const rule = this.rule;
    const data = this.data;
    const count = this.instanceCount;
    const hidden = this.hidden;
    for (let i = 0; i < data.length; i++) {
      data[i] = i >= count || ((!rule || rule(i)) && !hidden.has(i)) ? 255 : 0;
    }
    this.uniform.value.needsUpdate = true;
    this.onChange();
  }

  /**
   * Sets which instances are drawn; null shows all. Kept across the identity table's
   * arrival, so it can be set before the first chunk of a model.
   */
  setRule(rule: ((instanceIndex: number) => boolean) | null): void {
    this.rule = rule;
    this.apply();
  }

  hide(indices: Iterable<number>): void {
    for (const i of indices) this.hidden.add(i);
    this.apply();
  }

  /** Brings back every instance hidden by `hide`; false when none was. */
  showHidden(): boolean {
    if (this.hidden.size === 0) return false;
    this.hidden.clear();
    this.apply();
    return true;
  }

  get hiddenCount(): number {
    return this.hidden.size;
  }

  isVisible(instanceIndex: number): boolean {
    const data = this.data;
    return instanceIndex >= data.length || data[instanceIndex] !== 0;
  }

  /** Forgets the model: no rule, nothing hidden, no instances. */
  reset(): void {
    this.hidden.clear();
    this.rule = null;
    this.instanceCount = 0;
    this.apply();
  }

  dispose(): void {
    this.uniform.value.dispose();
  }
}
