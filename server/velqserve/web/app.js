// The store's terminals at a glance: polls /api/summary and /api/terminals every few
// seconds and draws the table and the chart.  Everything that came from the network is
// put on the page as text (textContent), never as markup.
'use strict';

const REFRESH_MS = 5000;
const SVG = 'http://www.w3.org/2000/svg';
const results = new Map();  // address -> {text, bad}: the last test text's outcome
// Numbers in the reader's locale; times on a 24-hour clock whatever the locale's habit.
const NUMBER = new Intl.NumberFormat();
const CLOCK = new Intl.DateTimeFormat(undefined, {hour: '2-digit', minute: '2-digit', second: '2-digit',
                                                  hourCycle: 'h23'});
const num = n => NUMBER.format(n);

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children) e.append(c);
  return e;
}

function svg(tag, attributes, text) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, String(v));
  if (text !== undefined) e.textContent = text;
  return e;
}

function ago(iso) {
  if (!iso) return '–';
  const s = Math.max(0, Math.round((Date.now() - Date.parse(iso)) / 1000));
  if (s < 60) return t('{n} s ago', {n: num(s)});
  if (s < 3600) return t('{n} min ago', {n: num(Math.floor(s / 60))});
  if (s < 86400) return t('{h} h {m} min ago', {h: Math.floor(s / 3600), m: Math.floor((s % 3600) / 60)});
  return t('{n} d ago', {n: num(Math.floor(s / 86400))});
}

function age(seconds) {
  if (seconds === null || seconds === undefined) return t('never');
  const s = Math.round(seconds);
  if (s < 60) return s + ' s';
  if (s < 3600) return Math.floor(s / 60) + ' min';
  if (s < 86400) return Math.floor(s / 3600) + ' h ' + Math.floor((s % 3600) / 60) + ' min';
  return num(Math.floor(s / 86400)) + ' d ' + Math.floor((s % 86400) / 3600) + ' h';
}

function drawChart(byHour) {
  const chart = document.getElementById('chart');
  chart.replaceChildren();
  // Drawn in the chart's own pixels, so that bars fill the width and text keeps its size.
  const box = Math.max(320, Math.round(chart.getBoundingClientRect().width) || 600);
  chart.setAttribute('viewBox', '0 0 ' + box + ' 150');
  const left = 30, bottom = 130, top = 14, width = box - left - 10, slot = width / 24;
  const max = Math.max(1, ...byHour);
  chart.append(svg('line', {class: 'axis', x1: left, y1: bottom, x2: left + width, y2: bottom}));
  chart.append(svg('text', {x: 2, y: top + 4}, num(max)));
  chart.append(svg('text', {x: 2, y: bottom}, '0'));
  const hourNow = new Date().getHours();
  byHour.forEach((count, hour) => {
    const h = Math.round((bottom - top) * count / max);
    const bar = svg('rect', {class: hour === hourNow ? 'bar now' : 'bar', x: left + hour * slot + 2,
                             y: bottom - h, width: slot - 4, height: h, 'data-hour': hour, 'data-count': count});
    bar.append(svg('title', {}, t('{from}–{to}  {n} scans', {from: hour + ':00', to: (hour + 1) + ':00', n: num(count)})));
    chart.append(bar);
    if (count > 0) chart.append(svg('text', {x: left + hour * slot + slot / 2, y: bottom - h - 3,
                                             'text-anchor': 'middle'}, num(count)));
    if (hour % 3 === 0) chart.append(svg('text', {x: left + hour * slot + 2, y: bottom + 14}, hour + ':00'));
  });
}

function conditionCell(status) {
  const td = el('td', {className: 'condition'});
  if (!status) {
    td.append(el('span', {className: 'flag unknown', textContent: t('no status yet')}));
    return td;
  }
  if (status.display_damaged) td.append(el('span', {className: 'flag bad', textContent: t('display damaged')}));
  if (status.low_battery) td.append(el('span', {className: 'flag bad', textContent: t('low battery')}));
  if (!status.display_damaged && !status.low_battery) td.append(el('span', {className: 'flag ok', textContent: t('OK')}));
  return td;
}

async function sendTest(address, button) {
  const token = document.getElementById('token').value.trim();
  button.disabled = true;
  try {
    const r = await fetch('/api/terminals/' + encodeURIComponent(address) + '/test',
                          {method: 'POST', headers: {'Authorization': 'Bearer ' + token}});
    const body = await r.json().catch(() => ({}));
    results.set(address, r.ok ? {text: t('sent'), bad: false} : {text: body.error || ('HTTP ' + r.status), bad: true});
  } catch (e) {
    results.set(address, {text: t('no connection'), bad: true});
  }
  button.disabled = false;
  refresh();
}

function drawTerminals(terminals, testEnabled) {
  const body = document.querySelector('#terminals tbody');
  body.replaceChildren();
  document.getElementById('empty').hidden = terminals.length > 0;
  for (const t of terminals) {
    // A terminal of the configuration not heard from yet; one proven before the restart
    // and not heard since is silent.
    const state = t.never_heard ? 'never-heard' : t.answering ? 'answering' : 'silent';
    const row = el('tr');
    row.dataset.address = t.address;
    row.dataset.state = state;
    row.append(el('td', {className: 'address', textContent: t.address}));
    const stateCell = el('td');
    const heard = t.never_heard ? tr('not since start')
                : tr('heard {ago}', {ago: ago(t.last_datagram)}) + (t.heard_since_start ? '' : tr(' (before the restart)'));
    stateCell.append(el('span', {className: 'pill ' + state, textContent: tr(state.replace('-', ' '))}),
                     el('div', {className: 'muted', textContent: heard}));
    row.append(stateCell);
    row.append(el('td', {className: 'last-scan', textContent: ago(t.last_scan)}));
    const code = el('td', {textContent: t.last_code || '–'});
    if (t.last_outcome) {
      // An answer that the terminal never acknowledged did not reach its display.
      const text = tr(t.last_outcome.replace('_', ' ')) + (t.last_answer_delivered === false ? tr(' (not delivered)') : '');
      code.append(el('div', {className: 'muted', textContent: text}));
    }
    row.append(code);
    row.append(el('td', {className: 'firmware', textContent: t.status ? t.status.firmware || '–' : '–'}));
    row.append(conditionCell(t.status));
    row.append(el('td', {className: 'muted', textContent: t.last_error ? t.last_error.text + ' (' + ago(t.last_error.at) + ')' : '–'}));
    const test = el('td', {className: 'test'});
    // Only where it can work: the server has a token, and the terminal was heard since
    // the start (the others would be refused).
    if (testEnabled && t.heard_since_start) {
      const button = el('button', {type: 'button', textContent: tr('Send test text'),
                                   title: tr('shows the configured test text on this terminal')});
      button.addEventListener('click', () => sendTest(t.address, button));
      test.append(button);
    } else {
      test.append(el('span', {className: 'muted', textContent: '–'}));
    }
    const result = results.get(t.address);
    if (result) test.append(el('span', {className: 'result' + (result.bad ? ' bad' : ''), textContent: result.text}));
    row.append(test);
    body.append(row);
  }
}

function drawSummary(s) {
  document.getElementById('answering').textContent = num(s.terminals_answering) + ' / ' + num(s.terminals_seen);
  document.getElementById('never-heard').textContent =
      s.terminals_never_heard ? t('{n} listed, never heard', {n: num(s.terminals_never_heard)}) : '';
  document.getElementById('scans-today').textContent = num(s.scans_by_hour.reduce((a, b) => a + b, 0));
  const copy = s.price_list_copy;
  const card = document.getElementById('copy-card');
  if (copy) {
    document.getElementById('copy').textContent = t('copy {age} old', {age: age(copy.age_seconds)});
    document.getElementById('copy-detail').textContent =
        (copy.rows >= 0 ? t('{n} products from {source}', {n: num(copy.rows), source: copy.source})
                        : t('from {source}', {source: copy.source})) +
        (copy.last_error ? t(' · last refresh failed: ') + copy.last_error : '');
    card.classList.toggle('stale', !!copy.stale);
  } else {
    document.getElementById('copy').textContent = t('local');
    document.getElementById('copy-detail').textContent = t('this server\'s own list');
  }
  document.getElementById('token-state').textContent =
      s.test_text ? '' : t('test texts are off: the server has no token_file');
  document.getElementById('token').parentElement.hidden = !s.test_text;
  drawChart(s.scans_by_hour);
}

async function refresh() {
  try {
    const [summary, terminals] = await Promise.all([
      fetch('/api/summary').then(r => r.json()), fetch('/api/terminals').then(r => r.json())]);
    setLanguage(summary.language);
    drawSummary(summary);
    drawTerminals(terminals, summary.test_text);
    document.getElementById('updated').textContent = t('updated {time}', {time: CLOCK.format(new Date())});
    document.body.dataset.loaded = 'yes';
  } catch (e) {
    document.getElementById('updated').textContent = t('server not reachable ({time})', {time: CLOCK.format(new Date())});
  }
}

const tokenInput = document.getElementById('token');
tokenInput.value = sessionStorage.getItem('velqserve-token') || '';
tokenInput.addEventListener('change', () => sessionStorage.setItem('velqserve-token', tokenInput.value));
refresh();
setInterval(refresh, REFRESH_MS);
