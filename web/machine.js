  // The machine picker (inside the page's script): a bundled machine, or a machine file from
  // this device that the engine reads as kestrel-cli reads one. The reading worker describes
  // the choice and checks a file before it becomes one; every start then carries it
  // (machineChoice), so the run, the analysis and the border chart follow it.
  const machinePicker = document.getElementById("machine");
  const machineFileBox = document.getElementById("machine-file");
  const startCountField = document.getElementById("start-count-field");
  const startCountBox = document.getElementById("start-count");
  const machineDescription = document.getElementById("machine-description");
  const machineTheory = document.getElementById("machine-theory");
  const standardMachine = document.getElementById("standard-machine");
  // A machine file is read up to one byte past the engine's limit, which then refuses it.
  const MACHINE_FILE_MOST = 1000001;
  // A loaded file's choice in the picker: this, then the file's name.
  const FILE_CHOICE = "file:";
  const machineFiles = new Map(); // a loaded file's choice -> its bytes

  const ceilingOf = (value) => Number(machinePicker.querySelector(`option[value='${CSS.escape(value)}']`)
    ?.dataset.ceiling || 0);
  // The choice in force: the picker's value and its machine's ceiling count (0: none).
  let chosenMachine = { value: machinePicker.value, ceiling: ceilingOf(machinePicker.value),
    name: machinePicker.value };
  let describing = 0; // the last description asked for
  let asked = null; // {value, bytes} of that description

  const machineOf = (value, bytes = machineFiles.get(value)) => (value.startsWith(FILE_CHOICE)
    ? { name: value.slice(FILE_CHOICE.length), bytes } : { name: value, bytes: null });

  // The machine a block's figures come from, in words: the comparison's are every bundled
  // machine's, and only the run and the analysis begin at the start count.
  const EVERY_MACHINE = "同梱の全部の台";
  function machineBasis(block) {
    if (block.id === "compare-block") {
      return EVERY_MACHINE;
    }
    const counted = block.id !== "ceiling-block" && chosenMachine.ceiling > 0;
    return counted ? `${chosenMachine.name}（打ち始め ${startCountBox.value} 回転）` : chosenMachine.name;
  }

  // What every start hands over beside the texts: the machine and the start count's text.
  function machineChoice() {
    return { machine: machineOf(chosenMachine.value),
      startCount: chosenMachine.ceiling > 0 ? boxText(startCountBox.value) : "0" };
  }

  function describeMachine(value, bytes) {
    describing += 1;
    asked = { value, bytes };
    document.body.dataset.machineAsked = String(describing);
    reader.postMessage({ kind: "machine-describe", machine: machineOf(value, bytes),
      texts: inputs.map((input) => boxText(input.value)), sequence: describing });
  }

  // The theory of the machine's tables at the boxes' payout and bonus delta: its paths are
  // those of kestrel-cli machine --json, its labels the analysis's where it has them.
  const theoryRow = (key, write, explanation) => [FIGURE_LABELS.theory[key], `theory.${key}`, write, explanation];
  const MACHINE_FIGURES = [
    theoryRow("first_hit_probability", odds, "通常1回転で大当りする確率。"),
    theoryRow("continuation_rate", share, "初当りの後、もう1回以上大当りが続く確率。"),
    theoryRow("mean_chain", plain(3, " 回"), "初当り1回から通常に戻るまでの大当りの回数の平均。"),
    theoryRow("mean_rounds_per_first_hit", plain(3, " R"), "連チャン込みのラウンド数の平均。"),
    theoryRow("mean_bonus_spins_per_first_hit", plain(3, " 回"), "ST・時短など、通常以外で回す回数の平均（連チャン込み）。"),
    theoryRow("mean_bonus_balls_per_first_hit", balls, "初当り1回（連チャン込み）で出る玉の平均。"),
    ["初当りまでの通常回転", "theory.cash_spins_per_first_hit", plain(2, " 回"), "初当り1回あたりに通常時で回す回数の平均。"],
    theoryRow("border_balls", plain(2, " 回／千円"), "出した玉だけで打つとして、損も得もしない回転率。"),
    ["天井", "ceiling.after", (v) => `${grouping.format(v)} 回転`,
      "大当りなしでこの回数を回すと、天井の時短に入ります。", "なし"],
  ];
  const PAY_TEXT = { cash: "通常（現金）", bonus: "ボーナス" };

  // One cell of the modes' table; a figure when it has a path.
  function modeCell(text, path, value) {
    const cell = document.createElement("td");
    if (path) {
      cell.dataset.figure = path;
      cell.dataset.value = JSON.stringify(value);
    }
    cell.textContent = text;
    return cell;
  }

  function modesTable(modes) {
    const table = document.createElement("table");
    table.className = "machine-modes";
    table.id = "machine-modes";
    const head = table.createTHead().insertRow();
    for (const title of ["モード", "種類", "大当り確率", "回数", "大当りの振り分け"]) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = title;
      head.append(th);
    }
    const body = table.createTBody();
    modes.forEach((mode, m) => {
      const row = body.insertRow();
      const at = (key) => `modes.${m}.${key}`;
      const bands = mode.bands.map((band) => `${band.lots[0]}～${band.lots[1]}: ${band.rounds}R → ${band.to}`);
      row.append(modeCell(mode.name), modeCell(PAY_TEXT[mode.pay]),
        modeCell(`1/${mode.odds}`, at("odds"), mode.odds),
        modeCell(mode.spins == null ? "大当りまで" : `${mode.spins} 回 → ${mode.then}`, at("spins"), mode.spins),
        modeCell(bands.join("、")));
    });
    return table;
  }

  function showMachine(answer) {
    machineDescription.textContent = answer.description;
    if ("error" in answer) {
      machineTheory.replaceChildren();
      machineTheory.textContent = answer.error;
      return;
    }
    const list = document.createElement("dl");
    list.className = "figure-list";
    showFigures(list, MACHINE_FIGURES, answer);
    machineTheory.replaceChildren(list, modesTable(answer.modes));
  }

  reader.addEventListener("message", ({ data }) => {
    if (data.kind !== "machine-described" || data.sequence !== describing) {
      return;
    }
    const { value, bytes } = asked;
    if ("error" in data.used) {
      // A bad file changes nothing: the picker goes back to the choice in force.
      machinePicker.value = chosenMachine.value;
      keepMachine(chosenMachine.value);
      showMessage(data.used.error);
    } else {
      if (bytes) {
        machineFiles.set(value, bytes);
        let option = machinePicker.querySelector(`option[value='${CSS.escape(value)}']`);
        if (!option) {
          option = document.createElement("option");
          option.value = value;
          machinePicker.append(option);
        }
        option.dataset.ceiling = String(data.used.ceiling_after);
        option.textContent = `${data.used.name}（ファイル ${data.used.source}）`;
      }
      machinePicker.value = value;
      chosenMachine = { value, ceiling: data.used.ceiling_after, name: data.used.name };
      startCountField.hidden = chosenMachine.ceiling === 0;
      standardMachine.hidden = value !== "standard";
      showMachine({ ...data.answer, description: data.used.description });
      document.body.dataset.machine = value;
      keepMachine(value, bytes);
      document.querySelectorAll(".answer-block[data-inputs]").forEach(markOutdated);
    }
    // For scripts driving the page: the description shown is the one last asked for.
    document.body.dataset.machineShown = String(data.sequence);
  });

  machinePicker.addEventListener("change", () => describeMachine(machinePicker.value));

  // The choice is kept with the boxes: a bundled machine by name; a file by its choice, with
  // its bytes in this device's storage, so that a reload reads it again (a link to it opens
  // only where it was loaded).
  const MACHINE_FILE_KEY = "kestrel.machine-file";
  const BYTES_PER_PIECE = 0x8000; // fromCharCode takes this many arguments at once safely

  function bytesText(bytes) {
    let text = "";
    for (let at = 0; at < bytes.length; at += BYTES_PER_PIECE) {
      text += String.fromCharCode(...bytes.subarray(at, at + BYTES_PER_PIECE));
    }
    return btoa(text);
  }

  function keepMachine(value, bytes) {
    if (keptChoices.machine === value && !bytes) {
      return; // the theory described again as the boxes are typed in: nothing new to keep
    }
    keptChoices.machine = value;
    if (bytes) {
      try {
        localStorage.setItem(MACHINE_FILE_KEY, JSON.stringify({ value, bytes: bytesText(bytes) }));
      } catch {
        // Storage may be off or full: the file is then chosen until the page is left.
      }
    }
    remember();
  }

  function storedMachineFile(value) {
    try {
      const kept = JSON.parse(localStorage.getItem(MACHINE_FILE_KEY) || "null");
      if (kept?.value === value && typeof kept.bytes === "string") {
        return Uint8Array.from(atob(kept.bytes), (c) => c.charCodeAt(0));
      }
    } catch {
      // No storage here, or not ours: as if nothing were kept.
    }
    return null;
  }

  const isBundled = (value) => !value.startsWith(FILE_CHOICE) &&
    machinePicker.querySelector(`option[value='${CSS.escape(value)}']`) !== null;

  // The machine of a link or of this device's storage (the standard one where none is named);
  // the first restore describes it in any case, at the boxes' restored texts.
  function restoreMachine(values) {
    const value = typeof values.machine === "string" ? values.machine : "standard";
    if (value === chosenMachine.value && describing > 0) {
      return;
    }
    const bytes = value.startsWith(FILE_CHOICE) ? storedMachineFile(value) : null;
    if (isBundled(value) || bytes) {
      keptChoices.machine = value; // kept while it is read, should the page be left first
      describeMachine(value, bytes ?? undefined);
      return;
    }
    const name = value.startsWith(FILE_CHOICE) ? value.slice(FILE_CHOICE.length) : value;
    showMessage(value.startsWith(FILE_CHOICE)
      ? `台ファイル ${name} はこの端末に保存されていません。台ファイルを選び直してください`
      : `台 ${name} はこのページにありません`);
    if (chosenMachine.value !== "standard" || describing === 0) {
      describeMachine("standard");
    }
  }
  restorers.push(restoreMachine);

  machineFileBox.addEventListener("change", async () => {
    const file = machineFileBox.files[0];
    if (!file) {
      return;
    }
    const bytes = new Uint8Array(await file.slice(0, MACHINE_FILE_MOST).arrayBuffer());
    machineFileBox.value = "";
    describeMachine(`${FILE_CHOICE}${file.name}`, bytes);
  });

  // The theory follows the payout and bonus delta as they are typed.
  form.addEventListener("input", () => describeMachine(chosenMachine.value));
  keptChoices.machine = chosenMachine.value;

  // The views of any machine that play on the pool (the ceiling table, the comparison): while
  // one works, its progress row holds the page's one cancel button.
  const cancelHome = cancelButton.parentElement;
  let viewStatus = null; // the progress row of the view under way

  function beginView(button, block, statusRow, note) {
    beginJob(button, [block]);
    viewStatus = statusRow;
    statusRow.querySelector("progress").value = 0;
    statusRow.querySelector("[aria-live]").textContent = "";
    statusRow.append(cancelButton);
    statusRow.hidden = false;
    cancelButton.hidden = false;
    note.hidden = true;
  }

  function endView() {
    if (viewStatus) {
      viewStatus.hidden = true;
      cancelHome.append(cancelButton);
      cancelButton.hidden = true;
      viewStatus = null;
    }
  }

  function showViewProgress(statusRow, done, total, unit) {
    const bar = statusRow.querySelector("progress");
    bar.max = total;
    bar.value = done;
    statusRow.querySelector("[aria-live]").textContent =
      `${grouping.format(done)} / ${grouping.format(total)} ${unit}${remainingText(done, total)}`;
  }

  // A table's cell with its figure's value.
  function valueCell(value, text, key) {
    const cell = document.createElement("td");
    cell.dataset.value = JSON.stringify(value);
    if (key) {
      cell.dataset.key = key;
    }
    cell.textContent = text;
    return cell;
  }
