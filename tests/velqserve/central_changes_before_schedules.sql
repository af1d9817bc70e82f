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
-- base row and the row of every zone that prices it; a change of a zone price rewrites
-- that zone's row.
--
-- At its commit, a transaction's rows of price_changes are packed into price_batches:
-- one row per zone and up to 1,000 changed rows.  A store reads the batches after the
-- last one it applied, a few rows of the central server per refresh however many
-- products changed, so that a thousand stores cost the central server little.
--
-- Why a store's copy is always the central list as of one commit, never an older one:
--  1. Batches are numbered in commit order.  The packing takes a transaction-level
--     advisory lock (velq_batch_lock below) before it numbers the batches, and
--     PostgreSQL releases such a lock only after the commit is visible (and after its
--     commit record is in the write-ahead log).  So a transaction numbers its batches
--     only after every earlier numbered one has committed or rolled back: in every
--     snapshot, on the primary and on a hot standby (which replays commits in the
--     order of their records), the visible batches are all those up to the newest
--     visible one, less rolled-back numbers.  A store that read up to batch N reads
--     "batch > N" next: nothing earlier can appear later.  No transaction that is
--     running, idle, slow to flush or checking its constraints at once changes that.
--  2. Every change of a barcode, of its product or of a zone price, writes its base
--     row of price_changes first (a zone price "touches" it without renumbering).
--     So two transactions that change one barcode wait for each other there: at READ
--     COMMITTED the second reads the first's committed rows in its next statement, at
--     REPEATABLE READ or SERIALIZABLE it fails with a serialization error when the
--     first committed after its snapshot.  The later batch therefore holds the rows as
--     they are after both, and a store applies its batches in order, each transaction's
--     rows in the order of their change numbers: the last row of a barcode wins.
--  3. A store keeps the number and the transaction (and time) of the newest batch it
--     applied.  If the central list no longer holds that batch (restored from a backup,
--     failed over to a standby that had not replayed it), the store copies the whole
--     list again; if it reads a standby that is behind it, it waits for the standby.
-- Cost of (1): commits that changed prices pass the lock one at a time (the lock is
-- held from the packing to the end of the commit: a millisecond, mostly).  A
-- transaction that runs SET CONSTRAINTS ALL IMMEDIATE packs at the end of each of its
-- statements and so holds the lock from its first change of a price to its commit.
--
-- Batches and tombstones are removed after a retention by
--   SELECT velq_prune_tombstones();      -- from cron, daily (tombstones 7 days, batches 2)
-- The newest batch is always kept.  A store whose last batch is older than the newest
-- removed one copies the whole list again (price_change_horizon says which).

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

-- A store asks for "batch > the newest it applied" (velq_changes_after below).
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
-- The number of rows in `rows` (batches of an earlier central_changes.sql: NULL).
ALTER TABLE price_batches ADD COLUMN IF NOT EXISTS n integer;
CREATE INDEX IF NOT EXISTS price_batches_at ON price_batches (at);

-- One row: a store whose newest batch is below `batch_upto` missed removed batches
-- (or a TRUNCATE) and copies the whole list.  (`upto` is the same for the change
-- numbers of price_changes' tombstones; the _xid columns are kept for older stores.)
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

-- The lock that numbers batches in commit order (see the top of this file): held from
-- the numbering to the end of the transaction.  The key is velquard's own
-- (pg_advisory_xact_lock(1986358385, 1)); a chain's own advisory locks use others.
CREATE OR REPLACE FUNCTION velq_batch_lock() RETURNS void LANGUAGE sql AS $$
    SELECT pg_advisory_xact_lock(1986358385, 1);
$$;

-- Before a zone price's row is written: the barcode's base row is written too (its
-- number and content unchanged, or a placeholder that no batch carries), so that a
-- concurrent change of the product waits for this transaction or fails (see the top).
CREATE OR REPLACE FUNCTION velq_hold_barcode(code text) RETURNS void LANGUAGE sql AS $$
    INSERT INTO price_changes AS c (zone, barcode, change, xid, deleted)
    VALUES ('', code, -nextval('price_change_seq'), pg_current_xact_id(), true)
    ON CONFLICT (zone, barcode) DO UPDATE SET xid = c.xid;
$$;

-- A product changed: its base row first (which waits for a concurrent change of a
-- zone price of it), then the row of every zone that prices it, listed after that wait.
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

-- A zone's price changed.  The barcode's base row is held first: a concurrent change
-- of the product commits before this row is written (which then holds it), or waits.
CREATE OR REPLACE FUNCTION velq_zone_price_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND (OLD.zone, OLD.barcode) <> (NEW.zone, NEW.barcode)) THEN
        PERFORM velq_hold_barcode(OLD.barcode);
        PERFORM velq_write_change(OLD.zone, OLD.barcode);
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        PERFORM velq_hold_barcode(NEW.barcode);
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
    PERFORM velq_batch_lock(); -- numbered in commit order from here
    INSERT INTO price_batches (batch, xid, zone, n, rows)
    SELECT nextval('price_batch_seq'), pg_current_xact_id(), c.zone, count(*),
           json_agg(json_build_array(c.change, c.barcode, c.deleted, c.name, c.price, c.unit, c.promo_price,
                                     c.promo_from, c.promo_to) ORDER BY c.change)::text
      FROM (SELECT *, (row_number() OVER (PARTITION BY zone ORDER BY change) - 1) / 1000 AS part
              FROM price_changes
             WHERE xid = pg_current_xact_id() AND change > packed AND change <= top) c
     GROUP BY c.zone, c.part;
    PERFORM set_config('velq.packed_upto', top::text, true);
    RETURN NULL;
END $$;

-- TRUNCATE names no rows: every store copies the whole list again.  An empty batch
-- marks the place (in commit order, like every batch) and the horizon moves to it.
CREATE OR REPLACE FUNCTION velq_list_truncated() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    mark bigint;
BEGIN
    PERFORM velq_batch_lock();
    INSERT INTO price_batches (batch, xid, zone, n, rows)
    VALUES (nextval('price_batch_seq'), pg_current_xact_id(), '', 0, '[]') RETURNING batch INTO mark;
    UPDATE price_change_horizon
       SET upto = nextval('price_change_seq'), upto_xid = pg_current_xact_id()::text::bigint,
           batch_upto = mark, batch_upto_xid = pg_current_xact_id()::text::bigint;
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

-- Removes tombstones older than `keep` and batches older than `keep_batches` but the
-- newest (a store checks that the batch it applied last is still there); the number
-- of tombstones removed.  A store that last read before a removed batch copies the
-- whole list.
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
    WITH gone AS (DELETE FROM price_batches
                   WHERE at < now() - keep_batches AND batch < (SELECT max(batch) FROM price_batches)
                   RETURNING batch, xid)
    SELECT max(batch), max(xid::text::bigint), count(*) INTO top, top_xid, batches FROM gone;
    IF batches > 0 THEN
        UPDATE price_change_horizon
           SET batch_upto = greatest(batch_upto, top), batch_upto_xid = greatest(batch_upto_xid, top_xid);
    END IF;
    RETURN n;
END $$;

-- The older triggers' helper.
DROP FUNCTION IF EXISTS velq_note_change(text, text, boolean);

-- What a store reads at a check, in one statement (one snapshot): a first row (kind 0)
-- with the newest batch, its fingerprint (transaction and time) and, in `rows`, "the
-- removed batches' horizon;whether this server is a standby;the fingerprint of batch
-- `after`" (empty when the list holds no such batch); then (kind 1) the batches of the
-- base list and of zone `z` after `after` in order, until more than `most_batches`
-- batches or `most_rows` rows (then one row of kind 3 names the limit passed).
-- A function, so that its plans are kept by the server's connection: a pooler in
-- transaction mode keeps no prepared statement of a client's.
CREATE OR REPLACE FUNCTION velq_changes_after(z text, after bigint, most_batches integer, most_rows integer)
RETURNS TABLE (kind integer, batch bigint, xid text, rows text) LANGUAGE plpgsql STABLE AS $$
DECLARE
    b record;
    taken integer := 0;
    counted bigint := 0;
BEGIN
    RETURN QUERY
    SELECT 0, coalesce(p.batch, 0), p.xid::text || ':' || (extract(epoch FROM p.at) * 1000000)::bigint,
           h.batch_upto || ';' || pg_is_in_recovery() || ';' ||
           coalesce((SELECT m.xid::text || ':' || (extract(epoch FROM m.at) * 1000000)::bigint
                       FROM price_batches m WHERE m.batch = after), '')
      FROM price_change_horizon h
      LEFT JOIN LATERAL (SELECT q.batch, q.xid, q.at FROM price_batches q ORDER BY q.batch DESC LIMIT 1) p ON true;
    FOR b IN SELECT p.batch, p.xid, p.n, p.rows FROM price_batches p
              WHERE p.batch > after AND p.zone IN ('', z) ORDER BY p.batch LOOP
        taken := taken + 1;
        counted := counted + coalesce(b.n, json_array_length(b.rows::json));
        IF taken > most_batches OR counted > most_rows THEN
            kind := 3; batch := b.batch; rows := NULL;
            xid := CASE WHEN taken > most_batches THEN 'batches' ELSE 'rows' END; -- the limit passed
            RETURN NEXT;
            RETURN;
        END IF;
        kind := 1; batch := b.batch; xid := b.xid::text; rows := b.rows;
        RETURN NEXT;
    END LOOP;
END $$;

-- The newest batch's fingerprint, as the whole copy keeps it (one snapshot with it).
CREATE OR REPLACE FUNCTION velq_newest_batch(OUT batch bigint, OUT fingerprint text, OUT standby boolean)
LANGUAGE sql STABLE AS $$
    SELECT coalesce((SELECT max(batch) FROM price_batches), 0),
           (SELECT p.xid::text || ':' || (extract(epoch FROM p.at) * 1000000)::bigint FROM price_batches p
             ORDER BY p.batch DESC LIMIT 1),
           pg_is_in_recovery();
$$;
