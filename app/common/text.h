// The localized texts of the application: the English text is the key. `tr` gives a view's text,
// `modelText` a model's, with "%1" to "%9" taking the values in order, in one pass, so that a
// value is never read as a placeholder; `qText` carries a model's UTF-8 text to a view.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <initializer_list>
#include <string>
#include <vector>

namespace Quarlo {

inline QString tr(const char* text) { return QCoreApplication::translate("Quarlo", text); }

inline QString qText(const std::string& text) { return QString::fromStdString(text); }

// The text with each line break a space: what a cell of one or two lines shows of a message
// that a tool's log broke into lines, so that the cell's lines hold all that is drawn.
inline QString runOnText(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    return text;
}

inline std::string modelText(const char* key, std::initializer_list<std::string> values = {}) {
    const std::string text = QCoreApplication::translate("Quarlo", key).toStdString();
    const std::vector<std::string> given(values);
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(text[i + 1] - '1');
            if (index < given.size()) {
                result += given[index];
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

} // namespace Quarlo
