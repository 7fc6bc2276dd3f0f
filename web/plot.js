// Line plots of the live readings, drawn as SVG: one plot per kind of reading, a line per
// sensor over the chosen window, the axis in the readings' unit.
import { h } from "./dom.js";

export const palette = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf"];

const width = 420, height = 210;
const margin = { left: 46, right: 10, top: 22, bottom: 24 };

function niceStep(span) {
    const raw = span / 4;
    const power = 10 ** Math.floor(Math.log10(raw));
    return [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw) || raw;
}

export class LinePlot {
    constructor(title, unit, digits) {
        this.unit = unit;
        this.digits = digits;
        this.svg = h("svg:svg", { viewBox: `0 0 ${width} ${height}`, class: "plot", role: "img", "aria-label": title });
        this.el = h("figure", { class: "plot-figure" }, h("figcaption", {}, title), this.svg);
    }

    // series: [{name, color, points: [[ms, value], ...]}]; the window is [from, to] in ms.
    draw(series, from, to) {
        const values = series.flatMap((s) => s.points.map((p) => p[1])).filter((v) => Number.isFinite(v));
        let low = values.length ? Math.min(...values) : 0, high = values.length ? Math.max(...values) : 1;
        if (this.unit === "rpm" || this.unit === "°C") low = Math.min(low, 0);
        if (high - low < 1e-9) high = low + 1;
        const step = niceStep(high - low);
        low = Math.floor(low / step) * step;
        high = Math.ceil(high / step) * step;
        const x = (t) => margin.left + ((t - from) / (to - from)) * (width - margin.left - margin.right);
        const y = (v) => height - margin.bottom - ((v - low) / (high - low)) * (height - margin.top - margin.bottom);
        const parts = [];
        for (let v = low; v <= high + step / 2; v += step) {
            parts.push(h("svg:line", { x1: margin.left, x2: width - margin.right, y1: y(v), y2: y(v), class: "grid" }));
            parts.push(h("svg:text", { x: margin.left - 6, y: y(v) + 4, class: "tick", "text-anchor": "end" },
                `${v.toFixed(this.digits)}`));
        }
        const seconds = (to - from) / 1000;
        for (let i = 0; i <= 4; ++i) {
            const t = from + ((to - from) * i) / 4;
            const ago = Math.round(seconds - (seconds * i) / 4);
            const label = ago === 0 ? "now" : ago >= 60 ? `-${Math.round(ago / 60)} min` : `-${ago} s`;
            parts.push(h("svg:text", { x: x(t), y: height - 6, class: "tick", "text-anchor": i === 4 ? "end" : i === 0 ? "start" : "middle" }, label));
        }
        parts.push(h("svg:text", { x: margin.left - 6, y: 12, class: "tick unit", "text-anchor": "end" }, this.unit));
        for (const s of series) {
            const points = s.points.filter((p) => p[0] >= from && Number.isFinite(p[1]));
            if (!points.length) continue;
            const d = points.map((p, i) => `${i ? "L" : "M"}${x(p[0]).toFixed(1)},${y(p[1]).toFixed(1)}`).join("");
            parts.push(h("svg:path", { d, class: "line", stroke: s.color, "data-series": s.name }));
        }
        this.svg.replaceChildren(...parts);
    }
}
