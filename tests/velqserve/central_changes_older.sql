-- central_changes.sql as it was before the changes were kept in batches (each row
-- numbered alone, its content not kept): the chain test migrates a list made by it.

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
-- price_changes keeps one row per (zone, barcode): the latest change of it (zone ''
-- for `products`), the transaction that made it, and whether the row is gone.  Gone
-- rows are tombstones, removed after a retention time by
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
    deleted boolean     NOT NULL DEFAULT false,
    at      timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (zone, barcode)
);
-- A store asks for "change > its number or xid >= the oldest transaction that was
-- still running at its last read" (a change numbered earlier may commit later).
CREATE UNIQUE INDEX IF NOT EXISTS price_changes_change ON price_changes (change);
CREATE INDEX IF NOT EXISTS price_changes_xid ON price_changes (xid);
CREATE INDEX IF NOT EXISTS price_changes_tombstones ON price_changes (at) WHERE deleted;

-- One row: a store below `upto` (or whose oldest running transaction was at or below
-- `upto_xid`) missed removed tombstones and copies the whole list.
CREATE TABLE IF NOT EXISTS price_change_horizon (
    one      boolean PRIMARY KEY DEFAULT true CHECK (one),
    upto     bigint  NOT NULL DEFAULT 0,
    upto_xid bigint  NOT NULL DEFAULT 0
);
INSERT INTO price_change_horizon (one) VALUES (true) ON CONFLICT DO NOTHING;

CREATE OR REPLACE FUNCTION velq_note_change(z text, code text, gone boolean) RETURNS void
LANGUAGE sql AS $$
    INSERT INTO price_changes (zone, barcode, change, xid, deleted, at)
    VALUES (z, code, nextval('price_change_seq'), pg_current_xact_id(), gone, now())
    ON CONFLICT (zone, barcode) DO UPDATE
        SET change = EXCLUDED.change, xid = EXCLUDED.xid, deleted = EXCLUDED.deleted, at = EXCLUDED.at
$$;

CREATE OR REPLACE FUNCTION velq_product_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP IN ('UPDATE', 'DELETE') AND (TG_OP = 'DELETE' OR OLD.barcode <> NEW.barcode) THEN
        PERFORM velq_note_change('', OLD.barcode, true);
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        PERFORM velq_note_change('', NEW.barcode, false);
    END IF;
    RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION velq_zone_price_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP IN ('UPDATE', 'DELETE') AND (TG_OP = 'DELETE' OR (OLD.zone, OLD.barcode) <> (NEW.zone, NEW.barcode)) THEN
        PERFORM velq_note_change(OLD.zone, OLD.barcode, true);
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        PERFORM velq_note_change(NEW.zone, NEW.barcode, false);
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
