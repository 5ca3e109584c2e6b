/** Every backend path is appended to this address unchanged. */
export const API_BASE = "http://127.0.0.1:8000";
