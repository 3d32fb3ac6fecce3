// Charts drawn by the page itself as SVG: a histogram with marked values, a fan of quantile
// bands over days, bars beside a theory, a line with its band of intervals. Each chart is drawn at the pixel
// width of its box, so that its texts stay readable on a phone, and drawn again when the box
// changes width.
"use strict";
const KestrelCharts = (() => {
  const SVG = "http://www.w3.org/2000/svg";
  const FONT_SIZE = 12;
  const HEIGHT_RATIO = 0.62; // of the width, within the bounds below
  const MIN_HEIGHT = 220;
  const MAX_HEIGHT = 380;
  const MARGIN = { top: 12, right: 14, bottom: 42, left: 44 };
  const CHARACTER_WIDTH = 7; // of a tick label's digit, in pixels
  const TICK_TARGET_PIXELS = 70; // about one tick every this many pixels
  const grouping = new Intl.NumberFormat("ja-JP", { maximumFractionDigits: 2 });
  const LABEL_GAP = 2; // pixels kept clear between any two texts of a chart
  const LABEL_ROW = 14; // pixels from one row of mark labels to the next
  const MARK_LABEL_SIZE = 11; // the mark labels' font size (charts.css)
  const LOSING_PATTERN = "losing-hatch";
  const FAN_MARGIN = 0.06; // of the fan's range, below its lowest line

  function element(name, attributes, parent, text) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) {
      node.setAttribute(key, String(value));
    }
    if (text !== undefined) {
      node.textContent = text;
    }
    if (parent) {
      parent.appendChild(node);
    }
    return node;
  }

  // Round ticks over [low, high]: steps of 1, 2, 2.5 or 5 times a power of ten.
  function ticks(low, high, count) {
    if (!(high > low)) {
      return [low];
    }
    const rough = (high - low) / Math.max(1, count);
    const power = 10 ** Math.floor(Math.log10(rough));
    const step = [1, 2, 2.5, 5, 10].map((m) => m * power).find((s) => s >= rough);
    const values = [];
    for (let v = Math.ceil(low / step) * step; v <= high + step * 1e-9; v += step) {
      values.push(Math.abs(v) < step * 1e-9 ? 0 : v);
    }
    return values;
  }

  function padded(low, high) {
    if (low === high) {
      return [low - 1, high + 1];
    }
    return [low, high];
  }

  // The plot area of a chart in box, with its axes, grid and labels; returns the scales.
  function frame(box, layout) {
    box.replaceChildren();
    const width = Math.max(280, Math.floor(box.clientWidth));
    const height = Math.round(Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, width * HEIGHT_RATIO)));
    const svg = element("svg", {
      width,
      height,
      viewBox: `0 0 ${width} ${height}`,
      role: "img",
      "aria-label": layout.title,
      "font-size": FONT_SIZE,
      "font-family": "inherit",
    });
    element("title", {}, svg, layout.title);
    if (layout.description) {
      element("desc", {}, svg, layout.description);
    }
    box.appendChild(svg);
    const top = MARGIN.top;
    const bottom = height - MARGIN.bottom;
    const [x0, x1] = padded(...layout.xDomain);
    const [y0, y1] = padded(...layout.yDomain);
    const yFormat = layout.yFormat || ((v) => grouping.format(v));
    const yTicks = ticks(y0, y1, Math.round((bottom - top) / TICK_TARGET_PIXELS) + 1);
    // Room for the longest tick label beside the axis label.
    const longest = Math.max(...yTicks.map((v) => yFormat(v).length));
    const left = Math.max(MARGIN.left, 26 + longest * CHARACTER_WIDTH);
    const right = width - MARGIN.right;
    const x = (v) => left + ((v - x0) / (x1 - x0)) * (right - left);
    const y = (v) => bottom - ((v - y0) / (y1 - y0)) * (bottom - top);
    const axes = element("g", { class: "axes", fill: "currentColor" }, svg);
    for (const v of yTicks) {
      element("line", { x1: left, x2: right, y1: y(v), y2: y(v), class: "grid" }, axes);
      element("text", { x: left - 6, y: y(v) + 4, "text-anchor": "end" }, axes, yFormat(v));
    }
    for (const v of layout.xTicks || ticks(x0, x1, Math.round((right - left) / TICK_TARGET_PIXELS))) {
      element("line", { x1: x(v), x2: x(v), y1: bottom, y2: bottom + 4, class: "tick" }, axes);
      // A label at either end stays inside the chart.
      const anchor = x(v) > right - 24 ? "end" : x(v) < left + 24 ? "start" : "middle";
      element("text", { x: x(v), y: bottom + 17, "text-anchor": anchor }, axes,
        layout.xFormat ? layout.xFormat(v) : grouping.format(v));
    }
    element("line", { x1: left, x2: right, y1: bottom, y2: bottom, class: "axis" }, axes);
    element("text", { x: (left + right) / 2, y: height - 6, "text-anchor": "middle",
      class: "axis-label" }, axes, layout.xLabel);
    element("text", { x: 12, y: (top + bottom) / 2, "text-anchor": "middle", class: "axis-label",
      transform: `rotate(-90 12 ${(top + bottom) / 2})` }, axes, layout.yLabel);
    const plot = element("g", { class: "plot" }, svg);
    const chart = { svg, plot, x, y, left, right, top, bottom, taken: [] };
    for (const text of axes.querySelectorAll("text")) {
      chart.taken.push(measured(text));
    }
    return chart;
  }

  // A text's box as drawn; before the chart is on screen, a box from its length.
  function measured(text) {
    const box = text.getBBox();
    if (box.width > 0) {
      return { left: box.x, right: box.x + box.width, top: box.y, bottom: box.y + box.height };
    }
    const size = Number(text.getAttribute("font-size")) || FONT_SIZE;
    const width = text.textContent.length * size;
    const x = Number(text.getAttribute("x"));
    const anchor = text.getAttribute("text-anchor");
    const left = anchor === "end" ? x - width : anchor === "middle" ? x - width / 2 : x;
    const y = Number(text.getAttribute("y"));
    return { left, right: left + width, top: y - size, bottom: y + size * 0.3 };
  }

  const apart = (a, b) => a.right + LABEL_GAP <= b.left || b.right + LABEL_GAP <= a.left ||
    a.bottom + LABEL_GAP <= b.top || b.bottom + LABEL_GAP <= a.top;

  // Puts a label at the first of its candidate places ({x, y, anchor}) where its measured box
  // lies inside the chart and keeps LABEL_GAP from every text placed before; when none is
  // free, at the one that is free of the most.
  function placeLabel(chart, text, candidates) {
    let best = null;
    for (const place of candidates) {
      text.setAttribute("x", place.x);
      text.setAttribute("y", place.y);
      text.setAttribute("text-anchor", place.anchor);
      const box = measured(text);
      const inside = box.left >= chart.left && box.right <= chart.right && box.top >= chart.top - LABEL_GAP &&
        box.bottom <= chart.bottom;
      const clashes = chart.taken.filter((other) => !apart(box, other)).length + (inside ? 0 : 1000);
      if (!best || clashes < best.clashes) {
        best = { place, box, clashes };
      }
      if (clashes === 0) {
        break;
      }
    }
    text.setAttribute("x", best.place.x);
    text.setAttribute("y", best.place.y);
    text.setAttribute("text-anchor", best.place.anchor);
    chart.taken.push(best.box);
    return text;
  }

  // Rows of a chart from its top (or from its bottom), as label baselines.
  function rows(chart, fromBottom) {
    const count = Math.max(1, Math.floor((chart.bottom - chart.top) / LABEL_ROW) - 1);
    return Array.from({ length: count }, (_, row) =>
      (fromBottom ? chart.bottom - 6 - row * LABEL_ROW : chart.top + 12 + row * LABEL_ROW));
  }

  // A vertical line at value with its label beside it, as near the top as it fits (the
  // bottom when below), e.g. the mean or a percentile; with interval [low, high], a shaded
  // band behind it (an end of null: the chart's edge).
  function mark(chart, { value, label, kind = "", interval, below }) {
    const at = chart.x(value);
    if (interval) {
      const from = interval[0] == null ? chart.left : Math.max(chart.left, chart.x(interval[0]));
      const to = interval[1] == null ? chart.right : Math.min(chart.right, chart.x(interval[1]));
      element("rect", { x: from, y: chart.top, width: Math.max(1, to - from),
        height: chart.bottom - chart.top, class: `mark-band ${kind}` }, chart.plot);
    }
    element("line", { x1: at, x2: at, y1: chart.top, y2: chart.bottom, class: `mark ${kind}` },
      chart.plot);
    const text = element("text", { class: `mark-label ${kind}`, "font-size": MARK_LABEL_SIZE }, chart.plot, label);
    // The side with more room first, then the other, row after row from the preferred end.
    const sides = at > (chart.left + chart.right) / 2 ? ["end", "start"] : ["start", "end"];
    const candidates = [];
    for (const y of rows(chart, below)) {
      for (const anchor of sides) {
        candidates.push({ x: at + (anchor === "end" ? -3 : 3), y, anchor });
      }
    }
    placeLabel(chart, text, candidates);
  }

  // counts[i] values fall in [start + i * width, start + (i + 1) * width); marks: [{value,
  // label, kind}] drawn as lines.
  function histogram(box, layout) {
    const end = layout.start + layout.width * layout.counts.length;
    const chart = frame(box, {
      ...layout,
      xDomain: [layout.start, end],
      yDomain: [0, Math.max(1, ...layout.counts)],
    });
    hatchPattern(chart);
    layout.counts.forEach((count, i) => {
      const x0 = chart.x(layout.start + i * layout.width);
      const x1 = chart.x(layout.start + (i + 1) * layout.width);
      element("rect", { x: x0, y: chart.y(count), width: Math.max(0.5, x1 - x0 - 0.5),
        height: chart.bottom - chart.y(count), class: layout.barClass ? layout.barClass(i) : "bar" },
      chart.plot);
    });
    (layout.marks || []).forEach((m) => mark(chart, m));
    return chart.svg;
  }

  // Diagonal stripes, so that losing bars differ from winning ones by more than colour.
  function hatchPattern(chart) {
    const defs = element("defs", {}, chart.svg);
    const pattern = element("pattern", { id: LOSING_PATTERN, width: 6, height: 6,
      patternUnits: "userSpaceOnUse", patternTransform: "rotate(45)" }, defs);
    element("rect", { width: 6, height: 6, class: "hatch-ground" }, pattern);
    element("line", { x1: 0, y1: 0, x2: 0, y2: 6, class: "hatch-line" }, pattern);
  }

  // The polygon between lower and upper over the same xs.
  function area(chart, xs, lower, upper, kind) {
    const points = lower.map((v, i) => `${chart.x(xs[i])},${chart.y(v)}`);
    for (let i = upper.length - 1; i >= 0; i -= 1) {
      points.push(`${chart.x(xs[i])},${chart.y(upper[i])}`);
    }
    return element("polygon", { points: points.join(" "), class: kind }, chart.plot);
  }

  function polyline(chart, xs, ys, kind) {
    return element("polyline", { points: ys.map((v, i) => `${chart.x(xs[i])},${chart.y(v)}`)
      .join(" "), class: kind }, chart.plot);
  }

  function zeroLine(chart) {
    element("line", { x1: chart.left, x2: chart.right, y1: chart.y(0), y2: chart.y(0),
      class: "zero" }, chart.plot);
  }

  // bands: {p5, p25, p50, p75, p95}, each an array over days 1..n; marks: horizontal lines.
  function fan(box, layout) {
    const days = layout.bands.p50.length;
    const all = [...layout.bands.p5, ...layout.bands.p95, ...(layout.marks || []).map((m) => m.value)];
    // Room below the lowest line, so that a mark there lies clear of the axis.
    const [low, high] = [Math.min(0, ...all), Math.max(0, ...all)];
    const chart = frame(box, {
      ...layout,
      xDomain: [1, Math.max(2, days)],
      yDomain: [low - (high - low) * FAN_MARGIN, high],
    });
    const xs = layout.bands.p50.map((_, i) => i + 1);
    area(chart, xs, layout.bands.p5, layout.bands.p95, "fan-outer");
    area(chart, xs, layout.bands.p25, layout.bands.p75, "fan-inner");
    polyline(chart, xs, layout.bands.p50, "fan-median");
    zeroLine(chart);
    (layout.marks || []).forEach((m) => {
      const at = chart.y(m.value);
      element("line", { x1: chart.left, x2: chart.right, y1: at, y2: at,
        class: `mark ${m.kind || ""}` }, chart.plot);
      const text = element("text", { class: `mark-label ${m.kind || ""}`, "font-size": MARK_LABEL_SIZE },
        chart.plot, m.label);
      // Just above the line, else just below it, at the left or the right.
      const candidates = [];
      for (const y of [at - 4, at + MARK_LABEL_SIZE + 2]) {
        candidates.push({ x: chart.left + 4, y, anchor: "start" }, { x: chart.right - 4, y, anchor: "end" });
      }
      placeLabel(chart, text, candidates);
    });
    return chart.svg;
  }

  // Bars of simulated shares for categories 1..n beside the points of the theory.
  function bars(box, layout) {
    const n = layout.simulated.length;
    const chart = frame(box, {
      ...layout,
      xDomain: [0.5, n + 0.5],
      yDomain: [0, Math.max(...layout.simulated, ...layout.theory)],
      xTicks: ticks(1, n, Math.round(box.clientWidth / TICK_TARGET_PIXELS)).filter(Number.isInteger),
    });
    const half = ((chart.right - chart.left) / n) * 0.38;
    layout.simulated.forEach((share, i) => {
      element("rect", { x: chart.x(i + 1) - half, y: chart.y(share), width: 2 * half,
        height: chart.bottom - chart.y(share), class: "bar" }, chart.plot);
    });
    polyline(chart, layout.theory.map((_, i) => i + 1), layout.theory, "theory");
    layout.theory.forEach((p, i) => {
      element("circle", { cx: chart.x(i + 1), cy: chart.y(p), r: 3, class: "theory-point" },
        chart.plot);
    });
    return chart.svg;
  }

  // A line of means over xs with the band of their intervals (low and high, or null for
  // none), a zero line, and marks: vertical lines [{value, label, kind, interval}], each
  // drawn only when it lies within the xs.
  function line(box, layout) {
    const { xs, mean, low, high } = layout;
    const chart = frame(box, {
      ...layout,
      xDomain: [xs[0], xs[xs.length - 1]],
      yDomain: [Math.min(0, ...(low || mean)), Math.max(0, ...(high || mean))],
    });
    if (low && high) {
      area(chart, xs, low, high, "line-band");
    }
    zeroLine(chart);
    // A label goes where the line is not: below when the line passes its mark's upper half.
    const lineAt = (v) => {
      const i = Math.max(1, xs.findIndex((x) => x >= v));
      return mean[i - 1] + ((v - xs[i - 1]) / (xs[i] - xs[i - 1])) * (mean[i] - mean[i - 1]);
    };
    layout.marks.filter((m) => m.value >= xs[0] && m.value <= xs[xs.length - 1])
      .forEach((m) => mark(chart, { ...m, below: chart.y(lineAt(m.value)) < (chart.top + chart.bottom) / 2 }));
    polyline(chart, xs, mean, "line-mean");
    mean.forEach((v, i) => {
      element("circle", { cx: chart.x(xs[i]), cy: chart.y(v), r: 3, class: "line-point" },
        chart.plot);
    });
    return chart.svg;
  }

  // A line over xs against a centre line with the bands of ±1 and ±2 times spread around it
  // (a journal's cumulative result against its cumulative work done), and a zero line.
  function track(box, layout) {
    const { xs, center, spread, line: values } = layout;
    const offset = (k) => center.map((v, i) => v + k * spread[i]);
    const [low2, high2] = [offset(-2), offset(2)];
    let [low, high] = [0, 0];
    for (const list of [low2, high2, values]) {
      for (const v of list) {
        low = Math.min(low, v);
        high = Math.max(high, v);
      }
    }
    const last = xs[xs.length - 1];
    const chart = frame(box, {
      ...layout,
      xDomain: [xs[0], Math.max(xs[0] + 1, last)],
      yDomain: [low, high],
      xTicks: ticks(xs[0], Math.max(xs[0] + 1, last), Math.round(box.clientWidth / TICK_TARGET_PIXELS))
        .filter(Number.isInteger),
    });
    area(chart, xs, low2, high2, "fan-outer");
    area(chart, xs, offset(-1), offset(1), "fan-inner");
    zeroLine(chart);
    polyline(chart, xs, center, "track-center");
    polyline(chart, xs, values, "line-mean");
    values.forEach((v, i) => {
      element("circle", { cx: chart.x(xs[i]), cy: chart.y(v), r: 3, class: "line-point" }, chart.plot);
    });
    return chart.svg;
  }

  // Draws again whenever the box changes width, with the last draw given for the box:
  // draw(box) is called with the box.
  const drawings = new WeakMap();
  function keepDrawn(box, draw) {
    const watched = drawings.has(box);
    drawings.set(box, draw);
    draw(box);
    if (watched) {
      return;
    }
    let width = box.clientWidth;
    new ResizeObserver(() => {
      if (box.clientWidth !== width) {
        width = box.clientWidth;
        drawings.get(box)(box);
      }
    }).observe(box);
  }

  return { histogram, fan, bars, line, track, keepDrawn, ticks };
})();
