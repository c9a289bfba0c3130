// The one REST client of the interface. It adds the bearer credential, unwraps the backend's
// `data` envelope and handles failures in a fixed order: one "error_occurred" event, then (for a
// 401 outside the sign-in paths) the return to sign-in, then the caller sees the error.

/** A failed request: `status` is absent when no response arrived. */
export class ApiError extends Error {
  readonly status: number | undefined;
  readonly body: unknown;
  readonly path: string | undefined;

  constructor(status: number | undefined, body: unknown, path: string | undefined) {
    super(status === undefined ? `no response for ${path ?? "unknown"}` : `HTTP ${String(status)}`);
    this.name = "ApiError";
    this.status = status;
    this.body = body;
    this.path = path;
  }
}

/** Paths whose 401 means "wrong credentials", not "session over": they stay on their page. */
const SIGN_IN_PATHS = ["/auth/login", "/auth/register", "/auth/recover-pin"];

export type QueryParams = Record<string, string | number | undefined>;

export interface RequestOptions {
  body?: unknown;
  query?: QueryParams;
}

export interface ApiClientOptions {
  baseUrl: string;
  /** Read at the moment of sending. */
  getToken: () => string | null;
  /** Records the usage event for a failure, before anything else happens. */
  trackFailure: (message: string, code: number | string) => void;
  /** Starts the return to sign-in after a 401; must not throw. */
  onUnauthorized: () => void;
  fetch?: typeof fetch;
}

export class ApiClient {
  private readonly options: ApiClientOptions;

  constructor(options: ApiClientOptions) {
    this.options = options;
  }

  /** The same client with a fixed bearer token instead of the stored one. */
  withToken(token: string): ApiClient {
    return new ApiClient({ ...this.options, getToken: () => token });
  }

  get<T>(path: string, options?: Omit<RequestOptions, "body">): Promise<T> {
    return this.request<T>("GET", path, options);
  }

  post<T>(path: string, options?: RequestOptions): Promise<T> {
    return this.request<T>("POST", path, options);
  }

  patch<T>(path: string, options?: RequestOptions): Promise<T> {
    return this.request<T>("PATCH", path, options);
  }

  delete<T>(path: string, options?: RequestOptions): Promise<T> {
    return this.request<T>("DELETE", path, options);
  }

  async request<T>(method: string, path: string, options: RequestOptions = {}): Promise<T> {
    const headers: Record<string, string> = {};
    let body: BodyInit | null = null;
    if (options.body instanceof FormData) {
      body = options.body; // the browser writes the multipart content type with its boundary
    } else {
      headers["Content-Type"] = "application/json";
      if (options.body !== undefined) body = JSON.stringify(options.body);
    }
    const token = this.options.getToken();
    if (token) headers.Authorization = `Bearer ${token}`;

    const doFetch = this.options.fetch ?? fetch;
    let response: Response;
    try {
      response = await doFetch(this.url(path, options.query), { method, headers, body });
    } catch {
      throw this.fail(undefined, null, path);
    }
    const parsed = await readBody(response);
    if (!response.ok) throw this.fail(response.status, parsed, path);
    return unwrap(parsed) as T;
  }

  private url(path: string, query: QueryParams | undefined): string {
    const url = `${this.options.baseUrl}${path}`;
    if (!query) return url;
    const params = new URLSearchParams();
    for (const [name, value] of Object.entries(query)) {
      if (value !== undefined) params.append(name, String(value));
    }
    const text = params.toString();
    return text ? `${url}?${text}` : url;
  }

  private fail(status: number | undefined, body: unknown, path: string | undefined): ApiError {
    this.options.trackFailure(`API Error: ${path ?? "unknown"}`, status ?? "network_error");
    if (status === 401 && !SIGN_IN_PATHS.some((p) => path?.includes(p))) {
      this.options.onUnauthorized();
    }
    return new ApiError(status, body, path);
  }
}

async function readBody(response: Response): Promise<unknown> {
  const text = await response.text().catch(() => "");
  if (!text) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/** A body with a truthy `data` member arrives as that member; any other body arrives whole. */
export function unwrap(body: unknown): unknown {
  if (typeof body === "object" && body !== null && "data" in body) {
    const data = body.data;
    if (data) return data;
  }
  return body;
}

/** The backend's error code: its `message` text, or the first element of a `message` list. */
export function apiErrorCode(error: unknown): string | undefined {
  const body = error instanceof ApiError ? error.body : undefined;
  if (typeof body !== "object" || body === null) return undefined;
  const message = (body as { message?: unknown }).message;
  if (typeof message === "string") return message;
  if (Array.isArray(message) && typeof message[0] === "string") return message[0];
  return undefined;
}

/** The HTTP status of a failure, or "unknown" (for the sign-in pages' own error events). */
export function statusOrUnknown(error: unknown): number | "unknown" {
  return error instanceof ApiError && error.status !== undefined ? error.status : "unknown";
}
