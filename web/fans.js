// Each fan header: its temperature-to-duty curve as the fan controller holds it, with the
// operating point (the temperature it follows, the duty it drives) moving live; a curve editor
// whose points can be dragged, moved with the arrow keys or typed exactly, always kept rising
// or level from point to point and written to the controller when let go (or on Enter); what
// the output follows (its curve or a set duty), its stored control (the fan item) and, for the
// outputs whose sources the item provider sets, the temperatures it follows.
import { get, post } from "./api.js";
import { h, append, replace, status } from "./dom.js";
import { fanHeadersOf, readingsOf } from "./readings.js";

const size = { width: 420, height: 260, left: 44, right: 22, top: 12, bottom: 34 };
const range = { t: [0, 100], d: [0, 100] };

const px = (t) => size.left + ((t - range.t[0]) / (range.t[1] - range.t[0])) * (size.width - size.left - size.right);
const py = (d) => size.height - size.bottom - ((d - range.d[0]) / (range.d[1] - range.d[0])) * (size.height - size.top - size.bottom);
const tOf = (x) => range.t[0] + ((x - size.left) / (size.width - size.left - size.right)) * (range.t[1] - range.t[0]);
const dOf = (y) => range.d[0] + ((size.height - size.bottom - y) / (size.height - size.top - size.bottom)) * (range.d[1] - range.d[0]);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

class FanCard {
    constructor(index, view) {
        this.index = index;
        this.view = view;
        this.curve = [];
        this.dirty = false;
        this.svg = h("svg:svg", { viewBox: `0 0 ${size.width} ${size.height}`, class: "curve", role: "group",
            "aria-label": "Curve: temperature to duty" });
        this.boxes = h("div", { class: "points" });
        this.title = h("h2");
        this.facts = h("p", { class: "facts" });
        this.message = h("p", { class: "status" });
        this.follows = h("select", { "aria-label": "What the output follows", onchange: () => this.writeFollows() },
            h("option", { value: "automatic" }, "its curve (automatic)"), h("option", { value: "manual" }, "a set duty (manual)"));
        this.duty = h("input", { type: "number", min: 0, max: 100, step: 1, "aria-label": "Set duty, percent",
            onchange: () => this.writeFollows() });
        this.control = h("select", { "aria-label": "Stored control (fan item)", onchange: () => this.writeControl() });
        this.sources = [];
        this.sourceBox = index === 0 ? h("p", { class: "hint" }, "The firmware sets the CPU fan's sources.")
            : h("fieldset", { class: "choices" }, h("legend", {}, "Follows the hottest of"));
        this.el = h("section", { class: "fan card", "data-fan": index },
            this.title, this.facts,
            h("div", { class: "fan-body" },
                h("div", {}, this.svg, this.boxes),
                h("div", { class: "fan-settings" },
                    h("label", {}, "Output follows ", this.follows), h("label", {}, "Set duty ", this.duty, " %"),
                    h("label", {}, "Stored control ", this.control), this.sourceBox, this.message)));
    }

    update(header, reading, followed) {
        this.header = header;
        this.title.textContent = header.name;
        const rpm = reading && Number.isFinite(reading.value) ? `${Math.round(reading.value)} rpm` : "no speed";
        this.facts.textContent = `${header.mode}, follows ${header.source}` +
            (followed !== undefined ? ` (${followed} °C)` : "") + `; duty ${header.duty_percent ?? "-"} %, ${rpm}`;
        this.point = followed !== undefined && header.duty_percent !== null ? [followed, header.duty_percent] : null;
        if (!this.dirty && !this.dragging) this.curve = header.curve.map((p) => [p.celsius, p.duty_percent]);
        if (document.activeElement !== this.follows) this.follows.value = header.follows || "automatic";
        if (document.activeElement !== this.duty && header.follows === "manual") this.duty.value = header.duty_percent;
        this.offerControls(header);
        if (document.activeElement !== this.control) this.control.value = header.control;
        const followedNames = header.source.split(", ");
        for (const box of this.sources) if (document.activeElement !== box) box.checked = followedNames.includes(box.value);
        this.draw();
    }

    // The stored control's options as its item offers them, and the temperatures the board
    // reads as the sources to choose from.
    offerControls(header) {
        const item = this.view.items && this.view.items.get(header.control_item);
        if (item && item.options && !this.control.options.length)
            for (const o of item.options) this.control.append(h("option", { value: o.name }, o.name));
        const temperatures = (this.view.readings || []).filter((r) => r.kind === "temperature").map((r) => r.name);
        if (this.index === 0 || this.sources.length || !temperatures.length) return;
        this.sources = temperatures.map((name) => h("input", { type: "checkbox", value: name, onchange: () => this.writeSources() }));
        append(this.sourceBox, this.sources.map((box) => h("label", { class: "choice" }, box, box.value)));
    }

    // Moves point i to (t, d), kept between its neighbours so the curve never falls.
    move(i, t, d) {
        const lo = i > 0 ? this.curve[i - 1] : [-128, 0];
        const hi = i < this.curve.length - 1 ? this.curve[i + 1] : [127, 100];
        this.curve[i] = [clamp(Math.round(t), lo[0], hi[0]), clamp(Math.round(d), lo[1], hi[1])];
        this.dirty = true;
        this.draw();
    }

    // The plot's elements are made once and then moved, so that a point being dragged or
    // holding the focus stays the same element while the live view redraws the card.
    build() {
        const grid = [];
        for (let v = 0; v <= 100; v += 20) {
            grid.push(h("svg:line", { x1: px(0), x2: px(100), y1: py(v), y2: py(v), class: "grid" }));
            grid.push(h("svg:line", { x1: px(v), x2: px(v), y1: py(0), y2: py(100), class: "grid" }));
            grid.push(h("svg:text", { x: size.left - 6, y: py(v) + 4, class: "tick", "text-anchor": "end" }, `${v}%`));
            grid.push(h("svg:text", { x: px(v), y: size.height - 16, class: "tick", "text-anchor": "middle" }, `${v}°C`));
        }
        this.line = h("svg:path", { class: "curve-line" });
        this.pointTitle = h("svg:title");
        this.operating = h("svg:circle", { r: 7, class: "operating-point" }, this.pointTitle);
        this.handles = this.curve.map((p, i) => {
            const handle = h("svg:circle", { r: 9, class: "handle", tabindex: 0, role: "slider",
                "aria-label": `Point ${i + 1}`, "data-point": i });
            handle.addEventListener("pointerdown", (e) => this.startDrag(e, i, handle));
            handle.addEventListener("keydown", (e) => this.key(e, i));
            return handle;
        });
        this.svg.replaceChildren(...grid, this.line, this.operating, ...this.handles);
    }

    draw() {
        if (!this.handles || this.handles.length !== this.curve.length) this.build();
        if (this.curve.length) {
            // As the chip applies it: flat before the first point and after the last.
            const pts = [[range.t[0], this.curve[0][1]], ...this.curve, [range.t[1], this.curve[this.curve.length - 1][1]]];
            this.line.setAttribute("d", pts.map((p, i) => `${i ? "L" : "M"}${px(clamp(p[0], 0, 100))},${py(p[1])}`).join(""));
        }
        this.operating.style.display = this.point ? "" : "none";
        if (this.point) {
            this.operating.setAttribute("cx", px(clamp(this.point[0], 0, 100)));
            this.operating.setAttribute("cy", py(this.point[1]));
            this.pointTitle.textContent = `now: ${this.point[0]} °C, ${this.point[1]} %`;
        }
        this.curve.forEach((p, i) => {
            this.handles[i].setAttribute("cx", px(clamp(p[0], 0, 100)));
            this.handles[i].setAttribute("cy", py(p[1]));
            this.handles[i].setAttribute("aria-valuetext", `${p[0]} °C, ${p[1]} %`);
        });
        this.drawBoxes();
    }

    // The exact value boxes, made once and kept, so that typing in one is never interrupted.
    drawBoxes() {
        if (this.boxes.children.length !== this.curve.length) {
            replace(this.boxes, this.curve.map((p, i) => h("div", { class: "point-boxes" },
                h("span", {}, `Point ${i + 1}`),
                h("input", { type: "number", min: -128, max: 127, step: 1, "aria-label": `Point ${i + 1} temperature, °C`,
                    onchange: (e) => this.typed(i, Number(e.target.value), this.curve[i][1]) }), "°C",
                h("input", { type: "number", min: 0, max: 100, step: 1, "aria-label": `Point ${i + 1} duty, percent`,
                    onchange: (e) => this.typed(i, this.curve[i][0], Number(e.target.value)) }), "%")));
        }
        this.curve.forEach((p, i) => {
            const [t, d] = this.boxes.children[i].querySelectorAll("input");
            if (document.activeElement !== t) t.value = p[0];
            if (document.activeElement !== d) d.value = p[1];
        });
    }

    // A typed value is kept between its neighbours too, and the box shows what was kept.
    typed(i, t, d) {
        this.move(i, t, d);
        const [tb, db] = this.boxes.children[i].querySelectorAll("input");
        tb.value = this.curve[i][0];
        db.value = this.curve[i][1];
        this.writeCurve();
    }

    startDrag(e, i, handle) {
        e.preventDefault();
        handle.focus();
        this.dragging = true;
        const matrix = this.svg.getScreenCTM().inverse();
        const moveTo = (ev) => {
            const p = new DOMPoint(ev.clientX, ev.clientY).matrixTransform(matrix);
            this.move(i, tOf(p.x), dOf(p.y));
        };
        const up = (ev) => {
            moveTo(ev);
            window.removeEventListener("pointermove", moveTo);
            window.removeEventListener("pointerup", up);
            this.dragging = false;
            this.writeCurve();
        };
        window.addEventListener("pointermove", moveTo);
        window.addEventListener("pointerup", up);
    }

    key(e, i) {
        const step = e.shiftKey ? 5 : 1;
        const [t, d] = this.curve[i];
        const moves = { ArrowLeft: [t - step, d], ArrowRight: [t + step, d], ArrowUp: [t, d + step], ArrowDown: [t, d - step] };
        if (moves[e.key]) {
            e.preventDefault();
            this.move(i, ...moves[e.key]);
        } else if (e.key === "Enter") {
            e.preventDefault();
            this.writeCurve();
        }
    }

    async writeCurve() {
        status(this.message, "Writing the curve…");
        try {
            const doc = await post("/api/fans/control", { fan: this.index,
                curve: this.curve.map(([celsius, duty]) => ({ celsius, duty_percent: duty })) });
            this.dirty = false;
            status(this.message, "Curve written to the fan controller.", "ok");
            this.view.fans(doc);
        } catch (e) {
            status(this.message, e.message, "error");
        }
    }

    async writeFollows() {
        const body = { fan: this.index, follows: this.follows.value };
        if (this.follows.value === "manual" && this.duty.value !== "") body.duty_percent = Number(this.duty.value);
        try {
            this.view.fans(await post("/api/fans/control", body));
            status(this.message, this.follows.value === "manual" ? "The output drives the set duty." : "The output follows its curve.", "ok");
        } catch (e) {
            status(this.message, e.message, "error");
        }
    }

    async writeControl() {
        try {
            const doc = await post("/api/items/set", { settings: [`${this.header.control_item}=${this.control.value}`] });
            const r = doc.settings[0];
            status(this.message, `Stored control: ${r.after ? r.after.text : r.outcome} (${r.status || r.outcome}).`, "ok");
            this.view.fans(await get("/api/fans"));
        } catch (e) {
            status(this.message, e.message, "error");
        }
    }

    async writeSources() {
        const sources = this.sources.filter((b) => b.checked).map((b) => b.value);
        if (!sources.length) return status(this.message, "An output follows at least one temperature.", "error");
        try {
            this.view.fans(await post("/api/fans/source", { fan: this.index, sources }));
            status(this.message, `Follows ${sources.join(", ")}.`, "ok");
        } catch (e) {
            status(this.message, e.message, "error");
        }
    }
}

export class FansView {
    constructor(panel) {
        this.cards = [];
        this.list = h("div", { class: "fans" });
        replace(panel, h("p", { class: "hint" },
            "Drag a point, move it with the arrow keys (Shift: 5 at a time) or type it; the curve is written to the fan controller when you let go or press Enter. The ring is where the fan runs now."),
        this.list);
    }

    async show() {
        if (this.items) return;
        try {
            const [items, sensors, fans] = await Promise.all([get("/api/items"), get("/api/sensors"), get("/api/fans")]);
            this.items = new Map(items.items.map((item) => [item.id, item]));
            this.readings = readingsOf(sensors);
            this.fans(fans);
        } catch (e) {
            replace(this.list, h("p", { class: "status error", role: "alert" }, e.message));
        }
    }

    sample(record) {
        if (record.sensors) this.readings = readingsOf(record.sensors);
        if (record.fans) this.fans(record.fans);
    }

    fans(doc) {
        this.doc = doc;
        const headers = fanHeadersOf(doc);
        while (this.cards.length < headers.length) {
            const card = new FanCard(this.cards.length, this);
            this.cards.push(card);
            this.list.append(card.el);
        }
        const fanReadings = (this.readings || []).filter((r) => r.kind === "fan");
        headers.forEach((header, i) => {
            // The temperature an output follows: the hottest of its sources, by their names.
            const names = header.source.split(", ");
            const temps = (this.readings || []).filter((r) => r.kind === "temperature" && names.includes(r.name) && Number.isFinite(r.value));
            const followed = temps.length ? Math.max(...temps.map((r) => r.value)) : undefined;
            this.cards[i].update(header, fanReadings[i], followed);
        });
    }
}
