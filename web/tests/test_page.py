#!/usr/bin/python3
"""Tests of kestrel.html in headless Chromium, opened from file:// as a user double-clicks it.

The reference for every figure and message is the native kestrel-cli given the same texts and
seed. Screenshots at a phone's and a desktop's size are kept in artifacts/.

usage: test_page.py PAGE_HTML KESTREL_CLI ARTIFACTS_DIR [TEST_NAME…]
With test names, only those tests run. Ends with the line "N passed, M failed"; exit status 1 when any failed.
"""
import functools
import http.server
import json
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zlib

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
CHROMIUM_FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--hide-scrollbars",
]
ANSWER_TIMEOUT = 30  # seconds; a run takes milliseconds, a slow shared machine far more

INPUT_IDS = [
    "exchange-rate",
    "spin-rate",
    "payout-per-round",
    "bonus-ball-delta",
    "play-hours",
    "stored-balls",
    "carry-over",
    "days",
]
RESULT_KEYS = [
    "max_chain",
    "average_bonus_balls",
    "max_win",
    "average_investment",
    "max_investment",
    "average_profit",
]
PHONE = (360, 740)
DESKTOP = (1024, 768)
ACCENT = (255, 96, 96)  # the window's light red, the page's masthead

PAGE, CLI, ARTIFACTS = None, None, None
TESTS = []
# Figures that pass through the C library's mathematical functions (the normal and chi-square
# distributions) may differ from the native build's in the last bits; all else is equal.
FIGURE_TOLERANCE = 1e-9


def test(function):
    TESTS.append(function)
    return function


# ---------------------------------------------------------------------------------------------
# The reference: kestrel-cli with the same texts


def cli_answer(texts, seed):
    """kestrel-cli --json's answer for the eight texts (dict id -> text; the rest default)."""
    args = [str(CLI), "--json", "--seed", str(seed)]
    for input_id, text in texts.items():
        args += ["--" + input_id, text]
    done = subprocess.run(args, capture_output=True, text=True, encoding="utf-8")
    if done.returncode not in (0, 1):
        raise AssertionError(f"kestrel-cli failed: {done.stderr.strip()}")
    return json.loads(done.stdout)


def cli_many_runs(command, texts, seed, runs, *options):
    """kestrel-cli COMMAND --json's answer (analyze, border, sweep) for the texts, seed, runs."""
    args = [str(CLI), command, "--json", "--seed", str(seed), "--runs", str(runs), *options]
    for input_id, text in texts.items():
        args += ["--" + input_id, text]
    done = subprocess.run(args, capture_output=True, text=True, encoding="utf-8")
    if done.returncode not in (0, 1):
        raise AssertionError(f"kestrel-cli {command} failed: {done.stderr.strip()}")
    return json.loads(done.stdout)


def cli_analysis(texts, seed, runs):
    return cli_many_runs("analyze", texts, seed, runs)


def cli_help():
    done = subprocess.run([str(CLI), "--help"], capture_output=True, text=True, encoding="utf-8")
    return done.stdout


# ---------------------------------------------------------------------------------------------
# The browser


def start_browser(size=DESKTOP, phone=False, log_requests=False):
    """Headless Chromium at size (a phone's, emulated, when phone); its console is logged, and
    with log_requests every request the page makes too."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in CHROMIUM_FLAGS:
        options.add_argument(flag)
    profile = tempfile.mkdtemp(prefix="kestrel-chromium-")
    options.add_argument("--user-data-dir=" + profile)
    options.add_argument(f"--window-size={size[0]},{size[1]}")
    logs = {"browser": "ALL", "performance": "ALL"} if log_requests else {"browser": "ALL"}
    options.set_capability("goog:loggingPrefs", logs)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.profile = profile
    if phone:
        # Headless windows are at least 500 px wide: a phone's width needs its emulation.
        driver.execute_cdp_cmd(
            "Emulation.setDeviceMetricsOverride",
            {"width": size[0], "height": size[1], "deviceScaleFactor": 2, "mobile": True},
        )
    return driver


def quit_browser(driver):
    driver.quit()
    shutil.rmtree(driver.profile, ignore_errors=True)


def open_page(driver, url=None, keep_storage=False):
    """Opens the page as a first visit: what earlier tests typed is not restored."""
    if not keep_storage:
        driver.execute_script("try { localStorage.clear(); } catch (e) {}")
    driver.get(url or PAGE.as_uri())
    WebDriverWait(driver, ANSWER_TIMEOUT).until(
        lambda d: d.execute_script("return document.readyState") == "complete"
    )


def answers(driver):
    return int(driver.find_element(By.TAG_NAME, "body").get_attribute("data-answers") or 0)


def utf16_units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(data[i : i + 2], "little") for i in range(0, len(data), 2)]


def set_text(driver, element_id, text):
    """Types text into a box as a user would; characters beyond the keyboard's are inserted."""
    box = driver.find_element(By.ID, element_id)
    box.clear()
    # Clearing a box by hand is an input, which clear() does not send.
    driver.execute_script("arguments[0].dispatchEvent(new Event('input', {bubbles: true}))", box)
    if all(ord(c) <= 0xFFFF and not 0xD800 <= ord(c) <= 0xDFFF for c in text):
        box.send_keys(text)
        actual = box.get_attribute("value")
        if actual != text:
            raise AssertionError(f"{element_id} holds {actual!r}, not {text!r}")
        return
    # As UTF-16 units, which also carry an unpaired surrogate through.
    driver.execute_script(
        "arguments[0].value = String.fromCharCode(...arguments[1]);"
        "arguments[0].dispatchEvent(new Event('input', {bubbles: true}));",
        box,
        utf16_units(text),
    )
    if box_units(driver, element_id) != utf16_units(text):
        raise AssertionError(f"{element_id} holds other units than {text!r}")


def box_units(driver, element_id):
    """The UTF-16 units of a box's text."""
    return driver.execute_script(
        "const text = document.getElementById(arguments[0]).value;"
        "return Array.from({length: text.length}, (_, i) => text.charCodeAt(i));",
        element_id,
    )


def fill(driver, texts, seed_text):
    for input_id, text in texts.items():
        set_text(driver, input_id, text)
    set_text(driver, "seed", seed_text)


def start_and_wait(driver, press=None):
    """Clicks start (or calls press) and waits for the engine's answer."""
    before = answers(driver)
    (press or driver.find_element(By.ID, "start").click)()
    try:
        WebDriverWait(driver, ANSWER_TIMEOUT).until(lambda d: answers(d) > before)
    except TimeoutException:
        raise AssertionError("the page gave no answer") from None


def shown_results(driver):
    """The six results as the page shows them: (value, text), and the seed used."""
    results = {}
    for key in RESULT_KEYS:
        output = driver.find_element(By.ID, key.replace("_", "-"))
        value = output.get_attribute("data-value")
        results[key] = (int(value) if value else None, output.text)
    return results, driver.find_element(By.ID, "used-seed").text


def dialog_state(driver):
    return driver.execute_script(
        """
        const dialog = document.getElementById('message');
        return {open: dialog.open, modal: dialog.matches(':modal'),
                text: document.getElementById('message-text').textContent,
                buttons: dialog.querySelectorAll('button').length,
                caption: document.getElementById('message-caption').textContent};
        """
    )


def close_dialog(driver):
    driver.find_element(By.ID, "message-ok").click()
    WebDriverWait(driver, ANSWER_TIMEOUT).until(lambda d: not dialog_state(d)["open"])


def assert_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: {actual!r} != {expected!r}")


def assert_results_match(driver, reference, what):
    results, used_seed = shown_results(driver)
    for key in RESULT_KEYS:
        value, text = results[key]
        assert_equal(value, reference[key], f"{what}: {key}")
        # Thousands separators, as Japanese users read numbers.
        assert_equal(text, f"{reference[key]:,}", f"{what}: {key} as shown")
    assert_equal(used_seed, str(reference["seed"]), f"{what}: seed used")


# ---------------------------------------------------------------------------------------------
# Screenshots: a small PNG reader, so that pixels can be checked without more packages


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA, non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, chunks, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG format"
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + best) & 0xFF
        rows.append([tuple(line[x : x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def element_box(driver, element_id):
    return driver.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,"
        " ratio: window.devicePixelRatio};",
        element_id,
    )


def dark_pixels(rows, box):
    r = box["ratio"]
    count = 0
    for y in range(int(box["top"] * r), int(box["bottom"] * r)):
        for x in range(int(box["left"] * r), int(box["right"] * r)):
            if sum(rows[y][x]) < 200:
                count += 1
    return count


def check_layout_and_screenshot(driver, name):
    """After a run at the browser's size: nothing scrolls sideways or overlaps, every box and
    result lies within the screen, and the screenshot shows the masthead and the figures."""
    width = driver.execute_script("return window.innerWidth")
    scroll_width = driver.execute_script("return document.documentElement.scrollWidth")
    if scroll_width > width:
        raise AssertionError(f"{name}: the page scrolls sideways ({scroll_width} > {width})")
    for input_id in INPUT_IDS + ["seed"]:
        label = driver.execute_script(
            "return document.querySelector(`label[for='${arguments[0]}']`)"
            ".getBoundingClientRect().right",
            input_id,
        )
        box = element_box(driver, input_id)
        if box["left"] < label or box["right"] > width or box["right"] - box["left"] < 60:
            raise AssertionError(f"{name}: the box {input_id} is cramped or hidden: {box}")
    # The whole page, results included, in one screenshot.
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.execute_cdp_cmd(
        "Emulation.setDeviceMetricsOverride",
        {
            "width": width,
            "height": height,
            "deviceScaleFactor": driver.execute_script("return window.devicePixelRatio"),
            "mobile": width < 500,
        },
    )
    png = driver.get_screenshot_as_png()
    (ARTIFACTS / f"kestrel-web-{name}.png").write_bytes(png)
    _, _, rows = png_pixels(png)
    masthead = element_box(driver, "run")  # just below the masthead
    ratio = masthead["ratio"]
    assert_equal(rows[int(4 * ratio)][int(4 * ratio)], ACCENT, f"{name}: masthead colour")
    for key in RESULT_KEYS:
        output_id = key.replace("_", "-")
        if dark_pixels(rows, element_box(driver, output_id)) < 20:
            raise AssertionError(f"{name}: the figure {output_id} is not drawn")
    if driver.execute_script("return !document.getElementById('analysis-figures').hidden"):
        for chart in ["profit-histogram", "cumulative-fan", "chain-chart", "border-chart"]:
            if red_pixels(rows, element_box(driver, chart)) < 200:
                raise AssertionError(f"{name}: the chart {chart} shows no bars or bands")


def red_pixels(rows, box):
    """Pixels of the charts' reds: bars, and the fan's bands over white."""
    r = box["ratio"]
    count = 0
    for y in range(int(box["top"] * r), int(box["bottom"] * r)):
        for x in range(int(box["left"] * r), int(box["right"] * r)):
            red, green, blue = rows[y][x]
            if red > 200 and green < 215 and red - green > 40 and abs(green - blue) < 20:
                count += 1
    return count


# ---------------------------------------------------------------------------------------------
# The tests


# Seeds and texts, each run in the page and by kestrel-cli: the six results must be equal.
RUN_CASES = [
    ("the defaults", 12345, {}),
    ("seed 0", 0, {}),
    (
        "the largest seed, a cut-off day and bonus balls lost",
        4294967295,
        {"carry-over": "0", "play-hours": "20", "bonus-ball-delta": "-2.5", "days": "30"},
    ),
    (
        "bounds of the rules",
        777,
        {"exchange-rate": "4", "spin-rate": "15", "payout-per-round": "200",
         "bonus-ball-delta": "10", "stored-balls": "0", "days": "1"},
    ),
    (
        "texts read as the window reads them",
        2024,
        {"exchange-rate": "3.5円", "spin-rate": " 2.25e1", "payout-per-round": "+97.5",
         "play-hours": "8時間", "stored-balls": "1d3", "days": "365日"},
    ),
    (
        "a 300-character text whose digits end within 254 bytes",
        99,
        {"exchange-rate": "0." + "0" * 250 + "1" + "9" * 47, "days": "20"},
    ),
]


@test
def results_equal_the_cli(driver):
    for what, seed, texts in RUN_CASES:
        open_page(driver)
        fill(driver, texts, str(seed))
        start_and_wait(driver)
        reference = cli_answer(texts, seed)
        if "error" in reference:
            raise AssertionError(f"{what}: kestrel-cli refused the case: {reference['error']}")
        assert_equal(dialog_state(driver)["open"], False, f"{what}: dialog")
        assert_results_match(driver, reference, what)


@test
def an_empty_seed_box_takes_the_clock(driver):
    open_page(driver)
    start_and_wait(driver)
    used_seed = int(driver.find_element(By.ID, "used-seed").text)
    if not 0 <= used_seed <= 4294967295:
        raise AssertionError(f"seed used out of range: {used_seed}")
    assert_results_match(driver, cli_answer({}, used_seed), "clock seed")


# One failing text for each rule, in rule order, and texts that fail as they do in the window.
RULE_CASES = [
    ("exchange-rate", "0"),
    ("spin-rate", "14.99"),
    ("payout-per-round", "200.5"),
    ("bonus-ball-delta", "-10.01"),
    ("play-hours", "20.001"),
    ("stored-balls", "-1"),
    ("carry-over", "2"),
    ("days", "1001"),
    # Full-width digits are no digits: the text reads as 0.
    ("play-hours", "３"),
    ("days", "１０"),
    # The window hands over 254 bytes: the 1 beyond them is never read.
    ("exchange-rate", "0." + "0" * 260 + "1" + "0" * 37),
    # Blanks are skipped, but these fill all 254 bytes.
    ("exchange-rate", " " * 260 + "3"),
    # A full-width blank is no blank, and a character outside code page 932 no digit.
    ("spin-rate", "\u300020"),
    ("exchange-rate", "\U0001F600" + "3"),
    ("days", ""),
]
# Texts that cannot go on a command line, with the text the window makes of them: an unpaired
# surrogate is "?".
UNPAIRED_CASES = [("exchange-rate", "\ud8003", "?3"), ("days", "0\udc005", "0?5")]


@test
def every_rule_shows_its_message_and_nothing_else_changes(driver):
    open_page(driver)
    fill(driver, {}, "31")
    start_and_wait(driver)
    before = shown_results(driver)
    cases = [(input_id, text, text) for input_id, text in RULE_CASES] + UNPAIRED_CASES
    for input_id, text, cli_text in cases:
        what = f"{input_id} = {text[:12]!r}{'…' if len(text) > 12 else ''} ({len(text)} chars)"
        set_text(driver, input_id, text)
        start_and_wait(driver)
        reference = cli_answer({input_id: cli_text}, 31)
        if "error" not in reference:
            raise AssertionError(f"{what}: kestrel-cli accepted the case")
        state = dialog_state(driver)
        assert_equal(state["open"] and state["modal"], True, f"{what}: modal dialog open")
        assert_equal(state["text"], reference["error"], f"{what}: message")
        assert_equal(state["buttons"], 1, f"{what}: buttons in the dialog")
        assert_equal(shown_results(driver), before, f"{what}: results after the message")
        assert_equal(box_units(driver, input_id), utf16_units(text), f"{what}: the text as typed")
        close_dialog(driver)
        set_text(driver, input_id, driver.find_element(By.ID, input_id).get_attribute("defaultValue"))


# The texts of tests/tricky_texts.hpp that a page can hold, with what the days box reads each
# as (0: rule 8's message), as the window reads them.
BLANKS_252 = " " * 252
TRICKY_DAYS = [
    ("3.5円", 3),
    ("²", 0),
    ("½", 0),
    ("①", 0),
    ("5￥", 5),
    ("7～", 7),
    ("〜7", 0),
    ("－5", 0),
    ("−5", 0),
    ("１０", 0),
    ("9ｶﾞ", 9),
    ("\U0001F600", 0),
    ("8\U0001F600", 8),
    ("4\ud800", 4),
    ("\udc002", 0),
    (BLANKS_252 + "7①", 7),
    (BLANKS_252 + " ²5", 0),
    (BLANKS_252 + "1ｱ9", 1),
]


@test
def tricky_texts_read_as_in_the_window(driver):
    open_page(driver)
    set_text(driver, "seed", "65")
    days_message = cli_answer({"days": "0"}, 65)["error"]
    for text, days in TRICKY_DAYS:
        what = f"days = {text.strip()!r}"
        set_text(driver, "days", text)
        start_and_wait(driver)
        state = dialog_state(driver)
        if days == 0:
            assert_equal(state["open"], True, f"{what}: dialog open")
            assert_equal(state["text"], days_message, f"{what}: message")
            close_dialog(driver)
        else:
            assert_equal(state["open"], False, f"{what}: dialog open")
            assert_results_match(driver, cli_answer({"days": str(days)}, 65), what)


@test
def a_seed_that_is_no_whole_number_in_range_gets_a_message(driver):
    open_page(driver)
    fill(driver, {}, "5")
    start_and_wait(driver)
    before = shown_results(driver)
    for text in ["abc", "-1", "4294967296", "１２３", "12 34", "1.5", "99999999999"]:
        set_text(driver, "seed", text)
        start_and_wait(driver)
        state = dialog_state(driver)
        assert_equal(state["open"], True, f"seed {text!r}: dialog open")
        if "シード" not in state["text"] or "4294967295" not in state["text"].translate(
            str.maketrans("０１２３４５６７８９", "0123456789")
        ):
            raise AssertionError(f"seed {text!r}: unclear message {state['text']!r}")
        assert_equal(shown_results(driver), before, f"seed {text!r}: results")
        close_dialog(driver)


@test
def labels_units_and_initial_texts_are_the_windows(driver):
    """As kestrel-cli --help lists them: label (unit), default "text"."""
    open_page(driver)
    help_text = cli_help()
    for input_id in INPUT_IDS:
        label = driver.execute_script(
            "return document.querySelector(`label[for='${arguments[0]}']`).textContent",
            input_id,
        )
        unit = driver.find_element(By.ID, input_id + "-unit").text
        initial = driver.find_element(By.ID, input_id).get_attribute("value")
        expected = f'--{input_id} TEXT'
        line = next((l for l in help_text.splitlines() if expected in l), None)
        if line is None or f'{label} ({unit}), default "{initial}"' not in line:
            raise AssertionError(f"{input_id}: {label} ({unit}) {initial!r} vs help {line!r}")
    state = dialog_state(driver)
    assert_equal(state["caption"], "メッセージ", "dialog caption")
    assert_equal(driver.find_element(By.ID, "start").text, "シミュレーション開始！", "start button")


def analyze_and_wait(driver):
    start_and_wait(driver, driver.find_element(By.ID, "analyze").click)


def analyze_case(driver, what, seed, runs, texts, url=None):
    """Analyzes the texts with the seed and runs in a fresh page, which must give no message."""
    open_page(driver, url)
    fill(driver, texts, str(seed))
    set_text(driver, "runs", str(runs))
    analyze_and_wait(driver)
    assert_equal(dialog_state(driver)["open"], False, f"{what}: dialog")


def close_enough(actual, expected, path):
    if isinstance(expected, dict):
        assert_equal(sorted(actual), sorted(expected), f"{path}: keys")
        for key in expected:
            close_enough(actual[key], expected[key], f"{path}.{key}")
    elif isinstance(expected, list):
        assert_equal(len(actual), len(expected), f"{path}: length")
        for i, (a, e) in enumerate(zip(actual, expected)):
            close_enough(a, e, f"{path}[{i}]")
    elif isinstance(expected, (int, float)) and not isinstance(expected, bool):
        if abs(actual - expected) > FIGURE_TOLERANCE * max(1.0, abs(expected)):
            raise AssertionError(f"{path}: {actual!r} != {expected!r}")
    else:
        assert_equal(actual, expected, path)


ANALYSIS_CASES = [
    ("the defaults over 200 days", 7, 30, {"days": "200"}),
    ("days cut off, bonus balls lost", 4294967290, 12,
     {"days": "50", "carry-over": "0", "bonus-ball-delta": "-1.5", "stored-balls": "0"}),
]


@test
def analysis_figures_equal_analyze_json(driver):
    for what, seed, runs, texts in ANALYSIS_CASES:
        analyze_case(driver, what, seed, runs, texts)
        reference = cli_analysis(texts, seed, runs)
        shown = driver.execute_script(
            "return [...document.querySelectorAll('#analysis-figures [data-figure]')]"
            ".map((e) => [e.dataset.figure, JSON.parse(e.dataset.value), e.textContent]);"
        )
        if len(shown) < 20:
            raise AssertionError(f"{what}: only {len(shown)} figures shown")
        for path, value, text in shown:
            expected = functools.reduce(lambda v, key: v[key], path.split("."), reference)
            close_enough(value, expected, f"{what}: {path}")
            if expected is not None and not any(c.isdigit() for c in text):
                raise AssertionError(f"{what}: {path} shown as {text!r}")
        progress = driver.execute_script(
            "const p = document.getElementById('analysis-progress'); return [p.value, p.max];"
        )
        assert_equal(progress, [runs, runs], f"{what}: progress at the end")
        # The charts are drawn from the same figures.
        counts = reference["day"]["profit_histogram"]["counts"]
        drawn = driver.execute_script(
            "const count = (id, s) => document.querySelectorAll(`#${id} svg ${s}`).length;"
            "return [count('profit-histogram', 'rect.bar'), count('cumulative-fan', 'polygon'),"
            " count('cumulative-fan', 'polyline'), count('chain-chart', 'circle')];"
        )
        assert_equal(drawn[0], len(counts), f"{what}: histogram bars")
        assert_equal(drawn[1:3], [2, 1], f"{what}: fan bands and median")
        if drawn[3] < 5:
            raise AssertionError(f"{what}: the chain chart has {drawn[3]} theory points")
        check_border_chart(driver, what, seed, runs, texts)


# The border chart plays at most this many days: the first runs of the analysis.
BORDER_CHART_DAYS = 20000
BORDER_CHART_POINTS = (11, 21)
BORDER_FIGURE_PATHS = sorted(["border", "border_balls", "border_ci95", "runs", "ball_basis_value",
                              "gap_reasons.exchange_loss", "gap_reasons.unused_cash",
                              "gap_reasons.day_end", "mean_profit"])


def border_chart_runs(runs, texts):
    days = int(texts.get("days", "1000"))
    return min(runs, max(1, BORDER_CHART_DAYS // days))


def check_border_chart(driver, what, seed, runs, texts):
    """The border and the sweep the page shows are kestrel-cli border's and sweep's for the
    chart's runs, the grid is even and holds the border and the player's spin rate, and the
    chart draws them: a point each, the band, the border and the current rate as lines."""
    chart_runs = border_chart_runs(runs, texts)
    border = cli_many_runs("border", texts, seed, chart_runs)
    shown = driver.execute_script(
        "return [...document.querySelectorAll('[data-border-figure]')]"
        ".map((e) => [e.dataset.borderFigure, JSON.parse(e.dataset.value), e.textContent]);"
    )
    assert_equal(sorted(path for path, _, _ in shown), BORDER_FIGURE_PATHS, f"{what}: border figures")
    for path, value, text in shown:
        expected = functools.reduce(lambda v, key: None if v is None else v[key], path.split("."), border)
        close_enough(value, expected, f"{what}: border {path}")
        if expected is not None and not any(c.isdigit() for c in text):
            raise AssertionError(f"{what}: border {path} shown as {text!r}")
    # The breakdown adds up to the mean profit at the border, as kestrel-cli border prints it.
    breakdown_shown = driver.execute_script(
        "return !document.getElementById('border-breakdown').hidden")
    assert_equal(breakdown_shown, border["border"] is not None, f"{what}: the border's breakdown")
    rows = driver.execute_script(
        "return [...document.querySelectorAll('#border-table tbody tr')]"
        ".map((row) => [...row.cells].map((cell) => JSON.parse(cell.dataset.value)));"
    )
    rates = [round(row[0] * 100) for row in rows]
    steps = {b - a for a, b in zip(rates, rates[1:])}
    if not BORDER_CHART_POINTS[0] <= len(rates) <= BORDER_CHART_POINTS[1] or len(steps) != 1:
        raise AssertionError(f"{what}: the sweep's spin rates are no even grid: {rates}")
    current = border["parameters"]["spin_rate"]
    wanted = [min(current, 10000)]
    if border["border"] is not None:
        wanted += [border["border"], *(r for r in border["border_ci95"] if r is not None)]
    if rates[0] < 1500 or not all(rates[0] <= r * 100 <= rates[-1] for r in wanted):
        raise AssertionError(f"{what}: the grid {rates[0]}..{rates[-1]} misses one of {wanted}")
    vary = f"spin-rate={rates[0] / 100:.2f}:{rates[-1] / 100:.2f}:{steps.pop() / 100:.2f}"
    sweep = cli_many_runs("sweep", texts, seed, chart_runs, "--vary", vary)
    assert_equal(len(rows), len(sweep), f"{what}: sweep points")
    for (rate, mean, ci), point in zip(rows, sweep):
        assert_equal(rate, point["spin_rate"], f"{what}: sweep spin rate")
        close_enough([mean, ci], [point["mean_profit"], point["mean_profit_ci95"]],
                     f"{what}: sweep at {rate}")

    drawn = driver.execute_script(
        """
        const svg = document.querySelector('#border-chart svg');
        const all = (s) => [...svg.querySelectorAll(s)];
        const x = (s) => all(s).map((e) => +e.getAttribute('x1'));
        return {points: all('circle.line-point').map((c) => [+c.getAttribute('cx'), +c.getAttribute('cy')]),
                line: svg.querySelector('polyline.line-mean').getAttribute('points').split(' ').length,
                bands: all('polygon.line-band').length, border: x('line.mark.border'),
                borderBand: all('rect.mark-band.border').length, current: x('line.mark.current'),
                zero: all('line.zero').map((e) => +e.getAttribute('y1')),
                title: svg.querySelector('title')?.textContent, desc: svg.querySelector('desc')?.textContent,
                busy: document.getElementById('border-status').getBoundingClientRect().height,
                right: svg.getBoundingClientRect().right, width: window.innerWidth};
        """
    )
    assert_equal([len(drawn["points"]), drawn["line"]], [len(rows)] * 2, f"{what}: points drawn")
    with_band = all(ci is not None for _, _, ci in rows)
    assert_equal(drawn["bands"], 1 if with_band else 0, f"{what}: interval band")
    assert_equal(len(drawn["zero"]), 1, f"{what}: zero line")
    if drawn["title"] != "回転率と1日の期待収支" or not drawn["desc"] or drawn["right"] > drawn["width"]:
        raise AssertionError(f"{what}: title, description or width of the chart: {drawn}")
    assert_equal(drawn["busy"], 0, f"{what}: the border's progress bar after the chart")
    xs = [cx for cx, _ in drawn["points"]]
    at_x = lambda r: xs[0] + (r * 100 - rates[0]) / (rates[-1] - rates[0]) * (xs[-1] - xs[0])
    marks = [("border", border["border"]), ("current", current if current <= rates[-1] / 100 else None)]
    for kind, rate in marks:
        expected = [] if rate is None else [at_x(rate)]
        if len(drawn[kind]) != len(expected) or any(abs(a - e) > 0.01 for a, e in zip(drawn[kind], expected)):
            raise AssertionError(f"{what}: the {kind} line at {drawn[kind]}, not {expected}")
    assert_equal(drawn["borderBand"], 1 if border["border_ci95"] else 0, f"{what}: border band")
    # Where the mean crosses 0, the points lie on either side of the zero line (y grows down).
    for (mean_a, (_, y_a)), (mean_b, (_, y_b)) in zip(
        zip([row[1] for row in rows], drawn["points"]),
        zip([row[1] for row in rows[1:]], drawn["points"][1:]),
    ):
        if mean_a < 0 <= mean_b and not y_a > drawn["zero"][0] >= y_b:
            raise AssertionError(f"{what}: the zero line is not where the mean crosses 0")
    return border


# Inputs where the chart has no border, no interval, or the player's spin rate lies far away.
BORDER_CASES = [
    ("losing at every spin rate: no border", 3, 5, {"payout-per-round": "0", "days": "20"}),
    ("one day: no interval", 4, 1, {"days": "1"}),
    ("a spin rate far above the border", 5, 10, {"spin-rate": "45", "days": "100"}),
    ("a spin rate beyond the chart", 6, 3, {"spin-rate": "25000", "days": "30"}),
]


@test
def border_chart_equals_border_and_sweep_json(driver):
    for what, seed, runs, texts in BORDER_CASES:
        analyze_case(driver, what, seed, runs, texts)
        border = check_border_chart(driver, what, seed, runs, texts)
        note = driver.find_element(By.ID, "border-note").text
        no_border = "ありません" in note or "15 未満" in note
        if no_border != (border["border"] is None) or f"{border['runs']} 回" not in note:
            raise AssertionError(f"{what}: the note {note!r} for {border['outcome']}")


def every_figure_shown(driver):
    """Every figure of the analysis and of the border chart, as the page holds its value."""
    return driver.execute_script(
        "return [...document.querySelectorAll('#analysis-figures [data-figure], [data-border-figure], #border-table td')]"
        ".map((e) => [e.dataset.figure ? 'analysis' : e.dataset.borderFigure ? 'border' : 'sweep',"
        " e.dataset.figure || e.dataset.borderFigure || '', e.dataset.value]);"
    )


@test
def the_figures_are_the_same_for_any_number_of_workers(driver):
    """The pool shares the runs of the analysis and of every pass of the border chart: with 1,
    2 and 8 workers every figure is the same, bit for bit, and kestrel-cli's. Days cut off, so
    that the border's pieces hold the rests of cut sequences too; the chart plays all 37 runs."""
    seed, runs, texts = 99, 37, {"days": "300", "carry-over": "0"}
    shown = {}
    for workers in (1, 2, 8):
        what = f"{workers} workers"
        analyze_case(driver, what, seed, runs, texts, f"{PAGE.as_uri()}?workers={workers}")
        assert_equal(driver.find_element(By.TAG_NAME, "body").get_attribute("data-workers"),
                     str(workers), f"{what}: the pool")
        shown[workers] = every_figure_shown(driver)
        if len(shown[workers]) < 40:
            raise AssertionError(f"{what}: only {len(shown[workers])} figures shown")
    assert_equal(shown[2], shown[1], "2 workers against 1")
    assert_equal(shown[8], shown[1], "8 workers against 1")
    reference = cli_analysis(texts, seed, runs)
    for kind, path, value in shown[8]:
        if kind == "analysis":
            expected = functools.reduce(lambda v, key: v[key], path.split("."), reference)
            close_enough(json.loads(value), expected, f"8 workers: {path}")
    # The border's figures and the sweep's table against kestrel-cli border and sweep.
    assert_equal(border_chart_runs(runs, texts), runs, "the chart's runs")
    check_border_chart(driver, "8 workers", seed, runs, texts)


@test
def analysis_inputs_get_their_messages(driver):
    cases = [("runs", text) for text in ["0", "10001", "abc", "", "１０"]]
    cases += [("days", "0"), ("seed", "-1")]
    for input_id, text in cases:
        open_page(driver)
        set_text(driver, input_id, text)
        analyze_and_wait(driver)
        state = dialog_state(driver)
        assert_equal(state["open"], True, f"{input_id} = {text!r}: dialog open")
        if input_id == "days":
            assert_equal(state["text"], cli_answer({"days": text}, 1)["error"], "days message")
        elif input_id == "runs" and ("解析回数" not in state["text"] or "10000" not in
                                     state["text"].translate(str.maketrans("０１", "01"))):
            raise AssertionError(f"runs {text!r}: unclear message {state['text']!r}")
        assert_equal(
            driver.find_element(By.ID, "analysis-figures").get_attribute("hidden"), "true",
            f"{input_id} = {text!r}: no figures",
        )
        close_dialog(driver)


# The boxes, each choice beside its box (the chosen one), the seed and start.
TAB_ORDER = ["exchange-rate", "exchange-preset", *INPUT_IDS[1:7], "carry-over-choice-1", "days",
             "seed", "start"]


@test
def the_page_works_by_keyboard(driver):
    open_page(driver)
    driver.find_element(By.ID, "exchange-rate").click()
    order = []
    for _ in range(len(TAB_ORDER) - 1):
        order.append(driver.switch_to.active_element.get_attribute("id"))
        driver.switch_to.active_element.send_keys(Keys.TAB)
    order.append(driver.switch_to.active_element.get_attribute("id"))
    assert_equal(order, TAB_ORDER, "tab order")
    # Enter on the start button runs; Enter in a box runs too.
    set_text(driver, "seed", "8")
    driver.execute_script("document.getElementById('start').focus()")
    start_and_wait(driver, lambda: driver.switch_to.active_element.send_keys(Keys.ENTER))
    assert_results_match(driver, cli_answer({}, 8), "Enter on start")
    set_text(driver, "days", "12")
    start_and_wait(driver, lambda: driver.find_element(By.ID, "days").send_keys(Keys.ENTER))
    assert_results_match(driver, cli_answer({"days": "12"}, 8), "Enter in a box")
    # A message is closed by Enter on its OK button, which has the focus.
    set_text(driver, "days", "0")
    start_and_wait(driver, lambda: driver.find_element(By.ID, "days").send_keys(Keys.ENTER))
    assert_equal(driver.switch_to.active_element.get_attribute("id"), "message-ok", "focus")
    driver.switch_to.active_element.send_keys(Keys.ENTER)
    WebDriverWait(driver, ANSWER_TIMEOUT).until(lambda d: not dialog_state(d)["open"])


@test
def the_start_button_shows_work_under_way(driver):
    open_page(driver)
    busy = driver.execute_script(
        "const start = document.getElementById('start'); start.click();"
        "return [start.getAttribute('aria-busy'), start.textContent.trim()];"
    )
    if busy[0] != "true" or "シミュレーション開始" in busy[1]:
        raise AssertionError(f"no sign of work under way: {busy}")
    WebDriverWait(driver, ANSWER_TIMEOUT).until(lambda d: answers(d) > 0)
    idle = driver.find_element(By.ID, "start")
    assert_equal(idle.get_attribute("aria-busy"), "false", "after the run")
    assert_equal(idle.text, "シミュレーション開始！", "after the run")


@test
def the_page_works_over_http(driver):
    class QuietHandler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(QuietHandler, directory=str(PAGE.parent))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        open_page(driver, f"http://127.0.0.1:{server.server_address[1]}/{PAGE.name}")
        fill(driver, {"days": "100"}, "271828")
        start_and_wait(driver)
        assert_results_match(driver, cli_answer({"days": "100"}, 271828), "over HTTP")
    finally:
        server.shutdown()
        server.server_close()


@test
def a_phone_screen_360_pixels_wide(driver):
    phone = start_browser(PHONE, phone=True)
    try:
        open_page(phone)
        fill(phone, {}, "12345")
        start_and_wait(phone)
        assert_results_match(phone, cli_answer({}, 12345), "phone")
        set_text(phone, "days", "100")
        set_text(phone, "runs", "20")
        analyze_and_wait(phone)
        wide = phone.execute_script(
            "return [...document.querySelectorAll('.chart-box svg')]"
            ".filter((svg) => svg.getBoundingClientRect().right > window.innerWidth).length"
        )
        assert_equal(wide, 0, "charts wider than the phone")
        check_border_chart(phone, "phone", 12345, 20, {"days": "100"})
        check_layout_and_screenshot(phone, "phone")
        check_console(phone)
    finally:
        quit_browser(phone)


@test
def a_desktop_screen(driver):
    open_page(driver)
    fill(driver, {}, "12345")
    start_and_wait(driver)
    set_text(driver, "runs", "30")
    # What the border's progress bar showed while the chart was computed.
    driver.execute_script(
        """
        window.borderSteps = [];
        const status = document.getElementById('border-status');
        const bar = document.getElementById('border-progress');
        new MutationObserver(() => window.borderSteps.push(
            [status.getBoundingClientRect().height > 0, bar.value, bar.max]))
          .observe(status, {attributes: true, subtree: true});
        """
    )
    analyze_and_wait(driver)
    steps = driver.execute_script("return window.borderSteps.filter(([shown]) => shown)")
    if [1, 2] not in [step[1:] for step in steps]:
        raise AssertionError(f"the border's progress bar showed {steps}")
    check_border_chart(driver, "desktop", 12345, 30, {})
    check_layout_and_screenshot(driver, "desktop")
    driver.set_window_size(*DESKTOP)


def readings(driver):
    """Once the page shows the readings of the texts as they stand: id -> (value, warning)."""
    WebDriverWait(driver, ANSWER_TIMEOUT).until(lambda d: d.execute_script(
        "const b = document.body.dataset; return b.readingsAsked === b.readingsShown;"))
    return driver.execute_script(
        "return Object.fromEntries([...document.querySelectorAll('output.reading')].map((e) =>"
        " [e.id.replace('reading-', ''), [Number(e.dataset.value), e.dataset.warning ?? null, e.textContent]]));"
    )


def cli_reading(input_id, text):
    """What kestrel-cli reads the text as (analyze's parameters), or None when a rule fails."""
    texts = {input_id: text} if input_id == "days" else {input_id: text, "days": "1"}
    answer = cli_analysis(texts, 1, 1)
    return None if "error" in answer else answer["parameters"][input_id.replace("-", "_")]


# Texts, what the box reads them as, and the warning shown: "empty" and "zero" for a text
# that reads as 0 without being a zero, "rest" when the reading stops before the text's end.
READING_CASES = [
    ("payout-per-round", "", 0, "empty"),
    ("payout-per-round", "abc", 0, "zero"),
    ("payout-per-round", "２０", 0, "zero"),
    ("stored-balls", "2,500", 2, "rest"),
    ("days", "1e3", 1, "rest"),
    ("carry-over", "１", 0, "zero"),
    ("carry-over", "1", 1, None),
    ("exchange-rate", "3.5円", 3.5, "rest"),
    ("exchange-rate", "3e+", 3, "rest"),
    ("exchange-rate", "1e-400", 0, "zero"),
    ("exchange-rate", "0." + "0" * 250 + "1" + "9" * 47, 1.9e-251, "rest"),
    ("spin-rate", " 2.25e1", 22.5, None),
    ("payout-per-round", "+97.5", 97.5, None),
    ("bonus-ball-delta", "-2.5", -2.5, None),
    ("bonus-ball-delta", "0.0e7", 0, None),
    ("play-hours", "0", 0, None),
    ("stored-balls", "1d3", 1000, None),
    ("days", "20  ", 20, None),
    ("days", "\U0001F600", 0, "zero"),
    ("days", "99999999999", 2147483647, None),
]


@test
def the_reading_beside_each_box_is_the_engines(driver):
    open_page(driver)
    for input_id, text, value, warning in READING_CASES:
        what = f"{input_id} = {text[:12]!r}"
        set_text(driver, input_id, text)
        shown_value, shown_warning, words = readings(driver)[input_id]
        close_enough(shown_value, value, f"{what}: reading")
        reference = cli_reading(input_id, text)
        if reference is not None:
            close_enough(shown_value, reference, f"{what}: kestrel-cli's reading")
        assert_equal(shown_warning, warning, f"{what}: warning")
        if "として読みます" not in words or (warning == "rest" and "は読みません" not in words):
            raise AssertionError(f"{what}: the reading says {words!r}")
        set_text(driver, input_id, driver.find_element(By.ID, input_id).get_attribute("defaultValue"))
    assert_equal({k: v[1] for k, v in readings(driver).items()}, {k: None for k in INPUT_IDS},
                 "no warnings at the initial texts")
    fill(driver, {"stored-balls": "2,500", "payout-per-round": "abc", "carry-over": "１"}, "")
    readings(driver)
    driver.save_screenshot(str(ARTIFACTS / "kestrel-web-readings.png"))


@test
def carry_over_is_a_two_way_choice_in_the_same_reading(driver):
    open_page(driver)
    fill(driver, {"days": "30", "play-hours": "20"}, "17")
    checked = lambda: driver.execute_script(
        "return [...document.querySelectorAll('input[name=carry-over-choice]')]"
        ".filter((e) => e.checked).map((e) => e.value)")
    readings(driver)
    assert_equal(checked(), ["1"], "the initial choice")
    driver.find_element(By.ID, "carry-over-choice-0").click()
    assert_equal(driver.find_element(By.ID, "carry-over").get_attribute("value"), "0", "box after 無")
    assert_equal(readings(driver)["carry-over"][:2], [0, None], "reading after 無")
    start_and_wait(driver)
    assert_results_match(driver, cli_answer({"days": "30", "play-hours": "20", "carry-over": "0"}, 17), "無")
    # A full-width １ reads as 0: the choice shows what is played.
    set_text(driver, "carry-over", "１")
    readings(driver)
    assert_equal(checked(), ["0"], "the choice for １")
    driver.find_element(By.ID, "carry-over-choice-1").click()
    assert_equal(driver.find_element(By.ID, "carry-over").get_attribute("value"), "1", "box after 有")
    start_and_wait(driver)
    assert_results_match(driver, cli_answer({"days": "30", "play-hours": "20"}, 17), "有")


@test
def the_machine_is_described_by_the_engines_table(driver):
    """The table at the top against the exact theory kestrel-cli computes from the machine."""
    open_page(driver)
    table = driver.execute_script(
        """
        const value = (id) => Number(document.getElementById(id).dataset.value);
        return {normal: value('machine-normal-odds'), st: value('machine-st-odds'),
                stLength: value('machine-st'),
                kinds: [...document.querySelectorAll('#machine-kinds tbody tr')].map((row) =>
                  [...row.cells].map((cell) => Number(cell.dataset.value)))};
        """
    )
    theory = cli_analysis({"days": "1"}, 1, 1)["theory"]
    # The theory counts the random words of each band exactly: within a millionth of 1/odds.
    for odds, probability, what in [(table["normal"], theory["first_hit_probability"], "Normal"),
                                    (table["st"], theory["st_hit_probability"], "St")]:
        if abs(probability * odds - 1) > 1e-6:
            raise AssertionError(f"{what}: 1/{odds} beside the theory's {probability}")
    assert_equal(table["stLength"], 5, "St spins")
    assert_equal(table["kinds"], [[15, 0.04, 95], [6, 0.6, 45], [4, 0.07, 45], [4, 0.29, 20]], "kinds")


@test
def every_input_and_result_is_explained(driver):
    """A line under each box, and behind each result's label a text that a tap opens."""
    phone = start_browser(PHONE, phone=True)
    try:
        open_page(phone)
        set_text(phone, "days", "30")
        set_text(phone, "runs", "3")
        start_and_wait(phone)
        analyze_and_wait(phone)
        missing = phone.execute_script(
            """
            const described = [...document.querySelectorAll('#run-form input[type=text], #runs')]
              .filter((box) => !(box.getAttribute('aria-describedby') || '').split(' ')
                .some((id) => document.getElementById(id)?.classList.contains('explain')
                  && document.getElementById(id).textContent.length > 10));
            const terms = [...document.querySelectorAll('#run-results dt, #analysis-figures dt')]
              .filter((dt) => !(dt.querySelector('details summary') && dt.querySelector('details p')
                && dt.querySelector('details p').textContent.length > 10));
            return [described.map((box) => box.id), terms.map((dt) => dt.textContent)];
            """
        )
        assert_equal(missing, [[], []], "inputs and results without an explanation")
        summary = phone.find_element(By.CSS_SELECTOR, "[data-figure='day.mean_profit_ci95']")
        summary = summary.find_element(By.XPATH, "../dt//summary")
        text = summary.find_element(By.XPATH, "../p")
        assert_equal(text.is_displayed(), False, "an explanation before the tap")
        phone.execute_script("arguments[0].scrollIntoView({block: 'center'})", summary)
        summary.click()
        if not text.is_displayed() or "信頼" not in summary.text + text.text:
            raise AssertionError("a tap does not open the explanation of 信頼区間")
        check_console(phone)
    finally:
        quit_browser(phone)


@test
def the_exchange_rate_choice_writes_yen_per_ball(driver):
    open_page(driver)
    preset = driver.find_element(By.ID, "exchange-preset")
    for balls in [25, 28, 30, 33, 40]:
        driver.execute_script(
            "arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('change'))",
            preset, str(balls))
        text = driver.find_element(By.ID, "exchange-rate").get_attribute("value")
        # Python's repr and JavaScript's String give the same shortest digits of a double.
        assert_equal(text, repr(100 / balls) if balls % 25 else repr(100 // balls), f"{balls} balls")
        close_enough(readings(driver)["exchange-rate"][0], 100 / balls, f"{balls} balls: reading")
    # A typed rate shows as its choice when it is one, else as none.
    for typed, shown in [("4", "25"), ("2.5", "40"), ("3.3", ""), ("3.5円", "")]:
        set_text(driver, "exchange-rate", typed)
        readings(driver)
        assert_equal(preset.get_attribute("value"), shown, f"the choice for {typed!r}")
    driver.execute_script(
        "arguments[0].value = '28'; arguments[0].dispatchEvent(new Event('change'))", preset)
    fill(driver, {"days": "60"}, "28")
    start_and_wait(driver)
    assert_results_match(driver, cli_answer({"days": "60", "exchange-rate": repr(100 / 28)}, 28), "28 balls")


CHARTS = ["profit-histogram", "cumulative-fan", "chain-chart", "border-chart"]
LABEL_GAP = 2  # pixels between any two texts of a chart


def chart_text_clashes(driver):
    """Pairs of texts in a chart closer than LABEL_GAP, and texts outside their chart."""
    return driver.execute_script(
        """
        const gap = arguments[1];
        const clashes = [];
        for (const id of arguments[0]) {
          const svg = document.querySelector(`#${id} svg`);
          const frame = svg.getBoundingClientRect();
          const texts = [...svg.querySelectorAll('text')].map((t) => [t.textContent, t.getBoundingClientRect()]);
          texts.forEach(([text, r], i) => {
            if (r.left < frame.left || r.right > frame.right || r.top < frame.top || r.bottom > frame.bottom) {
              clashes.push(`${id}: ${text} outside the chart`);
            }
            for (const [other, q] of texts.slice(i + 1)) {
              if (!(r.right + gap <= q.left || q.right + gap <= r.left || r.bottom + gap <= q.top ||
                    q.bottom + gap <= r.top)) {
                clashes.push(`${id}: ${text} / ${other}`);
              }
            }
          });
        }
        return clashes;
        """,
        CHARTS,
        LABEL_GAP,
    )


# The player's rate below, at and just above the border (18.74 with seed 12345), and far off.
LABEL_CASES = ["18.5", "18.75", "19", "25"]


@test
def chart_labels_never_overlap(driver):
    phone = start_browser(PHONE, phone=True)
    try:
        for browser, size in [(phone, "phone"), (driver, "desktop")]:
            for spin_rate in LABEL_CASES:
                analyze_case(browser, f"{size}, {spin_rate}", 12345, 20, {"spin-rate": spin_rate})
                clashes = chart_text_clashes(browser)
                if clashes:
                    raise AssertionError(f"{size}, spin rate {spin_rate}: {clashes}")
        check_console(phone)
    finally:
        quit_browser(phone)


@test
def charts_say_what_colours_and_limits_mean(driver):
    """Losing days differ by a pattern, not by colour alone, and a legend says which is
    which; the chain chart says where it stops; a missing border is said in words."""
    analyze_case(driver, "chains", 12345, 30, {"days": "1000"})
    fills = driver.execute_script(
        "return [...new Set([...document.querySelectorAll('#profit-histogram rect.bar')]"
        ".map((bar) => getComputedStyle(bar).fill.startsWith('url') ? 'pattern' : 'colour'))].sort()"
    )
    assert_equal(fills, ["colour", "pattern"], "winning and losing bars")
    legend = driver.find_element(By.ID, "histogram-legend").text
    if "勝" not in legend or "負" not in legend:
        raise AssertionError(f"histogram legend {legend!r}")
    note = driver.find_element(By.ID, "chain-note").text
    longest = len(cli_analysis({"days": "1000"}, 12345, 30)["day"]["chain_counts"])
    if "1～20 回" not in note or f"最長 {longest} 回" not in note:
        raise AssertionError(f"chain note {note!r}, longest chain {longest}")
    analyze_case(driver, "no border", 3, 5, {"payout-per-round": "0", "days": "20"})
    border = driver.find_element(By.CSS_SELECTOR, "[data-border-figure='border']").text
    if "なし" not in border or "－" in border:
        raise AssertionError(f"no border shown as {border!r}")


@test
def the_border_note_agrees_with_the_analysis(driver):
    """At 18.75 the analysis of 100 runs wins a little; the note, from fewer runs, says so
    plainly and claims no side that the analysis's interval rules out."""
    for spin_rate, runs in [("18.75", 100), ("18.5", 100), ("19", 10)]:
        texts = {"spin-rate": spin_rate}
        analyze_case(driver, spin_rate, 12345, runs, texts)
        note = driver.find_element(By.ID, "border-note").text
        low, high = cli_analysis(texts, 12345, runs)["day"]["mean_profit_ci95"]
        chart_runs = border_chart_runs(runs, texts)
        if chart_runs < runs and f"解析 {runs} 回のうち最初の {chart_runs} 回" not in note:
            raise AssertionError(f"{spin_rate}: the note does not say it uses fewer runs: {note!r}")
        if chart_runs == runs and f"解析と同じ {runs} 回" not in note:
            raise AssertionError(f"{spin_rate}: the note does not say it uses the same runs: {note!r}")
        if ("負ける側" in note and low > 0) or ("勝てる側" in note and high < 0):
            raise AssertionError(f"{spin_rate}: {note!r} beside the analysis's {low:.0f} ～ {high:.0f}")


def box_values(driver):
    return driver.execute_script(
        "return Object.fromEntries([...document.querySelectorAll('#run-form input[type=text], #runs')]"
        ".map((box) => [box.id, box.value]))"
    )


# Texts a player might leave in the boxes, with the seed and runs.
KEPT = {"exchange-rate": "3.5714285714285716", "spin-rate": "18.75", "days": "40", "carry-over": "0",
        "stored-balls": "2,500", "seed": "4242", "runs": "6"}


@test
def a_reload_restores_the_inputs(driver):
    open_page(driver)
    for box_id, text in KEPT.items():
        set_text(driver, box_id, text)
    expected = box_values(driver)
    open_page(driver, keep_storage=True)
    assert_equal(box_values(driver), expected, "the boxes after a reload")
    assert_equal(readings(driver)["stored-balls"][:2], [2, "rest"], "the reading after a reload")
    open_page(driver)
    assert_equal(box_values(driver)["days"], "1000", "a first visit")


@test
def a_shared_link_reproduces_the_figures(driver):
    open_page(driver)
    for box_id, text in KEPT.items():
        set_text(driver, box_id, text)
    start_and_wait(driver)
    analyze_and_wait(driver)
    link = driver.find_element(By.ID, "share").get_attribute("href")
    figures = lambda d: d.execute_script(
        "return [...document.querySelectorAll('[data-result], [data-figure], [data-border-figure]')]"
        ".map((e) => e.dataset.value)")
    expected = (box_values(driver), shown_results(driver), figures(driver))
    # A fresh browser: nothing stored, only the link.
    other = start_browser(PHONE, phone=True)
    try:
        open_page(other, link)
        assert_equal(box_values(other), expected[0], "the boxes from the link")
        start_and_wait(other)
        analyze_and_wait(other)
        assert_equal((shown_results(other), figures(other)), expected[1:], "the figures from the link")
        texts = {k: v for k, v in KEPT.items() if k not in ("seed", "runs")}
        assert_results_match(other, cli_answer(texts, 4242), "from the link")
        # A link that is no link of ours fills what it can and nothing else.
        open_page(other, PAGE.as_uri() + "#days=%E0%A4%A&runs=&nothing=1&seed=%ZZ")
        values = box_values(other)
        assert_equal([values["runs"], values["exchange-rate"]], ["", "3.0"], "a broken link")
        if values["days"] in ("", "1000"):
            raise AssertionError(f"the days from a broken link: {values['days']!r}")
        check_console(other)
    finally:
        quit_browser(other)


def in_view_and_focused(driver, element_id):
    """Whether the element's top lies on the screen and it has the focus."""
    return driver.execute_script(
        "const e = document.getElementById(arguments[0]); const r = e.getBoundingClientRect();"
        "return r.top >= -1 && r.top < window.innerHeight * 0.5 && document.activeElement === e;",
        element_id,
    )


@test
def the_answer_comes_into_view(driver):
    """On a phone the results start below the screen; after a run or an analysis the page
    brings them up and gives them the focus. On a desktop too, after scrolling away."""
    phone = start_browser(PHONE, phone=True)
    try:
        for browser, size in [(phone, "phone"), (driver, "desktop")]:
            open_page(browser)
            fill(browser, {"days": "50"}, "3")
            browser.execute_script("window.scrollTo(0, 0)")
            start_and_wait(browser)
            if not in_view_and_focused(browser, "run-results"):
                raise AssertionError(f"{size}: the run's results are not in view")
            set_text(browser, "runs", "5")
            browser.execute_script("window.scrollTo(0, 0)")
            analyze_and_wait(browser)
            if not in_view_and_focused(browser, "analysis-block"):
                raise AssertionError(f"{size}: the analysis is not in view")
        check_console(phone)
    finally:
        quit_browser(phone)


def block_inputs(driver, element_id):
    return json.loads(driver.find_element(By.ID, element_id).get_attribute("data-inputs"))


def page_state(driver):
    """What a user sees of work under way: stale blocks, locked boxes, disabled buttons."""
    return driver.execute_script(
        """
        const shown = (id) => { const e = document.getElementById(id);
          return !e.hidden && e.getBoundingClientRect().height > 0; };
        return {
          stale: ['run-results', 'analysis-block', 'border-figures-box']
            .filter((id) => 'stale' in document.getElementById(id).dataset),
          labels: [...document.querySelectorAll('.stale-label')].filter((e) =>
            e.getBoundingClientRect().height > 0).length,
          writable: [...document.querySelectorAll('#run-form input, #run-form select, #analysis-form input')]
            .filter((e) => !e.readOnly && !e.disabled).map((e) => e.id || e.name),
          startDisabled: document.getElementById('start').disabled,
          reason: shown('start-reason') ? document.getElementById('start-reason').textContent : '',
          cancel: shown('cancel'),
          progress: document.getElementById('analysis-progress-text').textContent,
        };
        """
    )


@test
def work_under_way_marks_stale_locks_and_cancels(driver):
    """A long analysis over shown figures: they are dimmed under a label, the boxes are
    read-only, start waits with a reason; cancel stops the worker at once, and the page then
    runs and analyzes as before, each block saying what it was computed from."""
    first = {"days": "100"}
    analyze_case(driver, "before", 21, 5, first)
    assert_equal(block_inputs(driver, "analysis-block"),
                 {**default_texts(), **first, "seed": 21, "runs": 5}, "the analysis's inputs")
    # 10000 runs of 1000 days take minutes: long enough to look at while it works.
    set_text(driver, "days", "1000")
    set_text(driver, "runs", "10000")
    driver.find_element(By.ID, "analyze").click()
    WebDriverWait(driver, ANSWER_TIMEOUT).until(lambda d: "残り約" in page_state(d)["progress"])
    busy = page_state(driver)
    assert_equal(busy["stale"], ["analysis-block", "border-figures-box"], "stale blocks")
    if busy["labels"] != 2 or busy["writable"] or not busy["startDisabled"] or not busy["reason"]:
        raise AssertionError(f"work under way shows {busy}")
    if not busy["cancel"]:
        raise AssertionError("no cancel button while the analysis runs")
    driver.find_element(By.ID, "days").send_keys("5")
    assert_equal(driver.find_element(By.ID, "days").get_attribute("value"), "1000", "a locked box")
    driver.execute_script("document.getElementById('analysis').scrollIntoView()")
    driver.save_screenshot(str(ARTIFACTS / "kestrel-web-analysis-under-way.png"))
    driver.find_element(By.ID, "cancel").click()
    idle = page_state(driver)
    if idle["stale"] or idle["labels"] or idle["startDisabled"] or idle["reason"] or idle["cancel"]:
        raise AssertionError(f"after cancel: {idle}")
    assert_equal(block_inputs(driver, "analysis-block")["runs"], 5, "the figures shown are still the old ones")
    # Were the worker still busy, this run would wait for minutes.
    second = {"days": "40", "carry-over": "0"}
    fill(driver, second, "22")
    start_and_wait(driver)
    assert_results_match(driver, cli_answer(second, 22), "a run after cancel")
    assert_equal(block_inputs(driver, "run-results"), {**default_texts(), **second, "seed": 22},
                 "the run's inputs")
    set_text(driver, "runs", "4")
    analyze_and_wait(driver)
    reference = cli_analysis(second, 22, 4)
    close_enough(json.loads(driver.find_element(By.CSS_SELECTOR, "[data-figure='day.mean_profit']")
                            .get_attribute("data-value")), reference["day"]["mean_profit"], "after cancel")
    expected = {**default_texts(), **second, "seed": 22, "runs": 4}
    assert_equal(block_inputs(driver, "analysis-block"), expected, "the new analysis's inputs")
    assert_equal(block_inputs(driver, "border-figures-box"), expected, "the border chart's inputs")
    if "シード 22" not in driver.find_element(By.CSS_SELECTOR, "#analysis-block > .basis").text:
        raise AssertionError("the analysis's inputs are not written out")
    # Typing into a box marks every answer as computed from other inputs, and undoing it does not.
    outdated = lambda: driver.execute_script(
        "return [...document.querySelectorAll('[data-outdated]')].map((e) => e.id)")
    assert_equal(outdated(), [], "answers of the boxes as they stand")
    set_text(driver, "days", "41")
    assert_equal(outdated(), ["run-results", "analysis-block", "border-figures-box"], "after typing")
    set_text(driver, "days", "40")
    assert_equal(outdated(), [], "after typing the same text again")


def default_texts():
    return {input_id: text for input_id, text in zip(INPUT_IDS, DEFAULT_TEXTS)}


DEFAULT_TEXTS = ["3.0", "20.0", "98.0", "0", "12", "2500", "1", "1000"]


def check_console(driver):
    errors = [entry for entry in driver.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]
    if errors:
        raise AssertionError(f"console: {errors}")


@test
def no_console_errors(driver):
    """Last: whatever the tests before did in this browser printed no error or warning."""
    check_console(driver)


# The page's dialogs that a failed test may leave open, each with the button that closes it.
DIALOGS = (("message", "message-ok"),)


def main(tests=None, start=start_browser, dialogs=DIALOGS, usage=__doc__):
    """Runs tests (by default this file's) in one browser from start, or those named after the
    three arguments; a failed test is reported, its open dialogs closed, and the rest go on."""
    global PAGE, CLI, ARTIFACTS
    if len(sys.argv) < 4:
        sys.exit(usage)
    PAGE = pathlib.Path(sys.argv[1]).resolve()
    CLI = pathlib.Path(sys.argv[2]).resolve()
    ARTIFACTS = pathlib.Path(sys.argv[3]).resolve()
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    passed = failed = 0
    driver = start()
    try:
        chosen = set(sys.argv[4:])
        for function in TESTS if tests is None else tests:
            if chosen and function.__name__ not in chosen:
                continue
            began = time.monotonic()
            try:
                function(driver)
                passed += 1
                print(f"ok      {function.__name__} ({time.monotonic() - began:.1f} s)", flush=True)
            except Exception as error:  # any failure of one test is reported, the rest go on
                failed += 1
                print(f"FAILED  {function.__name__}: {error}", flush=True)
                traceback.print_exc(limit=3)
                for dialog, button in dialogs:
                    if driver.execute_script(f"return !!document.getElementById('{dialog}')?.open"):
                        driver.find_element(By.ID, button).click()
    finally:
        quit_browser(driver)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
