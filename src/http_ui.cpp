// The built-in browser interface: one page with its styles and script, so
// that it works without any other site. It talks to the server over the
// WebSocket only: records, log lines, settings and statistics arrive there,
// and its controls send the same commands any other client may send. Every
// value is shown as text, never as markup: device records carry bytes from
// the air.
#include "http_server.h"

namespace {
// Holds the whole page as one raw string, so backslashes reach the browser untouched and the text
// must not contain the closing delimiter before its end. In the script, onMessage picks a handler
// by which keys an object has, so the order of its tests matters. Answers carry no command name:
// send() queues the name in pending and onAnswer takes the oldest, so they must arrive in the
// order sent. get_meta and get_stats stay out of that queue because their results come back as
// bare objects. Typed numbers pass through parseMetric: "868.3" is below 100000 and becomes
// 868300000, while "250000" stays as it is.
constexpr char page[] = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>ismwave</title>
<style>
:root { --bg: #f4f5f7; --panel: #fff; --ink: #1d2430; --muted: #6b7483; --line: #dde1e7; --accent: #1f6feb; --warn: #b26a00; --err: #c62828; }
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.4 system-ui, "DejaVu Sans", sans-serif; background: var(--bg); color: var(--ink); }
header { display: flex; align-items: center; gap: 1em; padding: .6em 1em; background: #1d2430; color: #fff; }
header h1 { font-size: 1.2em; margin: 0; font-weight: 600; }
#status { margin-left: auto; font-size: .9em; padding: .15em .6em; border-radius: 1em; background: #555; }
#status.up { background: #2e7d32; }
#status.down { background: #c62828; }
main { display: grid; gap: 1em; padding: 1em; grid-template-columns: minmax(0, 2fr) minmax(0, 1fr); align-items: start; }
.column { display: flex; flex-direction: column; gap: 1em; min-width: 0; }
section { background: var(--panel); border: 1px solid var(--line); border-radius: 6px; padding: .7em 1em; min-width: 0; }
section h2 { font-size: 1em; margin: 0 0 .5em; color: var(--muted); text-transform: uppercase; letter-spacing: .04em; }
@media (max-width: 900px) { main { grid-template-columns: minmax(0, 1fr); } }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: .25em .5em; border-bottom: 1px solid var(--line); vertical-align: top; }
th { font-weight: 600; color: var(--muted); font-size: .9em; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
#devices td.data { font-family: "DejaVu Sans Mono", monospace; font-size: .9em; word-break: break-word; }
#devices tr.fresh { animation: fresh 1.5s ease-out; }
@keyframes fresh { from { background: #fff3b0; } to { background: transparent; } }
.empty { color: var(--muted); font-style: italic; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: .15em 1em; margin: 0 0 .8em; }
dt { color: var(--muted); }
dd { margin: 0; font-variant-numeric: tabular-nums; }
form { display: grid; grid-template-columns: max-content 1fr max-content; gap: .4em .5em; align-items: center; margin: 0; }
input { font: inherit; padding: .2em .4em; border: 1px solid var(--line); border-radius: 4px; min-width: 0; }
button { font: inherit; padding: .2em .8em; border: 1px solid var(--accent); background: var(--accent); color: #fff; border-radius: 4px; cursor: pointer; }
button:disabled { opacity: .5; cursor: default; }
#control-result { grid-column: 1 / span 3; min-height: 1.4em; font-size: .9em; color: var(--muted); }
#control-result.error { color: var(--err); }
#log { height: 16em; overflow-y: auto; font-family: "DejaVu Sans Mono", monospace; font-size: .85em; background: #fafbfc; border: 1px solid var(--line); padding: .3em .5em; }
#log div { white-space: pre-wrap; word-break: break-word; }
#log .l1, #log .l3 { color: var(--err); }
#log .l4 { color: var(--warn); }
#log .l6, #log .l7, #log .l8 { color: var(--muted); }
#level-plot { width: 100%; height: 180px; display: block; }
#level-legend { list-style: none; padding: 0; margin: .4em 0 0; font-size: .85em; display: flex; flex-wrap: wrap; gap: .2em 1em; }
#level-legend span { display: inline-block; width: 1.2em; height: .3em; vertical-align: middle; margin-right: .3em; }
#stats-summary { margin-bottom: .4em; }
#stats-panel { overflow-x: auto; }
#stats { font-size: .9em; }
#stats td.num { white-space: nowrap; }
#stats td:nth-child(2) { word-break: break-word; }
</style>
</head>
<body>
<header><h1>ismwave</h1><span id="device-query"></span><span id="status">connecting</span></header>
<main>
<div class="column">
<section id="devices-panel">
<h2>Devices</h2>
<table id="devices">
<thead><tr><th>Time</th><th>Model</th><th>ID</th><th>Channel</th><th>Count</th><th>Readings</th></tr></thead>
<tbody></tbody>
</table>
<p id="devices-empty" class="empty">No device decoded yet.</p>
</section>
<section id="log-panel">
<h2>Log</h2>
<div id="log"></div>
</section>
</div>
<div class="column">
<section id="receiver-panel">
<h2>Receiver</h2>
<dl>
<dt>Frequency</dt><dd id="set-frequency">-</dd>
<dt>Hopping</dt><dd id="set-hopping">-</dd>
<dt>Sample rate</dt><dd id="set-rate">-</dd>
<dt>Gain</dt><dd id="set-gain">-</dd>
<dt>Correction</dt><dd id="set-ppm">-</dd>
<dt>Units</dt><dd id="set-units">-</dd>
<dt>Meta data</dt><dd id="set-meta">-</dd>
</dl>
<form id="controls" autocomplete="off">
<label for="frequency">Frequency</label><input id="frequency" placeholder="868.3M"><button id="tune" type="button">Tune</button>
<label for="gain">Gain</label><input id="gain" placeholder="empty: auto"><button id="set-gain-button" type="button">Set</button>
<label for="rate">Sample rate</label><input id="rate" placeholder="1024k"><button id="set-rate-button" type="button">Set</button>
<label for="ppm">Correction</label><input id="ppm" placeholder="ppm"><button id="set-ppm-button" type="button">Set</button>
<div id="control-result"></div>
</form>
</section>
<section id="level-panel">
<h2>Signal level</h2>
<canvas id="level-plot" width="400" height="180"></canvas>
<ul id="level-legend"></ul>
<p id="level-empty" class="empty">Run with "-M level" to plot RSSI and SNR per device.</p>
</section>
<section id="stats-panel">
<h2>Statistics <button id="stats-refresh" type="button">Refresh</button></h2>
<div id="stats-summary" class="empty">No statistics yet.</div>
<table id="stats"><thead><tr><th>#</th><th>Decoder</th><th>Events</th><th>OK</th><th>Messages</th></tr></thead><tbody></tbody></table>
</section>
</div>
</main>
<script>
'use strict';
const $ = (id) => document.getElementById(id);
const PLOT_MS = 5 * 60 * 1000;
const LOG_LINES = 500;
const PALETTE = ['#1f6feb', '#d1242f', '#2e7d32', '#8250df', '#bf8700', '#0a7ea4', '#cf222e', '#57606a'];
const SETTING_COMMANDS = new Set(['center_frequency', 'sample_rate', 'gain', 'ppm_error']);
const LEVEL_NAMES = ['', 'FATAL', 'CRITICAL', 'ERROR', 'WARNING', 'NOTICE', 'INFO', 'DEBUG', 'TRACE'];
const RECORD_KEYS = new Set(['time', 'model', 'id', 'channel', 'mod', 'freq', 'freq1', 'freq2', 'rssi', 'snr', 'noise']);

let ws = null;
let retryMs = 1000;
let pending = []; // commands whose {"result"} or {"error"} answer is still to come, in order
const devices = new Map();
let plotQueued = false;

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (cls) e.className = cls;
  return e;
}

function setStatus(text, cls) {
  const s = $('status');
  s.textContent = text;
  s.className = cls || '';
}

function addLog(source, level, message, time) {
  const box = $('log');
  const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  const line = el('div', (time ? time + ' ' : '') + (LEVEL_NAMES[level] || level) + ' ' + source + ': ' + message, 'l' + level);
  box.appendChild(line);
  while (box.childElementCount > LOG_LINES) box.firstElementChild.remove();
  if (atEnd) box.scrollTop = box.scrollHeight;
}

function send(cmd, arg, val) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return false;
  const message = { cmd: cmd };
  if (arg !== undefined) message.arg = String(arg);
  if (val !== undefined) message.val = val;
  ws.send(JSON.stringify(message));
  // JSON results come back as the bare object, like a broadcast
  if (cmd !== 'get_meta' && cmd !== 'get_stats') pending.push(cmd);
  return true;
}

function showResult(text, error) {
  const r = $('control-result');
  r.textContent = text;
  r.className = error ? 'error' : '';
}

// "868.3M", "433.92 MHz", "250k" or a plain number; a small plain number is
// taken as MHz for a frequency and as kS/s for a rate.
function parseMetric(text, plainScale) {
  const m = /^\s*([0-9]*\.?[0-9]+)\s*([kKmMgG]?)(?:hz|Hz|HZ|s\/s|S\/s|sps)?\s*$/.exec(text);
  if (!m) return NaN;
  const scale = { '': 1, k: 1e3, K: 1e3, m: 1e6, M: 1e6, g: 1e9, G: 1e9 }[m[2]];
  let v = parseFloat(m[1]) * scale;
  if (m[2] === '' && v < 100000) v *= plainScale;
  return Math.round(v);
}

function formatFrequency(hz) {
  return (hz / 1e6).toFixed(3).replace(/\.?0+$/, '') + ' MHz';
}

function formatRate(sps) {
  return sps >= 1e6 ? (sps / 1e6).toFixed(3).replace(/\.?0+$/, '') + ' MS/s' : (sps / 1e3).toFixed(1).replace(/\.0$/, '') + ' kS/s';
}

function onMeta(m) {
  $('set-frequency').textContent = formatFrequency(m.center_frequency);
  const freqs = Array.isArray(m.frequencies) ? m.frequencies : [];
  $('set-hopping').textContent = freqs.length > 1
    ? freqs.map(formatFrequency).join(', ') + ' every ' + (m.hop_times || []).join(', ') + ' s'
    : 'off';
  $('set-rate').textContent = formatRate(m.samp_rate);
  $('set-units').textContent = ['native', 'SI', 'customary'][m.conversion_mode] || String(m.conversion_mode);
  const meta = [];
  if (m.report_meta) meta.push('level');
  if (m.report_protocol) meta.push('protocol');
  if (m.report_description) meta.push('description');
  if (m.report_time !== 5) meta.push('time');
  if (m.report_time_utc) meta.push('utc');
  if (m.report_stats) meta.push('stats every ' + m.stats_interval + ' s');
  $('set-meta').textContent = meta.join(', ') || 'none';
}

function onSettingEvent(m) {
  if ('center_frequency' in m) $('set-frequency').textContent = formatFrequency(m.center_frequency);
  if ('sample_rate' in m) $('set-rate').textContent = formatRate(m.sample_rate);
  if ('freq_correction' in m) $('set-ppm').textContent = m.freq_correction + ' ppm';
  if ('gain' in m) $('set-gain').textContent = m.gain === '' ? 'auto' : m.gain;
}

function onAnswer(m) {
  const cmd = pending.shift() || '?';
  if ('error' in m) {
    const text = typeof m.error === 'object' && m.error ? m.error.message : String(m.error);
    if (SETTING_COMMANDS.has(cmd)) showResult(cmd + ': ' + text, true);
    addLog('page', 4, cmd + ': ' + text);
    return;
  }
  const r = m.result;
  if (cmd === 'get_gain') $('set-gain').textContent = r === null || r === '' ? 'auto' : String(r);
  else if (cmd === 'get_ppm_error') $('set-ppm').textContent = r + ' ppm';
  else if (cmd === 'get_dev_query') $('device-query').textContent = r === null ? '' : 'device ' + r;
  else if (SETTING_COMMANDS.has(cmd)) {
    showResult(cmd + ': ' + r, false);
    addLog('page', 5, cmd + ': ' + r);
    send('get_meta');
    if (cmd === 'gain') send('get_gain');
    if (cmd === 'ppm_error') send('get_ppm_error');
  }
}

function readingsText(rec) {
  const parts = [];
  for (const [k, v] of Object.entries(rec)) {
    if (RECORD_KEYS.has(k)) continue;
    parts.push(k + ' ' + (typeof v === 'object' ? JSON.stringify(v) : String(v)));
  }
  if ('rssi' in rec) parts.push('rssi ' + rec.rssi + ' dB');
  if ('snr' in rec) parts.push('snr ' + rec.snr + ' dB');
  return parts.join(' \u00b7 ');
}

function onDevice(rec) {
  const id = 'id' in rec ? String(rec.id) : '';
  const channel = 'channel' in rec ? String(rec.channel) : '';
  const key = rec.model + '\u0000' + id + '\u0000' + channel;
  let d = devices.get(key);
  if (!d) {
    const row = el('tr');
    row.dataset.model = String(rec.model);
    const cells = ['time', 'model', 'id', 'channel', 'count', 'data'].map((name) => {
      const td = el('td', '', name === 'count' ? 'num' : name === 'data' ? 'data' : '');
      td.dataset.key = name;
      row.appendChild(td);
      return td;
    });
    $('devices').tBodies[0].appendChild(row);
    $('devices-empty').hidden = true;
    d = { row: row, cells: cells, count: 0, color: PALETTE[devices.size % PALETTE.length], points: [], label: rec.model + (id ? ' ' + id : '') + (channel ? ' ch' + channel : '') };
    devices.set(key, d);
  }
  d.count += 1;
  d.cells[0].textContent = 'time' in rec ? String(rec.time) : new Date().toLocaleTimeString();
  d.cells[1].textContent = String(rec.model);
  d.cells[2].textContent = id;
  d.cells[3].textContent = channel;
  d.cells[4].textContent = String(d.count);
  d.cells[5].textContent = readingsText(rec);
  d.row.classList.remove('fresh');
  void d.row.offsetWidth; // restarts the highlight
  d.row.classList.add('fresh');
  if (typeof rec.rssi === 'number' || typeof rec.snr === 'number') {
    d.points.push({ t: Date.now(), rssi: rec.rssi, snr: rec.snr });
    queuePlot();
  }
}

function onStats(s) {
  const f = s.frames || {};
  $('stats-summary').className = '';
  $('stats-summary').textContent = 'Since ' + s.since + ': ' + (f.count || 0) + ' OOK and ' + (f.fsk || 0)
    + ' FSK packages, ' + (f.events || 0) + ' with events; ' + s.enabled + ' decoders enabled.';
  const body = $('stats').tBodies[0];
  body.replaceChildren();
  for (const d of Array.isArray(s.stats) ? s.stats : []) {
    const row = el('tr');
    row.appendChild(el('td', String(d.device), 'num'));
    row.appendChild(el('td', String(d.name)));
    row.appendChild(el('td', String(d.events), 'num'));
    row.appendChild(el('td', String(d.ok), 'num'));
    row.appendChild(el('td', String(d.messages), 'num'));
    body.appendChild(row);
  }
}

function queuePlot() {
  if (plotQueued) return;
  plotQueued = true;
  requestAnimationFrame(() => { plotQueued = false; drawPlot(); });
}

// RSSI as solid lines, SNR dashed, per device over the last minutes.
function drawPlot() {
  const canvas = $('level-plot');
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth, h = canvas.clientHeight;
  if (canvas.width !== Math.round(w * ratio)) { canvas.width = Math.round(w * ratio); canvas.height = Math.round(h * ratio); }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  const now = Date.now();
  let lo = Infinity, hi = -Infinity, any = false;
  for (const d of devices.values()) {
    d.points = d.points.filter((p) => now - p.t <= PLOT_MS);
    for (const p of d.points) {
      for (const v of [p.rssi, p.snr]) if (typeof v === 'number') { lo = Math.min(lo, v); hi = Math.max(hi, v); any = true; }
    }
  }
  $('level-empty').hidden = any;
  const legend = $('level-legend');
  legend.replaceChildren();
  if (!any) return;
  lo = Math.floor(lo / 10) * 10; hi = Math.ceil(hi / 10) * 10;
  if (hi - lo < 10) hi = lo + 10;
  const left = 34, right = w - 6, top = 6, bottom = h - 18;
  const x = (t) => left + (right - left) * (1 - (now - t) / PLOT_MS);
  const y = (v) => bottom - (bottom - top) * (v - lo) / (hi - lo);
  g.strokeStyle = '#dde1e7'; g.fillStyle = '#6b7483'; g.font = '10px sans-serif'; g.lineWidth = 1;
  for (let v = lo; v <= hi; v += 10) {
    g.beginPath(); g.moveTo(left, y(v)); g.lineTo(right, y(v)); g.stroke();
    g.fillText(v + ' dB', 0, y(v) + 3);
  }
  for (let m = 0; m <= 5; m++) g.fillText(m === 0 ? 'now' : '-' + m + ' min', x(now - m * 60000) - 12, h - 4);
  for (const d of devices.values()) {
    if (!d.points.length) continue;
    for (const [key, dash] of [['rssi', []], ['snr', [4, 3]]]) {
      const pts = d.points.filter((p) => typeof p[key] === 'number');
      if (!pts.length) continue;
      g.strokeStyle = d.color; g.fillStyle = d.color; g.setLineDash(dash); g.lineWidth = 1.5;
      g.beginPath();
      pts.forEach((p, i) => (i ? g.lineTo(x(p.t), y(p[key])) : g.moveTo(x(p.t), y(p[key]))));
      g.stroke();
      for (const p of pts) g.fillRect(x(p.t) - 1.5, y(p[key]) - 1.5, 3, 3);
    }
    g.setLineDash([]);
    const item = el('li');
    const swatch = el('span');
    swatch.style.background = d.color;
    item.appendChild(swatch);
    item.appendChild(document.createTextNode(d.label + ' (RSSI solid, SNR dashed)'));
    legend.appendChild(item);
  }
}

function onMessage(text) {
  let m;
  try { m = JSON.parse(text); } catch (e) { addLog('page', 4, 'Unreadable message: ' + text.slice(0, 200)); return; }
  if (m === null || typeof m !== 'object' || Array.isArray(m)) return;
  if ('shutdown' in m) { setStatus('server stopped', 'down'); addLog('page', 5, 'The server has stopped.'); return; }
  if ('model' in m) { onDevice(m); return; }
  if ('result' in m || ('error' in m && Object.keys(m).length === 1)) { onAnswer(m); return; }
  if ('msg' in m && 'lvl' in m) { addLog(String(m.src), m.lvl, String(m.msg), m.time); return; }
  if ('frames' in m && 'stats' in m) { onStats(m); return; }
  if ('samp_rate' in m && 'frequencies' in m) { onMeta(m); return; }
  if ('center_frequency' in m || 'sample_rate' in m || 'freq_correction' in m || 'gain' in m) { onSettingEvent(m); return; }
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  ws = new WebSocket(scheme + '//' + location.host + '/ws');
  ws.onopen = () => {
    retryMs = 1000;
    pending = [];
    setStatus('connected', 'up');
    send('get_gain');
    send('get_ppm_error');
    send('get_dev_query');
    send('get_stats');
  };
  ws.onmessage = (ev) => onMessage(ev.data);
  ws.onclose = () => {
    setStatus('disconnected, retrying', 'down');
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 30000);
  };
}

function bindControl(button, input, run) {
  const act = () => { if (ws === null || ws.readyState !== WebSocket.OPEN) showResult('Not connected', true); else run(); };
  $(button).addEventListener('click', act);
  $(input).addEventListener('keydown', (ev) => { if (ev.key === 'Enter') { ev.preventDefault(); act(); } });
}

bindControl('tune', 'frequency', () => {
  const hz = parseMetric($('frequency').value, 1e6);
  if (!(hz > 0) || hz > 4294967295) { showResult('Not a frequency: ' + $('frequency').value, true); return; }
  send('center_frequency', undefined, hz);
  showResult('Tuning to ' + formatFrequency(hz) + ' ...', false);
});
bindControl('set-gain-button', 'gain', () => {
  send('gain', $('gain').value.trim());
  showResult('Setting gain ...', false);
});
bindControl('set-rate-button', 'rate', () => {
  const sps = parseMetric($('rate').value, 1e3);
  if (!(sps > 0) || sps > 4294967295) { showResult('Not a sample rate: ' + $('rate').value, true); return; }
  send('sample_rate', undefined, sps);
  showResult('Setting ' + formatRate(sps) + ' ...', false);
});
bindControl('set-ppm-button', 'ppm', () => {
  const ppm = parseInt($('ppm').value, 10);
  if (isNaN(ppm)) { showResult('Not a correction: ' + $('ppm').value, true); return; }
  send('ppm_error', undefined, ppm);
  showResult('Setting ' + ppm + ' ppm ...', false);
});
$('stats-refresh').addEventListener('click', () => send('get_stats'));
setInterval(() => send('get_stats'), 30000);
setInterval(queuePlot, 5000);
window.addEventListener('resize', queuePlot);
connect();
</script>
</body>
</html>
)page";
} // namespace

// The array ends with the terminating NUL of the literal, which sizeof counts, so one is
// subtracted to keep that byte out of the page; for a literal "abc" sizeof gives 4 and the view
// covers 3. Taking the length from the array also avoids a scan for the end, and it follows edits
// of the page by itself. The view owns nothing, but the array has static storage, so it stays
// valid for the whole run. A const at namespace scope has internal linkage by default; the extern
// declaration in the included header is what makes this one visible to other source files.
const std::string_view http_ui_page(page, sizeof(page) - 1);
