// With many terminals: a list of their addresses; a double click (or Enter) opens the
// terminal's window.
#pragma once

#include "address.h"

#include <QListWidget>

#include <functional>
#include <vector>

namespace velqsim {

class TerminalList : public QListWidget {
    Q_OBJECT
public:
    TerminalList(const std::vector<Ipv4> &terminals, std::function<void(Ipv4)> open, QWidget *parent = nullptr);
};

} // namespace velqsim
