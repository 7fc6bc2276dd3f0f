// Secure boot as the operating system sees it (bsp secureboot status): the mode variables and
// the entries of PK, KEK, db and dbx with their owners, certificate subjects and digests.
import { get } from "./api.js";
import { h, replace, status } from "./dom.js";

const modeNames = { setup_mode: "SetupMode", secure_boot: "SecureBoot", audit_mode: "AuditMode",
    deployed_mode: "DeployedMode", vendor_keys: "VendorKeys" };

export class SecureBootView {
    constructor(panel) {
        this.content = h("div");
        this.message = h("p", { class: "status" });
        replace(panel, h("div", { class: "toolbar" }, h("button", { type: "button", onclick: () => this.load() }, "Reload")),
            this.message, this.content);
    }

    show() {
        if (!this.loaded) this.load();
    }

    async load() {
        try {
            const doc = await get("/api/secureboot");
            this.loaded = true;
            this.render(doc);
            status(this.message, "");
        } catch (e) {
            status(this.message, e.message, "error");
        }
    }

    render(doc) {
        const modes = h("table", { class: "modes" }, h("tbody", {}, Object.entries(doc.modes).map(([key, value]) =>
            h("tr", {}, h("th", { scope: "row" }, modeNames[key] || key), h("td", {}, value === null ? "(absent)" : String(value))))));
        const summary = doc.modes.setup_mode === 1 ? "Setup mode: no platform key; any key may be enrolled."
            : doc.modes.secure_boot === 1 ? "User mode, secure boot enforced." : "User mode; secure boot is enforced from the next boot.";
        replace(this.content, h("section", { class: "card" }, h("h2", {}, "Modes"), h("p", {}, summary), modes),
            h("div", { class: "databases" }, doc.databases.map((db) => h("section", { class: "card", "data-database": db.name },
                h("h2", {}, db.name, " ", h("span", { class: "id" }, db.entries.length === 1 ? "1 entry" : `${db.entries.length} entries`)),
                db.entries.length ? h("table", { class: "keys" },
                    h("thead", {}, h("tr", {}, ["Type", "Owner", "Subject", "SHA-256 or data"].map((t) => h("th", { scope: "col" }, t)))),
                    h("tbody", {}, db.entries.map((e) => h("tr", {}, h("td", {}, e.type), h("td", { class: "mono" }, e.owner),
                        h("td", {}, e.subject || "-"), h("td", { class: "mono digest" }, e.sha256 || e.data || "-")))))
                    : h("p", { class: "hint" }, "(none)"),
                db.malformed_at !== null ? h("p", { class: "status error" }, `a signature list that cannot be read starts at byte ${db.malformed_at}`) : ""))));
    }
}
