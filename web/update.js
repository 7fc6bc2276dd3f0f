// A firmware update as bsp flash check and update run it: choose a capsule, check it (the
// ranges it will change marked on the flash map), run it with its stages (reading, comparing,
// erasing, writing, verifying) as they happen, after a confirmation when it will replace the
// stored settings.
import { get, post, ApiError } from "./api.js";
import { h, replace, status, bytes, hex, confirmDialog } from "./dom.js";
import { FlashMap } from "./storage.js";

const stages = ["reading", "comparing", "erasing", "writing", "verifying"];

function base64(buffer) {
    const view = new Uint8Array(buffer);
    let text = "";
    for (let at = 0; at < view.length; at += 0x8000) text += String.fromCharCode(...view.subarray(at, at + 0x8000));
    return btoa(text);
}

export class UpdateView {
    constructor(panel) {
        this.map = new FlashMap();
        this.file = h("input", { type: "file", id: "capsule-file", accept: ".cap,.CAP,application/octet-stream", onchange: () => this.choose() });
        this.keep = h("input", { type: "checkbox", id: "keep-settings" });
        this.checkButton = h("button", { type: "button", disabled: true, onclick: () => this.check() }, "Check");
        this.updateButton = h("button", { type: "button", class: "danger", disabled: true, onclick: () => this.update() }, "Update");
        this.message = h("p", { class: "status" });
        this.result = h("div", { class: "check-result" });
        this.stageList = h("ol", { class: "stages" }, stages.map((s) => h("li", { "data-stage": s, class: "pending" }, s)));
        this.progress = h("progress", { max: 100, value: 0, "aria-label": "Update progress" });
        this.progressText = h("p", { class: "hint", "aria-live": "polite" });
        replace(panel,
            h("div", { class: "toolbar" },
                h("label", { for: "capsule-file" }, "Capsule "), this.file,
                h("label", { class: "choice" }, this.keep, "Keep the stored settings (partial)"),
                this.checkButton, this.updateButton),
            this.message,
            h("div", { class: "update" }, this.map.el,
                h("div", {}, this.result, h("h2", {}, "Stages"), this.stageList, this.progress, this.progressText)));
    }

    async show() {
        if (!this.loaded) {
            try {
                this.map.setLayout((await get("/api/flash/layout")).areas);
                this.loaded = true;
            } catch (e) {
                status(this.message, e.message, "error");
            }
        }
    }

    flags() {
        return this.keep.checked ? "partial" : "";
    }

    async choose() {
        const file = this.file.files[0];
        this.checkButton.disabled = this.updateButton.disabled = true;
        if (!file) return;
        status(this.message, `Reading ${file.name}…`);
        try {
            const doc = await post("/api/capsule", { name: file.name, data: base64(await file.arrayBuffer()) });
            status(this.message, `${doc.capsule.name}: ${bytes(doc.capsule.bytes)}, ready to check.`, "ok");
            this.checkButton.disabled = false;
            this.map.setChanges([]);
            replace(this.result);
        } catch (e) {
            status(this.message, e.message, "error");
        }
    }

    async check() {
        status(this.message, "Checking…");
        try {
            const doc = await post("/api/flash/check", { flags: this.flags() });
            this.map.setChanges(doc.changes);
            const changed = doc.changes.reduce((n, c) => n + c.size, 0);
            replace(this.result, h("h2", {}, "Check"),
                h("p", {}, `${doc.check.result}: ${doc.check.message}`),
                h("p", {}, `${doc.blocks} blocks; ${doc.changes.length ? `the update writes ${bytes(changed)} differently in ${doc.changes.length} ranges` : "the flash already holds this image where the update writes"}.`),
                h("p", { class: doc.erases_nvram ? "warning" : "" }, doc.nvram_effect),
                doc.changes.length ? h("table", { class: "changes" },
                    h("thead", {}, h("tr", {}, ["Area", "Start", "End", "Size"].map((t) => h("th", { scope: "col" }, t)))),
                    h("tbody", {}, doc.changes.map((c) => h("tr", { "data-change": c.area }, h("td", {}, c.area), h("td", {}, hex(c.start, 6)),
                        h("td", {}, hex(c.end, 6)), h("td", {}, bytes(c.size)))))) : "");
            status(this.message, "Checked: see the ranges on the map.", "ok");
            this.updateButton.disabled = false;
        } catch (e) {
            status(this.message, e.message, "error");
        }
    }

    async update(confirmed = false) {
        this.resetStages();
        try {
            await post("/api/flash/update", { flags: this.flags(), confirm_erase: confirmed });
            this.running = true;
            status(this.message, "Updating…");
            this.updateButton.disabled = this.checkButton.disabled = true;
            this.follow();
        } catch (e) {
            if (e instanceof ApiError && e.status === 409 && e.body.confirm_erase) {
                const ok = await confirmDialog("Replace every stored setting?", `${e.message}.`, "Update and erase");
                if (ok) return this.update(true);
                return status(this.message, "Update cancelled; nothing was written.");
            }
            status(this.message, e.message, "error");
        }
    }

    resetStages() {
        for (const li of this.stageList.children) li.className = "pending";
        this.progress.value = 0;
        this.progressText.textContent = "";
    }

    // The update's records as they come (event "update"); read again at the end, so that none
    // is missed if the stream dropped one.
    record(r) {
        if (r.event === "progress") {
            const at = stages.indexOf(r.stage);
            [...this.stageList.children].forEach((li, i) => {
                if (i === at) li.className = "active";
                else if (li.className === "active" || (at === -1 && r.stage === "done" && li.className !== "pending")) li.className = "done";
            });
            if (at >= 0) this.stageList.children[at].dataset.seen = "yes";
            const done = r.blocks_total - Math.min(r.blocks_left, r.blocks_total);
            this.progress.value = r.blocks_total ? (100 * done) / r.blocks_total : 100;
            this.progressText.textContent = `${r.stage}: ${done} of ${r.blocks_total} blocks, ${bytes(r.bytes_written)} written, ${bytes(r.bytes_verified)} verified`;
        } else if (r.event === "result") {
            for (const li of this.stageList.children) if (li.className === "active") li.className = "done";
            this.running = false;
            this.updateButton.disabled = this.checkButton.disabled = false;
            if (r.error) status(this.message, `Update failed: ${r.error}`, "error");
            else status(this.message, `Update done: ${r.update.message}${r.left_to_firmware ? " (left to the firmware)" : ""}`, "ok");
        }
    }

    async follow() {
        while (this.running) {
            await new Promise((resolve) => setTimeout(resolve, 250));
            try {
                const s = await get("/api/flash/update");
                if (!s.running) {
                    this.resetStages();
                    for (const r of s.records) this.record(r);
                    return;
                }
            } catch (e) {
                status(this.message, e.message, "error");
                return;
            }
        }
    }
}
