-- The change sequence of the central price list: every insert, update and delete of a
-- row of `products` or `zone_prices` is numbered, and the changes of each transaction
-- are kept together, so that a store reads only what was committed after its last
-- refresh instead of the whole list.
--
--   psql -d prices -f central_changes.sql
--
-- central_schema.sql runs this file; a list made by an older central_schema.sql gets
-- the change sequence by running it alone.  Running it again changes nothing.  Until
-- then the stores go on copying the whole list at every refresh.
--
-- price_changes keeps one row per (zone, barcode): the latest change of it, the
-- transaction that made it, and the row as a store of that zone holds it (zone '' for
-- the stores without a zone), or that it is gone.  A change of a product rewrites its
-- base row and the row of every zone that prices it; of a store's zone's row and its
-- base row, the one numbered later is the store's (a zone's row left from a removed
-- zone price is older than the base row's next change).
--
-- At its commit, a transaction's rows of price_changes are packed into price_batches:
-- one row per zone and up to 1,000 changed rows, numbered from price_batch_seq.  A
-- store reads the batches after the last one it applied, a few rows of the central
-- server per refresh however many products changed, so that a thousand stores cost the
-- central server little.  Batches and tombstones are removed after a retention by
--   SELECT velq_prune_tombstones();      -- from cron, daily (tombstones 7 days, batches 2)
-- A store whose last batch is older than the newest removed one copies the whole list
-- again (price_change_horizon says which).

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
-- A product's change finds the zones that price it.
CREATE INDEX IF NOT EXISTS zone_prices_barcode ON zone_prices (barcode);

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
    ADD COLUMN IF NOT EXISTS promo_to    date;
CREATE UNIQUE INDEX IF NOT EXISTS price_changes_change ON price_changes (change);
CREATE INDEX IF NOT EXISTS price_changes_xid ON price_changes (xid);
CREATE INDEX IF NOT EXISTS price_changes_tombstones ON price_changes (at) WHERE deleted;

CREATE SEQUENCE IF NOT EXISTS price_batch_seq;

-- A store asks for "batch > its number, or xid from the oldest transaction that was
-- still running at its last read to before the first that had not begun" (a batch
-- numbered earlier may commit later).
CREATE TABLE IF NOT EXISTS price_batches (
    batch bigint      PRIMARY KEY,             -- from price_batch_seq, at the commit
    xid   xid8        NOT NULL,                -- the transaction
    zone  text        NOT NULL,
    -- JSON array of [change, barcode, deleted, name, price, unit, promo_price,
    -- promo_from, promo_to], the rows of price_changes as the transaction left them
    rows  text        NOT NULL,
    at    timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS price_batches_xid ON price_batches (xid);
CREATE INDEX IF NOT EXISTS price_batches_at ON price_batches (at);

-- One row: a store below `batch_upto` (or whose oldest running transaction was at or
-- below `batch_upto_xid`) missed removed batches and copies the whole list.  (`upto`
-- and `upto_xid` are the same for the change numbers of price_changes' tombstones.)
CREATE TABLE IF NOT EXISTS price_change_horizon (
    one      boolean PRIMARY KEY DEFAULT true CHECK (one),
    upto     bigint  NOT NULL DEFAULT 0,
    upto_xid bigint  NOT NULL DEFAULT 0
);
ALTER TABLE price_change_horizon
    ADD COLUMN IF NOT EXISTS batch_upto     bigint NOT NULL DEFAULT 0,
    ADD COLUMN IF NOT EXISTS batch_upto_xid bigint NOT NULL DEFAULT 0;
INSERT INTO price_change_horizon (one) VALUES (true) ON CONFLICT DO NOTHING;

-- Numbers the change of `code` for zone `z` ('' the base list), keeps its row as that
-- zone's stores hold it now, and leaves the transaction a batch to pack at its commit.
CREATE OR REPLACE FUNCTION velq_write_change(z text, code text) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO price_changes AS c (zone, barcode, change, xid, deleted, at,
                                    name, price, unit, promo_price, promo_from, promo_to)
    SELECT z, code, nextval('price_change_seq'), pg_current_xact_id(), p.barcode IS NULL, now(),
           p.name, coalesce(zp.price, p.price), p.unit,
           CASE WHEN zp.barcode IS NULL THEN p.promo_price ELSE zp.promo_price END,
           CASE WHEN zp.barcode IS NULL THEN p.promo_from ELSE zp.promo_from END,
           CASE WHEN zp.barcode IS NULL THEN p.promo_to ELSE zp.promo_to END
    FROM (VALUES (1)) one (x)
    LEFT JOIN products p ON p.barcode = code
    LEFT JOIN zone_prices zp ON zp.zone = z AND zp.barcode = code AND p.barcode IS NOT NULL
    ON CONFLICT (zone, barcode) DO UPDATE
        SET change = EXCLUDED.change, xid = EXCLUDED.xid, deleted = EXCLUDED.deleted, at = EXCLUDED.at,
            name = EXCLUDED.name, price = EXCLUDED.price, unit = EXCLUDED.unit,
            promo_price = EXCLUDED.promo_price, promo_from = EXCLUDED.promo_from, promo_to = EXCLUDED.promo_to;
    PERFORM set_config('velq.unpacked', 'yes', true);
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

-- At the commit (a deferred trigger; once for all the rows changed since the last
-- packing): the transaction's changed rows into batches of at most 1,000 per zone.
CREATE OR REPLACE FUNCTION velq_pack_changes() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    packed bigint := coalesce(nullif(current_setting('velq.packed_upto', true), '')::bigint, 0);
    top bigint;
BEGIN
    IF coalesce(current_setting('velq.unpacked', true), '') <> 'yes' THEN
        RETURN NULL;
    END IF;
    PERFORM set_config('velq.unpacked', 'no', true);
    SELECT max(change) INTO top FROM price_changes WHERE xid = pg_current_xact_id() AND change > packed;
    IF top IS NULL THEN
        RETURN NULL;
    END IF;
    INSERT INTO price_batches (batch, xid, zone, rows)
    SELECT nextval('price_batch_seq'), pg_current_xact_id(), c.zone,
           json_agg(json_build_array(c.change, c.barcode, c.deleted, c.name, c.price, c.unit, c.promo_price,
                                     c.promo_from, c.promo_to) ORDER BY c.change)::text
      FROM (SELECT *, (row_number() OVER (PARTITION BY zone ORDER BY change) - 1) / 1000 AS part
              FROM price_changes
             WHERE xid = pg_current_xact_id() AND change > packed AND change <= top) c
     GROUP BY c.zone, c.part;
    PERFORM set_config('velq.packed_upto', top::text, true);
    RETURN NULL;
END $$;

-- TRUNCATE names no rows: every store copies the whole list again.
CREATE OR REPLACE FUNCTION velq_list_truncated() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE price_change_horizon
       SET upto = nextval('price_change_seq'), upto_xid = pg_current_xact_id()::text::bigint,
           batch_upto = nextval('price_batch_seq'), batch_upto_xid = pg_current_xact_id()::text::bigint;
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
-- Named to fire after the triggers above when constraints are checked at once (SET
-- CONSTRAINTS ... IMMEDIATE): triggers of one event fire in the order of their names.
DROP TRIGGER IF EXISTS velq_products_write_batch ON products;
CREATE CONSTRAINT TRIGGER velq_products_write_batch AFTER INSERT OR UPDATE OR DELETE ON products
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION velq_pack_changes();

DROP TRIGGER IF EXISTS velq_zone_prices_changed ON zone_prices;
CREATE TRIGGER velq_zone_prices_changed AFTER INSERT OR DELETE ON zone_prices
    FOR EACH ROW EXECUTE FUNCTION velq_zone_price_changed();
DROP TRIGGER IF EXISTS velq_zone_prices_updated ON zone_prices;
CREATE TRIGGER velq_zone_prices_updated AFTER UPDATE ON zone_prices
    FOR EACH ROW WHEN (OLD IS DISTINCT FROM NEW) EXECUTE FUNCTION velq_zone_price_changed();
DROP TRIGGER IF EXISTS velq_zone_prices_truncated ON zone_prices;
CREATE TRIGGER velq_zone_prices_truncated AFTER TRUNCATE ON zone_prices
    FOR EACH STATEMENT EXECUTE FUNCTION velq_list_truncated();
DROP TRIGGER IF EXISTS velq_zone_prices_write_batch ON zone_prices;
CREATE CONSTRAINT TRIGGER velq_zone_prices_write_batch AFTER INSERT OR UPDATE OR DELETE ON zone_prices
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION velq_pack_changes();

-- Removes tombstones older than `keep` and batches older than `keep_batches`; the
-- number of tombstones removed.  A store that last read before a removed batch copies
-- the whole list.
DROP FUNCTION IF EXISTS velq_prune_tombstones(interval);
CREATE OR REPLACE FUNCTION velq_prune_tombstones(keep interval DEFAULT '7 days',
                                                 keep_batches interval DEFAULT '2 days') RETURNS bigint
LANGUAGE plpgsql AS $$
DECLARE
    top bigint;
    top_xid bigint;
    n bigint;
    batches bigint;
BEGIN
    WITH gone AS (DELETE FROM price_changes WHERE deleted AND at < now() - keep RETURNING change, xid)
    SELECT max(change), max(xid::text::bigint), count(*) INTO top, top_xid, n FROM gone;
    IF n > 0 THEN
        UPDATE price_change_horizon SET upto = greatest(upto, top), upto_xid = greatest(upto_xid, top_xid);
    END IF;
    WITH gone AS (DELETE FROM price_batches WHERE at < now() - keep_batches RETURNING batch, xid)
    SELECT max(batch), max(xid::text::bigint), count(*) INTO top, top_xid, batches FROM gone;
    IF batches > 0 THEN
        UPDATE price_change_horizon
           SET batch_upto = greatest(batch_upto, top), batch_upto_xid = greatest(batch_upto_xid, top_xid);
    END IF;
    RETURN n;
END $$;

-- The older triggers' helper.
DROP FUNCTION IF EXISTS velq_note_change(text, text, boolean);
