#!/usr/bin/env python3
"""Two velqserve builds through the same imports: every table of the two files and what
each import printed compared after each step.  For a change that should make the import
faster and nothing else.

    velqserve_import_compare.py OLD_VELQSERVE NEW_VELQSERVE [PRODUCTS [SEED]]

Thirteen imports at faked local times (faketime, TZ=Europe/Warsaw) over 120 days, of a
list that changes between them: prices changed, products removed and added, later and
already started valid_from rows, promotions by the day and by the minute (an odd SEED:
many and overlapping; an even one: few and short, so that the history is pruned),
lowest_30d, bad and repeated rows (--skip-bad), quoted names; the rows in barcode order,
shuffled, a barcode's rows turned round, one row out of place; one list that removes too
much (refused) and one taken with --allow-shrink.  Prints a line per step; exits 1 when
any step differs.  PRODUCTS 3000 and SEED 1 by default.
"""
import datetime as dt
import os
import random
import re
import sqlite3
import subprocess
import sys
import tempfile

STEPS = [0, 0, 3, 3.5, 10, 10, 20, 45, 46, 80, 81, 82, 120]  # days after the first
REFUSED, ALLOWED = 8, 9  # the step that removes too much, the one with --allow-shrink
T0 = dt.datetime(2027, 1, 4, 12, 0, 0)


def ean(i):
    body = "590%09d" % i
    total = sum(int(d) * (3 if k % 2 == 0 else 1) for k, d in enumerate(reversed(body)))
    return body + str((10 - total % 10) % 10)


def moment(t, minutes=True):
    return t.strftime('%Y-%m-%d %H:%M') if minutes else t.strftime('%Y-%m-%d')


def money(minor):
    return '%d.%02d' % divmod(minor, 100)


class Lists:
    def __init__(self, n, seed):
        self.n, self.seed, self.rng = n, seed, random.Random(seed)
        self.products = {i: self.rng.randrange(100, 10000) for i in range(n)}

    def promotion(self, price, now):
        rng, many = self.rng, self.seed % 2 == 1
        start = now + dt.timedelta(days=rng.randrange(-40, 10) if many else rng.randrange(-3, 10),
                                   hours=rng.randrange(0, 24))
        end = start + dt.timedelta(days=rng.randrange(0, 30) if many else rng.randrange(0, 3),
                                   hours=rng.randrange(1, 24))
        start_text = moment(start, rng.random() < 0.5)
        end_text = moment(end, rng.random() < 0.5) if (rng.random() < 0.8 or not many) else ''
        # A date's end is its whole day: a date-time start on that day would not be before it.
        if end_text and end_text[:10] <= start_text[:10] and (len(start_text) == 16 or len(end_text) == 16):
            end_text = ''
        return [money(price * 8 // 10), start_text, end_text]

    def make(self, step, now):
        rng = self.rng
        if step > 1:
            for i in list(self.products):
                r = rng.random()
                if r < 0.05:
                    self.products[i] = rng.randrange(100, 10000)
                elif r < 0.08:
                    del self.products[i]
            for _ in range(self.n // 50):
                self.products[rng.randrange(self.n * 2)] = rng.randrange(100, 10000)
        rows = []
        for i, price in sorted(self.products.items()):
            code = ean(i)
            promo, lowest = ['', '', ''], ''
            if rng.random() < (0.15 if self.seed % 2 else 0.004):
                promo = self.promotion(price, now)
                lowest = money(price) if rng.random() < 0.3 else ''
            rows.append([code, 'P%d' % i, money(price), 'szt', *promo, '', lowest])
            r = rng.random()
            if r < 0.2:  # a later price
                later = now + dt.timedelta(days=rng.randrange(1, 5), minutes=rng.randrange(0, 600))
                rows.append([code, 'P%d' % i, money(price + 10), 'szt', *promo, moment(later), lowest])
            elif r < 0.3:  # a switch that has come already
                before = now - dt.timedelta(days=rng.randrange(0, 3), minutes=rng.randrange(1, 600))
                rows.append([code, 'P%d' % i, money(price + 20), 'szt', *promo, moment(before), lowest])
            elif r < 0.33:  # listed only from later
                rows[-1][7] = moment(now + dt.timedelta(days=2))
        for j in range(0, len(rows), 97):  # a bad or repeated row after every 97th
            row, kind = list(rows[j]), (j // 97) % 6
            if kind == 0:
                row[2] = 'abc'
            elif kind == 1:
                row[5] = '2027-13-01'
            elif kind == 2:
                row[1] = '"Ser, ""żółty"" ' + row[1] + '"'
            elif kind == 3:
                row[2] = ' ' + row[2] + ' '
            elif kind == 4 and not row[4]:
                row[8] = '1.00'
            rows.insert(j + 1, row)
        order = step % 4
        if order == 1:
            rng.shuffle(rows)
        elif order == 2:  # barcodes in order, each barcode's rows turned round
            groups = {}
            for row in rows:
                groups.setdefault(row[0], []).append(row)
            rows = [row for code in sorted(groups) for row in reversed(groups[code])]
        elif order == 3 and len(rows) > 10:
            rows.insert(len(rows) - 3, rows.pop(5))
        if step == REFUSED:
            rows = rows[: len(rows) // 3]
        return rows


def dump(db):
    c = sqlite3.connect(db)
    have = {name for (name,) in c.execute("SELECT name FROM sqlite_schema WHERE type = 'table'")}
    tables = {t: sorted(c.execute(f'SELECT * FROM {t}').fetchall()) if t in have else []
              for t in ('products', 'price_history', 'promotion_history')}
    tables['list_info'] = sorted(r for r in c.execute('SELECT key, value FROM list_info') if r[0] != 'imported_at')
    c.close()
    return tables


def main():
    if len(sys.argv) < 3 or sys.argv[1] in ('-h', '--help'):
        print(__doc__.strip())
        return 0 if len(sys.argv) > 1 and sys.argv[1] in ('-h', '--help') else 2
    builds = [os.path.realpath(b) for b in sys.argv[1:3]]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    lists = Lists(n, seed)
    differ = 0
    with tempfile.TemporaryDirectory(prefix='velq-import-compare.') as work:
        dbs = [f'{work}/old.db', f'{work}/new.db']
        for step, days in enumerate(STEPS):
            now = T0 + dt.timedelta(days=days)
            rows = lists.make(step, now)
            csv = f'{work}/step{step}.csv'
            with open(csv, 'w') as f:
                f.write('barcode,name,price,unit,promo_price,promo_from,promo_to,valid_from,lowest_30d\n')
                f.writelines(','.join(row) + '\n' for row in rows)
            said = []
            for build, db in zip(builds, dbs):
                p = subprocess.run(['faketime', '-f', '@' + now.strftime('%Y-%m-%d %H:%M:%S'), build, 'import', csv,
                                    '--db', db, '--skip-bad', *(['--allow-shrink'] if step == ALLOWED else [])],
                                   capture_output=True, text=True, env=dict(os.environ, TZ='Europe/Warsaw'))
                said.append((p.returncode, re.sub(r'in [0-9.]+ s', 'in X s', p.stdout + p.stderr).replace(db, 'DB')))
            old, new = dump(dbs[0]), dump(dbs[1])
            same = old == new and said[0] == said[1]
            print(f'step {step}, day {days}: {len(rows)} rows, exit {said[0][0]}/{said[1][0]}, '
                  f'history {len(old["price_history"])}/{len(new["price_history"])}, '
                  f'promotions kept {len(old["promotion_history"])}/{len(new["promotion_history"])}: '
                  f'{"the same" if same else "DIFFERENT"}')
            if same:
                continue
            differ += 1
            if said[0] != said[1]:
                print('  printed:', said)
            for table in old:
                if old[table] != new[table]:
                    a, b = set(old[table]), set(new[table])
                    print(f'  {table}: only old {sorted(a - b)[:5]}, only new {sorted(b - a)[:5]}')
    return 1 if differ else 0


if __name__ == '__main__':
    sys.exit(main())
