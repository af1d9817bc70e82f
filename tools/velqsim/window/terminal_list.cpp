/*
 * Fills a list with one row per address and calls the given function with the address of the row
 * activated.
 */
#include "terminal_list.h"

namespace velqsim {

TerminalList::TerminalList(const std::vector<Ipv4> &terminals, std::function<void(Ipv4)> open, QWidget *parent)
    : QListWidget(parent)
{
    setWindowTitle(QString("velqsim: %1 terminals").arg(terminals.size()));
    for (Ipv4 address : terminals) {
        auto *item = new QListWidgetItem(QString::fromStdString(FormatIpv4(address)), this);
        // The number travels with the row, so activation need not parse the displayed text.
        item->setData(Qt::UserRole, static_cast<qulonglong>(address));
    }
    connect(this, &QListWidget::itemActivated, this, [open = std::move(open)](QListWidgetItem *item) {
        open(static_cast<Ipv4>(item->data(Qt::UserRole).toULongLong()));
    });
    resize(320, 480);
}

} // namespace velqsim
