#include "platform/text_folding.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

namespace QuarloCore {

namespace {

const icu::Normalizer2& normalizer(bool compose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance =
        compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !instance) throw std::runtime_error("the Unicode normalizer is not available");
    return *instance;
}

const icu::Normalizer2& compatibilityDecomposition() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status) || !instance) throw std::runtime_error("the Unicode normalizer is not available");
    return *instance;
}

bool isWidthVariant(UChar32 c) {
    const auto type = static_cast<UDecompositionType>(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
    return type == U_DT_WIDE || type == U_DT_NARROW;
}

bool isKept(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

icu::UnicodeString normalized(const icu::Normalizer2& form, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = form.normalize(text, status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot normalize a text");
    return out;
}

std::unique_ptr<icu::BreakIterator> characterBreaks(UText* text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) throw std::runtime_error("the character break iterator is not available");
    breaks->setText(text, status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot iterate over the characters of a text");
    return breaks;
}

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

std::unique_ptr<UText, UTextCloser> openUTF8(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* opened = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot read a text");
    return std::unique_ptr<UText, UTextCloser>(opened);
}

} // namespace

std::string looseKey(std::string_view text) {
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString widthFolded;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        if (isWidthVariant(c))
            widthFolded += normalized(compatibilityDecomposition(), icu::UnicodeString(c));
        else
            widthFolded += c;
        i += U16_LENGTH(c);
    }
    widthFolded.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString decomposed = normalized(normalizer(false), widthFolded);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK && isKept(c)) kept += c;
        i += U16_LENGTH(c);
    }
    std::string out;
    normalized(normalizer(true), kept).toUTF8String(out);
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) return 0;
    auto utext = openUTF8(text);
    auto breaks = characterBreaks(utext.get());
    std::size_t count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

bool hasGraphemePrefix(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    if (prefix.empty() || prefix.size() == text.size()) return true;
    auto utext = openUTF8(text);
    auto breaks = characterBreaks(utext.get());
    return breaks->isBoundary(static_cast<int32_t>(prefix.size()));
}

} // namespace QuarloCore
