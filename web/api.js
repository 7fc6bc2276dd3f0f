// The page's requests to its server: JSON both ways; the session token travels as the cookie
// the first load set, and the browser adds the Origin the server checks on every change.

export class ApiError extends Error {
    constructor(status, body) {
        super(body && body.error ? body.error : `the server answered ${status}`);
        this.status = status;
        this.body = body || {};
    }
}

async function answer(response) {
    let body = null;
    try {
        body = await response.json();
    } catch {
        body = null;
    }
    if (!response.ok) throw new ApiError(response.status, body);
    return body;
}

export async function get(path) {
    return answer(await fetch(path, { credentials: "same-origin", cache: "no-store" }));
}

export async function post(path, body) {
    return answer(await fetch(path, {
        method: "POST",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
    }));
}

// The live view: "sample" records every second, and "update" records while an update runs.
export function listen(handlers, onState) {
    const source = new EventSource("/api/events");
    for (const [event, handler] of Object.entries(handlers))
        source.addEventListener(event, (e) => handler(JSON.parse(e.data)));
    source.addEventListener("open", () => onState("live"));
    source.addEventListener("error", () => onState(source.readyState === EventSource.CLOSED ? "closed" : "reconnecting"));
    return source;
}
