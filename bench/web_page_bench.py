#!/usr/bin/env python3
"""The web console's pages in headless Chromium, on a copy of the example volumes: the links
page from navigation to its links shown, and a drive's page to its shown catalogue. Target:
each under 500 ms. Usage: web_page_bench.py PROGRAM EXAMPLE_DIR. Exits 77 without Chromium."""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions as ready
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    sys.exit(77)
if not shutil.which("chromium") or not shutil.which("chromedriver"):
    sys.exit(77)

program, example = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp(prefix="oxbel-page-bench-")
for part in ("volumes", "quicky"):
    shutil.copytree(os.path.join(example, part), os.path.join(work, part))
with open(os.path.join(work, "oxbel.cnf"), "w") as cnf:
    cnf.write("LinkDevice tcp:127.0.0.1:0\nVolumePath volumes\nQuickyPath quicky\n"
              "DefaultVolume OxBoot\nWebConsole 127.0.0.1:0\n")
server = subprocess.Popen([program], cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
out = ""
while "Serving" not in out:
    line = server.stdout.readline()
    if not line:
        sys.exit("the program did not start: " + out)
    out += line
base = re.search(r"Web console +: (http://\S+)/", out).group(1)
options = webdriver.ChromeOptions()
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
    options.add_argument(argument)
browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
try:
    def timed(path, css):
        browser.get("about:blank")
        start = time.perf_counter()
        browser.get(base + path)
        # Looked for every 5 ms: by default every half second, which the timings would show.
        WebDriverWait(browser, 10, poll_frequency=0.005).until(
            ready.presence_of_element_located((By.CSS_SELECTOR, css)))
        return (time.perf_counter() - start) * 1000

    timed("/#/links", "#links .link")  # warm-up
    links = statistics.median(timed("/#/links", "#links .link") for _ in range(7))
    drive = statistics.median(timed("/#/drive/OxBoot/0", "#catalogue tbody tr") for _ in range(7))
finally:
    browser.quit()
    server.send_signal(signal.SIGTERM)
    server.wait(10)
    shutil.rmtree(work, ignore_errors=True)
print("links page, navigation to links shown    : %8.1f ms (median of 7; target under 500 ms)"
      % links)
print("drive page, navigation to its catalogue  : %8.1f ms (median of 7; target under 500 ms)"
      % drive)
sys.exit(0 if links < 500 and drive < 500 else 1)
