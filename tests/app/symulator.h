// The terminal simulator velqsim, headless, in the terminals' namespace of the test
// network: commands go to its standard input, its output lines are collected while
// the test's event loop runs (the program under test keeps handling its events).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <functional>
#include <string>

class Symulator {
public:
    // Starts velqsim for one terminal; false when the test network or velqsim is missing.
    bool Start(const QString &terminal)
    {
        const QString sciezka = qEnvironmentVariable("VELQSIM");
        const QString ns = qEnvironmentVariable("VQ_NS_TERM");
        const QString pc = qEnvironmentVariable("VQ_PC_ADDR");
        if (sciezka.isEmpty() || ns.isEmpty() || pc.isEmpty())
            return false;
        QObject::connect(&proces, &QProcess::readyReadStandardOutput, [this] {
            while (proces.canReadLine())
                linie << QString::fromLatin1(proces.readLine()).trimmed();
        });
        proces.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proces.start(QStringLiteral("ip"),
                     {"netns", "exec", ns, sciezka, "--headless", "--terminals", terminal, "--pc", pc});
        return proces.waitForStarted(5000) && Czekaj(QRegularExpression("^ready "), 0, 5000) >= 0;
    }

    ~Symulator()
    {
        if (proces.state() == QProcess::NotRunning)
            return;
        Polecenie("quit");
        if (!proces.waitForFinished(3000)) {
            proces.kill();
            proces.waitForFinished(3000);
        }
    }

    void Polecenie(const QString &polecenie) { proces.write((polecenie + "\n").toLatin1()); }

    // The index of the first line from `od` on that matches, handling the program's
    // events while waiting; -1 after the time limit.
    int Czekaj(const QRegularExpression &wzor, int od, int ms = 5000)
    {
        QDeadlineTimer termin(ms);
        for (;;) {
            for (int i = od; i < linie.size(); ++i)
                if (wzor.match(linie[i]).hasMatch())
                    return i;
            if (termin.hasExpired())
                return -1;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            proces.waitForReadyRead(5);
        }
    }

    // A pattern of velqsim's display line of the terminal: both lines of the display
    // (trailing blanks aside) as given.
    static QRegularExpression Wyswietlacz(const QString &terminal, const std::string &linia1, const std::string &linia2)
    {
        auto linia = [](const std::string &tekst) {
            std::string bez = tekst;
            while (!bez.empty() && bez.back() == ' ')
                bez.pop_back();
            const QString cytat = Cytat(bez);
            return QRegularExpression::escape(cytat.left(cytat.size() - 1)) + QStringLiteral(" *\"");
        };
        return QRegularExpression(QStringLiteral("^display ") + QRegularExpression::escape(terminal) +
                                  QStringLiteral(" line1=") + linia(linia1) + QStringLiteral(" line2=") +
                                  linia(linia2));
    }

    // velqsim's quoting: \xHH for bytes outside 0x20..0x7E and for " and backslash.
    static QString Cytat(const std::string &bajty)
    {
        QString wynik = QStringLiteral("\"");
        for (unsigned char b : bajty) {
            if (b < 0x20 || b > 0x7E || b == '"' || b == '\\')
                wynik += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0')).toUpper().replace("\\X", "\\x");
            else
                wynik += QLatin1Char(static_cast<char>(b));
        }
        return wynik + QLatin1Char('"');
    }

    QStringList linie;

private:
    QProcess proces;
};
