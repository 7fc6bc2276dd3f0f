// Items by group, as the host groups them (the top byte of the id): each with its value in its
// unit, its range or options, its status and a control that fits it. The server checks every
// value against the item's range; a refused value shows why, and sending it anyway asks first.
// Profiles are the files of `bsp items save` and `bsp items load`.
import { get, post, ApiError } from "./api.js";
import { h, replace, status, confirmDialog, download } from "./dom.js";

const groupTitles = {
    "0x00": "Framework",
    "0x03": "Processor ratios and voltages",
    "0x04": "Fan control",
    "0x06": "Sensors",
    "0x09": "Overclocking",
    "0x0B": "Performance and power management",
    "0x0E": "Load-line calibration and power phases",
    "0x10": "Boot",
    "0x11": "Watchdog",
    "0x13": "Lighting",
};

const editable = new Set(["setting", "action", "preset", "selector"]);

export class ItemsView {
    constructor(panel) {
        this.panel = panel;
        this.mode = h("select", { id: "items-mode", "aria-describedby": "items-mode-help" },
            h("option", { value: "both" }, "now and stored"),
            h("option", { value: "apply" }, "now only"),
            h("option", { value: "store" }, "stored only (through the firmware's mailbox)"));
        this.profileFile = h("input", { type: "file", accept: ".json,application/json", id: "profile-file", class: "visually-hidden",
            onchange: () => this.loadProfile() });
        this.message = h("p", { class: "status" });
        this.groups = h("div", { class: "groups" });
        replace(panel,
            h("div", { class: "toolbar" },
                h("label", { for: "items-mode" }, "A change takes effect "), this.mode,
                h("span", { id: "items-mode-help", class: "hint" }, "as bsp items set, --apply or --store"),
                h("span", { class: "spacer" }),
                h("button", { type: "button", onclick: () => this.saveProfile() }, "Save profile"),
                h("button", { type: "button", onclick: () => this.profileFile.click() }, "Load profile…"), this.profileFile,
                h("button", { type: "button", onclick: () => this.load() }, "Reload")),
            this.message, this.groups);
    }

    show() {
        if (!this.loaded) this.load();
    }

    async load() {
        try {
            const doc = await get("/api/items");
            this.loaded = true;
            this.render(doc.items);
        } catch (e) {
            status(this.message, `Items: ${e.message}`, "error");
        }
    }

    render(items) {
        const byGroup = new Map();
        for (const item of items) {
            if (item.role === "constant") continue;
            if (!byGroup.has(item.group)) byGroup.set(item.group, []);
            byGroup.get(item.group).push(item);
        }
        const sections = [];
        for (const [group, list] of byGroup) {
            const id = `group-${group}`;
            sections.push(h("section", { class: "group", "aria-labelledby": id },
                h("h2", { id }, `${groupTitles[group] || "Group"} `, h("span", { class: "id" }, group)),
                h("table", { class: "items" },
                    h("thead", {}, h("tr", {}, h("th", {}, "Item"), h("th", {}, "Value"), h("th", {}, "Range or options"),
                        h("th", {}, "Status"), h("th", {}, "Change"))),
                    h("tbody", {}, list.map((item) => this.rows(item))))));
        }
        replace(this.groups, sections);
    }

    rows(item) {
        const rows = [this.row(item, item.name || "-", item.block ? "(block)" : item.text ?? "-", item.range.text,
            item.status + (item.is_default ? " (default)" : ""), this.control(item, item.id, item))];
        for (const key of item.keys || [])
            rows.push(this.row(item, `${key.name}`, key.text, key.range.text, "", this.control(item, `${item.id}:${key.name}`, key), "part"));
        for (const core of item.cores || [])
            rows.push(this.row(item, `core ${core.core}`, core.text ?? "-", "", core.status, this.control(item, `${item.id}:${core.core}`, { ...item, ...core }), "part"));
        return rows;
    }

    row(item, name, value, range, itemStatus, control, kind = "") {
        return h("tr", { class: kind, "data-id": item.id },
            h("th", { scope: "row" }, kind ? h("span", { class: "indent" }, name) : [name, " ", h("span", { class: "id" }, item.id)]),
            h("td", { class: "value" }, value), h("td", { class: "range" }, range), h("td", {}, itemStatus), h("td", {}, control));
    }

    // The control that fits: a list for options, a number in the unit for a range, else text.
    control(item, target, part) {
        if (!editable.has(item.role) || (item.block && part === item)) return "";
        const label = `New value of ${item.name || item.id}${target === item.id ? "" : " " + target.split(":")[1]}`;
        let input;
        if (part.options && part.options.length) {
            input = h("select", { "aria-label": label },
                part.options.map((o) => h("option", { value: o.name, selected: o.name === part.value }, o.name)));
        } else if (part.range && part.range.low && part.range.high && typeof part.range.low.value === "number" && part.range.low.unit) {
            const step = part.range.step ? part.range.step.value : 1;
            input = h("input", { type: "number", min: part.range.low.value, max: part.range.high.value, step: "any",
                value: typeof part.value === "number" ? part.value : "", "aria-label": label, "data-step": step });
            input.dataset.unit = part.range.low.unit;
        } else {
            input = h("input", { type: "text", value: part.text ?? "", size: 8, "aria-label": label });
        }
        const result = h("span", { class: "status" });
        const send = async (force) => {
            const text = input.dataset.unit && input.value !== "" ? `${input.value}${input.dataset.unit}` : input.value;
            await this.set(`${target}=${text}`, force, result);
        };
        const button = h("button", { type: "button", onclick: () => send(false) }, "Set");
        input.addEventListener("keydown", (e) => {
            if (e.key === "Enter") send(false);
        });
        return h("div", { class: "control" }, input, input.dataset.unit ? h("span", { class: "unit" }, input.dataset.unit) : "", button, result);
    }

    options() {
        return { apply: this.mode.value !== "store", store: this.mode.value !== "apply" };
    }

    async set(setting, force, result) {
        status(result, "…");
        try {
            const doc = await post("/api/items/set", { settings: [setting], force, ...this.options() });
            const r = doc.settings[0];
            status(result, r.outcome === "sent" ? `${r.status}: ${r.after ? r.after.text : ""}` : r.outcome.replace("_", " "),
                r.status && r.status !== "ok" ? "error" : "ok");
            await this.reload(result);
        } catch (e) {
            if (!(e instanceof ApiError) || e.status !== 422) return status(result, e.message, "error");
            status(result, e.message.replace(/; --force sends it anyway$/, ""), "error");
            const again = h("button", { type: "button", class: "danger" }, "Send anyway…");
            again.addEventListener("click", async () => {
                const ok = await confirmDialog("Send a value outside the item's range?",
                    `${e.message.replace(/; --force sends it anyway$/, "")}. The item may not take it, or may misbehave.`, "Send it");
                if (ok) await this.set(setting, true, result);
            });
            result.append(" ", again);
        }
    }

    // Keeps the result line and the focus where they are while the values are redrawn.
    async reload(result) {
        const row = result.closest("tr");
        const id = row && row.dataset.id;
        const text = result.textContent, kind = result.className;
        const focusedLabel = document.activeElement && document.activeElement.getAttribute("aria-label");
        await this.load();
        if (!id) return;
        for (const r of this.groups.querySelectorAll(`tr[data-id="${id}"] .status`)) {
            r.className = kind;
            r.textContent = text;
        }
        if (focusedLabel) {
            const el = [...this.groups.querySelectorAll("[aria-label]")].find((x) => x.getAttribute("aria-label") === focusedLabel);
            if (el) el.focus();
        }
    }

    async saveProfile() {
        try {
            const profile = await get("/api/items/profile");
            download("bsp-profile.json", JSON.stringify(profile, null, 2) + "\n", "application/json");
            status(this.message, `Saved ${profile.items.length} settings to bsp-profile.json.`, "ok");
        } catch (e) {
            status(this.message, `Save profile: ${e.message}`, "error");
        }
    }

    async loadProfile() {
        const file = this.profileFile.files[0];
        if (!file) return;
        this.profileFile.value = "";
        let profile;
        try {
            profile = JSON.parse(await file.text());
        } catch {
            return status(this.message, `${file.name} is not JSON.`, "error");
        }
        try {
            const doc = await post("/api/items/profile", { profile, ...this.options() });
            const changed = doc.settings.filter((s) => s.outcome === "sent").length;
            const skipped = doc.settings.filter((s) => s.outcome === "refused");
            status(this.message, `Loaded ${file.name}: ${changed} settings changed, ` +
                `${doc.settings.length - changed - skipped.length} already held their values` +
                (skipped.length ? `, ${skipped.length} skipped (${skipped.map((s) => s.problem).join("; ")})` : "") + ".",
            skipped.length ? "error" : "ok");
            await this.load();
        } catch (e) {
            status(this.message, `Load profile: ${e.message}`, "error");
        }
    }
}
