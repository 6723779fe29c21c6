#!/usr/bin/env python3
"""The web console in a real browser: headless Chromium driven by Selenium, on the real program
serving a copy of the example volumes over tcp, with oxbel-client as the BBC.

Usage: browser_test.py PROGRAM CLIENT EXAMPLE_DIR SCREENSHOT_DIR TOOL

Exits 77 (skipped) with one line saying what to install when Chromium, chromedriver or Selenium
are missing; a screenshot of each page is kept in SCREENSHOT_DIR.
"""
import http.server
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import threading
import unittest
import urllib.request
import zipfile

SKIPPED = 77

try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.select import Select
    from selenium.webdriver.support import expected_conditions as ready
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

PROGRAM, CLIENT, EXAMPLE, SHOTS, TOOL = [os.path.abspath(a) if a else None
                                        for a in (sys.argv[1:6] + [None] * 5)[:5]]

# 10 PRINT "HELLO FROM BASIC" / 20 GOTO 10, as BBC BASIC stores it: each line 0x0D, the
# number high and low, the length from the 0x0D on, the text as typed after the number (its
# space too) with PRINT (0xF1) and GOTO (0xE5) as tokens and the line number after GOTO as 0x8D
# and three encoded bytes; then 0x0D 0xFF.
def basic_line(number, text):
    return bytes([0x0D, number >> 8, number & 0xFF, 4 + len(text)]) + text

def encoded_line_number(n):
    lo, hi = n & 0xFF, n >> 8
    return bytes([0x8D, (((lo & 0xC0) >> 2) | ((hi & 0xC0) >> 4)) ^ 0x54, (lo & 0x3F) | 0x40,
                  (hi & 0x3F) | 0x40])

PROGRAM_BYTES = (basic_line(10, b' \xf1 "HELLO FROM BASIC"') +
                 basic_line(20, b' \xe5 ' + encoded_line_number(10)) + b"\x0d\xff")


class Console(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="oxbel-browser-")
        for part in ("volumes", "quicky"):
            shutil.copytree(os.path.join(EXAMPLE, part), os.path.join(cls.work, part))
        # An image volume beside the directories, with a screen saved with its palette.
        shutil.copy(os.path.join(EXAMPLE, "demo.ssd"), os.path.join(cls.work, "volumes", "DEMO.ssd"))
        with open(os.path.join(cls.work, "oxbel.cnf"), "w") as cnf:
            cnf.write("LinkDevice tcp:127.0.0.1:0\nVolumePath volumes\nQuickyPath quicky\n"
                      "DefaultVolume OxBoot\nWebConsole 127.0.0.1:0\n")
        cls.server = subprocess.Popen([PROGRAM], cwd=cls.work, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        out = ""
        deadline = time.time() + 20
        while "Serving" not in out and time.time() < deadline:
            line = cls.server.stdout.readline()
            if not line:
                break
            out += line
        link = re.search(r"Link device +: (tcp:[0-9.]+:[0-9]+)", out)
        web = re.search(r"Web console +: (http://\S+)/", out)
        if not link or not web:
            cls.server.kill()
            raise RuntimeError("the program did not start: " + out)
        cls.device, cls.base = link.group(1), web.group(1)
        options = webdriver.ChromeOptions()
        # Any name under evil.test is loopback: the names another site's page may rebind.
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage", "--window-size=1100,850",
                         "--host-resolver-rules=MAP *.evil.test 127.0.0.1, MAP evil.test 127.0.0.1"):
            options.add_argument(argument)
        cls.downloads = os.path.join(cls.work, "downloads")
        os.mkdir(cls.downloads)
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False})
        cls.browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")),
                                       options=options)
        cls.browser.set_page_load_timeout(15)
        os.makedirs(SHOTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.send_signal(signal.SIGTERM)
        try:
            cls.server.wait(10)
        except subprocess.TimeoutExpired:
            cls.server.kill()
        shutil.rmtree(cls.work, ignore_errors=True)

    def client(self, *args):
        done = subprocess.run([CLIENT, self.device, *args], capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return done.stdout.decode(errors="replace")

    def wait_for(self, css, timeout=10):
        return WebDriverWait(self.browser, timeout).until(
            ready.presence_of_element_located((By.CSS_SELECTOR, css)))

    def wait_for_text(self, css, text, timeout=10):
        try:
            WebDriverWait(self.browser, timeout).until(
                ready.text_to_be_present_in_element((By.CSS_SELECTOR, css), text))
        except TimeoutException:
            self.shot("failed-" + self.id().split(".")[-1])
            shown = self.browser.find_element(By.TAG_NAME, "body").text
            self.fail("%r never showed %r; the page shows:\n%s" % (css, text, shown))

    def shot(self, name):
        self.browser.save_screenshot(os.path.join(SHOTS, name + ".png"))

    def drive_row(self, name):
        return self.wait_for('#catalogue tr[data-name="%s"]' % name)

    def test_1_links_page_shows_a_bbcs_requests_live_and_pauses(self):
        self.browser.get(self.base + "/#/links")
        self.wait_for("#links .link")
        self.client("cat")
        self.wait_for_text("#requests", "OSFSC *CAT -> text")
        self.wait_for_text("#links .link", "OxBoot")
        # Paused, a request is held back; resumed, it is shown.
        self.browser.find_element(By.ID, "pause").click()
        self.client("info", "*.*")
        time.sleep(0.6)
        self.assertNotIn("*INFO", self.browser.find_element(By.ID, "requests").text)
        self.browser.find_element(By.ID, "pause").click()
        self.wait_for_text("#requests", "*INFO :0.*.* -> text")
        self.shot("links")

    def test_2_an_upload_through_the_page_is_the_bbcs_file_byte_for_byte(self):
        notes = bytes(range(256)) * 9 + b"end"
        path = os.path.join(self.work, "notes.bin")
        with open(path, "wb") as f:
            f.write(notes)
        with open(path + ".inf", "w") as f:
            f.write("$.NOTES FFFF1900 FFFF8023 %06X\n" % len(notes))
        prog = os.path.join(self.work, "prog")
        with open(prog, "wb") as f:
            f.write(PROGRAM_BYTES)
        with open(prog + ".inf", "w") as f:
            f.write("$.PROG FFFF0E00 FFFF8023 %06X\n" % len(PROGRAM_BYTES))
        self.browser.get(self.base + "/#/drive/OxBoot/0")
        self.wait_for("#upload-file").send_keys(
            "\n".join([path, path + ".inf", prog, prog + ".inf"]))
        self.drive_row("$.NOTES")
        self.drive_row("$.PROG")
        self.shot("drive")
        copy = os.path.join(self.work, "copy.bin")
        self.client("load", "$.NOTES", copy)
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), notes)
        self.assertIn("FFFF1900 FFFF8023", self.client("info", "$.NOTES"))

    def test_3_a_basic_program_is_viewed_as_its_listing(self):
        self.browser.get(self.base + "/#/drive/OxBoot/0")
        self.click_in_row("$.PROG", "td.name a")
        self.wait_for_text("#content", '10 PRINT "HELLO FROM BASIC"')
        self.assertIn("20 GOTO 10", self.browser.find_element(By.ID, "content").text)
        self.shot("file")
        # The selector shows the same file as a dump.
        self.browser.find_element(By.CSS_SELECTOR, '#view option[value="dump"]').click()
        self.wait_for_text("#content", "0D 00 0A")

    def test_4_a_download_is_the_file(self):
        self.browser.get(self.base + "/#/drive/OxBoot/0")
        self.click_in_row("$.README", "a.download")
        saved = os.path.join(self.downloads, "$.README")
        deadline = time.time() + 10
        while not os.path.exists(saved) and time.time() < deadline:
            time.sleep(0.1)
        with open(saved, "rb") as got, open(os.path.join(
                self.work, "volumes", "OxBoot", "0", "_doREADME"), "rb") as original:
            self.assertEqual(got.read(), original.read())

    def test_5_a_file_deleted_on_the_page_is_gone_from_the_bbcs_cat(self):
        self.assertIn("NOTES", self.client("cat"))
        self.browser.get(self.base + "/#/drive/OxBoot/0")
        self.click_in_row("$.NOTES", "button.act-delete")
        WebDriverWait(self.browser, 5).until(ready.alert_is_present()).accept()
        WebDriverWait(self.browser, 10).until(ready.invisibility_of_element_located(
            (By.CSS_SELECTOR, '#catalogue tr[data-name="$.NOTES"]')))
        self.assertNotIn("NOTES", self.client("cat"))

    def test_6_the_volumes_page_lists_and_finds(self):
        self.browser.get(self.base + "/#/volumes")
        self.wait_for('#volumes tr[data-volume="GAMES"]')
        self.browser.find_element(By.ID, "search").send_keys("HELLO")
        self.browser.find_element(By.CSS_SELECTOR, "#search-form button").click()
        self.wait_for_text("#found", "GAMES")
        self.shot("volumes")

    def test_7_a_page_whose_session_is_gone_gets_a_new_one(self):
        self.client("save", os.path.join(self.work, "notes.bin"), "$.KEEP")
        self.browser.get(self.base + "/#/drive/OxBoot/0")
        self.drive_row("$.KEEP")
        # More new sessions than are kept, elsewhere: the page's own is gone.
        for _ in range(300):
            urllib.request.urlopen(self.base + "/api/session").read()
        # The catalogue may be drawn again at any moment: an element found just before may be
        # gone, and is found again.
        WebDriverWait(self.browser, 10, ignored_exceptions=(StaleElementReferenceException,)).until(
            lambda b: b.find_element(
                By.CSS_SELECTOR, '#catalogue tr[data-name="$.KEEP"] button.act-lock').click()
            or True)
        WebDriverWait(self.browser, 10, ignored_exceptions=(StaleElementReferenceException,)).until(
            lambda b: "L" in b.find_element(
            By.CSS_SELECTOR, '#catalogue tr[data-name="$.KEEP"] td.locked').text)
        self.assertIn("L", self.client("info", "$.KEEP"))

    def test_8_a_view_that_does_not_fit_leaves_the_page_as_it_was(self):
        self.browser.get(self.base + "/#/file/OxBoot/0/%24.README")
        self.wait_for('#view option[value="text"]')
        shown = self.browser.find_element(By.ID, "content").text
        self.browser.find_element(By.CSS_SELECTOR, '#view option[value="basic"]').click()
        self.wait_for_text("#view-note", "not a BASIC program")
        self.assertEqual(self.browser.find_element(By.ID, "view").get_attribute("value"), "text")
        self.assertEqual(self.browser.find_element(By.ID, "content").text, shown)
        # A view that fits replaces the content, and the error is gone.
        self.browser.find_element(By.CSS_SELECTOR, '#view option[value="dump"]').click()
        WebDriverWait(self.browser, 10, ignored_exceptions=(StaleElementReferenceException,)).until(
            lambda b: b.find_element(By.ID, "view").get_attribute("value") == "dump")
        # The error goes when the dump has come, which may be a moment after the choice.
        WebDriverWait(self.browser, 10, ignored_exceptions=(StaleElementReferenceException,)).until(
            lambda b: b.find_element(By.ID, "view-note").text == "")

    def run_script(self, script):
        """Runs script (which ends by calling done with its result) in the page's origin."""
        self.browser.set_script_timeout(15)
        return self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];" + script)

    def test_9_a_page_of_another_origin_neither_reads_nor_changes_anything(self):
        self.client("save", os.path.join(self.work, "notes.bin"), "$.TARGET")
        port = self.base.rsplit(":", 1)[1]
        # A rebound name: another site's page whose name now resolves to loopback, on the
        # console's port, trying what the console's own page may do.
        for name in ("127.0.0.1.evil.test", "127.evil.test", "localhost.evil.test"):
            self.browser.get("http://%s:%s/" % (name, port))
            got = self.run_script("""
                const seen = [];
                const ask = async (path, init) => {
                  try { const r = await fetch(path, init); seen.push(r.status + " " + (await r.text())); }
                  catch (e) { seen.push("failed"); }
                };
                (async () => {
                  await ask("/api/catalogue?volume=OxBoot&drive=0");
                  await ask("/api/session");
                  await ask("/api/file?volume=OxBoot&drive=0&name=%24.TARGET",
                            { method: "DELETE", headers: { "X-CSRF-Token": "guess" } });
                  await ask("/api/volumes?name=REBOUND", { method: "POST" });
                  done(seen);
                })();""")
            for answer in got:
                self.assertTrue(answer.startswith("403 "), "%s: %s" % (name, got))
                self.assertNotIn("TARGET", answer)
        # A page of another origin asking the console by its own address: the browser keeps
        # the answers from it, and the console takes no change from it.
        page = b"<!DOCTYPE html><title>elsewhere</title>"
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), type("Page", (
            http.server.BaseHTTPRequestHandler,), {
                "do_GET": lambda h: (h.send_response(200), h.send_header("Content-Type", "text/html"),
                                     h.end_headers(), h.wfile.write(page)),
                "log_message": lambda *a: None}))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            self.browser.get("http://evil.test:%d/" % server.server_address[1])
            got = self.run_script("""
                const console = %r;
                const seen = [];
                (async () => {
                  try { const r = await fetch(console + "/api/links"); seen.push("read " + r.status); }
                  catch (e) { seen.push("unread"); }
                  for (const [method, path] of [["POST", "/api/volumes?name=FOREIGN"],
                                                ["POST", "/api/rename?volume=OxBoot&drive=0&name=%%24.TARGET&to=%%24.MOVED"],
                                                ["PUT", "/api/file?volume=OxBoot&drive=0&name=%%24.TARGET"],
                                                ["DELETE", "/api/file?volume=OxBoot&drive=0&name=%%24.TARGET"]]) {
                    try { await fetch(console + path, { method, mode: "no-cors", credentials: "include", body: method === "DELETE" ? undefined : "x" }); }
                    catch (e) {}
                  }
                  done(seen);
                })();""" % self.base)
            self.assertEqual(got, ["unread"])
        finally:
            server.shutdown()
        self.assertIn("TARGET", self.client("cat"))
        self.assertNotIn("MOVED", self.client("cat"))
        for volume in ("REBOUND", "FOREIGN"):
            self.assertFalse(os.path.exists(os.path.join(self.work, "volumes", volume)))
        with open(os.path.join(self.work, "notes.bin"), "rb") as original:
            self.assertEqual(self.client_load("$.TARGET"), original.read())

    def tool(self, *args):
        done = subprocess.run([TOOL, "--volumes", os.path.join(self.work, "volumes"), *args],
                              capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return done.stdout.decode(errors="replace")

    def sample(self, length):
        path = os.path.join(self.work, "sample%d" % length)
        with open(path, "wb") as f:
            f.write(bytes(range(256)) * (length // 256) + b"x" * (length % 256))
        return path

    def gone(self, css, timeout=10):
        WebDriverWait(self.browser, timeout).until(
            ready.invisibility_of_element_located((By.CSS_SELECTOR, css)))

    def test_9b_a_drive_page_follows_every_change_without_a_reload(self):
        for volume in ("OxBoot", "DEMO"):
            self.browser.get(self.base + "/#/drive/%s/0" % volume)
            self.wait_for("#catalogue tbody tr")
            self.browser.execute_script("window.notReloaded = true;")
            # A BBC's save, then the volume tool's lock and delete, from another process.
            if volume == "OxBoot":
                self.client("save", self.sample(300), "$.LIVE")
            else:
                self.tool("put", volume, self.sample(300), "$.LIVE")
            self.drive_row("$.LIVE")
            self.tool("access", volume, "$.LIVE", "L")
            self.wait_for_text('#catalogue tr[data-name="$.LIVE"] td.locked', "L")
            self.shot("live-" + volume)
            self.tool("access", volume, "$.LIVE")
            self.tool("delete", volume, "$.LIVE")
            self.gone('#catalogue tr[data-name="$.LIVE"]')
            self.assertTrue(self.browser.execute_script("return window.notReloaded === true;"))

    def assert_no_sideways_scrolling(self, name):
        wide = self.browser.execute_script(
            "return [document.documentElement.scrollWidth, window.innerWidth];")
        self.shot("narrow-" + name)
        self.assertLessEqual(wide[0], wide[1], name + " scrolls sideways")

    def test_9c_every_page_fits_a_narrow_screen(self):
        self.browser.set_window_size(390, 844)
        try:
            for name, path, css in (("links", "/#/links", "#links .link"),
                                    ("volumes", "/#/volumes", "#volumes tbody tr"),
                                    ("drive", "/#/drive/OxBoot/0", "#catalogue tbody tr"),
                                    ("text", "/#/file/OxBoot/0/%24.README", "pre#content"),
                                    ("screen", "/#/file/DEMO/0/S.BACK", "#content")):
                self.browser.get(self.base + path)
                self.wait_for(css)
                if name in ("text", "screen"):
                    # The page before may have had a #content of its own.
                    self.wait_for_text("#page h2", path.rsplit("/", 1)[1].replace("%24", "$"))
                if name == "screen":
                    self.browser.find_element(By.CSS_SELECTOR, '#view option[value="screen"]').click()
                    self.wait_for("img#content")
                    self.browser.execute_script("localStorage.clear();")
                self.assert_no_sideways_scrolling(name)
        finally:
            self.browser.set_window_size(1100, 850)

    def press(self, key):
        ActionChains(self.browser).send_keys(key).perform()

    def focused(self):
        return self.browser.execute_script(
            "const a = document.activeElement; return a ? a.outerHTML.slice(0, 160) : '';")

    def test_9d_every_control_is_reached_and_worked_by_keyboard(self):
        self.client("save", self.sample(30000), "$.BIG")
        self.browser.get(self.base + "/#/drive/OxBoot/0")
        self.drive_row("$.BIG")
        self.wait_for("#chosen-target option")  # the page's last part to come
        controls = self.browser.execute_script("""
            return Array.from(document.querySelectorAll('main a[href], main button, main input, main select'))
              .filter((c) => c.offsetParent !== null).map((c) => c.outerHTML.slice(0, 160));""")
        reached = set()
        for _ in range(len(controls) + 20):
            self.press(Keys.TAB)
            reached.add(self.focused())
        self.assertEqual([c for c in controls if c not in reached], [])
        # A heading sorts by Enter and by Space, and says its order.
        while 'data-key="length"' not in self.focused():
            self.press(Keys.TAB)
        self.press(Keys.ENTER)
        heading = '#catalogue th:has(button[data-key="length"])'
        self.wait_for(heading + '[aria-sort="ascending"]')
        self.press(Keys.SPACE)
        self.wait_for(heading + '[aria-sort="descending"]')
        first = self.browser.find_element(By.CSS_SELECTOR, "#catalogue tbody tr").get_attribute("data-name")
        self.assertEqual(first, "$.BIG")
        self.assertIn('data-key="length"', self.focused())

    def test_9e_dark_mode_when_the_system_asks_for_it(self):
        def background():
            self.browser.get(self.base + "/#/drive/OxBoot/0")
            self.wait_for("#catalogue tbody tr")
            return self.browser.execute_script("""
                const parts = (c) => c.match(/[0-9.]+/g).slice(0, 3).map(Number);
                const b = parts(getComputedStyle(document.body).backgroundColor);
                const t = parts(getComputedStyle(document.body).color);
                return [b[0] + b[1] + b[2], t[0] + t[1] + t[2]];""")
        light = background()
        self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        try:
            dark = background()
            self.shot("dark-drive")
        finally:
            self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        self.assertGreater(light[0], light[1])  # light paper, dark ink
        self.assertLess(dark[0], dark[1])       # dark paper, light ink

    def assert_drawn(self):
        """The screen's picture has come, 640 pixels wide as every mode is drawn."""
        WebDriverWait(self.browser, 10, ignored_exceptions=(StaleElementReferenceException,)).until(
            lambda b: b.execute_script(
                "const i = document.querySelector('img#content'); return i && i.complete;"))
        self.assertEqual(self.browser.execute_script(
            "return document.querySelector('img#content').naturalWidth;"), 640)

    def test_9f_a_screen_keeps_its_choices_and_mode_7_draws_its_blocks(self):
        self.browser.get(self.base + "/#/file/DEMO/0/S.BACK")
        self.wait_for('#view option[value="screen"]').click()
        self.wait_for("img#content")
        Select(self.browser.find_element(By.ID, "screen-mode")).select_by_value("2")
        for field, value in (("screen-start", "48"), ("screen-palette", "@0")):
            self.browser.find_element(By.ID, field).clear()
            self.browser.find_element(By.ID, field).send_keys(value)
        self.browser.find_element(By.CSS_SELECTOR, '#screen-form button[type="submit"]').click()
        self.wait_for_text("#screen-note", "kept for this file")
        self.assert_drawn()
        self.shot("screen")
        # Shown again later, the file has the same choices.
        self.browser.get(self.base + "/#/volumes")
        self.wait_for("#volumes tbody tr")
        self.browser.get(self.base + "/#/file/DEMO/0/S.BACK")
        self.wait_for("img#content")
        self.assert_drawn()
        self.assertEqual(self.browser.find_element(By.ID, "screen-mode").get_attribute("value"), "2")
        self.assertEqual(self.browser.find_element(By.ID, "screen-start").get_attribute("value"), "48")
        self.assertEqual(self.browser.find_element(By.ID, "screen-palette").get_attribute("value"), "@0")
        # A palette that is none is told beside the form; the picture stays.
        self.browser.find_element(By.ID, "screen-palette").clear()
        self.browser.find_element(By.ID, "screen-palette").send_keys("zz")
        self.browser.find_element(By.CSS_SELECTOR, '#screen-form button[type="submit"]').click()
        self.wait_for_text("#screen-note", "a palette is")
        self.assert_drawn()
        self.assertEqual(self.browser.find_element(By.ID, "status").text, "")

        # MODE 7: white graphics, a full block, a left and a right column, a mixed sextant,
        # then red text; the blocks are cells of the page's own, no font's.
        row = bytes([0x97, 0x7F, 0x35, 0x6A, 0x23]) + b" " * 35
        tele = row + bytes([0x81]) + b"HELLO".ljust(39) + b" " * 40 * 23
        path = os.path.join(self.work, "tele")
        with open(path, "wb") as f:
            f.write(tele)
        self.tool("put", "OxBoot", path, "$.TELE", "--load", "7C00", "--exec", "7C00")
        self.browser.get(self.base + "/#/file/OxBoot/0/%24.TELE")
        self.wait_for_text("#content", "HELLO")
        shown = self.browser.execute_script("""
            const content = document.getElementById('content');
            const blocks = Array.from(content.querySelectorAll('.sx')).slice(0, 4);
            return { text: content.textContent,
                     cells: blocks.map((b) => Array.from(b.children).map((i) => i.className === 'on' ? 1 : 0).join('')),
                     full: getComputedStyle(blocks[0].children[0]).backgroundColor,
                     width: blocks[0].getBoundingClientRect().width };""")
        self.shot("mode7")
        self.assertFalse(re.search("[\U0001FB00-\U0001FB3B\u2588\u258C\u2590]", shown["text"]))
        self.assertEqual(shown["cells"], ["111111", "101010", "010101", "110000"])
        self.assertEqual(shown["full"], "rgb(255, 255, 255)")
        self.assertGreater(shown["width"], 4)

    def test_9g_volumes_show_their_free_space_the_quicky_and_link_to_their_drives(self):
        self.browser.get(self.base + "/#/volumes")
        quicky = self.wait_for('#volumes tr[data-volume="_"]')
        self.assertIn("quicky volume", quicky.text)
        self.assertNotIn("quicky volume", self.browser.find_element(
            By.CSS_SELECTOR, '#volumes tr[data-volume="GAMES"]').text)
        self.assertRegex(self.browser.find_element(
            By.CSS_SELECTOR, '#volumes tr[data-volume="DEMO"] .drive').text, r"^:0 \d+ files?, [0-9.]+ KB free$")
        self.browser.find_element(By.CSS_SELECTOR, '#volumes tr[data-volume="GAMES"] td.name a').click()
        self.wait_for_text("#drive-name", "GAMES :0")
        self.assertRegex(self.browser.find_element(By.ID, "free").text, r"free$")
        # A change refused is told beside its control, not elsewhere.
        title = self.browser.find_element(By.ID, "title")
        title.clear()
        title.send_keys("caf\u00e9")
        self.browser.find_element(By.CSS_SELECTOR, "#title-form button").click()
        self.wait_for("#title-note.error")
        self.assertEqual(self.browser.find_element(By.ID, "status").text.count("title"), 0)

    def downloaded(self, name):
        path = os.path.join(self.downloads, name)
        deadline = time.time() + 10
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.1)
        with open(path, "rb") as f:
            return f.read()

    def click_in_row(self, name, css):
        """Clicks css in the row of name, found again when the rows were drawn anew meanwhile."""
        self.drive_row(name)
        WebDriverWait(self.browser, 10, ignored_exceptions=(StaleElementReferenceException,)).until(
            lambda b: b.find_element(
                By.CSS_SELECTOR, '#catalogue tr[data-name="%s"] %s' % (name, css)).click() or True)

    def choose(self, *names):
        for name in names:
            self.click_in_row(name, "input.pick")
        self.wait_for_text("#chosen-count", "%d file" % len(names))

    def test_9h_several_files_at_once_by_the_requests_of_a_bbc(self):
        one, two = self.sample(700), self.sample(1300)
        self.client("save", one, "$.ONE")
        self.client("save", two, "$.TWO")
        self.browser.get(self.base + "/#/drive/OxBoot/0")
        self.choose("$.ONE", "$.TWO")
        self.shot("several")
        # As a zip of each file with its .inf, and as one .ssd.
        self.browser.find_element(By.ID, "chosen-zip").click()
        with zipfile.ZipFile(io.BytesIO(self.downloaded("OxBoot-0.zip"))) as got:
            self.assertEqual(sorted(got.namelist()), ["$.ONE", "$.ONE.inf", "$.TWO", "$.TWO.inf"])
            with open(two, "rb") as f:
                self.assertEqual(got.read("$.TWO"), f.read())
            self.assertEqual(got.read("$.ONE.inf"), b"$.ONE 00000000 00000000 000002BC\n")
        self.browser.find_element(By.ID, "chosen-ssd").click()
        image = self.downloaded("OxBoot-0.ssd")
        self.assertEqual(sorted(image[8 * i:8 * i + 8] for i in (1, 2)),
                         [b"ONE    $", b"TWO    $"])
        # Copied to another volume; moved to another drive there; deleted.
        Select(self.browser.find_element(By.ID, "chosen-target")).select_by_visible_text("GAMES :0")
        self.browser.find_element(By.ID, "chosen-copy").click()
        self.wait_for_text("#chosen-note", "Copied 2 to GAMES :0.")
        self.assertIn("$.ONE", self.tool("cat", "GAMES:0"))
        self.browser.find_element(By.ID, "chosen-copy").click()
        self.wait_for_text("#chosen-note", "$.ONE: Exists; $.TWO: Exists")
        self.click_in_row("$.ONE", "input.pick")
        self.wait_for_text("#chosen-count", "1 file chosen")
        Select(self.browser.find_element(By.ID, "chosen-target")).select_by_visible_text("GAMES :2")
        self.browser.find_element(By.ID, "chosen-move").click()
        self.wait_for_text("#chosen-note", "Moved 1 to GAMES :2.")
        self.gone('#catalogue tr[data-name="$.TWO"]')
        self.assertIn("$.TWO", self.tool("cat", "GAMES:2"))
        self.choose("$.ONE")
        self.browser.find_element(By.ID, "chosen-delete").click()
        WebDriverWait(self.browser, 5).until(ready.alert_is_present()).accept()
        self.gone('#catalogue tr[data-name="$.ONE"]')
        self.assertNotIn("ONE", self.client("cat"))
        # Each file went by a BBC's requests, logged with the browser's name.
        lines = [r["line"] for r in json.loads(urllib.request.urlopen(
            self.base + "/api/requests").read())["requests"]]
        for wanted in ("OSFILE save :0.$.TWO", "OSFILE delete :0.$.TWO", "OSFILE load :0.$.ONE"):
            self.assertTrue(any(" web 127.0.0.1:" in l and wanted in l for l in lines),
                            "%s is not among %s" % (wanted, lines[-12:]))

    def client_load(self, name):
        copy = os.path.join(self.work, "loaded.bin")
        self.client("load", name, copy)
        with open(copy, "rb") as f:
            return f.read()


if __name__ == "__main__":
    if None in (PROGRAM, CLIENT, EXAMPLE, SHOTS, TOOL):
        sys.exit(__doc__)
    missing = [name for name, found in (("python3-selenium", webdriver is not None),
                                        ("chromium", shutil.which("chromium")),
                                        ("chromium-driver", shutil.which("chromedriver")))
               if not found]
    if missing:
        print("browser tests skipped: missing %s (sudo apt-get install -y %s)"
              % (", ".join(missing), " ".join(missing)))
        sys.exit(SKIPPED)
    unittest.main(argv=sys.argv[:1], verbosity=2)
