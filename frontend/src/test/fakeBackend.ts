import { vi } from "vitest";
import { API_BASE } from "../shared/api/base";

export interface RecordedRequest {
  method: string;
  path: string;
  headers: Headers;
  body: unknown;
}

type Reply = Response | Promise<Response>;
type Handler = (req: RecordedRequest, callIndex: number) => Reply;

export function json(body: unknown, init: ResponseInit = {}): Response {
  return new Response(JSON.stringify(body), {
    status: 200,
    ...init,
    headers: { "content-type": "application/json", ...(init.headers as Record<string, string> | undefined) },
  });
}

export function ok(data: unknown = {}): Response {
  return json({ success: true, data });
}

/**
 * A stand-in for the backend behind `fetch`: routes by method and path (query
 * string included when the route names one), records every request, and
 * answers 404 for anything not routed.
 */
export class FakeBackend {
  readonly requests: RecordedRequest[] = [];
  private routes = new Map<string, Handler>();
  private counts = new Map<string, number>();
  token: string | null = "token-1";

  constructor() {
    this.on("GET", "/system/token", () => (this.token === null ? json({ detail: "no token" }, { status: 503 }) : ok({ token: this.token })));
  }

  on(method: string, path: string, handler: Handler | Response | Record<string, unknown> | unknown[] | string | number | boolean | null): this {
    const h: Handler =
      typeof handler === "function"
        ? (handler as Handler)
        : handler instanceof Response
          ? () => (handler as Response).clone()
          : () => ok(handler);
    this.routes.set(`${method.toUpperCase()} ${path}`, h);
    return this;
  }

  calls(method: string, path: string): RecordedRequest[] {
    return this.requests.filter((r) => r.method === method.toUpperCase() && r.path === path);
  }

  readonly fetch = async (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    if (init.signal?.aborted) throw new DOMException("The operation was aborted.", "AbortError");
    const method = (init.method ?? "GET").toUpperCase();
    const full = url.startsWith(API_BASE) ? url.slice(API_BASE.length) : url;
    const path = full.split("?")[0];
    const req: RecordedRequest = { method, path: full, headers: new Headers(init.headers), body: init.body };
    this.requests.push(req);
    const handler = this.routes.get(`${method} ${full}`) ?? this.routes.get(`${method} ${path}`);
    if (!handler) return json({ detail: "Not Found" }, { status: 404 });
    const key = `${method} ${path}`;
    const n = this.counts.get(key) ?? 0;
    this.counts.set(key, n + 1);
    return handler(req, n);
  };

  install(): this {
    vi.stubGlobal("fetch", this.fetch);
    return this;
  }
}

export function installFakeBackend(): FakeBackend {
  return new FakeBackend().install();
}
