-- VELQUARD NET price-checker terminals: a Wireshark/tshark dissector for UDP port 1001.
--
-- Names every frame and field, decodes the terminal's texts from code page 852, marks
-- junk, split frames and second frames in one datagram, and links each request to its
-- retransmissions and to the acknowledgement or reply that settles it, with the round
-- trip.  Install: copy this file into ~/.local/lib/wireshark/plugins/, or try it once
-- with  tshark -X lua_script:velquard.lua -r capture.pcap
--
-- Whatever arrives, the dissector never raises a Lua error: every frame is read from a
-- Lua string with bounds checks, and the whole dissection runs under pcall (a fault
-- would show as the field velquard.fault, never as a Lua error).

local PORT = 1001
local STX, ETX, ACK, CR, LF = 0x02, 0x03, 0x06, 0x0D, 0x0A

local proto = Proto.new("velquard", "VELQUARD NET terminal protocol")

---------------------------------------------------------------------------------------
-- Code page 852 (the terminal's display) to UTF-8, bytes 0x80..0xFF.
local CP852 = {
    "Ç", "ü", "é", "â", "ä", "ů", "ć", "ç",  -- 80
    "ł", "ë", "Ő", "ő", "î", "Ź", "Ä", "Ć",  -- 88
    "É", "Ĺ", "ĺ", "ô", "ö", "Ľ", "ľ", "Ś",  -- 90
    "ś", "Ö", "Ü", "Ť", "ť", "Ł", "×", "č",  -- 98
    "á", "í", "ó", "ú", "Ą", "ą", "Ž", "ž",  -- A0
    "Ę", "ę", "¬", "ź", "Č", "ş", "«", "»",  -- A8
    "░", "▒", "▓", "│", "┤", "Á", "Â", "Ě",  -- B0
    "Ş", "╣", "║", "╗", "╝", "Ż", "ż", "┐",  -- B8
    "└", "┴", "┬", "├", "─", "┼", "Ă", "ă",  -- C0
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "¤",  -- C8
    "đ", "Đ", "Ď", "Ë", "ď", "Ň", "Í", "Î",  -- D0
    "ě", "┘", "┌", "█", "▄", "Ţ", "Ů", "▀",  -- D8
    "Ó", "ß", "Ô", "Ń", "ń", "ň", "Š", "š",  -- E0
    "Ŕ", "Ú", "ŕ", "Ű", "ý", "Ý", "ţ", "´",  -- E8
    "\194\173", "˝", "˛", "ˇ", "˘", "§", "÷", "¸",  -- F0 (soft hyphen first)
    "°", "¨", "˙", "ű", "Ř", "ř", "■", "\194\160",  -- F8 (no-break space last)
}

-- Control bytes become visible escapes (\n for LF, \r for CR, \xHH for the rest) so
-- that a text's line breaks show in one line; a backslash is doubled.
local function escape_control(b)
    if b == LF then return "\\n" end
    if b == CR then return "\\r" end
    if b == 0x5C then return "\\\\" end
    if b < 0x20 or b == 0x7F then return string.format("\\x%02X", b) end
    return nil
end

-- A text of the terminal (display, memory, stored texts, firmware) in UTF-8.
local function cp852(s)
    local out = {}
    for i = 1, #s do
        local b = s:byte(i)
        out[#out + 1] = (b >= 0x80 and CP852[b - 0x7F]) or escape_control(b) or string.char(b)
    end
    return table.concat(out)
end

-- Bytes that are not text (barcodes, keys): printable ASCII as is, the rest \xHH.
local function printable(s)
    local out = {}
    for i = 1, #s do
        local b = s:byte(i)
        if b >= 0x80 then
            out[#out + 1] = string.format("\\x%02X", b)
        else
            out[#out + 1] = escape_control(b) or string.char(b)
        end
    end
    return table.concat(out)
end

local function hex(b) return string.format("0x%02X", b) end

---------------------------------------------------------------------------------------
-- Frame kinds.  The library's requests (to the terminal), each with the request slot
-- whose sequence counter numbers it and which waits for its answer.
local REQUESTS = {
    [0x38] = { name = "status request", slot = 1 },
    [0x41] = { name = "fixed text", slot = 3 },
    [0x39] = { name = "advertisement text", slot = 2 },
    [0x34] = { name = "display text", slot = 2 },
    [0x35] = { name = "display text without clearing", slot = 2 },
    [0x46] = { name = "memory write", slot = 5 },
    [0x47] = { name = "memory read", slot = 5 },
    [0x43] = { name = "scanner handling", slot = 7 },
    [0x44] = { name = "scanner power", slot = 7 },
    [0x42] = { name = "advertisement texts on", slot = 7 },
    [0x45] = { name = "backlight", slot = 7 },
    [0x36] = { name = "sound", slot = 7 },
    [0x37] = { name = "display read", slot = 11 },
    [0x48] = { name = "last key read", slot = 10 },
    [0x49] = { name = "last barcode read", slot = 9 },
}
-- What a terminal sends.
local TERMINAL = {
    [0x06] = { name = "acknowledgement" },
    [0x31] = { name = "barcode event", slot = 4 },
    [0x32] = { name = "key event", slot = 8 },
    [0x38] = { name = "status reply", slot = 1 },
    [0x47] = { name = "memory reply", slot = 5 },
    [0x37] = { name = "display reply", slot = 11 },
    [0x48] = { name = "last key reply", slot = 10 },
    [0x49] = { name = "last barcode reply", slot = 9 },
}
-- An acknowledgement settles the first waiting request of these slots with its number.
local ACK_ORDER = { 3, 2, 7, 5 }
-- Command bytes that only one side sends; the others tell their side by their payload.
local REQUEST_ONLY = { [0x34] = true, [0x35] = true, [0x36] = true, [0x39] = true, [0x41] = true,
    [0x42] = true, [0x43] = true, [0x44] = true, [0x45] = true, [0x46] = true }
local TERMINAL_ONLY = { [0x31] = true, [0x32] = true }

local FLAG_NAMES = {
    [0] = "advertisement texts", "scanner handling", "scanner power", "backlight",
    "display damaged", "low battery",
}

---------------------------------------------------------------------------------------
-- Fields.
local f = {
    direction = ProtoField.string("velquard.direction", "Direction"),
    frame = ProtoField.none("velquard.frame", "Frame"),
    frame_index = ProtoField.uint8("velquard.frame_index", "Frame in datagram", base.DEC),
    second_frame = ProtoField.bool("velquard.second_frame", "Second frame in one datagram"),
    stx = ProtoField.uint8("velquard.stx", "Start byte", base.HEX),
    seq = ProtoField.uint8("velquard.seq", "Sequence byte", base.HEX),
    cmd = ProtoField.uint8("velquard.cmd", "Command byte", base.HEX),
    kind = ProtoField.string("velquard.kind", "Kind"),
    etx = ProtoField.uint8("velquard.etx", "End byte", base.HEX),
    payload = ProtoField.bytes("velquard.payload", "Payload"),
    ignored = ProtoField.bytes("velquard.ignored", "Bytes the library does not read"),
    -- requests
    text_number = ProtoField.uint8("velquard.text_number", "Text number", base.DEC),
    display_time = ProtoField.uint16("velquard.display_time", "Display time (s)", base.DEC),
    attribute = ProtoField.uint8("velquard.attribute", "Attribute (ADD form)", base.DEC),
    text = ProtoField.string("velquard.text", "Text", base.UNICODE),
    sound_or = ProtoField.uint8("velquard.sound_or", "Sound code (OR form)", base.DEC),
    sound_add = ProtoField.uint8("velquard.sound_add", "Sound code (ADD form)", base.DEC),
    start = ProtoField.uint16("velquard.start", "Start position", base.DEC),
    cursor = ProtoField.uint16("velquard.cursor", "Cursor position", base.DEC),
    bank = ProtoField.uint16("velquard.bank", "Memory bank", base.DEC),
    setting = ProtoField.uint8("velquard.setting", "Setting", base.DEC),
    number_text = ProtoField.string("velquard.number_text", "Not a decimal number"),
    -- terminal frames
    barcode = ProtoField.string("velquard.barcode", "Barcode"),
    key = ProtoField.string("velquard.key", "Key"),
    key_byte = ProtoField.uint8("velquard.key_byte", "Key byte", base.HEX),
    connection_test = ProtoField.bool("velquard.connection_test", "Connection test (key X)"),
    status_digit = ProtoField.uint8("velquard.status_digit", "Status digit", base.DEC),
    flags = ProtoField.uint8("velquard.flags", "Flags", base.HEX),
    flags_words = ProtoField.string("velquard.flags.words", "Flags in words"),
    flag_ads = ProtoField.bool("velquard.flags.advertisements", "Advertisement texts", 8, { "on", "off" }, 0x01),
    flag_handling = ProtoField.bool("velquard.flags.scanner_handling", "Scanner handling", 8, { "on", "off" }, 0x02),
    flag_power = ProtoField.bool("velquard.flags.scanner_power", "Scanner power", 8, { "on", "off" }, 0x04),
    flag_backlight = ProtoField.bool("velquard.flags.backlight", "Backlight", 8, { "on", "off" }, 0x08),
    flag_damaged = ProtoField.bool("velquard.flags.display_damaged", "Display damaged", 8, { "yes", "no" }, 0x10),
    flag_battery = ProtoField.bool("velquard.flags.low_battery", "Low voltage of the backup battery", 8,
        { "yes", "no" }, 0x20),
    flag_bit7 = ProtoField.bool("velquard.flags.bit7", "Bit 7 (cleared by the library)", 8, { "set", "clear" }, 0x80),
    firmware = ProtoField.string("velquard.firmware", "Firmware", base.UNICODE),
    display_text = ProtoField.string("velquard.display_text", "Display text", base.UNICODE),
    memory_text = ProtoField.string("velquard.memory_text", "Memory text", base.UNICODE),
    -- exchanges
    slot = ProtoField.uint8("velquard.slot", "Request slot", base.DEC),
    response_in = ProtoField.framenum("velquard.response_in", "Settled in frame", base.NONE, frametype.RESPONSE),
    request_in = ProtoField.framenum("velquard.request_in", "Settles the request in frame", base.NONE,
        frametype.REQUEST),
    rtt = ProtoField.relative_time("velquard.rtt", "Round trip (since the first transmission)"),
    rtt_last = ProtoField.relative_time("velquard.rtt_last", "Since the last transmission"),
    retransmission_of = ProtoField.framenum("velquard.retransmission_of", "Retransmission of frame"),
    since_first = ProtoField.relative_time("velquard.since_first", "Time since the first transmission"),
    retransmission_no = ProtoField.uint8("velquard.retransmission_no", "Retransmission number", base.DEC),
    retransmitted_in = ProtoField.framenum("velquard.retransmitted_in", "Retransmitted in frame"),
    unanswered = ProtoField.bool("velquard.unanswered", "No acknowledgement or reply in the capture"),
    late = ProtoField.framenum("velquard.late", "Too late for the request in frame"),
    duplicate_of = ProtoField.framenum("velquard.duplicate_of", "Repeats the answer in frame"),
    unmatched = ProtoField.bool("velquard.unmatched", "Matches no waiting request"),
    repeat_of = ProtoField.framenum("velquard.repeat_of", "Repeats the frame"),
    repeat_ignored = ProtoField.bool("velquard.repeat_ignored", "Ignored by the library (repeated byte for byte)"),
    acknowledges = ProtoField.framenum("velquard.acknowledges", "Acknowledges frame", base.NONE, frametype.ACK),
    ack_in = ProtoField.framenum("velquard.ack_in", "Acknowledged in frame", base.NONE, frametype.ACK),
    ack_time = ProtoField.relative_time("velquard.ack_time", "Time to the acknowledgement"),
    -- framing
    junk = ProtoField.bytes("velquard.junk", "Junk (no start byte; discarded)"),
    partial = ProtoField.bytes("velquard.partial", "Split frame, first part (no end byte)"),
    continues_in = ProtoField.framenum("velquard.continues_in", "Split frame continues in frame"),
    continuation = ProtoField.bytes("velquard.continuation", "Split frame, continuation"),
    continuation_of = ProtoField.framenum("velquard.continuation_of", "Split frame begins in frame"),
    quoted = ProtoField.bool("velquard.quoted", "Quoted in an ICMP error (not linked)"),
    fault = ProtoField.string("velquard.fault", "Dissector fault"),
}
local field_list = {}
for _, field in pairs(f) do field_list[#field_list + 1] = field end
proto.fields = field_list

local e = {
    junk = ProtoExpert.new("velquard.expert.junk", "Junk before the start byte", expert.group.PROTOCOL,
        expert.severity.WARN),
    split = ProtoExpert.new("velquard.expert.split", "Frame split over datagrams", expert.group.REASSEMBLE,
        expert.severity.NOTE),
    second = ProtoExpert.new("velquard.expert.second_frame", "Second frame in one datagram",
        expert.group.SEQUENCE, expert.severity.NOTE),
    retransmission = ProtoExpert.new("velquard.expert.retransmission", "Retransmission",
        expert.group.SEQUENCE, expert.severity.NOTE),
    unanswered = ProtoExpert.new("velquard.expert.unanswered", "Request not answered", expert.group.SEQUENCE,
        expert.severity.WARN),
    late = ProtoExpert.new("velquard.expert.late", "Answer after the timeout", expert.group.SEQUENCE,
        expert.severity.WARN),
    unmatched = ProtoExpert.new("velquard.expert.unmatched", "Acknowledgement of no waiting request",
        expert.group.SEQUENCE, expert.severity.NOTE),
    repeat_frame = ProtoExpert.new("velquard.expert.repeat", "Repeated frame", expert.group.SEQUENCE,
        expert.severity.NOTE),
    malformed = ProtoExpert.new("velquard.expert.malformed", "Malformed frame", expert.group.MALFORMED,
        expert.severity.WARN),
    unknown = ProtoExpert.new("velquard.expert.unknown", "Unknown frame kind", expert.group.UNDECODED,
        expert.severity.WARN),
    fault = ProtoExpert.new("velquard.expert.fault", "Dissector fault", expert.group.MALFORMED,
        expert.severity.ERROR),
}
proto.experts = { e.junk, e.split, e.second, e.retransmission, e.unanswered, e.late, e.unmatched,
    e.repeat_frame, e.malformed, e.unknown, e.fault }

---------------------------------------------------------------------------------------
-- State of one pass over the capture, built in frame order on the first visit of each
-- datagram and read by every later dissection of it.
local state

local function reset()
    state = {
        datagrams = {}, -- frame number -> analysis of the datagram
        roles = {},     -- address text -> "pc" or "terminal"
        pending = {},   -- "src>dst" -> split frame waiting for its end byte
        requests = {},  -- "pc|terminal|slot" -> the slot's latest exchange
        counters = {},  -- "pc|terminal|slot" -> sequence byte of the slot's latest request
        awaiting = {},  -- "pc|terminal" -> terminal frames the library acknowledges, oldest first
        last = {},      -- "terminal|pc|kind" -> last frame of an event kind, for repeats
    }
end
reset()
function proto.init() reset() end

-- Timeout: the library resends on each of the next two one-second ticks and gives up on
-- the third, so a request is surely given up 3 s after it was sent, or 1 s after its
-- second retransmission.  The margin absorbs the timer's jitter.
local GIVE_UP_AFTER, TICK, MARGIN = 3.0, 1.0, 0.1

local function waiting(x, t)
    if x.settled_by or x.replaced then return false end
    if t - x.t > GIVE_UP_AFTER + MARGIN then return false end
    if #x.retransmissions >= 2 and t - x.last_t > TICK + MARGIN then return false end
    return true
end

-- Which side sent the frame: "to" (PC to terminal), "from" (terminal to PC) or nil.
-- Roles learnt from command bytes that only one side sends count first, then such a
-- command byte itself, then roles learnt otherwise, then the payload's shape.
local function role_says(src, dst, strong)
    local s, d = state.roles[src], state.roles[dst]
    if s and s.strong == strong then return s.role == "pc" and "to" or "from" end
    if d and d.strong == strong then return d.role == "terminal" and "to" or "from" end
    return nil
end

local function direction(cmd, payload, src, dst, srcport, dstport)
    local known = role_says(src, dst, true)
    if known then return known, false end
    if cmd then
        if REQUEST_ONLY[cmd] then return "to", true end
        if TERMINAL_ONLY[cmd] then return "from", true end
    end
    known = role_says(src, dst, false)
    if known then return known, false end
    if cmd and payload and REQUESTS[cmd] then
        -- requests of these kinds carry nothing but a memory read's bank number
        if cmd == 0x47 then return payload:match("^%d%d%d?$") and "to" or "from", false end
        return #payload == 0 and "to" or "from", false
    end
    -- the library sends from and to port 1001 only; a terminal may use another port
    if srcport ~= PORT or dstport ~= PORT then return "from", false end
    return nil, false
end

local function learn_roles(dir, strong, src, dst)
    local pc, term = src, dst
    if dir == "from" then pc, term = dst, src end
    for addr, role in pairs({ [pc] = "pc", [term] = "terminal" }) do
        local known = state.roles[addr]
        if not known or (strong and not known.strong) then state.roles[addr] = { role = role, strong = strong } end
    end
end

local function kind_of(dir, cmd)
    if not cmd then return nil end
    if dir == "to" then
        if cmd == ACK then return { name = "acknowledgement" } end
        return REQUESTS[cmd]
    elseif dir == "from" then
        return TERMINAL[cmd]
    end
    if cmd == ACK then return { name = "acknowledgement" } end
    return nil
end

-- The two-character cursor of a display reply, read as the library reads it: blanks,
-- an optional sign, digits only; anything else is 0; the result taken modulo 256.
local function cursor_number(s)
    local i = 1
    while s:sub(i, i) == " " do i = i + 1 end
    local sign = s:sub(i, i)
    local negative = sign == "-"
    if sign == "-" or sign == "+" then i = i + 1 end
    local digits = s:sub(i)
    if digits == "" or not digits:match("^%d+$") then return 0 end
    local v = tonumber(digits) or 0
    if negative then v = -v end
    return v % 256
end

-- The text of a terminal frame up to its first CR.
local function until_cr(s)
    local at = s:find("\r", 1, true)
    if at then return s:sub(1, at - 1) end
    return s
end

-- Links one complete frame to the exchanges around it (first pass only).
local function link(rec, pc, term)
    local pair = pc .. "|" .. term
    local t = rec.t
    if rec.dir == "to" and rec.kind and rec.kind.slot then
        local key = pair .. "|" .. rec.kind.slot
        local x = state.requests[key]
        if x and x.bytes == rec.bytes and waiting(x, t) then
            x.retransmissions[#x.retransmissions + 1] = rec.num
            x.last_t = t
            rec.exchange, rec.retransmission_no = x, #x.retransmissions
        else
            if x then x.replaced = true end
            x = { first = rec.num, t = t, last_t = t, seq = rec.seq, slot = rec.kind.slot, bytes = rec.bytes,
                kind = rec.kind.name, retransmissions = {} }
            state.requests[key] = x
            state.counters[key] = rec.seq
            rec.exchange = x
        end
    elseif rec.dir == "to" and rec.cmd == ACK then
        -- the library's acknowledgement of an event or reply: the newest frame waiting for it
        local list = state.awaiting[pair] or {}
        for i = #list, 1, -1 do
            local r = list[i]
            if r.ack_seq == nil or r.ack_seq == rec.seq then
                r.ack_in, r.ack_t = rec.num, t - r.t
                rec.acknowledges = r
                table.remove(list, i)
                break
            end
        end
    elseif rec.dir == "from" and rec.cmd == ACK then
        local stale
        for _, slot in ipairs(ACK_ORDER) do
            local x = state.requests[pair .. "|" .. slot]
            if x and x.seq == rec.seq then
                if waiting(x, t) then
                    x.settled_by, x.settled_t = rec.num, t
                    rec.settles = x
                    break
                end
                stale = stale or x
            end
        end
        if not rec.settles then
            rec.unmatched = true
            -- an answer to a request that was settled already, or had timed out
            if stale and stale.settled_by then
                rec.duplicate = stale
            elseif stale then
                rec.late = stale
            end
        end
    elseif rec.dir == "from" and rec.kind and rec.kind.slot then
        local slot = rec.kind.slot
        local event_key = term .. "|" .. pc .. "|" .. rec.cmd
        local previous = state.last[event_key]
        if previous and previous.bytes == rec.bytes then rec.repeat_of = previous.num end
        -- a barcode event or last key reply that repeats the last one is ignored, unacknowledged
        if (rec.cmd == 0x31 or rec.cmd == 0x48) and previous and previous.bytes == rec.bytes then
            rec.repeat_ignored = true
        else
            state.last[event_key] = { num = rec.repeat_of or rec.num, bytes = rec.bytes }
        end
        if slot ~= 4 and slot ~= 8 and not rec.repeat_ignored then
            local x = state.requests[pair .. "|" .. slot]
            if x and waiting(x, t) then
                x.settled_by, x.settled_t = rec.num, t
                rec.settles = x
            elseif x and x.settled_by then
                rec.duplicate = x
            elseif x then
                rec.late = x
            end
        end
        if not rec.repeat_ignored then
            -- replies to status, memory and display reads are acknowledged with the slot's
            -- counter, everything else with its own sequence byte
            if rec.cmd == 0x38 or rec.cmd == 0x47 or rec.cmd == 0x37 then
                rec.ack_seq = state.counters[pair .. "|" .. slot]
            else
                rec.ack_seq = rec.seq
            end
            local list = state.awaiting[pair]
            if not list then
                list = {}
                state.awaiting[pair] = list
            end
            list[#list + 1] = rec
            if #list > 64 then table.remove(list, 1) end
        end
    end
end

-- Analyses a complete frame: its kind, and on a live pass its links.
local function frame_record(bytes, dir, num, t)
    local rec = { bytes = bytes, num = num, t = t, dir = dir }
    if #bytes >= 3 then
        rec.seq, rec.cmd = bytes:byte(2), bytes:byte(3)
        rec.kind = kind_of(dir, rec.cmd)
    end
    return rec
end

-- Cuts a datagram into junk, frames and parts of split frames (first pass).
local function analyse(data, pinfo, quoted)
    local src, dst = tostring(pinfo.src), tostring(pinfo.dst)
    local stream = src .. ">" .. dst
    local num, t = pinfo.number, pinfo.rel_ts
    local dg = { segments = {}, quoted = quoted }
    local segments = dg.segments
    local pending = not quoted and state.pending[stream] or nil
    local pos = 1

    -- the side: from the first frame's command byte and payload, or the split frame's
    local first_stx = data:find("\2", 1, true)
    local cmd, payload
    if pending then
        dg.dir = pending.dir
    else
        if first_stx then
            local stop = data:find("\3", first_stx + 1, true)
            if first_stx + 2 <= #data and (not stop or stop > first_stx + 2) then
                cmd = data:byte(first_stx + 2)
            end
            if stop and stop > first_stx + 2 then payload = data:sub(first_stx + 3, stop - 1) end
        end
        local strong
        dg.dir, strong = direction(cmd, payload, src, dst, pinfo.src_port, pinfo.dst_port)
        if dg.dir and not quoted and cmd and payload then learn_roles(dg.dir, strong, src, dst) end
    end
    local pc, term = src, dst
    if dg.dir == "from" then pc, term = dst, src end

    local function complete(bytes, segment)
        segment.rec = frame_record(bytes, dg.dir, num, t)
        if not quoted and dg.dir then link(segment.rec, pc, term) end
    end

    local frames = 0 -- complete or split frames in this datagram so far
    if pending then
        local stop = data:find("\3", 1, true)
        if stop then
            local seg = { type = "continuation", off = 0, len = stop, of = pending.first,
                bytes = pending.bytes .. data:sub(1, stop) }
            segments[#segments + 1] = seg
            pending.continues_in = pending.continues_in or num
            state.pending[stream] = nil
            complete(seg.bytes, seg)
            frames = 1
            pos = stop + 1
        else
            segments[#segments + 1] = { type = "continuation", off = 0, len = #data, of = pending.first,
                middle = true }
            pending.bytes = pending.bytes .. data
            pending.continues_in = pending.continues_in or num
            -- the library keeps at most 4096 bytes waiting
            if #pending.bytes > 4096 then pending.bytes = pending.bytes:sub(-4096) end
            return dg
        end
    end

    while pos <= #data do
        local s = data:find("\2", pos, true)
        if not s then
            segments[#segments + 1] = { type = "junk", off = pos - 1, len = #data - pos + 1, after = frames > 0 }
            break
        end
        if s > pos then
            segments[#segments + 1] = { type = "junk", off = pos - 1, len = s - pos, after = frames > 0 }
        end
        local stop = data:find("\3", s + 1, true)
        frames = frames + 1
        if not stop then
            local seg = { type = "partial", off = s - 1, len = #data - s + 1, index = frames }
            segments[#segments + 1] = seg
            if not quoted then
                seg.link = { first = num, bytes = data:sub(s), dir = dg.dir }
                state.pending[stream] = seg.link
            end
            break
        end
        local seg = { type = "frame", off = s - 1, len = stop - s + 1, index = frames }
        segments[#segments + 1] = seg
        complete(data:sub(s, stop), seg)
        pos = stop + 1
    end
    return dg
end

---------------------------------------------------------------------------------------
-- The tree.

local function add(tree, field, buf, off, len, value)
    if len > 0 and buf then
        if value == nil then return tree:add(field, buf(off, len)) end
        return tree:add(field, buf(off, len), value)
    end
    if value == nil then return tree:add(field, "") end
    return tree:add(field, value)
end

local function add_time(tree, field, seconds)
    if seconds < 0 then seconds = 0 end
    local s = math.floor(seconds)
    local ns = math.floor((seconds - s) * 1e9 + 0.5)
    if ns >= 1000000000 then s, ns = s + 1, ns - 1000000000 end
    local item = tree:add(field, NSTime.new(s, ns))
    item:set_generated()
    return item
end

local function add_link(tree, field, num)
    local item = tree:add(field, num)
    item:set_generated()
    return item
end

-- A decimal field of two digits (three for values of 100 and more).  `width` is how many
-- bytes it takes here; a field that is not digits is shown as it stands.
local function add_decimal(tree, field, buf, off, s, notes)
    if s:match("^%d+$") then
        add(tree, field, buf, off, #s, tonumber(s))
        return tonumber(s)
    end
    add(tree, f.number_text, buf, off, #s, printable(s))
    tree:add_proto_expert_info(e.malformed, "not a decimal number: \"" .. printable(s) .. "\"")
    notes[#notes + 1] = "?"
    return nil
end

local function flags_in_words(v)
    local words = {}
    for bit = 0, 3 do
        local on = math.floor(v / 2 ^ bit) % 2 == 1
        words[#words + 1] = FLAG_NAMES[bit] .. (on and " on" or " off")
    end
    if math.floor(v / 16) % 2 == 1 then words[#words + 1] = "display damaged" end
    if math.floor(v / 32) % 2 == 1 then words[#words + 1] = "low battery" end
    return table.concat(words, ", ")
end

-- Fields of a request's payload; returns words for the Info column.
local function request_fields(tree, buf, base, cmd, p)
    local info = {}
    local n = #p
    local function digit_byte(field, at, label)
        if n >= at then
            local v = (p:byte(at) - 0x30) % 256
            add(tree, field, buf, base + at - 1, 1, v)
            info[#info + 1] = label .. "=" .. v
        end
    end
    local function text(from, to)
        local s = p:sub(from, to)
        add(tree, f.text, buf, base + from - 1, #s, cp852(s))
        info[#info + 1] = "\"" .. cp852(s) .. "\""
    end
    local function sound_or(at)
        local b = p:byte(at)
        local v = b % 128
        local item = add(tree, f.sound_or, buf, base + at - 1, 1, v)
        item:append_text(string.format(" (byte %s: code OR 0x80; codes %d and %d give it)", hex(b), v, v + 128))
        info[#info + 1] = "sound=" .. v
    end
    if cmd == 0x41 then -- fixed text: number, text
        digit_byte(f.text_number, 1, "n")
        if n >= 2 then text(2, n) end
    elseif cmd == 0x39 then -- advertisement text: number, time, attribute, text
        digit_byte(f.text_number, 1, "n")
        -- the time has three digits when it is 100 or more; the attribute byte follows
        local width = 2
        if p:sub(2, 4):match("^[12]%d%d$") and n >= 5 and p:byte(5) >= 0x80 then width = 3 end
        if n >= 1 + width then
            local v = add_decimal(tree, f.display_time, buf, base + 1, p:sub(2, 1 + width), info)
            if v then info[#info + 1] = "time=" .. v end
            if n >= 2 + width then
                local v = (p:byte(2 + width) - 0x80) % 256
                add(tree, f.attribute, buf, base + 1 + width, 1, v)
                info[#info + 1] = "attr=" .. v
                text(3 + width, n)
            end
        elseif n > 1 then
            tree:add_proto_expert_info(e.malformed, "advertisement text too short")
        end
    elseif cmd == 0x34 then -- display text: text, sound (OR form)
        if n >= 1 then
            text(1, n - 1)
            sound_or(n)
        end
    elseif cmd == 0x35 then -- display text without clearing: start, cursor, text, sound
        if n >= 2 then
            local v = add_decimal(tree, f.start, buf, base, p:sub(1, 2), info)
            if v then info[#info + 1] = "start=" .. v end
        end
        if n >= 4 then
            local v = add_decimal(tree, f.cursor, buf, base + 2, p:sub(3, 4), info)
            if v then info[#info + 1] = "cursor=" .. v end
        end
        if n >= 5 then
            text(5, n - 1)
            sound_or(n)
        else
            tree:add_proto_expert_info(e.malformed, "display text without clearing too short")
        end
    elseif cmd == 0x46 then -- memory write: bank, text
        if n >= 2 then
            local v = add_decimal(tree, f.bank, buf, base, p:sub(1, 2), info)
            if v then info[#info + 1] = "bank=" .. v end
            text(3, n)
        end
    elseif cmd == 0x47 then -- memory read: bank
        if n >= 1 then
            local v = add_decimal(tree, f.bank, buf, base, p, info)
            if v then info[#info + 1] = "bank=" .. v end
        end
    elseif cmd == 0x43 or cmd == 0x44 or cmd == 0x45 or cmd == 0x42 then
        if n >= 1 then
            local v = (p:byte(1) - 0x30) % 256
            local item = add(tree, f.setting, buf, base, 1, v)
            item:append_text(v == 0 and " (off)" or " (on)")
            info[#info + 1] = v == 0 and "off" or "on"
        end
        if n > 1 then add(tree, f.ignored, buf, base + 1, n - 1) end
    elseif cmd == 0x36 then -- sound (ADD form)
        if n >= 1 then
            local b = p:byte(1)
            local v = (b - 0x80) % 256
            local item = add(tree, f.sound_add, buf, base, 1, v)
            item:append_text(string.format(" (byte %s: code + 0x80)", hex(b)))
            info[#info + 1] = "sound=" .. v
        end
        if n > 1 then add(tree, f.ignored, buf, base + 1, n - 1) end
    elseif n > 0 then
        add(tree, f.ignored, buf, base, n)
    end
    if n == 0 and (cmd == 0x41 or cmd == 0x39 or cmd == 0x34 or cmd == 0x35 or cmd == 0x46 or cmd == 0x47
            or cmd == 0x43 or cmd == 0x44 or cmd == 0x45 or cmd == 0x42 or cmd == 0x36) then
        tree:add_proto_expert_info(e.malformed, "request without its payload")
    end
    return info
end

-- Fields of a terminal frame's payload, read as the library reads them.
local function terminal_fields(tree, buf, base, cmd, p)
    local info = {}
    local n = #p
    if cmd == 0x31 or cmd == 0x49 then
        local code = until_cr(p)
        add(tree, f.barcode, buf, base, #code, printable(code))
        info[#info + 1] = "\"" .. printable(code) .. "\""
        if #code + 1 < n then add(tree, f.ignored, buf, base + #code + 1, n - #code - 1) end
    elseif cmd == 0x32 or cmd == 0x48 then
        if n >= 1 then
            local k = p:byte(1)
            add(tree, f.key, buf, base, 1, printable(p:sub(1, 1)))
            add(tree, f.key_byte, buf, base, 1, k)
            info[#info + 1] = "key=" .. printable(p:sub(1, 1))
            if cmd == 0x32 and k == 0x58 then
                local item = add(tree, f.connection_test, buf, base, 1, true)
                item:set_generated()
                info[#info + 1] = "(connection test)"
            end
            if n > 1 then add(tree, f.ignored, buf, base + 1, n - 1) end
        else
            tree:add_proto_expert_info(e.malformed, "no key byte")
        end
    elseif cmd == 0x38 then
        if n >= 1 then
            local v = (p:byte(1) - 0x30) % 256
            add(tree, f.status_digit, buf, base, 1, v)
            info[#info + 1] = "status=" .. v
        end
        if n >= 2 then
            local raw = p:byte(2)
            local v = raw % 128
            local words = flags_in_words(v)
            local item = add(tree, f.flags, buf, base + 1, 1, raw)
            item:append_text(" (" .. words .. ")")
            local r = buf(base + 1, 1)
            item:add(f.flag_ads, r)
            item:add(f.flag_handling, r)
            item:add(f.flag_power, r)
            item:add(f.flag_backlight, r)
            item:add(f.flag_damaged, r)
            item:add(f.flag_battery, r)
            item:add(f.flag_bit7, r)
            local w = item:add(f.flags_words, r, words)
            w:set_generated()
            info[#info + 1] = string.format("flags=0x%02X", v)
        else
            tree:add_proto_expert_info(e.malformed, "status reply without its flag byte (the library reads 0)")
        end
        if n >= 3 then
            local fw = until_cr(p:sub(3))
            add(tree, f.firmware, buf, base + 2, #fw, cp852(fw))
            info[#info + 1] = "firmware=\"" .. cp852(fw) .. "\""
        end
    elseif cmd == 0x47 then
        local s = until_cr(p)
        add(tree, f.memory_text, buf, base, #s, cp852(s))
        info[#info + 1] = "\"" .. cp852(s) .. "\""
    elseif cmd == 0x37 then
        local s = until_cr(p:sub(1, math.max(n - 2, 0)))
        add(tree, f.display_text, buf, base, #s, cp852(s))
        info[#info + 1] = "\"" .. cp852(s) .. "\""
        if n >= 2 then
            local v = cursor_number(p:sub(n - 1, n))
            add(tree, f.cursor, buf, base + n - 2, 2, v)
            info[#info + 1] = "cursor=" .. v
        else
            tree:add_proto_expert_info(e.malformed, "display reply too short for its cursor")
        end
    elseif cmd == ACK then
        if n > 0 then add(tree, f.ignored, buf, base, n) end
    elseif n > 0 then
        add(tree, f.payload, buf, base, n)
    end
    return info
end

-- The links of a frame to the exchanges around it.
local function exchange_fields(tree, rec, pinfo)
    local x = rec.exchange
    if x then
        add_link(tree, f.slot, x.slot)
        if rec.retransmission_no then
            local item = add_link(tree, f.retransmission_of, x.first)
            add_link(tree, f.retransmission_no, rec.retransmission_no)
            add_time(tree, f.since_first, rec.t - x.t)
            item:add_proto_expert_info(e.retransmission,
                string.format("retransmission %d of the request in frame %d", rec.retransmission_no, x.first))
        else
            for _, r in ipairs(x.retransmissions) do add_link(tree, f.retransmitted_in, r) end
        end
        if x.settled_by then
            add_link(tree, f.response_in, x.settled_by)
            if not rec.retransmission_no then add_time(tree, f.rtt, x.settled_t - x.t) end
        elseif pinfo.visited and not rec.retransmission_no then
            local item = add_link(tree, f.unanswered, true)
            item:add_proto_expert_info(e.unanswered, string.format("%s request in slot %d not answered in the capture",
                x.kind, x.slot))
        end
    end
    if rec.settles then
        local s = rec.settles
        add_link(tree, f.slot, s.slot)
        add_link(tree, f.request_in, s.first)
        add_time(tree, f.rtt, rec.t - s.t)
        add_time(tree, f.rtt_last, rec.t - s.last_t)
        if rec.cmd ~= ACK and rec.seq ~= s.seq then
            tree:add(f.seq, s.seq):set_generated()
            tree:add_proto_expert_info(e.repeat_frame, string.format(
                "sequence byte %s differs from the request's %s (the library does not compare it)",
                hex(rec.seq), hex(s.seq)))
        end
    end
    if rec.duplicate and not rec.settles then
        local item = add_link(tree, f.duplicate_of, rec.duplicate.settled_by)
        item:add_proto_expert_info(e.repeat_frame, string.format(
            "repeats the answer to the request in frame %d, settled in frame %d", rec.duplicate.first,
            rec.duplicate.settled_by))
    end
    if rec.late and not rec.settles then
        local item = add_link(tree, f.late, rec.late.first)
        add_time(tree, f.rtt, rec.t - rec.late.t)
        item:add_proto_expert_info(e.late, string.format("the request in frame %d had timed out", rec.late.first))
    end
    if rec.unmatched and not rec.duplicate and not rec.late then
        local item = add_link(tree, f.unmatched, true)
        item:add_proto_expert_info(e.unmatched, "acknowledgement of no waiting request (it still frees the channel)")
    end
    if rec.repeat_of then
        local item = add_link(tree, f.repeat_of, rec.repeat_of)
        if rec.repeat_ignored then
            add_link(tree, f.repeat_ignored, true)
            item:add_proto_expert_info(e.repeat_frame, string.format(
                "repeats frame %d byte for byte: the library ignores it and sends no acknowledgement", rec.repeat_of))
        else
            item:add_proto_expert_info(e.repeat_frame, string.format("repeats frame %d byte for byte", rec.repeat_of))
        end
    end
    if rec.acknowledges then
        local a = rec.acknowledges
        add_link(tree, f.acknowledges, a.num)
        add_time(tree, f.ack_time, a.ack_t or 0)
    end
    if rec.ack_in then
        add_link(tree, f.ack_in, rec.ack_in)
        add_time(tree, f.ack_time, rec.ack_t or 0)
    end
end

-- One complete frame in `buf` at `off`; returns its line for the Info column.
local function frame_tree(tree, buf, off, rec, index, pinfo)
    local bytes = rec.bytes
    local len = #bytes
    local ft = add(tree, f.frame, buf, off, len)
    if index and index >= 1 then
        add_link(ft, f.frame_index, index)
        if index >= 2 then
            local item = add_link(ft, f.second_frame, true)
            item:add_proto_expert_info(e.second, "second frame in one datagram: the library handles it when the next "
                .. "datagram from this sender arrives")
        end
    end
    add(ft, f.stx, buf, off, 1, STX)
    if len < 3 then
        ft:set_text("Frame too short (" .. len .. " bytes)")
        if len >= 2 then add(ft, f.etx, buf, off + len - 1, 1, ETX) end
        ft:add_proto_expert_info(e.malformed, "frame shorter than three bytes: not handled")
        return "frame too short"
    end
    add(ft, f.seq, buf, off + 1, 1, rec.seq)
    local cmd_item = add(ft, f.cmd, buf, off + 2, 1, rec.cmd)
    local name
    if rec.kind then
        name = rec.kind.name
        cmd_item:append_text(" (" .. name .. ")")
    elseif rec.dir == "from" then
        name = "unknown frame kind"
        ft:add_proto_expert_info(e.unknown, string.format("command byte %s: the library drops the frame", hex(rec.cmd)))
    elseif rec.dir == "to" then
        name = "unknown request kind"
        ft:add_proto_expert_info(e.unknown, string.format("command byte %s is no request", hex(rec.cmd)))
    else
        name = "frame of unknown kind"
        ft:add_proto_expert_info(e.unknown, string.format("command byte %s", hex(rec.cmd)))
    end
    if rec.cmd == ACK and rec.dir == "from" then name = "acknowledgement of a request" end
    if rec.cmd == ACK and rec.dir == "to" then name = "acknowledgement" end
    add(ft, f.kind, buf, off + 2, 1, name):set_generated()

    local payload = bytes:sub(4, len - 1)
    local info
    if rec.kind and rec.dir == "to" and rec.cmd ~= ACK then
        info = request_fields(ft, buf, off + 3, rec.cmd, payload)
    elseif rec.kind then
        info = terminal_fields(ft, buf, off + 3, rec.cmd, payload)
    else
        info = {}
        if #payload > 0 then add(ft, f.payload, buf, off + 3, #payload) end
    end
    add(ft, f.etx, buf, off + len - 1, 1, ETX)
    exchange_fields(ft, rec, pinfo)

    ft:set_text(string.format("Frame: %s, seq %s", name, hex(rec.seq)))
    local line = name .. " seq=" .. hex(rec.seq)
    if #info > 0 then line = line .. " " .. table.concat(info, " ") end
    if rec.retransmission_no then line = line .. " [retransmission " .. rec.retransmission_no .. "]" end
    if rec.settles then line = line .. " [settles frame " .. rec.settles.first .. "]" end
    if rec.repeat_ignored then line = line .. " [repeat, ignored]" end
    return line
end

local DIRECTIONS = { to = "PC to terminal", from = "terminal to PC" }

local function dissect(tvb, pinfo, tree)
    local len = tvb:len()
    pinfo.cols.protocol = "VELQUARD"
    if len == 0 then
        pinfo.cols.info = "empty datagram"
        return
    end
    local root = tree:add(proto, tvb())
    -- a datagram quoted in an ICMP error is shown, but takes no part in the exchanges
    local quoted = pinfo.in_error_pkt == true
    local dg = not quoted and state.datagrams[pinfo.number] or nil
    if not dg then
        dg = analyse(tvb:raw(0, len), pinfo, quoted)
        if not quoted then state.datagrams[pinfo.number] = dg end
    end
    if quoted then add_link(root, f.quoted, true) end
    if dg.dir then add_link(root, f.direction, DIRECTIONS[dg.dir]) end

    local lines = {}
    for _, seg in ipairs(dg.segments) do
        if seg.type == "junk" then
            local item = add(root, f.junk, tvb, seg.off, seg.len)
            if seg.after then
                item:add_proto_expert_info(e.junk, seg.len .. " bytes after the end byte without a start byte")
            else
                item:add_proto_expert_info(e.junk, seg.len .. " bytes before the start byte")
            end
            lines[#lines + 1] = "[junk " .. seg.len .. " bytes]"
        elseif seg.type == "partial" then
            local item = add(root, f.partial, tvb, seg.off, seg.len)
            if dg.quoted then
                item:add_proto_expert_info(e.split, "frame without its end byte (the ICMP error quotes part of it)")
            else
                item:add_proto_expert_info(e.split, "frame without its end byte: it continues in a later datagram")
            end
            if seg.link and seg.link.continues_in then add_link(item, f.continues_in, seg.link.continues_in) end
            if seg.index and seg.index >= 2 then
                add_link(item, f.second_frame, true):add_proto_expert_info(e.second, "second frame in one datagram")
            end
            local what = "split frame, first part"
            if seg.len >= 3 then
                local kind = kind_of(dg.dir, tvb(seg.off + 2, 1):uint())
                if kind then what = what .. " (" .. kind.name .. ")" end
            end
            lines[#lines + 1] = "[" .. what .. "]"
        elseif seg.type == "continuation" then
            local item = add(root, f.continuation, tvb, seg.off, seg.len)
            add_link(item, f.continuation_of, seg.of)
            if seg.middle then
                item:add_proto_expert_info(e.split, "middle part of a split frame: still no end byte")
                lines[#lines + 1] = "[split frame, middle part]"
            else
                item:add_proto_expert_info(e.split, "end of a frame begun in frame " .. seg.of)
                local whole = ByteArray.new(seg.bytes, true):tvb("Reassembled VELQUARD frame")
                lines[#lines + 1] = "[split frame, end] " .. frame_tree(root, whole, 0, seg.rec, nil, pinfo)
            end
        else
            lines[#lines + 1] = frame_tree(root, tvb, seg.off, seg.rec, seg.index, pinfo)
        end
    end
    local summary = table.concat(lines, "; ")
    root:append_text(", " .. summary)
    pinfo.cols.info = summary
end

function proto.dissector(tvb, pinfo, tree)
    local ok, err = pcall(dissect, tvb, pinfo, tree)
    if not ok then
        pcall(function()
            local item = tree:add(proto, tvb())
            item:add(f.fault, tostring(err)):add_proto_expert_info(e.fault, "dissector fault: " .. tostring(err))
            pinfo.cols.info = "VELQUARD dissector fault"
        end)
    end
    return tvb:len()
end

DissectorTable.get("udp.port"):add(PORT, proto)
