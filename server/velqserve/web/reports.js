// The store manager's reports: codes that the price list lacks and the most scanned
// products of the day and the week (/api/reports/...).  Codes come from the network and
// arrive escaped; like every other text they are put on the page as text.
'use strict';

const REPORTS_MS = 30000;

function reportTime(iso) {
  // Local, YYYY-MM-DD HH:MM, the same in both languages.
  const d = new Date(iso);
  const two = n => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' + two(d.getHours()) + ':' +
         two(d.getMinutes());
}

function fillReport(tableId, emptyId, rows, cells) {
  const body = document.querySelector('#' + tableId + ' tbody');
  body.replaceChildren();
  rows.forEach((r, i) => {
    const tr = document.createElement('tr');
    for (const [text, className] of cells(r, i)) {
      const td = document.createElement('td');
      td.textContent = text;
      if (className) td.className = className;
      tr.append(td);
    }
    body.append(tr);
  });
  document.getElementById(emptyId).hidden = rows.length > 0;
}

async function refreshReports() {
  try {
    const [missing, day, week] = await Promise.all(
        ['/api/reports/not-found?since=7d&limit=100', '/api/reports/top?since=1d&limit=10',
         '/api/reports/top?since=7d&limit=10'].map(u => fetch(u).then(r => r.ok ? r.json() : {rows: []})));
    fillReport('not-found', 'not-found-empty', missing.rows,
               r => [[r.code, 'code'], [String(r.count), 'num'], [reportTime(r.first_seen)],
                     [reportTime(r.last_seen)], [r.terminal, 'address']]);
    for (const [id, report] of [['top-day', day], ['top-week', week]])
      fillReport(id, id + '-empty', report.rows,
                 (r, i) => [[String(i + 1), 'num'], [r.barcode, 'code'], [r.name], [String(r.count), 'num']]);
    document.getElementById('reports').dataset.loaded = 'yes';
  } catch (e) {
    // The terminals' part says when the server is not reachable.
  }
}

refreshReports();
setInterval(refreshReports, REPORTS_MS);
