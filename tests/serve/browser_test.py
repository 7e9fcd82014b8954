#!/usr/bin/python3
"""The interactive host's page in a real browser (Debian's chromium through
chromium-driver and python3-selenium): the user's gestures on a listing file
and on a real ELF program, compared byte for byte with a chain of batch runs,
one per cursor and selection, each opening the previous run's --save; and a
10 M-item listing scrolled to its last item with at most 500 rows in the
page. Screenshots go to the artefact folder.

usage: browser_test.py HOST SOURCE_DIR ARTEFACT_DIR
Exit status 0 when every check holds, 77 when the browser is missing (ctest
skips), 1 otherwise."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HOST, SOURCE, ARTEFACTS = sys.argv[1], sys.argv[2], sys.argv[3]
RULES = os.path.join(SOURCE, "examples", "Glimra.kvt")
DEMO = os.path.join(SOURCE, "examples", "demo.lst")
CHROMIUM, DRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
except ImportError:
    print("python3-selenium is missing")
    sys.exit(77)
if not (os.access(CHROMIUM, os.X_OK) and os.access(DRIVER, os.X_OK)):
    print("chromium or chromium-driver is missing")
    sys.exit(77)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


class Served:
    """glimra-host DATABASE --serve, with its address from standard error."""

    def __init__(self, database, folder, *options):
        self.out_path = os.path.join(folder, "served.out")
        self.err_path = os.path.join(folder, "served.err")
        self.save = os.path.join(folder, "served.lst")
        args = [HOST, database, "--rules", RULES, "--save", self.save, *options, "--serve"]
        self.process = subprocess.Popen(args, stdout=open(self.out_path, "wb"), stderr=subprocess.PIPE)
        line = self.process.stderr.readline().decode()
        match = re.match(r"glimra-host: serving .* at (http://127\.0\.0\.1:(\d+)/\?token=[0-9a-f]{32})$", line.strip())
        if not match:
            raise RuntimeError("no address line: " + line)
        self.url = match.group(1)

    def wait(self):
        status = self.process.wait(timeout=120)
        self.rest_of_stderr = self.process.stderr.read().decode()
        return status

    def output(self):
        return open(self.out_path, "rb").read()


def browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1280,900", "--user-data-dir=" + os.path.join(folder, "profile")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def wait_for(driver, script, what, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if driver.execute_script("return " + script):
            return True
        time.sleep(0.05)
    check(False, "timed out waiting for " + what)
    return False


def row_element(driver, row):
    return driver.find_element(By.CSS_SELECTOR, '#rows .row[data-row="%d"]' % row)


def page_view(driver):
    """The cursor and selection as batch options, read from the page."""
    view = driver.execute_script("""
        const s = window.glimra.state, row = window.glimra.row;
        const out = {cursor: row(s.cursor)[0]};
        if (s.selection && !s.selection.exact) {
          const first = Math.min(s.selection.first, s.selection.last), last = Math.max(s.selection.first, s.selection.last);
          out.start = row(first)[0];
          out.end = (BigInt('0x' + row(last)[0]) + BigInt('0x' + row(last)[1])).toString(16);
        }
        return out;""")
    args = ["--cursor", "0x" + view["cursor"]]
    if "start" in view:
        args += ["--select", "0x%s-0x%s" % (view["start"], view["end"])]
    return args


def run_command(driver, how, code):
    before = driver.execute_script("return window.glimra.state.done")
    if how == "hotkey":
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("h").key_up(Keys.CONTROL).perform()
    else:
        Select(driver.find_element(By.ID, "menu")).select_by_value(str(code))
    wait_for(driver, "window.glimra.state.done > %d" % before, "run code %d" % code)


def demo_keys(driver):
    """The keys and links that move the cursor, on the demo listing."""
    listing = driver.find_element(By.ID, "listing")
    cursor = lambda: driver.execute_script("return window.glimra.state.cursor")

    def press(*keys):
        chain = ActionChains(driver)
        for key in keys[:-1]:
            chain.key_down(key)
        chain.send_keys(keys[-1])
        for key in reversed(keys[:-1]):
            chain.key_up(key)
        chain.perform()

    def expect_cursor(row, what):
        # some keys ask the server first: wait for the page to move
        check(wait_for(driver, "window.glimra.state.cursor === %d" % row, what, timeout=20), what)

    listing.click()
    press(Keys.CONTROL, Keys.HOME)
    expect_cursor(0, "Ctrl+Home: the first item")
    press(Keys.CONTROL, Keys.ARROW_DOWN)
    expect_cursor(12, "Ctrl+Down: the next function")
    press(Keys.CONTROL, Keys.ARROW_UP)
    expect_cursor(0, "Ctrl+Up: the previous function")
    press(Keys.ESCAPE)
    expect_cursor(12, "Esc: back to where the jump came from")
    press(Keys.ARROW_DOWN)
    press(Keys.SHIFT, Keys.ARROW_DOWN)
    selection = driver.execute_script("const s = window.glimra.state.selection; return s && [s.first, s.last]")
    check(selection == [13, 14], "Shift+Down selects whole items (%s)" % selection)
    press(Keys.CONTROL, Keys.END)
    expect_cursor(18, "Ctrl+End: the last item")
    driver.find_element(By.ID, "filter").send_keys("check")
    wait_for(driver, "document.querySelectorAll('#functions li').length === 1", "the filtered function list")
    driver.find_element(By.CSS_SELECTOR, "#functions li").click()
    expect_cursor(12, "a click in the function list jumps there")
    press(Keys.CONTROL, Keys.HOME)
    driver.find_element(By.CSS_SELECTOR, '#output a[data-address="0x401040"]').click()
    wait_for(driver, "window.glimra.state.cursor === 12", "an output link to move the cursor")
    listing.send_keys("g")
    driver.find_element(By.ID, "goto-text").send_keys("nosuchname", Keys.ENTER)
    wait_for(driver, "document.getElementById('goto-error').textContent !== ''", "the go-to box's error")
    check("nosuchname" in driver.find_element(By.ID, "goto-error").text, "G names what it cannot find")
    driver.find_element(By.ID, "goto-text").send_keys(Keys.ESCAPE)
    check(driver.execute_script("return document.getElementById('goto').hidden"), "Esc closes the go-to box")


def session(name, database, gestures, folder, keys=None):
    """Drives the page through the gestures; then compares with the batch chain."""
    served = Served(database, folder)
    driver = browser(folder)
    chain = []  # (batch options, run code)
    try:
        driver.get(served.url)
        wait_for(driver, "window.glimra && window.glimra.ready()", "the first rows")
        for gesture in gestures:
            kind = gesture[0]
            if kind == "click":
                row_element(driver, gesture[1]).click()
            elif kind == "shift-click":
                ActionChains(driver).key_down(Keys.SHIFT).click(row_element(driver, gesture[1])).key_up(Keys.SHIFT).perform()
            elif kind in ("click-shown", "shift-click-shown"):
                # the k-th row on screen, wherever the page starts
                element = driver.find_elements(By.CSS_SELECTOR, "#rows .row")[gesture[1]]
                if kind == "click-shown":
                    element.click()
                else:
                    ActionChains(driver).key_down(Keys.SHIFT).click(element).key_up(Keys.SHIFT).perform()
            elif kind == "goto":
                driver.find_element(By.ID, "listing").send_keys("g")
                box = driver.find_element(By.ID, "goto-text")
                box.send_keys(gesture[1], Keys.ENTER)
                wait_for(driver, "document.getElementById('goto').hidden", "the go-to box to close")
                wait_for(driver, "window.glimra.ready()", "rows after go-to")
            elif kind in ("hotkey", "menu"):
                code = 0 if kind == "hotkey" else gesture[1]
                chain.append((page_view(driver), code))
                run_command(driver, kind, code)
                wait_for(driver, "window.glimra.ready()", "rows after a command")
                if kind == "hotkey":
                    cursor = driver.execute_script("return window.glimra.state.cursor")
                    colour = row_element(driver, cursor).get_attribute("data-colour")
                    check(colour not in (None, "-1"), "%s: Ctrl+H gave the cursor's item a colour" % name)
                    background = row_element(driver, cursor).value_of_css_property("background-color")
                    check(background not in ("rgba(0, 0, 0, 0)", "transparent"), "%s: the toggle colour shows" % name)
                    driver.save_screenshot(os.path.join(ARTEFACTS, "serve-%s-toggle.png" % name))
        if keys:
            keys(driver)
        check(driver.execute_script("return window.glimra.rowsInDocument()") <= 500, name + ": at most 500 rows")
        driver.save_screenshot(os.path.join(ARTEFACTS, "serve-%s-after.png" % name))
        before = driver.execute_script("return window.glimra.state.saves")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        wait_for(driver, "window.glimra.state.saves > %d" % before, "Ctrl+S")
        check(os.path.exists(served.save), name + ": Ctrl+S wrote --save")
        driver.find_element(By.ID, "quit").click()
        status = served.wait()
        check(status == 0, "%s: the host ended with %s: %s" % (name, status, served.rest_of_stderr))
    finally:
        driver.quit()
        if served.process.poll() is None:
            served.process.kill()

    banner = subprocess.run([HOST, database, "--rules", RULES], capture_output=True).stdout
    expected = banner
    previous = database
    for i, (view, code) in enumerate(chain):
        saved = os.path.join(folder, "batch%d.lst" % i)
        batch = subprocess.run([HOST, previous, "--rules", RULES, "--save", saved, *view, "--", str(code)],
                               capture_output=True)
        check(batch.returncode == 0, "%s: batch run %d: %s" % (name, i, batch.stderr.decode()))
        check(batch.stdout.startswith(banner), name + ": the batch run starts with the banner")
        expected += batch.stdout[len(banner):]
        previous = saved
    got = served.output()
    check(got == expected, name + ": the served standard output equals the batch chain's")
    if got != expected:
        open(os.path.join(ARTEFACTS, "serve-%s-served.out" % name), "wb").write(got)
        open(os.path.join(ARTEFACTS, "serve-%s-batch.out" % name), "wb").write(expected)
    check(open(served.save, "rb").read() == open(previous, "rb").read(), name + ": the saved listings are equal")
    print("%s: %d commands compared" % (name, len(chain)))


def huge_listing(folder):
    served = None
    path = os.path.join(folder, "huge.lst")
    count = 10_000_000
    with open(path, "w") as out:
        out.write("bits 64\n")
        step = 100_000
        for block in range(0, count, step):
            out.write("".join("data %#x 1\n" % (0x1000 + i) for i in range(block, block + step)))
    served = Served(path, folder)
    driver = browser(folder)
    try:
        driver.get(served.url)
        wait_for(driver, "window.glimra && window.glimra.ready()", "the first rows of 10 M items")
        listing = driver.find_element(By.ID, "listing")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys(Keys.END).key_up(Keys.CONTROL).perform()
        wait_for(driver, "window.glimra.state.cursor === %d && window.glimra.ready()" % (count - 1), "the last item")
        last = driver.execute_script("return [...document.querySelectorAll('#rows .row')].filter(r => r.style.visibility !== 'hidden').pop().dataset.address")
        check(last == "0x%x" % (0x1000 + count - 1), "10 M items: the last row shown is the last item (%s)" % last)
        rows = driver.execute_script("return window.glimra.rowsInDocument()")
        check(rows <= 500, "10 M items: %d rows in the page" % rows)
        driver.save_screenshot(os.path.join(ARTEFACTS, "serve-huge-end.png"))
        ActionChains(driver).key_down(Keys.CONTROL).send_keys(Keys.HOME).key_up(Keys.CONTROL).perform()
        wait_for(driver, "window.glimra.state.cursor === 0 && window.glimra.ready()", "the first item")
    finally:
        driver.quit()
        served.process.send_signal(2)
        check(served.wait() == 0, "10 M items: SIGINT ends the host with 0")


def main():
    os.makedirs(ARTEFACTS, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        demo_gestures = [
            ("click", 6), ("hotkey",),                      # colour 0x401012, see it
            ("click", 1), ("shift-click", 8),                # select 0x401001-0x401018
            ("menu", 2), ("menu", 5), ("menu", 10),
            ("click", 12), ("shift-click", 14), ("menu", 7),
            ("goto", "checksum"), ("menu", 1), ("menu", 4), ("menu", 9),
            ("menu", 3), ("menu", 6), ("menu", 11), ("menu", 8),
        ]
        os.makedirs(os.path.join(folder, "demo"))
        session("demo", DEMO, demo_gestures, os.path.join(folder, "demo"), demo_keys)
        elf = shutil.which("ls")
        # the page starts at the ELF program's entry
        elf_gestures = [
            ("click-shown", 3), ("hotkey",),
            ("click-shown", 5), ("shift-click-shown", 20), ("menu", 2), ("menu", 10), ("menu", 7),
            ("click-shown", 12), ("menu", 1), ("menu", 9), ("menu", 3), ("menu", 6), ("menu", 11),
        ]
        os.makedirs(os.path.join(folder, "elf"))
        session("elf", elf, elf_gestures, os.path.join(folder, "elf"))
        os.makedirs(os.path.join(folder, "huge"))
        huge_listing(os.path.join(folder, "huge"))
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("every check held")
    return 0


sys.exit(main())
