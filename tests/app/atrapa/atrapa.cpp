// The recording stand-in of the terminal library, linked into the tests instead of the
// real one.  It exports the same names as velquard.h and records every call.
#include "atrapa.h"

#include <deque>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace {

// One set of file-level variables plays the loaded library, so all tests of a binary share it and
// Resetuj() has to clear it between them. Nothing is locked: exports and the atrapa functions are
// to be called from one thread.
std::vector<atrapa::Wywolanie> wywolania;
std::vector<std::string> petla; // the event-loop calls, kept apart from the commands
atrapa::Zwrotne zwrotne;
bool dziala = false;
std::int32_t kodBleduStartu = 0;
std::string tekstBleduStartu;
// A stop leaves planned events here; they run after the next start unless Resetuj() drops them.
std::deque<std::function<void()>> zaplanowane;
std::function<void(const atrapa::Wywolanie &)> reakcja;
// Open only between a successful start and the stop; otherwise -1, which the two descriptor
// exports then return.
int deskryptor = -1;

// A null text is recorded as "(null)", because building a std::string from a null pointer is
// undefined.
std::string Tekst(const char *t) { return t ? std::string(t) : std::string("(null)"); }
// The unsigned parameter makes a uint8_t argument print as a number: 5 is recorded as "5", not as
// the character with code 5.
std::string Liczba(unsigned v) { return std::to_string(v); }

void Zapisz(std::string nazwa, std::vector<std::string> argumenty = {})
{
    wywolania.push_back({std::move(nazwa), std::move(argumenty)});
}

// The command is recorded before the reaction runs, so the reaction already finds it in
// Wywolania(). A reaction that issues a command itself is called again for that one.
void Komenda(std::string nazwa, std::vector<std::string> argumenty)
{
    Zapisz(std::move(nazwa), std::move(argumenty));
    if (reakcja) {
        // A copy, not a reference: a reaction that issues another command grows wywolania, which
        // may move its elements.
        const atrapa::Wywolanie ostatnie = wywolania.back();
        reakcja(ostatnie);
    }
}

void Sygnalizuj()
{
    // Before a start there is no descriptor to signal; Start makes up for it when events are
    // already waiting.
    if (deskryptor >= 0) {
        const std::uint64_t jeden = 1;
        // An eventfd takes a write of eight bytes and adds the value to its counter; it stays
        // readable until Obsluz reads the counter.
        [[maybe_unused]] auto n = ::write(deskryptor, &jeden, sizeof jeden);
    }
}

// Three outcomes in this order: the failure set by UstawBladStartu, even while running; code 9
// when already running; else code 0 and a new descriptor. Only the last changes dziala. Code and
// text are filled in each case, so neither pointer may be null.
std::uint8_t Start(const char *nazwa, std::int32_t *kod, char *tekst, TOnBarcode b, TOnStatus s, TOnMemory m,
                   TOnDisplay d, TOnKey k, TOnError e)
{
    Zapisz(nazwa);
    // Replaced even when the start is refused, so a second start while running also swaps the
    // callbacks.
    zwrotne = {b, s, m, d, k, e};
    std::string opis;
    if (kodBleduStartu != 0) {
        *kod = kodBleduStartu;
        opis = tekstBleduStartu;
    } else if (dziala) {
        *kod = 9;
        opis = "obs\xb3uga terminali jest ju\xbf uruchomiona";
    } else {
        *kod = 0;
        // The literal is split because a hex escape takes every hex digit that follows: "\xead"
        // would swallow the d of the next letters.
        opis = "operacja wykonana bezb\xb3\xea"
               "dnie";
        dziala = true;
        deskryptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (!zaplanowane.empty())
            Sygnalizuj();
    }
    // One byte of the caller's buffer is kept for the terminating zero; a longer text is cut.
    opis.resize(std::min<std::size_t>(opis.size(), VELQUARD_ERROR_TEXT_SIZE - 1));
    std::copy(opis.begin(), opis.end(), tekst);
    tekst[opis.size()] = '\0';
    return *kod == 0 ? 1 : 0;
}

void Stop(const char *nazwa)
{
    Zapisz(nazwa);
    dziala = false;
    if (deskryptor >= 0)
        ::close(deskryptor);
    deskryptor = -1;
}

// Returns the number of events run by this call, or -1 when stopped. Events run by a nested call
// count only in the nested result.
std::int32_t Obsluz(const char *nazwa, std::int32_t ms)
{
    petla.push_back(nazwa);
    if (!dziala)
        return -1;
    // Waits only when nothing is planned: 0 never waits, a negative time waits without limit.
    if (ms != 0 && zaplanowane.empty()) {
        pollfd p{deskryptor, POLLIN, 0};
        ::poll(&p, 1, ms < 0 ? -1 : ms);
    }
    // One read resets the counter however many signals it holds, and the non-blocking descriptor
    // lets the read return at once when there are none.
    std::uint64_t licznik = 0;
    [[maybe_unused]] auto n = ::read(deskryptor, &licznik, sizeof licznik);
    // One event at a time: an event that runs a nested loop lets the next one run
    // nested inside it, as the library's datagrams do.
    std::int32_t ile = 0;
    while (!zaplanowane.empty()) {
        // Taken off the queue before it runs, so a nested loop inside the event cannot run it a
        // second time.
        auto zdarzenie = std::move(zaplanowane.front());
        zaplanowane.pop_front();
        // The read above cleared the signal, so it is raised again for what is left. With A and B
        // planned, a nested loop inside A finds the descriptor readable and runs B; both calls
        // then return 1.
        if (!zaplanowane.empty())
            Sygnalizuj();
        ++ile;
        zdarzenie();
        // An event may stop the service; the rest stays queued and the stopping event is still
        // counted.
        if (!dziala)
            break;
    }
    return ile;
}

} // namespace

namespace atrapa {

std::vector<Wywolanie> Wywolania() { return wywolania; }
void Wyczysc()
{
    // Only the records go; the running state, callbacks, planned events and reaction stay.
    wywolania.clear();
    petla.clear();
}
std::vector<std::string> WywolaniaPetli() { return petla; }
Zwrotne Callbacki() { return zwrotne; }
bool Dziala() { return dziala; }
void UstawBladStartu(std::int32_t kod, std::string tekst)
{
    kodBleduStartu = kod;
    tekstBleduStartu = std::move(tekst);
}
void Zaplanuj(std::function<void()> zdarzenie)
{
    zaplanowane.push_back(std::move(zdarzenie));
    Sygnalizuj();
}
void PoKomendzie(std::function<void(const Wywolanie &)> r) { reakcja = std::move(r); }
void Resetuj()
{
    if (deskryptor >= 0)
        ::close(deskryptor);
    deskryptor = -1;
    dziala = false;
    wywolania.clear();
    petla.clear();
    zwrotne = {};
    kodBleduStartu = 0;
    tekstBleduStartu.clear();
    zaplanowane.clear();
    // Drops whatever the reaction captured, so a later test cannot call into objects of a finished
    // one.
    reakcja = nullptr;
}

} // namespace atrapa

// The exports.
extern "C" {

uint8_t VELQUARD_CALL UruchomionoObslugeTerminali(int32_t *k, char *t, TOnBarcode b, TOnStatus s, TOnMemory m,
                                                  TOnDisplay d, TOnKey kl, TOnError e)
{
    return Start("UruchomionoObslugeTerminali", k, t, b, s, m, d, kl, e);
}
uint8_t VELQUARD_CALL TerminalServiceStarted(int32_t *k, char *t, TOnBarcode b, TOnStatus s, TOnMemory m, TOnDisplay d,
                                             TOnKey kl, TOnError e)
{
    return Start("TerminalServiceStarted", k, t, b, s, m, d, kl, e);
}
void VELQUARD_CALL ZatrzymanieObslugiTerminali(void) { Stop("ZatrzymanieObslugiTerminali"); }
void VELQUARD_CALL TerminalServiceStop(void) { Stop("TerminalServiceStop"); }
const char *VELQUARD_CALL DllVersion(void)
{
    // Recorded without Komenda, so asking for the version never triggers the reaction.
    Zapisz("DllVersion");
    return "VELQUARD.DLL VER.2.00, stand-in for tests";
}

#define KOMENDA_A(pl, en)                                                                                              \
    void VELQUARD_CALL pl(const char *a) { Komenda(#pl, {Tekst(a)}); }                                                 \
    void VELQUARD_CALL en(const char *a) { Komenda(#en, {Tekst(a)}); }
#define KOMENDA_AN(pl, en)                                                                                             \
    void VELQUARD_CALL pl(const char *a, uint8_t n) { Komenda(#pl, {Tekst(a), Liczba(n)}); }                           \
    void VELQUARD_CALL en(const char *a, uint8_t n) { Komenda(#en, {Tekst(a), Liczba(n)}); }
#define KOMENDA_ANT(pl, en)                                                                                            \
    void VELQUARD_CALL pl(const char *a, uint8_t n, const char *t) { Komenda(#pl, {Tekst(a), Liczba(n), Tekst(t)}); }  \
    void VELQUARD_CALL en(const char *a, uint8_t n, const char *t) { Komenda(#en, {Tekst(a), Liczba(n), Tekst(t)}); }

KOMENDA_A(OdczytajStatus, ReadStatus)
KOMENDA_A(WlaczTekstyReklamowe, AdvertisementsOn)
KOMENDA_A(OdczytajWyswietlacz, ReadDisplay)
KOMENDA_A(OdczytajOstatniKlawisz, ReadLastChar)
KOMENDA_A(OdczytajOstatniBarkod, ReadLastBarcode)
KOMENDA_AN(ObslugaCzytnikaKodow, HandleScanner)
KOMENDA_AN(ZasilanieCzytnikaKodow, ScannerPowerSupply)
KOMENDA_AN(PodswietlenieWyswietlenia, BackLight)
KOMENDA_AN(Dzwiek, Sound)
KOMENDA_AN(OdczytajTekstZPamieci, ReadTextFromMemory)
KOMENDA_ANT(WpiszTekstStaly, SetFixedText)
KOMENDA_ANT(WpiszTekstDoPamieci, WriteToMemory)

void VELQUARD_CALL WpiszTekstReklamowy(const char *a, uint8_t n, const char *t, uint8_t s, uint8_t at)
{
    Komenda("WpiszTekstReklamowy", {Tekst(a), Liczba(n), Tekst(t), Liczba(s), Liczba(at)});
}
void VELQUARD_CALL SetAdvertisementText(const char *a, uint8_t n, const char *t, uint8_t s, uint8_t at)
{
    Komenda("SetAdvertisementText", {Tekst(a), Liczba(n), Tekst(t), Liczba(s), Liczba(at)});
}
void VELQUARD_CALL WpiszTekstNaWyswietlacz(const char *a, const char *t, uint8_t d)
{
    // Arguments are recorded in parameter order, so here the text comes before the number, unlike
    // in the table's commands.
    Komenda("WpiszTekstNaWyswietlacz", {Tekst(a), Tekst(t), Liczba(d)});
}
void VELQUARD_CALL DisplayText(const char *a, const char *t, uint8_t d)
{
    Komenda("DisplayText", {Tekst(a), Tekst(t), Liczba(d)});
}
void VELQUARD_CALL WpiszTekstNaWyswietlaczBezKasowania(const char *a, const char *t, uint8_t s, uint8_t k, uint8_t d)
{
    Komenda("WpiszTekstNaWyswietlaczBezKasowania", {Tekst(a), Tekst(t), Liczba(s), Liczba(k), Liczba(d)});
}
void VELQUARD_CALL DisplayTextWithoutClearing(const char *a, const char *t, uint8_t s, uint8_t k, uint8_t d)
{
    Komenda("DisplayTextWithoutClearing", {Tekst(a), Tekst(t), Liczba(s), Liczba(k), Liczba(d)});
}

int32_t VELQUARD_CALL ObsluzZdarzenia(int32_t ms) { return Obsluz("ObsluzZdarzenia", ms); }
int32_t VELQUARD_CALL ProcessEvents(int32_t ms) { return Obsluz("ProcessEvents", ms); }
int32_t VELQUARD_CALL DeskryptorZdarzen(void)
{
    petla.push_back("DeskryptorZdarzen");
    return deskryptor;
}
int32_t VELQUARD_CALL EventDescriptor(void)
{
    petla.push_back("EventDescriptor");
    return deskryptor;
}

} // extern "C"
