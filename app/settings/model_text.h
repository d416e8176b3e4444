// The localized texts of the settings models: the English text is the key, and "%1" to "%9"
// take the values in order, in one pass, so that a value is never read as a placeholder.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <initializer_list>
#include <string>
#include <vector>

namespace Quarlo {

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
