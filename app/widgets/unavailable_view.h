// A page of the platform's empty-state kind: a large symbol, a title, a description that can be
// selected, and a column for the page's buttons.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace Quarlo {

// Lays the page out in `page`; gives the column for its buttons. Without a colour the symbol
// takes the secondary text's.
QVBoxLayout* unavailablePage(QWidget* page, const QString& symbol, const QString& title, const QString& description,
                             const QColor& symbolColor = {});

} // namespace Quarlo
