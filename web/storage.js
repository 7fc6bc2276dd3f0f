// Where the flash and NVRAM space goes: the 16 MiB image's regions as a map of 4 KiB blocks
// (bsp flash layout), each NVRAM area with its live, superseded and free space, the write
// position and which area is current (bsp nvram check of the board's flash), and the
// variables of the store (bsp nvram list) with a hex view of a value (bsp nvram get).
import { get } from "./api.js";
import { h, replace, status, hex, bytes } from "./dom.js";

const block = 4096, columns = 128, cell = 4;
// Neighbouring regions differ in colour.
const regionColours = ["#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f", "#edc948", "#b07aa1", "#ff9da7",
    "#9c755f", "#bab0ac", "#86bcb6", "#d37295", "#a0cbe8", "#ffbe7d", "#8cd17d", "#f1ce63"];

// The flash as rows of 128 blocks of 4 KiB (512 KiB a row), coloured by region; ranges an update
// changes are marked over it.
export class FlashMap {
    constructor() {
        this.svg = h("svg:svg", { class: "flash-map", role: "img" });
        this.legend = h("ul", { class: "legend" });
        this.el = h("figure", { class: "flash-figure" }, h("figcaption", {}, "Flash: one square is 4 KiB, one row 512 KiB; changed blocks in red"), this.svg, this.legend);
        this.regions = [];
        this.changes = [];
    }

    setLayout(areas) {
        this.regions = areas;
        this.draw();
    }

    setChanges(changes) {
        this.changes = changes || [];
        this.draw();
    }

    rects(start, end, attributes) {
        const out = [];
        let first = Math.floor(start / block);
        const last = Math.floor(end / block);
        while (first <= last) {
            const row = Math.floor(first / columns), column = first % columns;
            const count = Math.min(columns - column, last - first + 1);
            out.push(h("svg:rect", { x: column * cell, y: row * cell, width: count * cell, height: cell, ...attributes }));
            first += count;
        }
        return out;
    }

    draw() {
        if (!this.regions.length) return;
        const total = this.regions[this.regions.length - 1].end + 1;
        const rows = Math.ceil(total / block / columns);
        this.svg.setAttribute("viewBox", `0 0 ${columns * cell} ${rows * cell}`);
        const changed = this.changes.reduce((n, c) => n + c.size, 0);
        this.svg.setAttribute("aria-label", `${this.regions.length} regions` +
            (this.changes.length ? `; an update changes ${bytes(changed)} in ${this.changes.length} ranges` : ""));
        const parts = [];
        this.regions.forEach((r, i) => parts.push(...this.rects(r.start, r.end, { class: "region", fill: regionColours[i % regionColours.length],
            "data-region": r.name }).map((rect) => (rect.append(h("svg:title", {}, `${r.name} ${hex(r.start, 6)}-${hex(r.end, 6)}`)), rect))));
        for (const c of this.changes) parts.push(...this.rects(c.start, c.end, { class: "changed", "data-changed": c.area }));
        this.svg.replaceChildren(...parts);
        replace(this.legend, this.regions.map((r, i) => {
            const inRegion = this.changes.filter((c) => c.area === r.name).reduce((n, c) => n + c.size, 0);
            const swatch = h("span", { class: "swatch" });
            swatch.style.background = regionColours[i % regionColours.length];
            return h("li", { "data-region": r.name }, swatch, h("strong", {}, r.name), ` ${hex(r.start, 6)}–${hex(r.end, 6)}, ${bytes(r.size)}, ${r.content}`,
                inRegion ? h("span", { class: "changes" }, ` — the update changes ${bytes(inRegion)}`) : "");
        }));
    }
}

// One NVRAM area as a bar: the records up to the write position (live and superseded), the
// free space, the GUID store at the end.
function areaBar(area, check) {
    const width = 600, height = 28;
    const scale = (n) => (n / check.size) * width;
    const parts = [];
    const facts = [];
    if (area.current && check.write_position !== undefined) {
        const superseded = check.reclaimable;
        const live = check.write_position - superseded;
        const free = check.free - check.reclaimable;
        const guids = check.size - check.write_position - free;
        let x = 0;
        for (const [kind, n] of [["live", live], ["superseded", superseded], ["free", free], ["guids", guids]]) {
            parts.push(h("svg:rect", { x: scale(x), y: 0, width: Math.max(scale(n), n ? 1 : 0), height, class: `space ${kind}` }));
            x += n;
        }
        parts.push(h("svg:line", { x1: scale(check.write_position), x2: scale(check.write_position), y1: 0, y2: height, class: "write-position" }));
        const key = (kind, text) => h("dt", {}, h("span", { class: `swatch space-${kind}` }), text);
        facts.push(key("live", "Live records"), h("dd", { "data-fact": "live" }, `${hex(live)} bytes (${check.live} variables)`),
            key("superseded", "Superseded"), h("dd", { "data-fact": "reclaimable" }, `${hex(superseded)} bytes, reclaimed by a compaction`),
            key("write", "Write position"), h("dd", { "data-fact": "write_position" }, hex(check.write_position)),
            key("free", "Free"), h("dd", { "data-fact": "free" }, `${hex(check.free)} after compaction`),
            key("guids", "GUID store"), h("dd", { "data-fact": "guid_slots" }, `${check.guid_slots} of 256 slots`));
    } else {
        parts.push(h("svg:rect", { x: 0, y: 0, width, height, class: "space other" }));
    }
    return h("section", { class: "card area", "data-area": area.role },
        h("h3", {}, `${area.role === "main" ? "Main" : "Backup"} area at ${hex(area.offset)}`, area.current ? h("span", { class: "badge" }, "current") : ""),
        h("p", {}, `State ${area.state} (${area.state_text}); header ${area.header ? "valid" : "missing"}, file header ${area.file_header ? "ok" : "not as written"}`),
        h("svg:svg", { viewBox: `0 0 ${width} ${height}`, class: "area-bar", role: "img",
            "aria-label": area.current ? "records, free space and GUID store" : area.state_text }, parts),
        facts.length ? h("dl", { class: "facts" }, facts) : "");
}

export class StorageView {
    constructor(panel) {
        this.map = new FlashMap();
        this.areas = h("div", { class: "areas" });
        this.summary = h("p", { class: "status" });
        this.variables = h("tbody");
        this.hexView = h("section", { class: "card hex", "aria-live": "polite" }, h("p", { class: "hint" }, "Choose a variable to see its value."));
        replace(panel,
            h("div", { class: "toolbar" }, h("button", { type: "button", onclick: () => this.load() }, "Reload")),
            h("div", { class: "storage" }, this.map.el,
                h("div", {}, h("h2", {}, "NVRAM"), this.summary, this.areas)),
            h("h2", {}, "Variables"),
            h("div", { class: "variables-view" },
                h("table", { class: "variables" },
                    h("thead", {}, h("tr", {}, ["Name", "GUID", "Attributes", "Size", "Records", "Store"].map((t) => h("th", { scope: "col" }, t)))),
                    this.variables),
                this.hexView));
    }

    show() {
        this.load();
    }

    async load() {
        try {
            const [layout, check, list] = await Promise.all([get("/api/flash/layout"), get("/api/nvram/check"), get("/api/nvram/variables")]);
            this.map.setLayout(layout.areas);
            this.renderCheck(check);
            this.renderVariables(list.variables);
        } catch (e) {
            status(this.summary, e.message, "error");
        }
    }

    renderCheck(check) {
        status(this.summary, (check.healthy ? "Healthy" : check.broken ? "Broken: the tools refuse to change this store" : "Problems found") +
            `; store size ${hex(check.size)}, ${check.records} records (${check.live} live, ${check.deleted} deleted, ${check.updates} updates)` +
            (check.problems.length ? `: ${check.problems.join("; ")}` : "."), check.healthy ? "ok" : "error");
        replace(this.areas, check.areas.map((a) => areaBar(a, check)));
    }

    renderVariables(variables) {
        replace(this.variables, variables.map((v) => h("tr", {},
            h("th", { scope: "row" }, h("button", { type: "button", class: "link", onclick: () => this.showValue(v) }, v.name)),
            h("td", { class: "mono" }, v.guid), h("td", {}, v.attributes.join(",")), h("td", {}, String(v.size)),
            h("td", {}, String(v.records)), h("td", {}, v.store))));
    }

    async showValue(v) {
        try {
            const value = await get(`/api/nvram/variable?id=${encodeURIComponent(v.id)}`);
            const data = value.data.match(/../g) || [];
            const lines = [];
            for (let at = 0; at < data.length; at += 16) {
                const row = data.slice(at, at + 16);
                const ascii = row.map((b) => { const c = parseInt(b, 16); return c >= 0x20 && c < 0x7f ? String.fromCharCode(c) : "."; }).join("");
                lines.push(`${at.toString(16).padStart(8, "0")}  ${row.join(" ").padEnd(47)}  ${ascii}`);
            }
            replace(this.hexView, h("h3", {}, value.name, " ", h("span", { class: "id" }, value.guid)),
                h("p", {}, `${value.attributes.join(", ")}; ${value.size} bytes`),
                h("pre", { class: "hexdump", tabindex: 0, "aria-label": `Value of ${value.name}` }, lines.join("\n")));
        } catch (e) {
            replace(this.hexView, h("p", { class: "status error", role: "alert" }, e.message));
        }
    }
}
