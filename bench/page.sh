#!/usr/bin/env bash
# The page's costs, measured in Debian's Chromium (python3-selenium, chromium-driver):
# - first paint: from `bsp serve` printing its URL (the server is up) to the page's first
#   contentful paint, as the browser's paint timing records it; the page's data shown after;
# - the live view: the CPU time of the server and everything it runs for the board (the item
#   companion) while a page shows the sensors at one record a second, as a share of one core.
# Prints each figure beside its goal.
#
#   bench/page.sh [BIN_DIR] [RUNS] [SECONDS]     (default build/x64/bin, 7 runs, 30 s)
set -euo pipefail
bin=$(cd "${1:-build/x64/bin}" && pwd)
exec /usr/bin/python3 - "$bin/bsp" "${2:-7}" "${3:-30}" "$(cd "$(dirname "$0")/.." && pwd)/web/tests" <<'EOF'
import os, statistics, sys, time
bsp, runs, seconds, tests = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
sys.path.insert(0, tests)
import page_session as ps

ps.require_browser()
ticks = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of the process and of its children it has waited for."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return sum(int(f) for f in fields[11:15]) / ticks


board = ps.Board(bsp)
driver = ps.browser()
try:
    board.bsp.run("board", "show")
    paints, shown = [], []
    for _ in range(runs):
        driver.get("about:blank")
        server = ps.Server(board.bsp)
        up_ms = server.up * 1000
        try:
            driver.get(server.url)
            paint = ps.wait_for("the first paint", lambda: driver.execute_script(
                "const p = performance.getEntriesByName('first-contentful-paint')[0];"
                "return p ? performance.timeOrigin + p.startTime : null;"))
            data = ps.wait_for("the items shown", lambda: driver.execute_script(
                "return document.querySelector('section.group') ? performance.timeOrigin + performance.now() : null;"), step=0.005)
            paints.append(paint - up_ms)
            shown.append(data - up_ms)
        finally:
            server.stop()
    first = statistics.median(paints)
    print(f"page first paint after the server is up  {first:7.1f} ms  goal <= 300 ms {'ok ' if first <= 300 else 'MISS'}"
          f"  [{min(paints):.1f}..{max(paints):.1f}], median of {runs}")
    print(f"page items shown after the server is up  {statistics.median(shown):7.1f} ms  (no goal)"
          f"  [{min(shown):.1f}..{max(shown):.1f}]")

    server = ps.Server(board.bsp)
    try:
        driver.get(server.url)
        driver.find_element("id", "tab-sensors").click()
        ps.wait_for("the live view", lambda: len(driver.find_elements("css selector", "#panel-sensors path.line")) > 0)
        time.sleep(3)
        cpu0, wall0 = cpu_seconds(server.process.pid), time.monotonic()
        time.sleep(seconds)
        cpu1, wall1 = cpu_seconds(server.process.pid), time.monotonic()
        samples = driver.execute_script("return document.querySelector('#panel-sensors p.hint').textContent")
    finally:
        server.stop()
    share = 100 * (cpu1 - cpu0) / (wall1 - wall0)
    print(f"page live view at 1 Hz, server and board {share:7.2f} %  goal < 2 % of one core {'ok ' if share < 2 else 'MISS'}"
          f"  over {wall1 - wall0:.0f} s ({samples})")
finally:
    ps.close(driver)
    board.remove()
EOF
