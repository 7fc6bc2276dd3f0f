// The sensors over time: a plot per kind (temperatures, fan speeds, voltages) over the chosen
// window, each sensor's minimum, maximum and average over it, its limits and alarm; pause
// freezes the view while the samples go on being kept; CSV export of what the window holds.
import { h, replace, download } from "./dom.js";
import { LinePlot, palette } from "./plot.js";
import { readingsOf, formatReading, units } from "./readings.js";

const windows = [["1 min", 60], ["10 min", 600], ["1 h", 3600]];
const kinds = [["temperature", "Temperatures", 0], ["fan", "Fan speeds", 0], ["voltage", "Voltages", 2]];

export class SensorsView {
    constructor(panel) {
        this.samples = [];  // {t, readings}
        this.window = 60;
        this.paused = false;
        this.plots = Object.fromEntries(kinds.map(([kind, title, digits]) => [kind, new LinePlot(title, units[kind], digits)]));
        const choices = windows.map(([label, seconds]) => h("label", { class: "choice" },
            h("input", { type: "radio", name: "window", value: seconds, checked: seconds === this.window,
                onchange: () => { this.window = seconds; this.draw(true); } }), label));
        this.pauseButton = h("button", { type: "button", "aria-pressed": "false", onclick: () => this.togglePause() }, "Pause");
        this.table = h("tbody");
        this.note = h("p", { class: "hint" }, "Waiting for the first reading…");
        replace(panel,
            h("div", { class: "toolbar" },
                h("fieldset", { class: "choices" }, h("legend", {}, "Window"), choices),
                this.pauseButton,
                h("button", { type: "button", onclick: () => this.exportCsv() }, "Export CSV")),
            this.note,
            h("div", { class: "plots" }, kinds.map(([kind]) => this.plots[kind].el)),
            h("table", { class: "sensors" },
                h("thead", {}, h("tr", {}, ["Sensor", "Now", "Low limit", "High limit", "Window min", "Window max", "Window avg", "Alarm"]
                    .map((t) => h("th", { scope: "col" }, t)))),
                this.table));
    }

    show() {
        this.visible = true;
        this.draw(true);
    }

    hide() {
        this.visible = false;
    }

    sample(record) {
        if (!record.sensors) return;
        this.samples.push({ t: Date.parse(record.time), readings: readingsOf(record.sensors) });
        const keep = windows[windows.length - 1][1] * 1000;
        while (this.samples.length && this.samples[0].t < this.samples[this.samples.length - 1].t - keep) this.samples.shift();
        this.draw(false);
    }

    togglePause() {
        this.paused = !this.paused;
        this.pauseButton.setAttribute("aria-pressed", String(this.paused));
        this.pauseButton.textContent = this.paused ? "Resume" : "Pause";
        if (this.paused) this.pausedAt = this.samples.length ? this.samples[this.samples.length - 1].t : Date.now();
        this.draw(true);
    }

    // The samples the window shows: up to the last one, or to the moment of the pause.
    inWindow() {
        if (!this.samples.length) return { from: 0, to: 1, samples: [] };
        const to = this.paused ? this.pausedAt : this.samples[this.samples.length - 1].t;
        const from = to - this.window * 1000;
        return { from, to, samples: this.samples.filter((s) => s.t >= from && s.t <= to) };
    }

    draw(force) {
        if (!this.visible || (this.paused && !force) || !this.samples.length) return;
        const { from, to, samples } = this.inWindow();
        const names = samples[samples.length - 1].readings;
        this.note.textContent = `${samples.length} readings in the window${this.paused ? " (paused)" : ""}; one a second.`;
        for (const [kind] of kinds) {
            const series = names.filter((r) => r.kind === kind).map((r, i) => ({
                name: r.name, color: palette[i % palette.length],
                points: samples.map((s) => [s.t, (s.readings.find((x) => x.name === r.name) || {}).value]),
            }));
            this.plots[kind].draw(series, from, to);
        }
        const rows = [];
        for (const [kind] of kinds) {
            names.filter((r) => r.kind === kind).forEach((r, i) => {
                const values = samples.map((s) => (s.readings.find((x) => x.name === r.name) || {}).value).filter(Number.isFinite);
                const stat = (f) => (values.length ? formatReading(r, f(values)) : "-");
                rows.push(h("tr", { class: r.alarm ? "alarm" : "", "data-sensor": r.name },
                    h("th", { scope: "row" }, h("span", { class: "swatch", "data-color": i }), r.name),
                    h("td", { class: "now" }, formatReading(r)),
                    h("td", {}, r.min === undefined ? "-" : formatReading(r, r.min)),
                    h("td", {}, r.max === undefined ? "-" : formatReading(r, r.max)),
                    h("td", {}, stat((v) => Math.min(...v))), h("td", {}, stat((v) => Math.max(...v))),
                    h("td", {}, stat((v) => v.reduce((a, b) => a + b, 0) / v.length)),
                    h("td", { class: "alarm-cell" }, r.alarm ? "ALARM" : "")));
            });
        }
        replace(this.table, rows);
        for (const swatch of this.table.querySelectorAll(".swatch")) swatch.style.background = palette[Number(swatch.dataset.color) % palette.length];
    }

    exportCsv() {
        const { samples } = this.inWindow();
        if (!samples.length) return;
        const names = samples[samples.length - 1].readings.map((r) => r.name);
        const header = ["time", ...names.map((n) => {
            const r = samples[samples.length - 1].readings.find((x) => x.name === n);
            return `${n} (${units[r.kind]})`;
        })];
        const quote = (v) => (/[",\n]/.test(v) ? `"${v.replace(/"/g, '""')}"` : v);
        const lines = [header.map(quote).join(",")];
        for (const s of samples)
            lines.push([new Date(s.t).toISOString(), ...names.map((n) => {
                const r = s.readings.find((x) => x.name === n);
                return r && Number.isFinite(r.value) ? String(r.value) : "";
            })].join(","));
        download("bsp-sensors.csv", lines.join("\n") + "\n", "text/csv");
    }
}
