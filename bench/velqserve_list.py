#!/usr/bin/env python3
"""The price list of the velqserve benchmark: N products with the EAN-13 codes that
velq_scan_loadgen scans (590, nine digits of the product number, the check digit),
Polish names, prices in grosze, every tenth with a promotion.

    velqserve_list.py N > list.csv
"""
import random
import sys

WORDS = ["Chleb", "Mleko", "Ser żółty", "Masło", "Kiełbasa", "Jogurt", "Śmietana", "Mąka",
         "Ćwikła", "Herbata", "Kawa", "Sok", "Woda", "Piwo", "Czekolada", "Łosoś"]


def check_digit(body):
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(body)))
    return str((10 - total % 10) % 10)


def main():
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
