-- The change sequence of the central price list: every insert, update and delete of a
-- row of `products` or `zone_prices` is numbered, so that a store reads only the
-- changes after the highest number it has applied instead of the whole list.
--
--   psql -d prices -f central_changes.sql
--
-- central_schema.sql runs this file; a list made by an older central_schema.sql gets
-- the change sequence by running it alone.  Running it again changes nothing.  Until
-- then the stores go on copying the whole list at every refresh.
--
-- price_changes keeps one row per (zone, barcode): the latest change of it, the
-- transaction that made it, and the row as a store of that zone holds it (zone '' for
-- the stores without a zone), or that it is gone.  The triggers write it once per
-- change, so that each store's read is one range of this table and not a join per
-- store.  A change of a product rewrites its base row and the row of every zone that
-- prices it; of a store's zone's row and its base row, the one numbered later is the
-- store's (a zone's row left from a removed zone price is older than the base row's
-- next change).
-- Gone rows are tombstones, removed after a retention time by
--   SELECT velq_prune_tombstones('7 days');      -- from cron, daily
-- A store whose number is older than the newest removed tombstone copies the whole
-- list again (price_change_horizon says which).

-- Quiet: the DROP ... IF EXISTS below notice what is not there yet.
SET client_min_messages = warning;

CREATE TABLE IF NOT EXISTS zone_prices (
    zone        text   NOT NULL CHECK (zone <> ''),
    barcode     text   NOT NULL CHECK (length(barcode) BETWEEN 1 AND 48),
    price       bigint NOT NULL CHECK (price >= 0),
    promo_price bigint CHECK (promo_price >= 0),
    promo_from  date,
    promo_to    date,
    PRIMARY KEY (zone, barcode),
    CHECK (promo_from IS NULL OR promo_to IS NULL OR promo_from <= promo_to)
);

CREATE SEQUENCE IF NOT EXISTS price_change_seq;

CREATE TABLE IF NOT EXISTS price_changes (
    zone    text        NOT NULL,              -- '' for products, else zone_prices.zone
    barcode text        NOT NULL,
    change  bigint      NOT NULL,              -- from price_change_seq
    xid     xid8        NOT NULL,              -- the transaction that made the change
    deleted boolean     NOT NULL DEFAULT false, -- products no longer holds the barcode
    at      timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (zone, barcode)
);
-- The row as the zone's stores hold it (NULL when deleted): the zone's price and
-- promotion where zone_prices has them, the rest from products.
ALTER TABLE price_changes
    ADD COLUMN IF NOT EXISTS name        text,
    ADD COLUMN IF NOT EXISTS price       bigint,
    ADD COLUMN IF NOT EXISTS unit        text,
    ADD COLUMN IF NOT EXISTS promo_price bigint,
    ADD COLUMN IF NOT EXISTS promo_from  date,
    ADD COLUMN IF NOT EXISTS promo_to    date,
    ADD COLUMN IF NOT EXISTS with_row    boolean NOT NULL DEFAULT false; -- false: an older file's row
-- A store asks for "change > its number or xid >= the oldest transaction that was
-- still running at its last read" (a change numbered earlier may commit later).
CREATE UNIQUE INDEX IF NOT EXISTS price_changes_change ON price_changes (change);
CREATE INDEX IF NOT EXISTS price_changes_xid ON price_changes (xid);
CREATE INDEX IF NOT EXISTS price_changes_tombstones ON price_changes (at) WHERE deleted;
-- A product's change finds the zones that price it.
CREATE INDEX IF NOT EXISTS zone_prices_barcode ON zone_prices (barcode);

-- One row: a store below `upto` (or whose oldest running transaction was at or below
-- `upto_xid`) missed removed tombstones and copies the whole list.
CREATE TABLE IF NOT EXISTS price_change_horizon (
    one      boolean PRIMARY KEY DEFAULT true CHECK (one),
    upto     bigint  NOT NULL DEFAULT 0,
    upto_xid bigint  NOT NULL DEFAULT 0
);
INSERT INTO price_change_horizon (one) VALUES (true) ON CONFLICT DO NOTHING;

-- Numbers the change of `code` for zone `z` ('' the base list) and keeps its row as
-- that zone's stores hold it now.
CREATE OR REPLACE FUNCTION velq_write_change(z text, code text) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO price_changes AS c (zone, barcode, change, xid, deleted, at,
                                    name, price, unit, promo_price, promo_from, promo_to, with_row)
    SELECT z, code, nextval('price_change_seq'), pg_current_xact_id(), p.barcode IS NULL, now(),
           p.name, coalesce(zp.price, p.price), p.unit,
           CASE WHEN zp.barcode IS NULL THEN p.promo_price ELSE zp.promo_price END,
           CASE WHEN zp.barcode IS NULL THEN p.promo_from ELSE zp.promo_from END,
           CASE WHEN zp.barcode IS NULL THEN p.promo_to ELSE zp.promo_to END, true
    FROM (VALUES (1)) one (x)
    LEFT JOIN products p ON p.barcode = code
    LEFT JOIN zone_prices zp ON zp.zone = z AND zp.barcode = code AND p.barcode IS NOT NULL
    ON CONFLICT (zone, barcode) DO UPDATE
        SET change = EXCLUDED.change, xid = EXCLUDED.xid, deleted = EXCLUDED.deleted, at = EXCLUDED.at,
            name = EXCLUDED.name, price = EXCLUDED.price, unit = EXCLUDED.unit,
            promo_price = EXCLUDED.promo_price, promo_from = EXCLUDED.promo_from, promo_to = EXCLUDED.promo_to,
            with_row = true;
END $$;

-- A product changed: its base row and the row of every zone that prices it.
CREATE OR REPLACE FUNCTION velq_product_changed() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    code text;
    z text;
BEGIN
    FOREACH code IN ARRAY CASE
        WHEN TG_OP = 'INSERT' THEN ARRAY[NEW.barcode]
        WHEN TG_OP = 'DELETE' OR OLD.barcode = NEW.barcode THEN ARRAY[OLD.barcode]
        ELSE ARRAY[OLD.barcode, NEW.barcode] END
    LOOP
        PERFORM velq_write_change('', code);
        FOR z IN SELECT zone FROM zone_prices WHERE barcode = code LOOP
            PERFORM velq_write_change(z, code);
        END LOOP;
    END LOOP;
    RETURN NULL;
END $$;

-- A zone's price changed.  The product's row is locked first (shared): a concurrent
-- change of the product commits before this row is written, so that the row holds it.
CREATE OR REPLACE FUNCTION velq_zone_price_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND (OLD.zone, OLD.barcode) <> (NEW.zone, NEW.barcode)) THEN
        PERFORM 1 FROM products WHERE barcode = OLD.barcode FOR SHARE;
        PERFORM velq_write_change(OLD.zone, OLD.barcode);
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        PERFORM 1 FROM products WHERE barcode = NEW.barcode FOR SHARE;
        PERFORM velq_write_change(NEW.zone, NEW.barcode);
    END IF;
    RETURN NULL;
END $$;

-- TRUNCATE names no rows: every store copies the whole list again.
CREATE OR REPLACE FUNCTION velq_list_truncated() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE price_change_horizon
       SET upto = nextval('price_change_seq'), upto_xid = pg_current_xact_id()::text::bigint;
    RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS velq_products_changed ON products;
CREATE TRIGGER velq_products_changed AFTER INSERT OR DELETE ON products
    FOR EACH ROW EXECUTE FUNCTION velq_product_changed();
DROP TRIGGER IF EXISTS velq_products_updated ON products;
CREATE TRIGGER velq_products_updated AFTER UPDATE ON products
    FOR EACH ROW WHEN (OLD IS DISTINCT FROM NEW) EXECUTE FUNCTION velq_product_changed();
DROP TRIGGER IF EXISTS velq_products_truncated ON products;
CREATE TRIGGER velq_products_truncated AFTER TRUNCATE ON products
    FOR EACH STATEMENT EXECUTE FUNCTION velq_list_truncated();

DROP TRIGGER IF EXISTS velq_zone_prices_changed ON zone_prices;
CREATE TRIGGER velq_zone_prices_changed AFTER INSERT OR DELETE ON zone_prices
    FOR EACH ROW EXECUTE FUNCTION velq_zone_price_changed();
DROP TRIGGER IF EXISTS velq_zone_prices_updated ON zone_prices;
CREATE TRIGGER velq_zone_prices_updated AFTER UPDATE ON zone_prices
    FOR EACH ROW WHEN (OLD IS DISTINCT FROM NEW) EXECUTE FUNCTION velq_zone_price_changed();
DROP TRIGGER IF EXISTS velq_zone_prices_truncated ON zone_prices;
CREATE TRIGGER velq_zone_prices_truncated AFTER TRUNCATE ON zone_prices
    FOR EACH STATEMENT EXECUTE FUNCTION velq_list_truncated();

-- Removes tombstones older than `keep`; the number of those removed.
CREATE OR REPLACE FUNCTION velq_prune_tombstones(keep interval DEFAULT '7 days') RETURNS bigint
LANGUAGE plpgsql AS $$
DECLARE
    top bigint;
    top_xid bigint;
    n bigint;
BEGIN
    WITH gone AS (DELETE FROM price_changes WHERE deleted AND at < now() - keep RETURNING change, xid)
    SELECT max(change), max(xid::text::bigint), count(*) INTO top, top_xid, n FROM gone;
    IF n > 0 THEN
        UPDATE price_change_horizon SET upto = greatest(upto, top), upto_xid = greatest(upto_xid, top_xid);
    END IF;
    RETURN n;
END $$;

-- Rows numbered before the rows' content was kept (an older central_changes.sql): their
-- content as it is now.  A zone's row is numbered again, so that it is newer than the
-- base row of its barcode (the older triggers did not rewrite it with a change of the
-- product); its stores read it once more.  The lock waits for writers that began under the
-- older triggers.
DO $$
BEGIN
    LOCK TABLE products, zone_prices IN SHARE ROW EXCLUSIVE MODE;
    UPDATE price_changes c
       SET (deleted, name, price, unit, promo_price, promo_from, promo_to) = (
            SELECT p.barcode IS NULL, p.name, coalesce(zp.price, p.price), p.unit,
                   CASE WHEN zp.barcode IS NULL THEN p.promo_price ELSE zp.promo_price END,
                   CASE WHEN zp.barcode IS NULL THEN p.promo_from ELSE zp.promo_from END,
                   CASE WHEN zp.barcode IS NULL THEN p.promo_to ELSE zp.promo_to END
              FROM (VALUES (1)) one (x)
              LEFT JOIN products p ON p.barcode = c.barcode
              LEFT JOIN zone_prices zp ON zp.zone = c.zone AND zp.barcode = c.barcode
                                      AND p.barcode IS NOT NULL),
           change = CASE WHEN c.zone = '' THEN c.change ELSE nextval('price_change_seq') END,
           xid = CASE WHEN c.zone = '' THEN c.xid ELSE pg_current_xact_id() END,
           with_row = true
     WHERE NOT c.with_row;
END $$;

-- The older triggers' helper.
DROP FUNCTION IF EXISTS velq_note_change(text, text, boolean);
