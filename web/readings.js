// The readings of a `bsp sensors` document (shaped as `sensors -j`'s: chip -> feature ->
// subfeature) as the page uses them. The subfeature names say the kind (temp1_input,
// fan2_input, in3_input), as lm-sensors names them.

const kinds = { temp: "temperature", fan: "fan", in: "voltage" };
export const units = { temperature: "°C", fan: "rpm", voltage: "V" };

export function chipOf(document) {
    const name = Object.keys(document)[0];
    return { name, chip: document[name] };
}

export function readingsOf(document) {
    const { chip } = chipOf(document);
    const out = [];
    for (const [name, feature] of Object.entries(chip)) {
        if (name === "Adapter" || name === "fan_headers" || typeof feature !== "object") continue;
        const key = Object.keys(feature).find((k) => /^(temp|fan|in)\d+_/.test(k));
        if (!key) continue;
        const [, prefix, number] = key.match(/^(temp|fan|in)(\d+)_/);
        const f = (sub) => feature[`${prefix}${number}_${sub}`];
        out.push({
            name,
            kind: kinds[prefix],
            number: Number(number),
            value: f("input"),
            min: f("min"),
            max: f("max"),
            alarm: f("alarm") === 1,
            duty: f("duty"),
        });
    }
    return out;
}

export function fanHeadersOf(document) {
    return chipOf(document).chip.fan_headers || [];
}

export function formatReading(r, value = r.value) {
    if (value === undefined || value === null) return "no answer";
    if (r.kind === "voltage") return `${Number(value).toFixed(3)} V`;
    if (r.kind === "temperature") return `${Number(value).toFixed(1)} °C`;
    return `${Math.round(value)} rpm`;
}
