"""Driving the page in Debian's headless Chromium with real input events."""
import base64
import os
import shutil
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"


class Page:
    def __init__(self, url, downloads, width=1280, height=800):
        self.url = url
        self.downloads = downloads
        self.size = (width, height)

    def __enter__(self):
        os.makedirs(self.downloads, exist_ok=True)
        self.profile = tempfile.mkdtemp(prefix="zefo-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-dev-shm-usage", f"--user-data-dir={self.profile}",
                     f"--window-size={self.size[0]},{self.size[1]}"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            # Chromium refuses to start its sandbox as root.
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})
        self.driver.get(self.url)
        return self

    def __exit__(self, *exc):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def run(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, condition, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.run(f"return Boolean({condition})"):
                return
            time.sleep(0.02)
        message = self.run("return document.getElementById('message').textContent")
        raise AssertionError(f"timed out waiting for {condition} (page says {message!r})")

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def open_file(self, path):
        self.driver.find_element(By.ID, "file").send_keys(os.path.abspath(path))

    def hand_over(self, path, how):
        """Gives the page a file as a drop on the image area or as a paste."""
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        self.run("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], arguments[1], { type: 'image/png' }));
            if (arguments[2] === 'drop') {
              const stage = document.getElementById('stage');
              for (const type of ['dragenter', 'dragover', 'drop']) {
                stage.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
              }
            } else {
              window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer }));
            }""", data, os.path.basename(path), how)

    def set_brush(self, size):
        self.run("const s = document.getElementById('brush'); s.value = arguments[0];"
                 "s.dispatchEvent(new Event('input'));", str(size))

    def choose(self, select, value):
        """Picks a value of a select element, as a user's choice does."""
        self.run("const s = document.getElementById(arguments[0]); s.value = arguments[1];"
                 "s.dispatchEvent(new Event('change'));", select, value)

    def to_viewport(self, x, y):
        """Viewport coordinates of image pixel (x, y)'s centre."""
        scale, left, top = map(float, self.run("return document.body.dataset.view").split())
        rect = self.run("return document.getElementById('view').getBoundingClientRect()")
        return (round(rect["left"] + left + (x + 0.5) * scale),
                round(rect["top"] + top + (y + 0.5) * scale))

    def _pointer(self, kind):
        pointer = PointerInput(kind, kind)
        # Moves of one frame each, as a hand makes them.
        return ActionBuilder(self.driver, mouse=pointer, duration=16), pointer

    def stroke(self, *strokes, kind=interaction.POINTER_MOUSE, steps=6):
        """For each list of image points: presses at the first, moves through
        the others, releases; the strokes follow each other at once."""
        builder, _ = self._pointer(kind)
        action = builder.pointer_action
        for points in strokes:
            screen = [self.to_viewport(x, y) for x, y in points]
            action.move_to_location(*screen[0]).pointer_down()
            for (x0, y0), (x1, y1) in zip(screen, screen[1:]):
                for i in range(1, steps + 1):
                    action.move_to_location(round(x0 + (x1 - x0) * i / steps),
                                            round(y0 + (y1 - y0) * i / steps))
            action.pointer_up()
        builder.perform()

    def click(self, x, y, kind=interaction.POINTER_MOUSE):
        builder, _ = self._pointer(kind)
        builder.pointer_action.move_to_location(*self.to_viewport(x, y)).pointer_down().pointer_up()
        builder.perform()

    def pinch(self, x, y, start, end, steps=10):
        """Two fingers at start pixels either side of image point (x, y), spread to end."""
        cx, cy = self.to_viewport(x, y)
        builder = ActionBuilder(self.driver)
        fingers = [builder.add_pointer_input(interaction.POINTER_TOUCH, f"finger{i}") for i in (1, 2)]
        for finger, side in zip(fingers, (-1, 1)):
            finger.create_pointer_move(duration=0, x=cx + side * start, y=cy)
            finger.create_pointer_down()
            for i in range(1, steps + 1):
                finger.create_pointer_move(duration=20, x=round(cx + side * (start + (end - start) * i / steps)), y=cy)
            finger.create_pointer_up(0)
        builder.perform()

    def press(self, key, ctrl=False, shift=False):
        chain = ActionChains(self.driver)
        held = [k for k, on in ((Keys.CONTROL, ctrl), (Keys.SHIFT, shift)) if on]
        for k in held:
            chain.key_down(k)
        chain.send_keys(key.upper() if shift else key)
        for k in reversed(held):
            chain.key_up(k)
        chain.perform()

    def download(self, button, name, timeout=30):
        """Clicks a download button and returns the path of the file it saved."""
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        self.driver.find_element(By.ID, button).click()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path) and not os.path.exists(path + ".crdownload"):
                return path
            time.sleep(0.05)
        raise AssertionError(f"{name} was not downloaded")
