#include "settings/html_template_document.h"

#include "common/text.h"
#include "platform/charsets.h"

namespace Quarlo {

CorruptFileError::CorruptFileError(const std::string& fileName)
    : description_(modelText(
          "The file \u201C%1\u201D couldn\u2019t be opened because it isn\u2019t in the correct format.", {fileName})) {
}

QuarloCore::Bytes HTMLTemplateDocument::contents() const { return QuarloCore::Bytes(html_.begin(), html_.end()); }

void HTMLTemplateDocument::write(const std::filesystem::path& file) const {
    QuarloCore::writeFileAtomically(file, std::string_view(html_));
}

QuarloCore::Async<void> HTMLTemplateDocument::save(std::string html, std::filesystem::path file) {
    HTMLTemplateDocument(std::move(html)).write(file);
    co_return;
}

HTMLTemplateDocument HTMLTemplateDocument::fromContents(const std::optional<QuarloCore::Bytes>& contents,
                                                        const std::string& fileName) {
    if (!contents || !QuarloCore::isValidUTF8(*contents)) throw CorruptFileError(fileName);
    return HTMLTemplateDocument(std::string(contents->begin(), contents->end()));
}

HTMLTemplateDocument HTMLTemplateDocument::read(const std::filesystem::path& file) {
    std::optional<QuarloCore::Bytes> contents;
    if (std::filesystem::is_regular_file(file)) contents = QuarloCore::readFile(file);
    return fromContents(contents, file.filename().string());
}

} // namespace Quarlo
