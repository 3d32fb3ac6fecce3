#!/usr/bin/env python3
"""Assembles the one-file page: the template, its style and scripts, the analysis views and
their charts, and the engine's script (the WebAssembly module inlined), with the labels,
units and initial texts that the engine itself reports.

usage: assemble.py ENGINE_JS PAGE_TEXTS_JSON OUTPUT_HTML
"""
import html
import json
import pathlib
import re
import sys

WEB = pathlib.Path(__file__).resolve().parent

# Phones show a keyboard of digits for these; bonus-ball-delta takes a minus sign too.
INPUT_MODES = {"carry-over": "numeric", "days": "numeric", "bonus-ball-delta": "text"}


def attribute(text):
    return html.escape(text, quote=True)


# The two ways 持ち越し can be played, written into its box as the reading takes them.
CARRY_OVER_CHOICES = [("1", "有（連チャンは最後まで）"), ("0", "無（時間で終わり）")]


def carry_over_choice(field_id):
    options = "\n".join(
        f'            <label><input type="radio" name="{field_id}-choice" id="{field_id}-choice-{value}"'
        f' value="{value}">{html.escape(text)}</label>'
        for value, text in CARRY_OVER_CHOICES
    )
    return (
        f'          <div class="choice" role="radiogroup" aria-labelledby="{field_id}-label">\n'
        f"{options}\n"
        f"          </div>\n"
    )


EXTRAS = {"carry-over": carry_over_choice}


def input_field(field):
    field_id = attribute(field["id"])
    mode = INPUT_MODES.get(field["id"], "decimal")
    extra = EXTRAS.get(field["id"], lambda _: "")(field_id)
    return (
        f'        <div class="field" id="{field_id}-field">\n'
        f'          <label for="{field_id}" id="{field_id}-label">{html.escape(field["label"])}</label>\n'
        f'          <input id="{field_id}" name="{field_id}" type="text" data-box\n'
        f'                 inputmode="{mode}" spellcheck="false" value="{attribute(field["initial"])}"\n'
        f'                 aria-describedby="{field_id}-unit reading-{field_id}">\n'
        f'          <span class="unit" id="{field_id}-unit">{html.escape(field["unit"])}</span>\n'
        f"{extra}"
        f'          <output class="reading" id="reading-{field_id}" for="{field_id}" aria-live="polite"></output>\n'
        f"        </div>"
    )


def result_field(field):
    field_id = attribute(field["id"])
    key = attribute(field["id"].replace("-", "_"))
    return (
        f'        <div class="result">\n'
        f'          <dt id="{field_id}-label">{html.escape(field["label"])}</dt>\n'
        f'          <dd><output id="{field_id}" data-result="{key}" aria-labelledby="{field_id}-label"></output>'
        f'<span class="unit">{html.escape(field["unit"])}</span></dd>\n'
        f'        </div>'
    )


def script_safe(text, what):
    """Text that can stand inside a <script> element unchanged, or a clear failure."""
    if re.search(r"</script|<!--", text, re.IGNORECASE):
        sys.exit(f"assemble.py: {what} holds '</script' or '<!--', which would end its element")
    return text


def fill(template, values):
    def replace(match):
        return values[match.group(1)]

    return re.sub(r"\{\{([A-Z_]+)\}\}", replace, template)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    engine_js, texts_json, output = (pathlib.Path(arg) for arg in sys.argv[1:])
    texts = json.loads(texts_json.read_text(encoding="utf-8"))
    engine = engine_js.read_text(encoding="utf-8") + "\n" + (WEB / "worker.js").read_text(
        encoding="utf-8"
    )
    read = lambda name: (WEB / name).read_text(encoding="utf-8")
    script = read("charts.js") + "\n" + fill(
        read("page.js"),
        {
            "MAX_INPUT_BYTES": str(int(texts["max_input_bytes"])),
            "ANALYSIS_SCRIPT": fill(
                read("analysis.js"),
                {"BORDER_CHART_DAYS": str(int(texts["border_chart_days"]))},
            ),
        },
    )
    section = fill(
        read("analysis.html"),
        {
            "START": html.escape(texts["start"]),
            "RUNS_LABEL": html.escape(texts["runs_label"]),
            "RUNS_UNIT": html.escape(texts["runs_unit"]),
            "RUNS_INITIAL": attribute(texts["runs_initial"]),
            "ANALYZE": html.escape(texts["analyze"]),
        },
    )
    page = fill(
        (WEB / "page.html").read_text(encoding="utf-8"),
        {
            "STYLE": read("page.css") + read("charts.css"),
            "ANALYSIS_SECTION": section,
            "INPUT_FIELDS": "\n".join(input_field(field) for field in texts["inputs"]),
            "RESULT_FIELDS": "\n".join(result_field(field) for field in texts["results"]),
            "SEED_LABEL": html.escape(texts["seed_label"]),
            "SEED_HINT": attribute(texts["seed_hint"]),
            "START": html.escape(texts["start"]),
            "CAPTION": html.escape(texts["caption"]),
            "ENGINE": script_safe(engine, "the engine's script"),
            "SCRIPT": script_safe(script, "the page's script"),
        },
    )
    output.write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
