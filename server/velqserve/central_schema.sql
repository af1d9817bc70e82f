-- The central price list of a chain, in PostgreSQL, as velqserve reads it.
--
--   psql -d prices -f central_schema.sql
--
-- Every store's velqserve reads these tables (only reads them) and keeps a local SQLite copy that its lookups use, so a store goes on
-- answering when this database or the link to it is down.  The columns are those of a
-- store's own list (docs/store.md, "The price list"):
--   barcode      the code as scanned: digits (EAN-13, EAN-8, UPC-A, in-store item
--                codes) or other printable ASCII, at most 48 characters
--   name         UTF-8, shown on line 1 of the display (cut at a word when too long)
--   price        in minor units (grosze): 1299 is 12,99 zł
--   unit         "szt", "kg", "l" ... or empty
--   promo_price  in minor units, shown (marked) instead of price from promo_from to
--                promo_to inclusive; an empty date is open
-- central_changes.sql adds the columns of prices at their minute (promo_from_time,
-- promo_to_time, lowest_30d, content, content_unit, promo_text) and the future prices,
-- scheduled_prices (docs/chain.md, "Prices at their minute").
-- A row that a store cannot take (a barcode with blanks, say) is skipped by the stores
-- and logged; the rest of the list is copied.

CREATE TABLE IF NOT EXISTS products (
    barcode     text   PRIMARY KEY CHECK (length(barcode) BETWEEN 1 AND 48),
    name        text   NOT NULL CHECK (name <> ''),
    price       bigint NOT NULL CHECK (price >= 0),
    unit        text   NOT NULL DEFAULT '',
    promo_price bigint CHECK (promo_price >= 0),
    promo_from  date,
    promo_to    date,
    CHECK (promo_from IS NULL OR promo_to IS NULL OR promo_from <= promo_to)
);

COMMENT ON TABLE products IS 'The chain''s price list, copied by every store''s velqserve';

-- Zone prices (table zone_prices, overriding the price and promotion of `products` for
-- the stores configured with `zone = NAME`) and the numbered changes that let a store
-- read only what changed since its last refresh:
\ir central_changes.sql

-- The stores connect as a role that may read these tables and nothing else, e.g.:
--   CREATE ROLE velqserve_reader LOGIN;          -- password or certificate: see docs/chain.md
--   GRANT USAGE ON SCHEMA public TO velqserve_reader;
--   GRANT SELECT ON products, zone_prices, scheduled_prices, price_changes, price_batches,
--       price_change_horizon TO velqserve_reader;
-- (and EXECUTE on velq_changes_after, velq_newest_batch and velq_moment, which PUBLIC has
-- by default),
-- with a statement timeout of its own for the checks that a pooler forwards:
--   ALTER ROLE velqserve_reader SET statement_timeout = '30s';
