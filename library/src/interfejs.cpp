// The exported functions, the error texts and the library-wide state: running flag,
// language flag and the one service instance.
#include "interfejs.h"

#include "obiekt_nasluchujacy.h"
#include "trace.h"
#include "velquard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace velquard {

namespace {

// Polish texts in code page 1250 (written as bytes: the source file is UTF-8).
constexpr std::array<std::string_view, 12> TekstyPolskie{
    "operacja wykonana bezb\xB3\xEA"
    "dnie",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej kody kreskowe",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej statusy",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej odczyty z pami\xEA"
    "ci",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej odczyt zawarto\x9C"
    "ci wy\x9Cwietlacza",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej klawisze",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej b\xB3\xEA"
    "dy",
    "niepoprawny lub niezdefiniowany adres IP",
    "przekroczony czas transmisji",
    "obs\xB3uga terminali jest ju\xBF uruchomiona",
    "trwa obs\xB3uga sekwencji; nale\xBFy poczekac do jej zako\xF1"
    "czenia",
    "nie mo\xBFna otworzy\xE6 portu UDP 1001",
};

// The index is the error code, in the same order as TekstyPolskie. OpisBledu checks the code
// against the Polish table only, so both tables must keep the same length.
constexpr std::array<std::string_view, 12> TekstyAngielskie{
    "operation finished succesfull",
    "barcode reading event handler not defined",
    "status return event handler not defined",
    "memory reading event handler not defined",
    "display reading event handler not defined",
    "chars reading event handler not defined",
    "error return event handler not defined",
    "improper or undefined IP address",
    "transmission timeout",
    "terminal event handler still running",
    "sequence is just served; wait until it finishes",
    "cannot open UDP port 1001",
};

// Code 11 with its reason (platforma::OpenFailure: other, in use, permission denied).
constexpr std::array<std::string_view, 3> PortPolski{
    "nie mo\xBFna otworzy\xE6 portu UDP 1001",
    "nie mo\xBFna otworzy\xE6 portu UDP 1001: zaj\xEAty",
    "nie mo\xBFna otworzy\xE6 portu UDP 1001: brak uprawnie\xF1",
};
// Indexed like PortPolski by the value of OpenFailure. OpisPortu checks the range against the
// Polish table alone, so a reason added to one table must be added to the other.
constexpr std::array<std::string_view, 3> PortAngielski{
    "cannot open UDP port 1001",
    "cannot open UDP port 1001: in use",
    "cannot open UDP port 1001: permission denied",
};

// Every text fits the start function's text buffer with its NUL.
template <std::size_t N> constexpr bool MieszczaSie(const std::array<std::string_view, N> &teksty)
{
    // Equal is already too long, because the NUL needs a byte: with a 69-byte buffer a text may
    // have at most 68 characters.
    for (const auto t : teksty)
        if (t.size() >= VELQUARD_ERROR_TEXT_SIZE)
            return false;
    return true;
}
// Start copies a text into the host's buffer without a length check and relies on this assertion.
// A new table of texts that can reach the host belongs in it too.
static_assert(MieszczaSie(TekstyPolskie) && MieszczaSie(TekstyAngielskie) && MieszczaSie(PortPolski) &&
              MieszczaSie(PortAngielski));

// "VELQUARD.DLL VER.<major>.<minor in two digits>, ...", from the project's version.
struct TekstStaly {
    // Zero-filled, so the text is NUL-terminated as long as it leaves at least one byte unused.
    // With a one-digit major version it takes 55 characters.
    char znaki[64]{};
};
// Evaluated at compile time for TekstWersji, so a text that ran past the array would stop the
// build instead of overwriting memory.
constexpr TekstStaly ZlozTekstWersji(int glowna, int poboczna)
{
    TekstStaly tekst;
    std::size_t n = 0;
    const auto dopisz = [&](std::string_view s) {
        for (const char c : s)
            tekst.znaki[n++] = c;
    };
    // Collects the digits from the last to the first, padding with zeros up to cyfr, then writes
    // them out backwards. For 7 with two digits it stores '7', then '0', and appends "07". The do
    // loop gives a zero value its one digit.
    const auto liczba = [&](int wartosc, int cyfr) {
        char odwrotnie[10]{};
        int k = 0;
        do {
            odwrotnie[k++] = static_cast<char>('0' + wartosc % 10);
            wartosc /= 10;
        } while (wartosc > 0 || k < cyfr);
        while (k > 0)
            tekst.znaki[n++] = odwrotnie[--k];
    };
    dopisz("VELQUARD.DLL VER.");
    liczba(glowna, 1);
    dopisz(".");
    liczba(poboczna, 2);
    dopisz(", terminal library made by KORVALD");
    return tekst;
}
// A negative number would also break the digit loop, since its remainder is negative and yields
// characters below '0'.
static_assert(VELQUARD_VERSION_MAJOR >= 0 && VELQUARD_VERSION_MINOR >= 0 && VELQUARD_VERSION_MINOR < 100,
              "the version text has room for a two-digit minor version");
// Has static storage, so the pointer that DllVersion returns stays valid while the library is
// loaded, with or without a running service.
constexpr TekstStaly TekstWersji = ZlozTekstWersji(VELQUARD_VERSION_MAJOR, VELQUARD_VERSION_MINOR);

// The running service with its platform.  It is the service's endpoint (sends go to
// the platform while it is open) and the platform's sink (datagrams and ticks go to
// the service).
class Instancja final : public platforma::Endpoint, public platforma::EventSink {
public:
    // The service receives this object as its endpoint before a platform exists. Otworz must
    // succeed before anything is sent, since send uses platforma_ without a null check.
    explicit Instancja(const Wywolania &wywolania) : usluga(*this, wywolania) {}

    // A factory that was set takes the place of openPlatform. It is not given przyczyna, so a
    // failure there keeps the reason the caller put in, which is Other when the call comes from
    // Start.
    bool Otworz(const FabrykaPlatformy &fabryka, platforma::OpenFailure &przyczyna)
    {
        platforma_ = fabryka ? fabryka(*this) : platforma::openPlatform(*this, platforma::TerminalPort, &przyczyna);
        return platforma_ != nullptr;
    }

    // Closes the socket and the timer at once and silences the service; the objects
    // live on until no library call is running any more.
    void Zamknij()
    {
        // The service is stopped before the platform closes, so that nothing is reported or sent
        // through a platform that is going away.
        usluga.Zatrzymaj();
        if (platforma_)
            platforma_->close();
    }

    // Neither this nor Deskryptor checks for null: they are reached through instancja, which
    // Uruchom sets only after Otworz has succeeded.
    int Obsluz(int ms) { return platforma_->process(ms); }
    int Deskryptor() const { return platforma_->descriptor(); }

    void send(std::string_view adres, std::string_view bajty) override
    {
        // A stop inside a callback returns into service code that may still want to send. The
        // object is alive then but its platform is closed, so the frame is discarded here, before
        // it is traced.
        if (usluga.Zatrzymana())
            return;
        // The trace only labels the frame. One marked Dropped is still passed to the platform,
        // which applies the rule itself.
        if (slad)
            trace::Write(platforma::dropsSendTo(adres) ? trace::Direction::Dropped : trace::Direction::Out, adres,
                         bajty);
        platforma_->send(adres, bajty);
    }
    void datagram(std::string_view zrodlo, std::string_view bajty) override;
    void tick() override;
    void upcoming(std::span<const platforma::AddressText> zrodla) override { usluga.Nadchodzace(zrodla); }

    TypObiektNasluchujacy usluga;
    // Read once for each instance, so a change of the environment takes effect at the next start.
    const bool slad = trace::Requested(); // VELQUARD_TRACE=1 at the start

private:
    // Declared after usluga and therefore destroyed before it: the platform is gone before the
    // service that its events are delivered to.
    std::unique_ptr<platforma::Platform> platforma_;
};

// Set by a successful English start and cleared only by TerminalServiceStop. After
// ZatrzymanieObslugiTerminali it keeps its value, so a later Polish start would still be worded in
// English.
bool jezykAngielski = false;
std::unique_ptr<Instancja> instancja; // set while the service runs
// Empty unless UstawFabrykePlatformy set it; an empty one makes Otworz use openPlatform.
FabrykaPlatformy fabrykaPlatformy;

// A stop from inside a callback must not free the service under the code that called
// the callback: stopped instances wait here until the outermost library call returns.
std::vector<std::unique_ptr<Instancja>> doZwolnienia;
// A plain counter without locking, which relies on the rule that all calls come from the thread
// that started the service.
int glebokoscWywolan = 0;

// Counts nested library calls for as long as it lives and frees the stopped instances when the
// outermost one ends. For a stop inside a barcode callback, ObsluzZdarzenia makes the depth 1,
// datagram 2 and the stop 3. The count then falls back to 0, and only there is the instance
// destroyed, when no frame on the stack uses it any more. Entry points that can run callbacks or
// stop the service need one as their first local.
class WywolanieBiblioteki {
public:
    WywolanieBiblioteki() { ++glebokoscWywolan; }
    ~WywolanieBiblioteki()
    {
        if (--glebokoscWywolan == 0)
            doZwolnienia.clear();
    }
    WywolanieBiblioteki(const WywolanieBiblioteki &) = delete;
    WywolanieBiblioteki &operator=(const WywolanieBiblioteki &) = delete;
};

// Datagrams and ticks that a Windows host's message loop dispatches straight to the
// library are library calls too: a stop inside one of their callbacks must wait.
void Instancja::datagram(std::string_view zrodlo, std::string_view bajty)
{
    const WywolanieBiblioteki wywolanie;
    // Traced before it is handled, so the incoming line stands ahead of the frames sent in answer
    // to it.
    if (slad)
        trace::Write(trace::Direction::In, zrodlo, bajty);
    usluga.OdebranoDane(zrodlo, bajty);
}

void Instancja::tick()
{
    const WywolanieBiblioteki wywolanie;
    usluga.TaktZegara();
}

// A string_view must not be built from a null pointer, so null becomes an empty view. Otherwise
// the view points into the host's own memory and is good only for the duration of the call.
std::string_view Tekst(const char *tekst) { return tekst ? std::string_view(tekst) : std::string_view(); }

// A command: to the running service, or nowhere.  Nothing escapes into the host.
template <class Polecenie> void NaUsludze(Polecenie &&polecenie) noexcept
{
    // Declared outside the try block, so it still counts while an exception unwinds out of the
    // command.
    const WywolanieBiblioteki wywolanie;
    try {
        // The reference stays good if the command's callback stops the service: the unique_ptr
        // moves to doZwolnienia, but the object itself does not move.
        if (instancja)
            polecenie(instancja->usluga);
    } catch (...) {
        // Only an allocation can fail here; the command is dropped like a lost datagram.
    }
}

std::string_view OpisPortu(platforma::OpenFailure przyczyna, bool angielski)
{
    const auto i = static_cast<std::size_t>(przyczyna);
    // A reason without a text of its own falls back to the general wording of code 11.
    if (i >= PortPolski.size())
        return OpisBledu(VELQUARD_PORT_UNAVAILABLE, angielski);
    return angielski ? PortAngielski[i] : PortPolski[i];
}

// Checks the callbacks in the order of their error codes and reports the first one missing:
// without OnStatus and OnKey the result is 2. These checks come before the one for a running
// service, so a bad second start gets a code from 1 to 6, not 9.
std::int32_t Uruchom(const Wywolania &w, platforma::OpenFailure &przyczyna)
{
    if (!w.OnBarcode)
        return VELQUARD_NO_ON_BARCODE;
    if (!w.OnStatus)
        return VELQUARD_NO_ON_STATUS;
    if (!w.OnMemory)
        return VELQUARD_NO_ON_MEMORY;
    if (!w.OnDisplay)
        return VELQUARD_NO_ON_DISPLAY;
    if (!w.OnKey)
        return VELQUARD_NO_ON_KEY;
    if (!w.OnError)
        return VELQUARD_NO_ON_ERROR;
    if (instancja)
        return VELQUARD_ALREADY_RUNNING;
    // Kept in a local until the port is open. If opening fails or something throws, the half-built
    // instance is destroyed and instancja stays empty, so a later start can try again.
    auto nowa = std::make_unique<Instancja>(w);
    if (!nowa->Otworz(fabrykaPlatformy, przyczyna))
        return VELQUARD_PORT_UNAVAILABLE;
    instancja = std::move(nowa);
    return VELQUARD_OK;
}

// Closes first, then hands the instance over for release. instancja is empty afterwards, so later
// commands in the same callback do nothing and a new start is accepted. The caller must hold a
// WywolanieBiblioteki, because its end is what frees the instance. Without a service it does
// nothing, so a second stop is harmless.
void Zatrzymaj()
{
    if (!instancja)
        return;
    instancja->Zamknij();
    doZwolnienia.push_back(std::move(instancja));
}

} // namespace

std::string_view OpisBledu(std::uint8_t kod, bool angielski)
{
    // A code beyond the tables, 12 or more, gives an empty text.
    if (kod >= TekstyPolskie.size())
        return {};
    return angielski ? TekstyAngielskie[kod] : TekstyPolskie[kod];
}

std::string_view OpisBledu(std::uint8_t kod) { return OpisBledu(kod, jezykAngielski); }

std::string_view OpisBleduPortu(platforma::OpenFailure przyczyna) { return OpisPortu(przyczyna, jezykAngielski); }

bool JezykAngielski() { return jezykAngielski; }

// Takes effect at the next start; a service already running keeps its platform.
void UstawFabrykePlatformy(FabrykaPlatformy fabryka) { fabrykaPlatformy = std::move(fabryka); }

// The pointer is borrowed: it must not be kept past the stop of the service.
TypObiektNasluchujacy *BiezacaUsluga() { return instancja ? &instancja->usluga : nullptr; }

} // namespace velquard

using namespace velquard;

namespace {

// Both start functions.  The English one sets the language flag before anything else,
// so also when its start fails; the Polish one leaves the flag as it is.  The result's
// own text is in the language the flag then selects.  A failed start leaves the running
// service, its callbacks and its channels as they were.
uint8_t Start(bool angielski, int32_t *error_code, char *error_text, const Wywolania &w)
{
    const WywolanieBiblioteki wywolanie;
    if (angielski)
        jezykAngielski = true;
    std::int32_t kod = VELQUARD_PORT_UNAVAILABLE;
    auto przyczyna = platforma::OpenFailure::Other;
    try {
        kod = Uruchom(w, przyczyna);
    } catch (...) {
        // Out of memory while creating the service: it did not start.
    }
    if (error_code)
        *error_code = kod;
    if (error_text) {
        const auto tekst =
            kod == VELQUARD_PORT_UNAVAILABLE ? OpisBleduPortu(przyczyna) : OpisBledu(static_cast<std::uint8_t>(kod));
        std::copy(tekst.begin(), tekst.end(), error_text);
        error_text[tekst.size()] = '\0';
    }
    return kod == VELQUARD_OK ? 1 : 0;
}

} // namespace

extern "C" {

uint8_t VELQUARD_CALL UruchomionoObslugeTerminali(int32_t *error_code, char *error_text, TOnBarcode on_barcode,
                                                  TOnStatus on_status, TOnMemory on_memory, TOnDisplay on_display,
                                                  TOnKey on_key, TOnError on_error)
{
    // Passing false asks for no change of language; it does not switch English off.
    return Start(false, error_code, error_text,
                 Wywolania{on_barcode, on_status, on_memory, on_display, on_key, on_error});
}

uint8_t VELQUARD_CALL TerminalServiceStarted(int32_t *error_code, char *error_text, TOnBarcode on_barcode,
                                             TOnStatus on_status, TOnMemory on_memory, TOnDisplay on_display,
                                             TOnKey on_key, TOnError on_error)
{
    return Start(true, error_code, error_text,
                 Wywolania{on_barcode, on_status, on_memory, on_display, on_key, on_error});
}

void VELQUARD_CALL ZatrzymanieObslugiTerminali(void)
{
    // Called outside a callback, this is the outermost call, so the instance is freed as the
    // function returns. Inside a callback it only joins the queue.
    const WywolanieBiblioteki wywolanie;
    Zatrzymaj();
}

void VELQUARD_CALL TerminalServiceStop(void)
{
    ZatrzymanieObslugiTerminali();
    // Cleared even when no service was running, so the next Polish start gets Polish texts.
    jezykAngielski = false;
}

const char *VELQUARD_CALL DllVersion(void) { return TekstWersji.znaki; }

void VELQUARD_CALL OdczytajStatus(const char *address)
{
    // The pattern of all commands below: null pointers become empty views, and NaUsludze runs the
    // lambda before it returns, so capturing the arguments by reference is sound.
    NaUsludze([&](TypObiektNasluchujacy &u) { u.OdczytajStatus(Tekst(address)); });
}

void VELQUARD_CALL WpiszTekstStaly(const char *address, uint8_t number, const char *text)
{
    // Numbers go on to the service as given; the ranges in the header are not enforced here.
    NaUsludze([&](TypObiektNasluchujacy &u) { u.WpiszTekstStaly(Tekst(address), number, Tekst(text)); });
}

void VELQUARD_CALL WpiszTekstReklamowy(const char *address, uint8_t number, const char *text, uint8_t seconds,
                                       uint8_t attribute)
{
    NaUsludze([&](TypObiektNasluchujacy &u) {
        u.WpiszTekstReklamowy(Tekst(address), number, Tekst(text), seconds, attribute);
    });
}

void VELQUARD_CALL WpiszTekstNaWyswietlacz(const char *address, const char *text, uint8_t sound)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.WpiszTekstNaWyswietlacz(Tekst(address), Tekst(text), sound); });
}

void VELQUARD_CALL WpiszTekstNaWyswietlaczBezKasowania(const char *address, const char *text, uint8_t start,
                                                       uint8_t cursor, uint8_t sound)
{
    NaUsludze([&](TypObiektNasluchujacy &u) {
        u.WpiszTekstNaWyswietlaczBezKasowania(Tekst(address), Tekst(text), start, cursor, sound);
    });
}

void VELQUARD_CALL WpiszTekstDoPamieci(const char *address, uint8_t bank, const char *text)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.WpiszTekstDoPamieci(Tekst(address), bank, Tekst(text)); });
}

void VELQUARD_CALL ObslugaCzytnikaKodow(const char *address, uint8_t setting)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.ObslugaCzytnikaKodow(Tekst(address), setting); });
}

void VELQUARD_CALL ZasilanieCzytnikaKodow(const char *address, uint8_t setting)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.ZasilanieCzytnikaKodow(Tekst(address), setting); });
}

void VELQUARD_CALL WlaczTekstyReklamowe(const char *address)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.WlaczTekstyReklamowe(Tekst(address)); });
}

void VELQUARD_CALL PodswietlenieWyswietlenia(const char *address, uint8_t setting)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.PodswietlenieWyswietlenia(Tekst(address), setting); });
}

void VELQUARD_CALL Dzwiek(const char *address, uint8_t sound)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.Dzwiek(Tekst(address), sound); });
}

void VELQUARD_CALL OdczytajTekstZPamieci(const char *address, uint8_t bank)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.OdczytajTekstZPamieci(Tekst(address), bank); });
}

void VELQUARD_CALL OdczytajWyswietlacz(const char *address)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.OdczytajWyswietlacz(Tekst(address)); });
}

void VELQUARD_CALL OdczytajOstatniKlawisz(const char *address)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.OdczytajOstatniKlawisz(Tekst(address)); });
}

void VELQUARD_CALL OdczytajOstatniBarkod(const char *address)
{
    NaUsludze([&](TypObiektNasluchujacy &u) { u.OdczytajOstatniBarkod(Tekst(address)); });
}

// The English twins forward to their Polish names.
void VELQUARD_CALL ReadStatus(const char *address) { OdczytajStatus(address); }
// The twins need no guard or null handling of their own, because the Polish function brings both.
void VELQUARD_CALL SetFixedText(const char *address, uint8_t number, const char *text)
{
    WpiszTekstStaly(address, number, text);
}
void VELQUARD_CALL SetAdvertisementText(const char *address, uint8_t number, const char *text, uint8_t seconds,
                                        uint8_t attribute)
{
    WpiszTekstReklamowy(address, number, text, seconds, attribute);
}
void VELQUARD_CALL DisplayText(const char *address, const char *text, uint8_t sound)
{
    WpiszTekstNaWyswietlacz(address, text, sound);
}
void VELQUARD_CALL DisplayTextWithoutClearing(const char *address, const char *text, uint8_t start, uint8_t cursor,
                                              uint8_t sound)
{
    WpiszTekstNaWyswietlaczBezKasowania(address, text, start, cursor, sound);
}
void VELQUARD_CALL WriteToMemory(const char *address, uint8_t bank, const char *text)
{
    WpiszTekstDoPamieci(address, bank, text);
}
void VELQUARD_CALL HandleScanner(const char *address, uint8_t setting) { ObslugaCzytnikaKodow(address, setting); }
void VELQUARD_CALL ScannerPowerSupply(const char *address, uint8_t setting)
{
    ZasilanieCzytnikaKodow(address, setting);
}
void VELQUARD_CALL AdvertisementsOn(const char *address) { WlaczTekstyReklamowe(address); }
void VELQUARD_CALL BackLight(const char *address, uint8_t setting) { PodswietlenieWyswietlenia(address, setting); }
void VELQUARD_CALL Sound(const char *address, uint8_t sound) { Dzwiek(address, sound); }
void VELQUARD_CALL ReadTextFromMemory(const char *address, uint8_t bank) { OdczytajTekstZPamieci(address, bank); }
void VELQUARD_CALL ReadDisplay(const char *address) { OdczytajWyswietlacz(address); }
void VELQUARD_CALL ReadLastChar(const char *address) { OdczytajOstatniKlawisz(address); }
void VELQUARD_CALL ReadLastBarcode(const char *address) { OdczytajOstatniBarkod(address); }

void VELQUARD_CALL UstawZdarzeniePotwierdzenia(TOnAcknowledge on_acknowledge)
{
    // The callback is stored in the running instance, and each start creates a new one, so a host
    // has to set it again after every successful start.
    if (instancja)
        instancja->usluga.UstawZdarzeniePotwierdzenia(on_acknowledge);
}

void VELQUARD_CALL SetOnAcknowledge(TOnAcknowledge on_acknowledge) { UstawZdarzeniePotwierdzenia(on_acknowledge); }

int32_t VELQUARD_CALL ObsluzZdarzenia(int32_t timeout_ms)
{
    const WywolanieBiblioteki wywolanie;
    try {
        if (!instancja)
            return -1;
        // The instance stays alive through a stop inside a callback (see doZwolnienia).
        Instancja *biezaca = instancja.get();
        // If a callback stops the service, this call still returns its count through the saved
        // pointer; the next call finds no instance and returns -1.
        return biezaca->Obsluz(timeout_ms);
    } catch (...) {
        // Zero and not -1, so a host that leaves its loop on a negative result keeps running after
        // a failed allocation.
        return 0;
    }
}

int32_t VELQUARD_CALL ProcessEvents(int32_t timeout_ms) { return ObsluzZdarzenia(timeout_ms); }

// The descriptor belongs to the current instance, so a host that restarts the service must ask for
// it again.
int32_t VELQUARD_CALL DeskryptorZdarzen(void) { return instancja ? instancja->Deskryptor() : -1; }

int32_t VELQUARD_CALL EventDescriptor(void) { return DeskryptorZdarzen(); }

} // extern "C"
