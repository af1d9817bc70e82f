/*
 * Lets unit tests drive the library without a network and compare what the host would have seen.
 * WithFakePlatform installs a factory that builds a FakePlatform when the service starts;
 * process() then feeds queued datagrams and ticks to the sink, and the host callbacks turn what
 * comes back into Event values in Recorder. The recorder, its hook and the platform pointer are
 * static, so SetUp and TearDown clear the recorder around each test. Hex and ToHex translate
 * between bytes and readable text.
 */
#include "support.h"

#include <cctype>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace testy {

std::string Hex(std::string_view zapis)
{
    std::string wynik;
    for (std::size_t i = 0; i < zapis.size();) {
        const char c = zapis[i];
        if (c == ' ') {
            ++i;
        } else if (c == '\'') {
            // Quoted text is copied with its spaces and has no escape for a quote inside: "02 'AB'
            // 03" gives 02 41 42 03.
            const auto koniec = zapis.find('\'', i + 1);
            if (koniec == std::string_view::npos)
                throw std::invalid_argument("unterminated text in a hex string");
            wynik.append(zapis.substr(i + 1, koniec - i - 1));
            i = koniec + 1;
        } else {
            // Takes two characters at a time, so a byte needs both digits: "2 " would also swallow
            // the space. std::stoi throws when there is no digit to read.
            wynik.push_back(static_cast<char>(std::stoi(std::string(zapis.substr(i, 2)), nullptr, 16)));
            i += 2;
        }
    }
    return wynik;
}

std::string ToHex(std::string_view bajty)
{
    // Each byte passes through unsigned char, or 81 could be sign-extended and print as FFFFFF81.
    // The width is set again for each byte because a stream forgets it after one output.
    std::ostringstream os;
    for (std::size_t i = 0; i < bajty.size(); ++i)
        os << (i ? " " : "") << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
           << static_cast<int>(static_cast<unsigned char>(bajty[i]));
    return os.str();
}

void PrintTo(const Sent &s, std::ostream *os) { *os << s.address << " <- " << ToHex(s.bytes); }

void PrintTo(const Event &e, std::ostream *os)
{
    *os << e.callback << "(" << e.address << ", [" << ToHex(e.text) << "], " << e.a << ", " << e.b << ")";
}

// The makers put -1 in the numbers an event does not use, which no uint8_t from a callback can
// equal.
Event Barcode(std::string address, std::string code, int source) { return {"barcode", address, code, source, -1}; }
Event Status(std::string address, int digit, int flags, std::string firmware)
{
    return {"status", address, firmware, digit, flags};
}
Event Memory(std::string address, std::string text) { return {"memory", address, text, -1, -1}; }
Event Display(std::string address, std::string text, int cursor) { return {"display", address, text, cursor, -1}; }
Event Key(std::string address, int key, int source) { return {"key", address, "", key, source}; }
Event Error(std::string address, int kind, int code, std::string text) { return {"error", address, text, kind, code}; }
Event Acknowledged(std::string address, int kind) { return {"ack", address, "", kind, -1}; }

std::vector<Event> Recorder::events;
std::function<void(const Event &)> Recorder::inside;

namespace {

void Record(Event e)
{
    // Stored before the hook runs, so the hook finds its own event in the list. The hook gets the
    // local copy because a nested callback may grow the vector and move its elements.
    Recorder::events.push_back(e);
    if (Recorder::inside)
        Recorder::inside(e);
}

void VELQUARD_CALL OnBarcode(const char *a, const char *k, uint8_t s) { Record(Barcode(a, k, s)); }
void VELQUARD_CALL OnStatus(const char *a, uint8_t d, uint8_t f, const char *t) { Record(Status(a, d, f, t)); }
void VELQUARD_CALL OnMemory(const char *a, const char *t) { Record(Memory(a, t)); }
void VELQUARD_CALL OnDisplay(const char *a, const char *t, uint8_t c) { Record(Display(a, t, c)); }
void VELQUARD_CALL OnKey(const char *a, uint8_t k, uint8_t s) { Record(Key(a, k, s)); }
void VELQUARD_CALL OnError(const char *a, uint8_t r, uint8_t k, const char *t) { Record(Error(a, r, k, t)); }

} // namespace

void VELQUARD_CALL RecordAcknowledged(const char *a, uint8_t r) { Record(Acknowledged(a, r)); }

velquard::Wywolania RecordingCallbacks() { return {OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError}; }

FakePlatform *FakePlatform::latest = nullptr;
bool FakePlatform::failOpen = false;

FakePlatform::FakePlatform(velquard::platforma::EventSink &s) : sink(s) { latest = this; }

FakePlatform::~FakePlatform()
{
    // A newer platform may have been made before this one is destroyed; its pointer must stay.
    if (latest == this)
        latest = nullptr;
}

int FakePlatform::process(int)
{
    int handled = 0;
    // `closed` is tested again for each item because a callback may stop the service; the rest of
    // the queue is then left alone. The timeout is ignored: an empty queue returns 0 at once.
    while (!closed && !queue.empty()) {
        // Taken off the queue before it is handed over, so a nested process() call goes on with
        // the next item instead of repeating this one.
        Sent next = std::move(queue.front());
        queue.pop_front();
        if (next.address.empty())
            sink.tick();
        else
            sink.datagram(next.address, next.bytes);
        ++handled;
    }
    return handled;
}

void WithFakePlatform::SetUp()
{
    Recorder::Clear();
    FakePlatform::failOpen = false;
    velquard::UstawFabrykePlatformy(
        [](velquard::platforma::EventSink &sink) -> std::unique_ptr<velquard::platforma::Platform> {
            // A null platform stands for one that could not be opened.
            if (FakePlatform::failOpen)
                return nullptr;
            return std::make_unique<FakePlatform>(sink);
        });
}

void WithFakePlatform::TearDown()
{
    // Cleared before the stop, since the hook may refer to locals of a test body that has already
    // ended.
    Recorder::inside = nullptr;
    TerminalServiceStop(); // also back to Polish
    velquard::UstawFabrykePlatformy(nullptr);
    Recorder::Clear();
}

uint8_t WithFakePlatform::Start(bool english)
{
    const auto w = RecordingCallbacks();
    int32_t code = -1;
    char text[255] = {};
    // Both start functions take the same arguments, so one call serves either language.
    auto start = english ? TerminalServiceStarted : UruchomionoObslugeTerminali;
    return start(&code, text, w.OnBarcode, w.OnStatus, w.OnMemory, w.OnDisplay, w.OnKey, w.OnError);
}

} // namespace testy
