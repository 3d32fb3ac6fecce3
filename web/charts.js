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
    return { svg, plot, x, y, left, right, top, bottom };
  }

  // A vertical line at value with its label in row (from the top, or from the bottom when
  // below), e.g. the mean or a percentile; with interval [low, high], a shaded band behind it
  // (an end of null: the chart's edge).
  function mark(chart, { value, label, kind = "", interval, below }, row) {
    const at = chart.x(value);
    if (interval) {
      const from = interval[0] == null ? chart.left : Math.max(chart.left, chart.x(interval[0]));
      const to = interval[1] == null ? chart.right : Math.min(chart.right, chart.x(interval[1]));
      element("rect", { x: from, y: chart.top, width: Math.max(1, to - from),
        height: chart.bottom - chart.top, class: `mark-band ${kind}` }, chart.plot);
    }
    element("line", { x1: at, x2: at, y1: chart.top, y2: chart.bottom, class: `mark ${kind}` },
      chart.plot);
    const anchor = at > (chart.left + chart.right) / 2 ? "end" : "start";
    const y = below ? chart.bottom - 6 - row * 14 : chart.top + 12 + row * 14;
    element("text", { x: at + (anchor === "end" ? -3 : 3), y,
      "text-anchor": anchor, class: `mark-label ${kind}` }, chart.plot, label);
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
    layout.counts.forEach((count, i) => {
      const x0 = chart.x(layout.start + i * layout.width);
      const x1 = chart.x(layout.start + (i + 1) * layout.width);
      element("rect", { x: x0, y: chart.y(count), width: Math.max(0.5, x1 - x0 - 0.5),
        height: chart.bottom - chart.y(count), class: layout.barClass ? layout.barClass(i) : "bar" },
      chart.plot);
    });
    (layout.marks || []).forEach((m, row) => mark(chart, m, row));
    return chart.svg;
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
    const chart = frame(box, {
      ...layout,
      xDomain: [1, Math.max(2, days)],
      yDomain: [Math.min(0, ...all), Math.max(0, ...all)],
    });
    const xs = layout.bands.p50.map((_, i) => i + 1);
    area(chart, xs, layout.bands.p5, layout.bands.p95, "fan-outer");
    area(chart, xs, layout.bands.p25, layout.bands.p75, "fan-inner");
    polyline(chart, xs, layout.bands.p50, "fan-median");
    zeroLine(chart);
    (layout.marks || []).forEach((m, row) => {
      element("line", { x1: chart.left, x2: chart.right, y1: chart.y(m.value), y2: chart.y(m.value),
        class: `mark ${m.kind || ""}` }, chart.plot);
      element("text", { x: chart.left + 4, y: chart.y(m.value) - 4 - row * 14,
        class: `mark-label ${m.kind || ""}` }, chart.plot, m.label);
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
      .forEach((m, row) => mark(chart, { ...m, below: chart.y(lineAt(m.value)) < (chart.top + chart.bottom) / 2 },
        row));
    polyline(chart, xs, mean, "line-mean");
    mean.forEach((v, i) => {
      element("circle", { cx: chart.x(xs[i]), cy: chart.y(v), r: 3, class: "line-point" },
        chart.plot);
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

  return { histogram, fan, bars, line, keepDrawn, ticks };
})();
