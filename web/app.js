// The board's page: seven views in tabs, fed by the API and by the live stream of samples.
import { listen } from "./api.js";
import { h, replace } from "./dom.js";
import { ItemsView } from "./items.js";
import { SensorsView } from "./sensors.js";
import { FansView } from "./fans.js";
import { BoardView } from "./board.js";
import { StorageView } from "./storage.js";
import { UpdateView } from "./update.js";
import { SecureBootView } from "./secureboot.js";

const tabs = [
    ["items", "Items", ItemsView],
    ["sensors", "Sensors", SensorsView],
    ["fans", "Fans", FansView],
    ["board", "Board", BoardView],
    ["storage", "Flash and NVRAM", StorageView],
    ["update", "Update", UpdateView],
    ["secureboot", "Secure boot", SecureBootView],
];

function start() {
    const live = h("span", { class: "live", role: "status" }, "connecting");
    const list = h("div", { role: "tablist", "aria-label": "Views of the board", class: "tabs" });
    const main = h("main");
    const views = {};
    const buttons = [];
    for (const [id, label, View] of tabs) {
        const panel = h("section", { id: `panel-${id}`, role: "tabpanel", "aria-labelledby": `tab-${id}`, tabindex: 0, hidden: true });
        const button = h("button", { id: `tab-${id}`, role: "tab", type: "button", "aria-controls": `panel-${id}`,
            "aria-selected": "false", tabindex: -1 }, label);
        button.addEventListener("click", () => select(id));
        button.addEventListener("keydown", (e) => {
            const at = buttons.indexOf(button);
            const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: buttons.length - 1 }[e.key];
            if (to === undefined) return;
            e.preventDefault();
            const next = buttons[(to + buttons.length) % buttons.length];
            next.focus();
            select(next.id.slice(4));
        });
        buttons.push(button);
        list.append(button);
        main.append(panel);
        views[id] = { view: new View(panel), panel, button };
    }
    let current = null;
    function select(id) {
        if (current === id) return;
        for (const [other, v] of Object.entries(views)) {
            const on = other === id;
            v.button.setAttribute("aria-selected", String(on));
            v.button.tabIndex = on ? 0 : -1;
            v.panel.hidden = !on;
            if (!on && v.view.hide) v.view.hide();
        }
        current = id;
        views[id].view.show();
        history.replaceState(null, "", `#${id}`);
    }
    replace(document.body,
        h("header", {}, h("h1", {}, "Board"), h("span", { class: "subtitle" }, "items, sensors, fans, flash and firmware of the board model"), live),
        h("nav", {}, list), main);
    listen({
        sample: (record) => {
            if (record.error) live.textContent = `live: ${record.error}`;
            else live.textContent = `live ${new Date(record.time).toLocaleTimeString()}`;
            for (const { view } of Object.values(views)) if (view.sample) view.sample(record);
        },
        update: (record) => views.update.view.record(record),
    }, (state) => {
        live.dataset.state = state;
        if (state !== "live") live.textContent = state === "closed" ? "disconnected: reload the page" : "reconnecting…";
    });
    const wanted = location.hash.slice(1);
    select(views[wanted] ? wanted : "items");
}

start();
