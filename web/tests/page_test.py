#!/usr/bin/python3
"""The board's page in Debian's Chromium, as a person uses it: each scenario acts on the page
and asserts what it shows, and what `bsp` says about the board afterwards. A screenshot of each
view goes to the output folder, for a person to look at.

    page_test.py --bsp BIN --out DIR GROUP     GROUP: items, live, firmware, attack
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_session as ps  # noqa: E402

CACHE_RATIO = "0x030600FD"
CHASSIS_FAN_1_SPEED = "0x06040073"


class Page:
    """One server, one browser, helpers in the words a person would use."""

    def __init__(self, bsp_binary, out, downloads=None):
        self.board = ps.Board(bsp_binary)
        self.bsp = self.board.bsp
        self.out = out
        self.downloads = downloads
        self.scratch = tempfile.mkdtemp(prefix="bsp-page-scratch-")  # capsules, keys
        self.server = ps.Server(self.bsp)
        self.driver = ps.browser(downloads=downloads)

    def close(self):
        ps.close(self.driver)
        self.server.stop()
        self.board.remove()
        for folder in (self.scratch, self.downloads):
            shutil.rmtree(folder, ignore_errors=True)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def open(self):
        self.driver.get(self.server.url)
        ps.wait_for("the page to be live", lambda: "live" in self.text("header .live"))

    def tab(self, name):
        self.driver.find_element("id", f"tab-{name}").click()
        return self.driver.find_element("id", f"panel-{name}")

    def text(self, selector, within=None):
        return (within or self.driver).find_element("css selector", selector).text

    def all(self, selector, within=None):
        return (within or self.driver).find_elements("css selector", selector)

    def shot(self, name):
        os.makedirs(self.out, exist_ok=True)
        self.driver.save_screenshot(os.path.join(self.out, f"{name}.png"))

    def item_row(self, item_id):
        return self.driver.find_element("css selector", f'#panel-items tr[data-id="{item_id}"]:not(.part)')

    def item_value(self, item_id):
        return self.bsp.json("items", "get", item_id)["items"][0]["value"]


# --- items -------------------------------------------------------------------------------

def scenario_open_with_the_token(page):
    page.open()
    # The token moved from the address into a cookie the page's scripts cannot read.
    assert page.driver.current_url == page.server.origin + "/#items", page.driver.current_url
    assert page.server.token not in page.js("return document.cookie")
    cookies = {c["name"]: c for c in page.driver.get_cookies()}
    assert cookies["bsp_token"]["httpOnly"] and cookies["bsp_token"]["sameSite"] == "Strict", cookies


def scenario_items_by_group_with_units(page):
    panel = page.tab("items")
    ps.wait_for("the items", lambda: page.all("section.group", panel))
    headings = [h.text for h in page.all("section.group h2", panel)]
    for group in ("Processor ratios and voltages 0x03", "Fan control 0x04", "Sensors 0x06", "Boot 0x10"):
        assert group in headings, headings
    expected = {CACHE_RATIO: "47x", "0x03010011": "40.00 MHz", "0x06030012": "42.0 °C", "0x10080003": "Disabled"}
    for item_id, value in expected.items():
        assert page.text("td.value", page.item_row(item_id)) == value
    assert page.text("td.range", page.item_row(CACHE_RATIO)) == "8x..80x (raw 0..72)"
    # Readings are shown, not edited; a block item is edited key by key.
    assert not page.all("input, select", page.item_row("0x06030012"))
    keys = page.all('tr.part[data-id="0x030D0012"] th', panel)
    assert [k.text for k in keys] == ["offset", "target", "mode"], [k.text for k in keys]
    page.shot("items")


def set_item(page, item_id, value):
    row = page.item_row(item_id)
    box = row.find_element("css selector", "input")
    box.clear()
    box.send_keys(value + "\n")


def scenario_set_an_item_and_bsp_agrees(page):
    page.tab("items")
    set_item(page, CACHE_RATIO, "30")
    ps.wait_for("the result and the new value", lambda: page.text(".control .status", page.item_row(CACHE_RATIO)) == "ok: 30x"
                and page.text("td.value", page.item_row(CACHE_RATIO)) == "30x")
    assert page.item_value(CACHE_RATIO) == 30


def scenario_a_refused_value_shows_its_reason(page):
    page.tab("items")
    set_item(page, CACHE_RATIO, "100")
    reason = ps.wait_for("the refusal", lambda: "outside its range" in page.text(".control .status", page.item_row(CACHE_RATIO))
                         and page.text(".control .status", page.item_row(CACHE_RATIO)))
    assert "'100x' for CPU Cache Ratio (0x030600FD) is outside its range: 8x..80x" in reason, reason
    # Sending it anyway asks first; cancelling sends nothing.
    page.item_row(CACHE_RATIO).find_element("css selector", "button.danger").click()
    dialog = ps.wait_for("the confirmation", lambda: page.driver.find_element("css selector", "dialog[open]"))
    assert "Send a value outside the item's range?" in dialog.text
    dialog.find_element("xpath", ".//button[text()='Cancel']").click()
    assert not page.all("dialog[open]")
    assert page.item_value(CACHE_RATIO) == 30


def scenario_profile_round_trip(page):
    page.tab("items")
    saved = page.bsp.run("items", "save", "-").stdout
    page.driver.find_element("xpath", "//button[text()='Save profile']").click()
    path = os.path.join(page.downloads, "bsp-profile.json")
    ps.wait_for("the download", lambda: os.path.exists(path) and os.path.getsize(path) > 0)
    with open(path) as f:
        downloaded = json.load(f)
    assert downloaded == json.loads(saved), "the page's profile is not the one bsp items save writes"
    page.bsp.run("items", "set", f"{CACHE_RATIO}=40x")
    page.driver.find_element("id", "profile-file").send_keys(path)
    ps.wait_for("the profile loaded", lambda: "1 settings changed" in page.text("#panel-items > p.status"))
    assert page.item_value(CACHE_RATIO) == 30
    ps.wait_for("the value shown", lambda: page.text("td.value", page.item_row(CACHE_RATIO)) == "30x")


def scenario_keyboard_alone_switches_views(page):
    page.driver.find_element("id", "tab-items").click()
    from selenium.webdriver.common.keys import Keys
    page.driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
    assert page.driver.switch_to.active_element.get_attribute("id") == "tab-sensors"
    assert page.driver.find_element("id", "panel-sensors").is_displayed()
    page.driver.switch_to.active_element.send_keys(Keys.END)
    assert page.driver.find_element("id", "panel-secureboot").is_displayed()
    page.driver.switch_to.active_element.send_keys(Keys.HOME)
    assert page.driver.find_element("id", "panel-items").is_displayed()


def scenario_narrow_window(page):
    ps.viewport(page.driver, 480, 900)
    page.tab("items")
    time.sleep(0.3)
    # Nothing of the page itself is wider than the window: tables scroll on their own.
    width = page.js("return document.documentElement.scrollWidth")
    assert width <= 480, width
    page.shot("items-narrow")
    page.tab("fans")
    ps.wait_for("the fans", lambda: page.all("section.fan"))
    time.sleep(0.3)
    assert page.js("return document.documentElement.scrollWidth") <= 480
    page.shot("fans-narrow")
    ps.viewport(page.driver, 1280, 800)


# --- live --------------------------------------------------------------------------------

def sensor_now(page, name):
    return page.text(f'#panel-sensors tr[data-sensor="{name}"] td.now')


def scenario_heat_the_cpu_and_watch_the_fans(page):
    page.open()
    page.tab("sensors")
    ps.wait_for("a few readings", lambda: len(page.sensors_lines("CPU")) >= 2)
    fan_before = float(sensor_now(page, "CPU Fan").split()[0])
    panel = page.tab("board")
    box = ps.wait_for("the board's settings", lambda: panel.find_element("css selector", 'input[name="temperature.cpu"]'))
    box.clear()
    box.send_keys("90\n")
    ps.wait_for("the setting set", lambda: page.text('tr[data-setting="temperature.cpu"] .status') == "set")
    assert page.bsp.json("board", "show")["settings"][0] == {"name": "temperature.cpu", "value": 90,
                                                              "help": "CPU temperature, degrees Celsius"}
    page.tab("sensors")
    ps.wait_for("the CPU at 90 °C", lambda: sensor_now(page, "CPU") == "90.0 °C")
    # The plot's CPU line climbs: its last point lies higher (smaller y) than its first.
    ys = ps.wait_for("the CPU line to climb", lambda: (lambda v: v if v[-1] < v[0] - 20 else None)(page.sensors_lines("CPU")))
    assert ys[-1] < ys[0], ys
    # The CPU fan follows its curve up to full drive.
    ps.wait_for("the CPU fan to speed up", lambda: float(sensor_now(page, "CPU Fan").split()[0]) > fan_before + 500, timeout=8)
    ps.wait_for("the window's maximum", lambda: page.text('#panel-sensors tr[data-sensor="CPU"] td:nth-of-type(5)') == "90.0 °C")
    page.shot("sensors")


def scenario_pause_and_export_the_window(page):
    panel = page.tab("sensors")
    pause = panel.find_element("xpath", ".//button[text()='Pause']")
    pause.click()
    assert pause.get_attribute("aria-pressed") == "true" and pause.text == "Resume"
    frozen = page.driver.find_element("css selector", '#panel-sensors path[data-series="CPU"]').get_attribute("d")
    note = page.text("#panel-sensors p.hint")
    assert "(paused)" in note, note
    time.sleep(1.5)  # a sample or more arrives meanwhile
    assert page.driver.find_element("css selector", '#panel-sensors path[data-series="CPU"]').get_attribute("d") == frozen
    panel.find_element("xpath", ".//button[text()='Export CSV']").click()
    path = os.path.join(page.downloads, "bsp-sensors.csv")
    ps.wait_for("the CSV", lambda: os.path.exists(path) and os.path.getsize(path) > 0)
    with open(path) as f:
        rows = [line.rstrip("\n").split(",") for line in f]
    assert rows[0][:4] == ["time", "CPU (°C)", "CPU Package (°C)", "MotherBoard (°C)"], rows[0]
    assert "CPU Fan (rpm)" in rows[0] and "+12V (V)" in rows[0]
    # As many rows as the window holds when paused, the CPU heated to 90 °C in the last ones.
    assert len(rows) - 1 == int(note.split()[0]), (len(rows), note)
    assert rows[-1][1] == "90"
    pause.click()
    assert pause.text == "Pause"


def sensors_lines(page, name):
    d = page.driver.find_element("css selector", f'#panel-sensors path[data-series="{name}"]').get_attribute("d")
    return [float(p.split(",")[1]) for p in d.replace("M", "L").split("L") if p]


Page.sensors_lines = sensors_lines


def curve_of(page, fan):
    headers = page.bsp.json("fans")["bsp_superio-isa-0290"]["fan_headers"]
    return [(p["celsius"], p["duty_percent"]) for p in headers[fan]["curve"]], headers[fan]


def scenario_drag_a_curve_point_and_the_fan_follows(page):
    panel = page.tab("fans")
    card = ps.wait_for("the SYS fan", lambda: panel.find_element("css selector", 'section.fan[data-fan="1"]'))
    ps.wait_for("the operating point", lambda: card.find_element("css selector", "circle.operating-point"))
    before_curve, before = curve_of(page, 1)
    speed_before = page.item_value(CHASSIS_FAN_1_SPEED)
    handle = card.find_element("css selector", 'circle.handle[data-point="0"]')
    from selenium.webdriver.common.action_chains import ActionChains
    # Up to the top of the plot, past where the next point's duty stops it.
    svg = card.find_element("css selector", "svg.curve")
    page.js("arguments[0].scrollIntoView({block: 'center'})", svg)
    up = handle.rect["y"] - svg.rect["y"] - 4
    ActionChains(page.driver).click_and_hold(handle).move_by_offset(0, -10).move_by_offset(0, -(up - 10)).release().perform()
    ps.wait_for("the curve written", lambda: page.text("p.status", card) == "Curve written to the fan controller.")
    after_curve, after = curve_of(page, 1)
    # Dragged up as far as the next point allows: the curve never falls.
    assert after_curve[0] == (before_curve[0][0], before_curve[1][1]), (before_curve, after_curve)
    assert after_curve[1:] == before_curve[1:]
    assert after["duty_percent"] > before["duty_percent"], (before, after)
    box = card.find_element("css selector", 'input[aria-label="Point 1 duty, percent"]')
    assert box.get_attribute("value") == str(before_curve[1][1])
    # The fan answers: its speed item climbs towards the new duty.
    ps.wait_for("the fan speed item to rise", lambda: page.item_value(CHASSIS_FAN_1_SPEED) > speed_before + 150, timeout=8)
    page.shot("fans")


def scenario_keyboard_alone_moves_a_curve_point(page):
    from selenium.webdriver.common.keys import Keys
    panel = page.tab("fans")
    card = panel.find_element("css selector", 'section.fan[data-fan="2"]')
    before, _ = curve_of(page, 2)
    handle = card.find_element("css selector", 'circle.handle[data-point="3"]')
    page.js("arguments[0].focus()", handle)
    page.driver.switch_to.active_element.send_keys(Keys.ARROW_LEFT, Keys.ARROW_LEFT, Keys.SHIFT + Keys.ARROW_DOWN, Keys.ENTER)
    ps.wait_for("the curve written", lambda: page.text("p.status", card) == "Curve written to the fan controller.")
    after, _ = curve_of(page, 2)
    assert after[3] == (before[3][0] - 2, before[3][1] - 5), (before, after)
    # Typed exactly: a duty below the point before is raised to it.
    # A box that has the focus is left as it is while the live view redraws the card.
    box = ps.wait_for("the box focused", lambda: focus(page, card.find_element("css selector", 'input[aria-label="Point 2 duty, percent"]')))
    box.send_keys(Keys.CONTROL, "a", Keys.NULL, "5", Keys.ENTER)
    ps.wait_for("the typed point", lambda: curve_of(page, 2)[0][1] == (after[1][0], after[0][1]))
    assert box.get_attribute("value") == str(after[0][1])


def scenario_mode_and_sources_through_the_fan_items(page):
    from selenium.webdriver.support.ui import Select
    card = page.driver.find_element("css selector", '#panel-fans section.fan[data-fan="3"]')
    control = card.find_element("css selector", 'select[aria-label="Stored control (fan item)"]')
    assert [o.text for o in Select(control).options] == ["Auto", "PWM"]
    Select(control).select_by_visible_text("PWM")
    ps.wait_for("the stored control", lambda: "Stored control: PWM" in page.text("p.status", card))
    header = curve_of(page, 3)[1]
    assert page.bsp.json("items", "get", header["control_item"])["items"][0]["value"] == "PWM"
    cpu = ps.wait_for("the sources", lambda: card.find_element("xpath", ".//label[normalize-space()='CPU']/input"))
    cpu.click()
    ps.wait_for("the sources set", lambda: curve_of(page, 3)[1]["source"] == "CPU, MotherBoard")
    ps.wait_for("the card to say so", lambda: "follows CPU, MotherBoard" in page.text("p.facts", card))


def focus(page, element):
    element.click()
    return element if page.driver.switch_to.active_element == element else None


def board_show(page):
    page.tab("board")
    ps.wait_for("the board's settings", lambda: page.all('#panel-board tr[data-setting]'))
    page.shot("board")


# --- firmware ----------------------------------------------------------------------------

def scenario_the_nvram_map_agrees_with_bsp_nvram_check(page):
    # Records for the map: a setting stored through the mailbox, and a variable written twice,
    # so that its first record is superseded.
    page.bsp.run("items", "set", "0x10080003=Auto", "--store")
    for data in ("01 02 03", "04 05 06 07"):
        page.bsp.run("var", "set", "BspPageTest", "--guid", "11111111-2222-3333-0102-030405060708", "--attrs", "nv,bs,rt", "--data", data)
    page.open()
    panel = page.tab("storage")
    check = page.bsp.json("nvram", "check", os.path.join(page.board.directory, "flash.bin"))
    current = [a for a in check["areas"] if a["current"]][0]
    area = ps.wait_for("the current area", lambda: panel.find_element("css selector", f'section.area[data-area="{current["role"]}"]'))
    assert "current" in page.text("h3", area)
    fact = lambda name: page.text(f'dd[data-fact="{name}"]', area)
    assert check["reclaimable"] > 0, check
    assert fact("reclaimable").startswith(hex(check["reclaimable"]).upper().replace("0X", "0x") + " ")
    assert fact("write_position") == hex(check["write_position"]).upper().replace("0X", "0x")
    assert fact("free").startswith(hex(check["free"]).upper().replace("0X", "0x") + " ")
    assert fact("live").endswith(f"({check['live']} variables)")
    assert fact("guid_slots") == f"{check['guid_slots']} of 256 slots"
    other = [a for a in check["areas"] if not a["current"]][0]
    assert other["state_text"] in page.text(f'section.area[data-area="{other["role"]}"] p', panel)
    listed = page.bsp.json("nvram", "list", os.path.join(page.board.directory, "flash.bin"))["variables"]
    rows = page.all("table.variables tbody tr", panel)
    assert len(rows) == len(listed), (len(rows), len(listed))
    # The hex view of a value is the value bsp nvram get reads.
    first = listed[0]
    panel.find_element("xpath", f".//button[text()='{first['name']}']").click()
    dump = ps.wait_for("the hex view", lambda: page.text("pre.hexdump", panel))
    value = page.bsp.json("nvram", "get", os.path.join(page.board.directory, "flash.bin"), first["id"])
    shown = "".join(line[10:57].replace(" ", "") for line in dump.splitlines())
    assert shown == value["data"], "the hex view differs from bsp nvram get"
    regions = page.all("ul.legend li", panel)
    assert len(regions) == len(page.bsp.json("flash", "layout")["areas"])
    page.shot("storage")


def make_capsule(page):
    work = page.scratch
    image = os.path.join(work, "image.bin")
    page.bsp.run("capsule", "image", "-o", image)
    with open(image, "r+b") as f:
        f.seek(0x700000)
        byte = f.read(1)
        f.seek(0x700000)
        f.write(bytes([byte[0] ^ 0xFF]))
    capsule = os.path.join(work, "changed.cap")
    page.bsp.run("capsule", "make", image, "-o", capsule)
    return capsule


def scenario_an_update_runs_through_its_stages(page):
    panel = page.tab("update")
    capsule = make_capsule(page)
    page.driver.find_element("id", "capsule-file").send_keys(capsule)
    ps.wait_for("the capsule taken", lambda: "ready to check" in page.text("#panel-update > p.status"), timeout=20)
    panel.find_element("xpath", ".//button[text()='Check']").click()
    ps.wait_for("the check", lambda: page.all("table.changes tbody tr", panel), timeout=20)
    changes = [r.get_attribute("data-change") for r in page.all("table.changes tbody tr", panel)]
    assert "FV_MAIN" in changes, changes
    assert page.all('svg.flash-map rect.changed[data-changed="FV_MAIN"]', panel)
    assert "the update changes" in page.text('ul.legend li[data-region="FV_MAIN"]', panel)
    page.shot("update-checked")
    panel.find_element("xpath", ".//button[text()='Update']").click()
    dialog = ps.wait_for("the confirmation", lambda: page.driver.find_element("css selector", "dialog[open]"))
    assert "Replace every stored setting?" in dialog.text and "erased" in dialog.text, dialog.text
    dialog.find_element("xpath", ".//button[text()='Update and erase']").click()
    ps.wait_for("the update done", lambda: "Update done" in page.text("#panel-update > p.status"), timeout=30)
    seen = {li.get_attribute("data-stage"): li.get_attribute("class") for li in page.all("ol.stages li", panel)}
    for stage in ("comparing", "erasing", "writing", "verifying"):
        assert seen[stage] == "done", seen
    page.shot("update")
    # The flash now holds the capsule's image where the update writes.
    check = page.bsp.json("flash", "check", capsule, "--flags", "partial")
    assert not [c for c in check["changes"] if c["area"] == "FV_MAIN"], check["changes"]


def enroll_a_platform_key(page):
    """A PK made as a person makes one (openssl, efitools), enrolled with bsp."""
    import subprocess
    work = page.scratch
    run = lambda *args: subprocess.run(args, cwd=work, check=True, capture_output=True, timeout=30)
    run("openssl", "req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "365",
        "-subj", "/CN=Bsp Page PK/", "-keyout", "PK.key", "-out", "PK.crt")
    with open("/proc/sys/kernel/random/uuid") as f:
        owner = f.read().strip()
    run("cert-to-efi-sig-list", "-g", owner, "PK.crt", "PK.esl")
    run("sign-efi-sig-list", "-c", "PK.crt", "-k", "PK.key", "PK", "PK.esl", "PK.auth")
    page.bsp.run("secureboot", "enroll", "PK", os.path.join(work, "PK.auth"))
    return owner


def scenario_secure_boot_modes_and_keys(page):
    owner = enroll_a_platform_key(page)
    panel = page.tab("secureboot")
    ps.wait_for("the modes", lambda: page.all("table.modes tr", panel))
    status = page.bsp.json("secureboot", "status")
    shown = {r.find_element("css selector", "th").text: r.find_element("css selector", "td").text for r in page.all("table.modes tr", panel)}
    assert shown["SetupMode"] == str(status["modes"]["setup_mode"]) and shown["SecureBoot"] == str(status["modes"]["secure_boot"]), shown
    assert [s.get_attribute("data-database") for s in page.all("section[data-database]", panel)] == ["PK", "KEK", "db", "dbx"]
    pk = panel.find_element("css selector", 'section[data-database="PK"]')
    assert "CN" in pk.text and "Bsp Page PK" in pk.text and owner in pk.text, pk.text
    assert shown["SetupMode"] == "0"
    page.shot("secureboot")


# --- attack ------------------------------------------------------------------------------

ATTACK_PAGE = """<!doctype html><html><body>
<form id="form" method="POST" action="{target}/api/board/set" enctype="text/plain" target="sink">
<input name='{{"settings":[{{"name":"temperature.cpu","value":"99"}}],"x":"' value='"}}'></form>
<iframe name="sink"></iframe>
<script>
document.getElementById("form").submit();
fetch("{target}/api/board/set", {{method: "POST", credentials: "include", mode: "no-cors",
  headers: {{"Content-Type": "text/plain"}}, body: JSON.stringify({{settings: [{{name: "temperature.cpu", value: "98"}}]}})}})
  .then(() => document.title = "sent").catch((e) => document.title = "refused: " + e);
fetch("{target}/api/board/set", {{method: "POST", credentials: "include",
  headers: {{"Content-Type": "application/json"}}, body: JSON.stringify({{settings: [{{name: "temperature.cpu", value: "97"}}]}})}})
  .then(() => document.body.dataset.json = "sent").catch((e) => document.body.dataset.json = "refused");
</script></body></html>"""


def scenario_a_page_on_another_port_changes_nothing(page):
    # The browser holds the page's cookie: a page on another port of 127.0.0.1 is the same
    # site, so its requests carry it; only the Origin check refuses them.
    page.open()
    html = ATTACK_PAGE.format(target=page.server.origin).encode()

    class Attack(BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(html)

        def log_message(self, *args):
            pass

    attacker = ThreadingHTTPServer(("127.0.0.1", 0), Attack)
    threading.Thread(target=attacker.serve_forever, daemon=True).start()
    try:
        page.driver.get(f"http://127.0.0.1:{attacker.server_address[1]}/")
        ps.wait_for("the attack to run", lambda: page.js("return document.body.dataset.json") and page.driver.title)
        assert page.js("return document.body.dataset.json") == "refused"
        time.sleep(0.5)
    finally:
        attacker.shutdown()
    cpu = page.bsp.json("board", "show")["settings"][0]
    assert cpu["value"] == 42, f"the attack changed the board: {cpu}"


GROUPS = {
    "items": [scenario_open_with_the_token, scenario_items_by_group_with_units, scenario_set_an_item_and_bsp_agrees,
              scenario_a_refused_value_shows_its_reason, scenario_profile_round_trip,
              scenario_keyboard_alone_switches_views, scenario_narrow_window],
    "live": [scenario_heat_the_cpu_and_watch_the_fans, scenario_pause_and_export_the_window,
             scenario_drag_a_curve_point_and_the_fan_follows,
             scenario_keyboard_alone_moves_a_curve_point, scenario_mode_and_sources_through_the_fan_items, board_show],
    "firmware": [scenario_the_nvram_map_agrees_with_bsp_nvram_check, scenario_secure_boot_modes_and_keys,
                 scenario_an_update_runs_through_its_stages],
    "attack": [scenario_a_page_on_another_port_changes_nothing],
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bsp", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("group", choices=sorted(GROUPS))
    args = parser.parse_args()
    ps.require_browser()
    downloads = tempfile.mkdtemp(prefix="bsp-page-downloads-")
    page = Page(args.bsp, args.out, downloads)
    failed = 0
    try:
        # The first scenario of each group opens the page.
        for scenario in GROUPS[args.group]:
            start = time.monotonic()
            try:
                scenario(page)
                print(f"ok   {scenario.__name__} ({time.monotonic() - start:.1f} s)")
            except Exception:
                failed += 1
                print(f"FAIL {scenario.__name__}")
                traceback.print_exc()
                page.shot(f"failed-{scenario.__name__}")
    finally:
        page.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
