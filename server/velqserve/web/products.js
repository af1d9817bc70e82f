// The price list on the page (/api/products, /api/schedule): a search by code or part of
// a name showing what a terminal shows now and the product's schedule; today's and
// tomorrow's changes and the promotions shown without a 30-day figure.  Every text from
// the list is put on the page as text.
'use strict';

const SCHEDULE_MS = 300000;

function money(minor) {
  if (minor === null || minor === undefined) return '';
  const sign = minor < 0 ? '-' : '';
  const m = Math.abs(minor);
  return sign + Math.floor(m / 100) + ',' + String(m % 100).padStart(2, '0');
}

function cellRow(cells) {
  const tr = document.createElement('tr');
  for (const text of cells) {
    const td = document.createElement('td');
    td.textContent = text;
    tr.append(td);
  }
  return tr;
}

function screenBox(screen) {
  const pre = document.createElement('pre');
  pre.className = 'screen';
  pre.textContent = screen.line1.padEnd(20) + '\n' + screen.line2.padEnd(20);
  return pre;
}

function figureText(now) {
  if (!now || !now.promotion_in_force) return '';
  const f = now.lowest_30d_shown;
  if (f.source === 'missing') return t('30-day lowest price: not known ({reason})', {reason: f.reason});
  const from = {list: t('from the list'), history: t('worked out from the price history'),
                'since-listed': t('worked out since first listed')}[f.source] || f.source;
  return t('30-day lowest price: {price} ({from})', {price: money(f.price), from});
}

function showResults(answer) {
  const list = document.getElementById('search-results');
  list.replaceChildren();
  for (const r of answer.results) {
    const item = document.createElement('div');
    item.className = 'product';
    const title = document.createElement('h3');
    title.textContent = r.barcode + '  ' + r.name;
    const screens = document.createElement('div');
    screens.className = 'screens';
    for (const s of r.screens) screens.append(screenBox(s));
    const figure = document.createElement('p');
    figure.className = 'muted figure';
    figure.textContent = figureText(r.now);
    const table = document.createElement('table');
    table.className = 'report schedule';
    const head = document.createElement('thead');
    head.append(cellRow([t('Valid from'), t('Price'), t('Promotion'), t('From'), t('To'), t('30-day lowest'),
                         t('Condition')]));
    const body = document.createElement('tbody');
    for (const row of r.schedule)
      body.append(cellRow([row.valid_from || t('now'), money(row.price), money(row.promo_price), row.promo_from,
                           row.promo_to, money(row.lowest_30d), row.promo_text]));
    table.append(head, body);
    item.append(title, screens, figure, table);
    list.append(item);
  }
  document.getElementById('search-empty').hidden = answer.results.length > 0;
  document.getElementById('search').dataset.loaded = 'yes';
}

async function search(event) {
  event.preventDefault();
  const q = document.getElementById('search-text').value.trim();
  if (!q) return;
  try {
    const r = await fetch('/api/products?q=' + encodeURIComponent(q));
    showResults(r.ok ? await r.json() : {results: []});
  } catch (e) {
    showResults({results: []});
  }
}

async function refreshSchedule() {
  try {
    const r = await fetch('/api/schedule');
    if (!r.ok) return;
    const s = await r.json();
    const names = {price: t('regular prices change'), 'promotion-start': t('promotions begin'),
                   'promotion-end': t('promotions end')};
    fillReport('changes', 'changes-empty', s.switches,
               c => [[c.at], [names[c.change] || c.change], [String(c.products), 'num']]);
    fillReport('lacking', 'lacking-empty', s.lacking_30d,
               l => [[l.barcode, 'code'], [l.name], [l.promo_from || t('open')], [l.promo_to || t('open')],
                     [l.reason]]);
    document.getElementById('schedule').dataset.loaded = 'yes';
  } catch (e) {
    // The terminals' part says when the server is not reachable.
  }
}

document.getElementById('search-form').addEventListener('submit', search);
refreshSchedule();
setInterval(refreshSchedule, SCHEDULE_MS);
