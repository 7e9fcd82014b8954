#!/usr/bin/python3
"""Figures of the interactive host on one database (default: Debian's
chromium program, 63 M instructions), side by side with the batch load:

- load: from the start of glimra-host --serve to its address line, and the
  batch load (`glimra-host FILE`) for comparison;
- first rows: from the address line to the page's first screenful of rows
  (/api/info and /api/rows, as the page asks them);
- a screenful (60 rows) at 1,000 random positions, from the server over
  one kept-alive connection: median and 99th percentile;
- go-to (G) of 200 random addresses: median and 99th percentile;
- peak memory of the server after those and run code 11, against the
  batch load with run code 11 (`glimra-host FILE -- 11`);
- with --frames: frame work while the page scrolls 100,000 rows in headless
  Chromium, from the page's own Performance API.

usage: serve_bench.py BUILD_DIR [DATABASE] [--frames]"""
import http.client
import json
import os
import random
import re
import statistics
import subprocess
import sys
import time

build = sys.argv[1]
args = [a for a in sys.argv[2:] if not a.startswith("--")]
database = args[0] if args else "/usr/lib/chromium/chromium"
frames = "--frames" in sys.argv
host = os.path.join(build, "glimra-host")
rules = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "Glimra.kvt")


def peak_kib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def batch(codes):
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M", host, database, "--rules", rules, "--", *codes],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds, kib = result.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kib)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


batch_load, batch_load_kib = batch([])
batch_11, batch_11_kib = batch(["11"])
print("batch load: %.2f s, %.0f MiB; with run code 11: %.2f s, %.0f MiB" %
      (batch_load, batch_load_kib / 1024, batch_11, batch_11_kib / 1024))

started = time.time()
server = subprocess.Popen([host, database, "--rules", rules, "--serve"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
line = server.stderr.readline()
loaded = time.time()
match = re.search(r":(\d+)/\?token=([0-9a-f]+)", line)
port, token = int(match.group(1)), match.group(2)
headers = {"Host": "127.0.0.1:%d" % port, "Cookie": "glimra_%d=%s" % (port, token),
           "Origin": "http://127.0.0.1:%d" % port}
connection = http.client.HTTPConnection("127.0.0.1", port)


def get(path):
    connection.request("GET", path, headers=headers)
    return connection.getresponse().read()


info = json.loads(get("/api/info"))
get("/api/rows?from=%d&count=60" % max(0, info["cursor"]["row"] - 30))
first_rows = time.time() - loaded
print("serve load: %.2f s to the address line; first rows %.3f s after it" % (loaded - started, first_rows))

count = info["count"]
random.seed(1)
times = []
for _ in range(1000):
    at = random.randrange(count)
    t = time.perf_counter()
    get("/api/rows?from=%d&count=60" % at)
    times.append((time.perf_counter() - t) * 1000)
print("a screenful of 60 rows at 1,000 random positions: median %.2f ms, p99 %.2f ms" %
      (statistics.median(times), percentile(times, 99)))

first = int(json.loads(get("/api/rows?from=0&count=1"))["rows"][0][0], 16)
last = int(json.loads(get("/api/rows?from=%d&count=1" % (count - 1)))["rows"][0][0], 16)
times = []
for _ in range(200):
    address = random.randrange(first, last + 1)
    t = time.perf_counter()
    get("/api/goto?text=%x" % address)
    times.append((time.perf_counter() - t) * 1000)
print("go-to of 200 random addresses: median %.2f ms, p99 %.2f ms" %
      (statistics.median(times), percentile(times, 99)))

connection.request("POST", "/api/run", body="code=11", headers={**headers, "Content-Type": "application/x-www-form-urlencoded"})
t = time.perf_counter()
connection.getresponse().read()
print("run code 11 from the page: %.2f s" % (time.perf_counter() - t))

if frames:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    import tempfile
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    profile = tempfile.mkdtemp()
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--window-size=1280,900", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    for flag in flags:
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    # Opened twice: the first time includes the fresh browser's own start.
    for attempt in ("a fresh", "a warm"):
        t = time.perf_counter()
        driver.get("http://127.0.0.1:%d/?token=%s" % (port, token))
        while not driver.execute_script("return window.glimra && window.glimra.ready()"):
            time.sleep(0.01)
        print("in %s browser: the page's first screenful of rows %.3f s after it was opened" %
              (attempt, time.perf_counter() - t))
    # 1,000 frames of 100 rows each: in each frame the scroll's script, then
    # style and layout forced at once, timed by performance.now(); paint is
    # not in it (headless Chromium paints off the page's thread).
    driver.set_script_timeout(300)
    work = driver.execute_async_script("""
        const done = arguments[0], times = [];
        let n = 0;
        function frame() {
          const t = performance.now();
          window.glimra.scrollRows(100);
          document.getElementById('rows').getBoundingClientRect();
          times.push(performance.now() - t);
          if (++n < 1000) requestAnimationFrame(frame); else done(times);
        }
        requestAnimationFrame(frame);""")
    driver.quit()
    print("scrolling 100,000 rows in 1,000 frames (flags: %s): frame work median %.2f ms, p95 %.2f ms, max %.2f ms" %
          (" ".join(f for f in flags if not f.startswith("--user-data-dir")), statistics.median(work), percentile(work, 95), max(work)))

peak = peak_kib(server.pid)
server.send_signal(2)
server.wait()
print("server peak memory after those and run code 11: %.0f MiB, %.2f times the batch load with run code 11" %
      (peak / 1024, peak / batch_11_kib))
