"""What the page's browser tests share: a `bsp serve` of a board of their own, Debian's
Chromium driven through chromium-driver and python3-selenium, and `bsp` itself to compare
against. A part that is missing fails the test with the reason under CI=true and skips it
(exit status 77) elsewhere."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def missing_part(reason):
    if os.environ.get("CI") == "true":
        print(f"FAIL: {reason}", file=sys.stderr)
        sys.exit(1)
    print(f"SKIP: {reason}", file=sys.stderr)
    sys.exit(SKIP)


def require_browser():
    for path, package in ((CHROMIUM, "chromium"), (CHROMEDRIVER, "chromium-driver")):
        if not os.access(path, os.X_OK):
            missing_part(f"{path} is missing (Debian package {package})")
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing_part("selenium is missing (Debian package python3-selenium, for /usr/bin/python3)")


class Bsp:
    """The bsp binary on one board state directory."""

    def __init__(self, binary, board):
        self.binary = binary
        self.board = board

    def run(self, *args, check=True):
        r = subprocess.run([self.binary, "--board", self.board, *args], capture_output=True, text=True, timeout=60)
        if check and r.returncode != 0:
            raise AssertionError(f"bsp {' '.join(args)} failed ({r.returncode}): {r.stderr}")
        return r

    def json(self, *args):
        return json.loads(self.run("--json", *args).stdout)


class Server:
    """`bsp serve` on a free port; the URL it prints holds the token."""

    def __init__(self, bsp):
        self.started = time.monotonic()
        self.process = subprocess.Popen([bsp.binary, "--board", bsp.board, "serve"], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        self.up = time.time()
        match = re.match(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$", self.url)
        if not match:
            self.stop()
            raise AssertionError(f"bsp serve printed {self.url!r}: {self.process.stderr.read()}")
        self.port = int(match.group(1))
        self.token = match.group(2)
        self.origin = f"http://127.0.0.1:{self.port}"

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(2)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                raise AssertionError("bsp serve did not stop within 10 s of SIGINT")


def browser(width=1280, height=800, downloads=None):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    options.add_argument("--headless=new")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_argument(f"--window-size={width},{height}")
    options.add_argument("--disable-gpu")
    options.add_argument("--no-first-run")
    profile = tempfile.mkdtemp(prefix="bsp-page-chromium-")
    options.add_argument("--user-data-dir=" + profile)
    if downloads:
        options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                  "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.bsp_profile = profile
    driver.set_page_load_timeout(20)
    driver.set_script_timeout(20)
    viewport(driver, width, height)
    return driver


def viewport(driver, width, height):
    """The page's own area at exactly this size, as a window of that size shows it."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})


def close(driver):
    """Chromium may drop the connection without answering its close command: do not wait for
    ever on it."""
    done = threading.Event()

    def quit_browser():
        try:
            driver.quit()
        finally:
            done.set()

    threading.Thread(target=quit_browser, daemon=True).start()
    if not done.wait(15):
        driver.service.process.kill()
    shutil.rmtree(driver.bsp_profile, ignore_errors=True)


def wait_for(what, condition, timeout=10.0, step=0.05):
    """Polls until condition() gives a true value, which it returns; fails naming `what`."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = condition()
            if last:
                return last
        except Exception as e:  # the page is still drawing: an element is not there yet
            last = e
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


class Board:
    """A board state directory of the test's own, removed at the end."""

    def __init__(self, binary):
        self.directory = tempfile.mkdtemp(prefix="bsp-page-board-")
        self.bsp = Bsp(binary, self.directory)

    def remove(self):
        shutil.rmtree(self.directory, ignore_errors=True)
