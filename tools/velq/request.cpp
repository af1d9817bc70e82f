/*
 * Maps a Request to the library call that carries it out and to the kind of event that completes
 * it. Send picks the call and SettledBy the event, so the two switches must agree for each
 * command. FromTextRequest turns a TextRequest into the same form, after which it is handled like
 * other requests.
 */
#include "request.h"

#include "text_requests.h"

namespace velq {

Request FromTextRequest(const TextRequest &r)
{
    // The fields not copied below (start, cursor and sound) keep their default of 0.
    Request request;
    switch (r.kind) {
    case TextRequest::Kind::FixedText:
        request.command = Command::FixedText;
        break;
    case TextRequest::Kind::AdvertisementText:
        request.command = Command::AdvertisementText;
        break;
    case TextRequest::Kind::AdvertisementsOn:
        request.command = Command::AdvertisementsOn;
        break;
    }
    request.number = r.number;
    request.text = r.text;
    request.seconds = r.seconds;
    request.attribute = r.attribute;
    return request;
}

Settles SettledBy(Command command)
{
    switch (command) {
    case Command::ReadStatus:
        return Settles::Status;
    case Command::ReadDisplay:
        return Settles::Display;
    case Command::ReadMemory:
        return Settles::Memory;
    case Command::ReadLastKey:
        return Settles::LastKey;
    case Command::ReadLastBarcode:
        return Settles::LastBarcode;
    // Commands not listed above wait for the acknowledgement. A new read command therefore needs
    // its own case, or its reply would not settle it.
    default:
        return Settles::Acknowledge;
    }
}

void Send(Library &library, const std::string &address, const Request &r)
{
    // The pointer is valid only while the caller's address string lives unchanged, so that string
    // must outlast the call.
    const char *a = address.c_str();
    // The meaning of number depends on the command: a memory bank, a text number, or the setting
    // or sound code. Texts are passed through c_str(), so they end at their first zero byte. No
    // result comes back from here; the outcome is learned from the library's events.
    switch (r.command) {
    case Command::ReadStatus:
        return library.ReadStatus(a);
    case Command::ReadDisplay:
        return library.ReadDisplay(a);
    case Command::ReadMemory:
        return library.ReadTextFromMemory(a, r.number);
    case Command::ReadLastKey:
        return library.ReadLastChar(a);
    case Command::ReadLastBarcode:
        return library.ReadLastBarcode(a);
    case Command::Display:
        return library.DisplayText(a, r.text.c_str(), r.sound);
    case Command::DisplayWithoutClearing:
        return library.DisplayTextWithoutClearing(a, r.text.c_str(), r.start, r.cursor, r.sound);
    case Command::WriteMemory:
        return library.WriteToMemory(a, r.number, r.text.c_str());
    case Command::FixedText:
        return library.SetFixedText(a, r.number, r.text.c_str());
    case Command::AdvertisementText:
        return library.SetAdvertisementText(a, r.number, r.text.c_str(), r.seconds, r.attribute);
    case Command::AdvertisementsOn:
        return library.AdvertisementsOn(a);
    case Command::Backlight:
        return library.BackLight(a, r.number);
    case Command::Scanner:
        return library.HandleScanner(a, r.number);
    case Command::ScannerPower:
        return library.ScannerPowerSupply(a, r.number);
    case Command::Sound:
        return library.Sound(a, r.number);
    }
}

} // namespace velq
