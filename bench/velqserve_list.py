#!/usr/bin/env python3
"""The price list of the velqserve benchmark: N products with the EAN-13 codes that
velq_scan_loadgen scans (590, nine digits of the product number, the check digit),
Polish names, prices in grosze, every tenth with a promotion.

    velqserve_list.py N > list.csv
    velqserve_list.py --schedule N > list.csv

--schedule: a list with schedules: every product's net content, every fifth with a
second row (a price from a later minute), the promotions by the minute and every other
one with its lowest_30d; N products in N * 1.2 rows.
"""
import random
import sys

WORDS = ["Chleb", "Mleko", "Ser żółty", "Masło", "Kiełbasa", "Jogurt", "Śmietana", "Mąka",
         "Ćwikła", "Herbata", "Kawa", "Sok", "Woda", "Piwo", "Czekolada", "Łosoś"]


def check_digit(body):
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(body)))
    return str((10 - total % 10) % 10)


def scheduled(n, rng, out):
    out.write("barcode,name,price,unit,promo_price,promo_from,promo_to,valid_from,lowest_30d,content,content_unit\n")
    for i in range(n):
        body = "590%09d" % i
        code = body + check_digit(body)
        price = rng.randrange(49, 99999)
        name = "%s nr %d" % (WORDS[i % len(WORDS)], i)
        content = "500,g" if i % 3 else "1,l"
        promo = ",,"
        lowest = ""
        if i % 10 == 0:
            promo = "%d.%02d,2020-01-01 06:00,2099-12-31 22:00" % divmod(price * 8 // 10, 100)
            lowest = "%d.%02d" % divmod(price, 100) if i % 20 == 0 else ""
        out.write("%s,%s,%d.%02d,szt,%s,,%s,%s\n" % (code, name, price // 100, price % 100, promo, lowest, content))
        if i % 5 == 0:
            later = price + 10
            out.write("%s,%s,%d.%02d,szt,%s,2099-01-01 06:00,%s,%s\n"
                      % (code, name, later // 100, later % 100, promo, lowest, content))


def main():
    if sys.argv[1] == "--schedule":
        scheduled(int(sys.argv[2]), random.Random(1), sys.stdout)
        return
    n = int(sys.argv[1])
    rng = random.Random(1)
    out = sys.stdout
    out.write("barcode,name,price,unit,promo_price,promo_from,promo_to\n")
    for i in range(n):
        body = "590%09d" % i
        price = rng.randrange(49, 99999)
        name = "%s nr %d" % (WORDS[i % len(WORDS)], i)
        promo = "%d.%02d,2020-01-01,2099-12-31" % divmod(price * 8 // 10, 100) if i % 10 == 0 else ",,"
        out.write("%s%s,%s,%d.%02d,szt,%s\n" % (body, check_digit(body), name, price // 100, price % 100, promo))


if __name__ == "__main__":
    main()
