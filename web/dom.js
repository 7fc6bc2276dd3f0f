// Small helpers for building the page: elements from data (text is always text, never markup),
// formatting, and the page's own confirmation dialog.

export function h(tag, attributes = {}, ...children) {
    const svg = tag.startsWith("svg:");
    const el = svg ? document.createElementNS("http://www.w3.org/2000/svg", tag.slice(4)) : document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
        if (value === undefined || value === null || value === false) continue;
        if (key.startsWith("on")) el.addEventListener(key.slice(2), value);
        else if (key === "class") el.setAttribute("class", value);
        else if (key in el && !svg && typeof value !== "string") el[key] = value;
        else el.setAttribute(key, value === true ? "" : String(value));
    }
    append(el, children);
    return el;
}

export function append(el, children) {
    for (const child of children.flat(Infinity)) {
        if (child === undefined || child === null || child === false) continue;
        el.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return el;
}

export function replace(el, ...children) {
    el.replaceChildren();
    return append(el, children);
}

export function hex(n, digits = 0) {
    return "0x" + Number(n).toString(16).toUpperCase().padStart(digits, "0");
}

export function bytes(n) {
    if (n >= 1024 * 1024 && n % (1024 * 1024) === 0) return `${n / (1024 * 1024)} MiB`;
    if (n >= 1024 && n % 1024 === 0) return `${n / 1024} KiB`;
    return `${n} bytes`;
}

// A line that says how a request went; errors are announced to screen readers.
export function status(el, text, kind = "") {
    el.className = "status " + kind;
    el.setAttribute("role", kind === "error" ? "alert" : "status");
    el.textContent = text;
}

// Asks before something that cannot be taken back; resolves true when confirmed. Enter on the
// confirming button or Escape to cancel, as any dialog.
export function confirmDialog(title, message, confirmLabel) {
    return new Promise((resolve) => {
        const yes = h("button", { type: "button", class: "danger" }, confirmLabel);
        const no = h("button", { type: "button" }, "Cancel");
        const dialog = h("dialog", { class: "confirm", "aria-labelledby": "confirm-title" },
            h("h2", { id: "confirm-title" }, title), h("p", {}, message), h("div", { class: "buttons" }, no, yes));
        const close = (answer) => {
            dialog.close();
            dialog.remove();
            resolve(answer);
        };
        yes.addEventListener("click", () => close(true));
        no.addEventListener("click", () => close(false));
        dialog.addEventListener("cancel", (e) => {
            e.preventDefault();
            close(false);
        });
        document.body.append(dialog);
        dialog.showModal();
        no.focus();
    });
}

// Saves text as a file the browser downloads.
export function download(name, text, type) {
    const url = URL.createObjectURL(new Blob([text], { type }));
    const a = h("a", { href: url, download: name, hidden: true });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
}
