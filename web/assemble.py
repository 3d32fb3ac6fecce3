#!/usr/bin/env python3
"""Assembles the one-file page: the template, its style and scripts, the analysis views and
their charts, the engine's script and its WebAssembly module (the file beside it, as base64,
which the page compiles once for all its workers), with the labels, units and initial texts
that the engine itself reports.

usage: assemble.py ENGINE_JS PAGE_TEXTS_JSON OUTPUT_HTML
"""
import base64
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


# One line under each box and beside each result, in the player's words.
EXPLANATIONS = {
    "exchange-rate": "玉1個を景品に換えたときの円。等価は4円、28玉で100円なら約3.57円です。",
    "spin-rate": "千円分（250玉）の玉で、通常時に何回転したか。台の前で数えた値です。",
    "payout-per-round": "大当り1ラウンドで増える玉の数です。",
    "bonus-ball-delta": "ST・時短中の1回転ごとに増える（＋）か減る（－）玉の数です。",
    "play-hours": "1日に打つ時間。1時間に300回転として数えます。",
    "stored-balls": "店に預けてある玉。毎日まずこれを使い、足りない分は現金で500円ずつ借ります。",
    "carry-over": "打つ時間が終わったときに連チャン中だったら、最後まで打つ（有）か、やめる（無）か。",
    "days": "何日打つか。毎日同じ台を同じ時間打ちます。",
    "seed": "乱数の種。同じシードと条件なら、何度でも同じ結果になります。",
    "max-chain": "全期間でいちばん長かった連チャン：初当りから通常に戻るまでの大当りの回数です。",
    "average-bonus-balls": "初当り1回あたり（その連チャン全部を含む）の平均の出玉です。",
    "max-win": "1日の収支でいちばん大きかった勝ち額です。",
    "average-investment": "1日に使ったお金（使った貯玉を換金率で円にした分と現金）の平均です。",
    "max-investment": "1日に使ったお金のうち、いちばん多かった日の額です。",
    "average-profit": "1日の収支の平均：終わりの持ち玉を換金率で円にし、その日の投資を引いた額です。",
}

# Common parlour rates, as balls per 100 yen: the choice writes 100 ÷ balls yen per ball.
EXCHANGE_PRESETS = [(25, "等価"), (28, ""), (30, ""), (33, ""), (40, "")]


def explanation(field_id):
    return (
        f'          <p class="explain" id="{field_id}-explain">'
        f"{html.escape(EXPLANATIONS[field_id])}</p>\n"
    )


def exchange_preset(field_id):
    options = "\n".join(
        f'            <option value="{balls}">{balls}玉／100円（{100 / balls:.2f}円）'
        f'{"・" + name if name else ""}</option>'
        for balls, name in EXCHANGE_PRESETS
    )
    return (
        f'          <select id="exchange-preset" class="preset" aria-label="よくある換金率"\n'
        f'                  aria-describedby="{field_id}-explain">\n'
        f'            <option value="">よくある換金率から選ぶ…</option>\n'
        f"{options}\n"
        f"          </select>\n"
    )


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


EXTRAS = {"carry-over": carry_over_choice, "exchange-rate": exchange_preset}


def input_field(field):
    field_id = attribute(field["id"])
    mode = INPUT_MODES.get(field["id"], "decimal")
    extra = EXTRAS.get(field["id"], lambda _: "")(field_id)
    return (
        f'        <div class="field" id="{field_id}-field">\n'
        f'          <label for="{field_id}" id="{field_id}-label">{html.escape(field["label"])}</label>\n'
        f'          <input id="{field_id}" name="{field_id}" type="text" data-box\n'
        f'                 inputmode="{mode}" spellcheck="false" value="{attribute(field["initial"])}"\n'
        f'                 aria-describedby="{field_id}-unit reading-{field_id} {field_id}-explain">\n'
        f'          <span class="unit" id="{field_id}-unit">{html.escape(field["unit"])}</span>\n'
        f'          <output class="reading" id="reading-{field_id}" for="{field_id}" aria-live="polite"></output>\n'
        f"{extra}"
        f"{explanation(field_id)}"
        f"        </div>"
    )


def result_field(field):
    field_id = attribute(field["id"])
    key = attribute(field["id"].replace("-", "_"))
    return (
        f'        <div class="result">\n'
        f'          <dt><details class="explain-more"><summary id="{field_id}-label">{html.escape(field["label"])}</summary>'
        f'<p>{html.escape(EXPLANATIONS[field["id"]])}</p></details></dt>\n'
        f'          <dd><output id="{field_id}" data-result="{key}" aria-labelledby="{field_id}-label"></output>'
        f'<span class="unit">{html.escape(field["unit"])}</span></dd>\n'
        f'        </div>'
    )


def percent(share):
    return f"{round(share * 100, 6):g}％"


def machine_table(machine):
    """The machine at a glance: its odds, its St, and each kind of jackpot."""
    rows = "\n".join(
        f'          <tr><td data-value="{kind["rounds"]:g}">{kind["rounds"]:g}R</td>'
        f'<td data-value="{kind["share"]!r}">{percent(kind["share"])}</td>'
        f'<td data-value="{kind["jitan"]:g}">{kind["jitan"]:g}回</td></tr>'
        for kind in machine["kinds"]
    )
    return (
        f'      <p class="machine-odds">大当り確率 <span id="machine-normal-odds" data-value="{machine["normal_odds"]!r}">'
        f'1/{machine["normal_odds"]:g}</span>（通常・時短）、大当りの後は必ず ST '
        f'<span id="machine-st" data-value="{machine["st_length"]:g}">{machine["st_length"]:g}回転</span>'
        f'（<span id="machine-st-odds" data-value="{machine["st_odds"]!r}">1/{machine["st_odds"]:g}</span>）。'
        f"ST で当たらなければ時短、時短で当たらなければ通常に戻ります。</p>\n"
        f'      <table class="machine-kinds" id="machine-kinds">\n'
        f'        <thead><tr><th scope="col">大当り</th><th scope="col">振り分け</th>'
        f'<th scope="col">ST後の時短</th></tr></thead>\n'
        f"        <tbody>\n{rows}\n        </tbody>\n"
        f"      </table>"
    )


# The views of any machine, inside the page's script after the analysis's.
MACHINE_SCRIPTS = ["machine.js", "ceiling.js", "compare.js"]
# Their sections, after the analysis's.
MACHINE_VIEWS = ["ceiling.html", "compare.html"]
# The machine chosen when the page opens.
FIRST_MACHINE = "standard"


def machine_option(machine):
    ceiling = int(machine["ceiling_after"])
    return (
        f'          <option value="{attribute(machine["source"])}" data-ceiling="{ceiling}"'
        f'{" selected" if machine["source"] == FIRST_MACHINE else ""}>{html.escape(machine["name"])}'
        f'{f"（天井 {ceiling} 回）" if ceiling else ""}</option>'
    )


def machine_options(machines):
    """The picker's choices: the bundled machines by the names compare prints them under."""
    return "\n".join(machine_option(machine) for machine in machines)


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
    engine = "\n".join(
        [engine_js.read_text(encoding="utf-8")]
        + [(WEB / name).read_text(encoding="utf-8") for name in ("worker.js", "journal_worker.js", "machine_worker.js")]
    )
    read = lambda name: (WEB / name).read_text(encoding="utf-8")
    script = read("charts.js") + "\n" + fill(
        read("page.js"),
        {
            "MAX_INPUT_BYTES": str(int(texts["max_input_bytes"])),
            "ANALYSIS_SCRIPT": fill(
                read("analysis.js"),
                {
                    "BORDER_CHART_DAYS": str(int(texts["border_chart_days"])),
                    "FIGURE_LABELS": script_safe(
                        json.dumps(texts["figure_labels"], ensure_ascii=False), "the figures' labels"
                    ),
                },
            ),
            "MACHINE_SCRIPT": "".join(read(name) for name in MACHINE_SCRIPTS),
            "JOURNAL_SCRIPT": read("journal.js"),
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
            "STYLE": read("page.css") + read("charts.css") + read("journal.css") + read("machine.css"),
            "MACHINE_PICKER": fill(read("machine.html"), {"MACHINE_OPTIONS": machine_options(texts["machines"])}),
            "ANALYSIS_SECTION": section,
            "MACHINE_VIEWS": "".join(read(name) for name in MACHINE_VIEWS),
            "JOURNAL_SECTION": read("journal.html"),
            "INPUT_FIELDS": "\n".join(input_field(field) for field in texts["inputs"]),
            "RESULT_FIELDS": "\n".join(result_field(field) for field in texts["results"]),
            "SEED_LABEL": html.escape(texts["seed_label"]),
            "SEED_HINT": attribute(texts["seed_hint"]),
            "SEED_EXPLAIN": explanation("seed"),
            "MACHINE": machine_table(texts["machine"]),
            "START": html.escape(texts["start"]),
            "CAPTION": html.escape(texts["caption"]),
            "ENGINE": script_safe(engine, "the engine's script"),
            "ENGINE_MODULE": base64.b64encode(engine_js.with_suffix(".wasm").read_bytes()).decode("ascii"),
            "SCRIPT": script_safe(script, "the page's script"),
        },
    )
    output.write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
