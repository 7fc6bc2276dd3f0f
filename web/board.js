// The simulated world, as bsp board show and set: readings, pin levels and fault switches by
// name, each with its meaning; a fan's rated speed with the speed it turns at now. Heat the
// CPU here and watch the sensors and fans answer.
import { get, post } from "./api.js";
import { h, replace, status } from "./dom.js";

export class BoardView {
    constructor(panel) {
        this.rows = new Map();
        this.body = h("tbody");
        this.message = h("p", { class: "status" });
        replace(panel,
            h("p", { class: "hint" }, "A value is set when you press Enter or Set; the commands run from a terminal see it at once."),
            this.message,
            h("table", { class: "board" },
                h("thead", {}, h("tr", {}, ["Setting", "Value", "Now", "", "Meaning"].map((t) => h("th", { scope: "col" }, t)))),
                this.body));
    }

    async show() {
        if (this.rows.size) return;
        try {
            this.render(await get("/api/board"));
        } catch (e) {
            status(this.message, e.message, "error");
        }
    }

    sample(record) {
        if (record.board && this.rows.size) this.render(record.board);
    }

    render(doc) {
        for (const s of doc.settings) {
            let row = this.rows.get(s.name);
            if (!row) {
                row = this.row(s);
                this.rows.set(s.name, row);
                this.body.append(row.el);
            }
            // What someone is typing stays as it is.
            if (document.activeElement !== row.input && !row.edited) row.input.value = s.value;
            row.now.textContent = s.now === undefined ? "" : `${s.now} rpm`;
        }
    }

    row(s) {
        const numeric = typeof s.value === "number";
        const input = h("input", { type: numeric ? "number" : "text", value: s.value, step: 1, size: 10, "aria-label": s.name,
            name: s.name });
        const result = h("span", { class: "status" });
        const row = { input, result, edited: false, now: h("td", { class: "now" }) };
        const set = () => this.set(s.name, row);
        input.addEventListener("input", () => { row.edited = true; });
        input.addEventListener("keydown", (e) => { if (e.key === "Enter") set(); });
        row.el = h("tr", { "data-setting": s.name },
            h("th", { scope: "row" }, h("code", {}, s.name)), h("td", {}, input), row.now,
            h("td", {}, h("button", { type: "button", onclick: set }, "Set"), result),
            h("td", { class: "help" }, s.help));
        return row;
    }

    async set(name, row) {
        status(row.result, "…");
        try {
            await post("/api/board/set", { settings: [{ name, value: row.input.value }] });
            row.edited = false;
            status(row.result, "set", "ok");
            this.render(await get("/api/board"));
        } catch (e) {
            status(row.result, e.message, "error");
        }
    }
}
