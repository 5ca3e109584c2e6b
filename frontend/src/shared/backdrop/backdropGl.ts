import { alphaScale, POINTS_PER_THREAD, threadCount, threadPoint, threadStyle, type BackdropIntensity, type BackdropPalette } from "./backdropFigure";

const SOFTWARE_RENDERER = /swiftshader|llvmpipe|softpipe|software|basic render/i;

/** A renderer that draws on the processor gains nothing over the 2D canvas and costs more. */
export function isSoftwareRenderer(name: string): boolean {
  return SOFTWARE_RENDERER.test(name);
}

let probed: boolean | null = null;
let softwareSeen = false;

/**
 * Whether the backdrop may draw on the graphics card: a low-power WebGL 2 context
 * that is not a software renderer. Probed once, on a small canvas that is let go.
 */
export function gpuBackdropAvailable(): boolean {
  if (probed !== null) return probed;
  probed = false;
  try {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 16;
    const gl = canvas.getContext("webgl2", { powerPreference: "low-power", failIfMajorPerformanceCaveat: true });
    if (gl) {
      const info = gl.getExtension("WEBGL_debug_renderer_info");
      const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? "");
      softwareSeen = isSoftwareRenderer(name);
      probed = !softwareSeen;
      gl.getExtension("WEBGL_lose_context")?.loseContext();
    }
  } catch {
    probed = false;
  }
  return probed;
}

/** Whether the probe met a renderer that names itself a software one. */
export function softwareRendererSeen(): boolean {
  gpuBackdropAvailable();
  return softwareSeen;
}

const VERTEX = `#version 300 es
in vec2 a_pos;
in vec4 a_color;
uniform vec2 u_size;
out vec4 v_color;
void main() {
  v_color = a_color;
  gl_Position = vec4(a_pos.x / u_size.x * 2.0 - 1.0, 1.0 - a_pos.y / u_size.y * 2.0, 0.0, 1.0);
}`;

const FRAGMENT = `#version 300 es
precision mediump float;
in vec4 v_color;
out vec4 o_color;
void main() {
  o_color = vec4(v_color.rgb * v_color.a, v_color.a);
}`;

function rgba(text: string): [number, number, number, number] {
  const n = (text.match(/[\d.]+/g) ?? []).map(Number);
  return [n[0] / 255, n[1] / 255, n[2] / 255, n[3] ?? 1];
}

export interface GlBackdrop {
  draw(p: number, W: number, H: number): void;
  dispose(): void;
}

const FLOATS_PER_VERTEX = 6;
const SHEEN_BAND_PX = 72;

/** The same figure as the 2D drawing, on a WebGL 2 context of the given canvas; null when none. */
export function createGlBackdrop(canvas: HTMLCanvasElement, palette: BackdropPalette, intensity: BackdropIntensity): GlBackdrop | null {
  const gl = canvas.getContext("webgl2", { powerPreference: "low-power", preserveDrawingBuffer: true, premultipliedAlpha: true });
  if (!gl) return null;
  const shader = (type: number, source: string) => {
    const s = gl.createShader(type)!;
    gl.shaderSource(s, source);
    gl.compileShader(s);
    return s;
  };
  const program = gl.createProgram()!;
  gl.attachShader(program, shader(gl.VERTEX_SHADER, VERTEX));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, FRAGMENT));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
  gl.useProgram(program);
  const buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  const stride = FLOATS_PER_VERTEX * 4;
  const pos = gl.getAttribLocation(program, "a_pos");
  const color = gl.getAttribLocation(program, "a_color");
  gl.enableVertexAttribArray(pos);
  gl.vertexAttribPointer(pos, 2, gl.FLOAT, false, stride, 0);
  gl.enableVertexAttribArray(color);
  gl.vertexAttribPointer(color, 4, gl.FLOAT, false, stride, 8);
  const size = gl.getUniformLocation(program, "u_size");
  gl.enable(gl.BLEND);

  const count = threadCount(intensity);
  const threadVertices = count * POINTS_PER_THREAD;
  // Trail quad, threads, then the sheen band as two quads fading out from the middle.
  const data = new Float32Array((6 + threadVertices + 12) * FLOATS_PER_VERTEX);
  const trail = rgba(palette.trail);
  const crest = palette.crestAlpha * alphaScale(intensity);
  const sheen = palette.sheen.map((c) => c / 255);

  let at = 0;
  const put = (x: number, y: number, c: readonly number[]) => {
    data.set([x, y, c[0], c[1], c[2], c[3]], at);
    at += FLOATS_PER_VERTEX;
  };
  const quad = (x0: number, y0: number, x1: number, y1: number, top: readonly number[], bottom: readonly number[]) => {
    put(x0, y0, top);
    put(x1, y0, top);
    put(x0, y1, bottom);
    put(x1, y0, top);
    put(x1, y1, bottom);
    put(x0, y1, bottom);
  };

  const blendFigure = () => {
    if (palette.blend === "multiply") gl.blendFuncSeparate(gl.DST_COLOR, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    else gl.blendFunc(gl.ONE, gl.ONE);
  };

  return {
    draw(p, W, H) {
      at = 0;
      quad(0, 0, W, H, trail, trail);
      for (let n = 0; n < count; n++) {
        const { rgb, alpha } = threadStyle(n, count, p, palette, intensity);
        const c = [rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, alpha];
        for (let k = 0; k < POINTS_PER_THREAD; k++) {
          const [x, y] = threadPoint(n, count, k, p, W, H);
          put(x, y, c);
        }
      }
      const top = H / 2 - SHEEN_BAND_PX / 2;
      const edge = [sheen[0], sheen[1], sheen[2], 0];
      const middle = [sheen[0], sheen[1], sheen[2], crest];
      quad(0, top, W, H / 2, edge, middle);
      quad(0, H / 2, W, top + SHEEN_BAND_PX, middle, edge);

      gl.viewport(0, 0, canvas.width, canvas.height);
      gl.uniform2f(size, W, H);
      gl.bufferData(gl.ARRAY_BUFFER, data, gl.DYNAMIC_DRAW);
      gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      gl.drawArrays(gl.TRIANGLES, 0, 6);
      blendFigure();
      for (let n = 0; n < count; n++) gl.drawArrays(gl.LINE_STRIP, 6 + n * POINTS_PER_THREAD, POINTS_PER_THREAD);
      gl.drawArrays(gl.TRIANGLES, 6 + threadVertices, 12);
    },
    dispose() {
      gl.deleteBuffer(buffer);
      gl.deleteProgram(program);
    },
  };
}
